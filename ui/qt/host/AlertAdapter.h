#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace orvane::platform {
class AlertPresentation;
}

namespace orvane::ui {

// One modal alert for AlertView.qml: its texts, the icon of its style, its buttons in order (the first the default)
// and the gestures that answer it. Every decision sits in the presentation; this only carries it across. Main thread.
class AlertAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString messageText READ messageText CONSTANT)
    Q_PROPERTY(QString informativeText READ informativeText CONSTANT)
    // "mark" (the product's mark) or the name of the symbol the style shows.
    Q_PROPERTY(QString icon READ icon CONSTANT)
    // The colour token of the symbol; empty for the mark.
    Q_PROPERTY(QString iconToken READ iconToken CONSTANT)
    Q_PROPERTY(QStringList buttons READ buttons CONSTANT)
    Q_PROPERTY(int defaultButton READ defaultButton CONSTANT)

public:
    explicit AlertAdapter(platform::AlertPresentation& alert, QObject* parent = nullptr);

    QString messageText() const;
    QString informativeText() const;
    QString icon() const;
    QString iconToken() const;
    QStringList buttons() const;
    int defaultButton() const;

    Q_INVOKABLE void press(int button);
    Q_INVOKABLE void pressDefault();
    Q_INVOKABLE void dismiss();

private:
    platform::AlertPresentation& alert_;
};

} // namespace orvane::ui
