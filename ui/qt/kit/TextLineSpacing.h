#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

namespace orvane::ui {

// Extra spacing between the lines of a TextEdit, which has no line height of its own: every block of the edit's
// document gets `extra` points more between its lines, again whenever the text changes. Text items take a line height
// directly; selectable texts are TextEdits and take this.
class TextLineSpacing : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TextLineSpacing)
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(qreal extra READ extra WRITE setExtra NOTIFY changed)

public:
    using QObject::QObject;

    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);
    qreal extra() const { return extra_; }
    void setExtra(qreal extra);

Q_SIGNALS:
    void changed();

private:
    void apply();

    QPointer<QQuickTextDocument> document_;
    QMetaObject::Connection contentsChanged_;
    qreal extra_ = 0;
    bool applying_ = false;
};

} // namespace orvane::ui
