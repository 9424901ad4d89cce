/*
 * Bridges the settings page layout to SettingsPage.qml. The QML writes compact and the page width;
 * the spacing, insets, maximum width and column width are read from the page's layout on demand.
 * Every property shares one changed signal, so a write to either input makes the QML re-read all
 * the derived values.
 */
#pragma once

#include "orvane/settings/TavrinSettingsPage.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvane::ui {

// SettingsPage.qml's model: whether the page is compact and its width in; the column's spacing, insets and width out.
// Not final: QML derives from the types it creates.
class TavrinSettingsPageBehavior : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TavrinSettingsPageBehavior)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY changed)
    Q_PROPERTY(qreal titleToContent READ titleToContent NOTIFY changed)
    Q_PROPERTY(qreal horizontalInset READ horizontalInset NOTIFY changed)
    Q_PROPERTY(qreal topInset READ topInset NOTIFY changed)
    Q_PROPERTY(qreal bottomInset READ bottomInset NOTIFY changed)
    Q_PROPERTY(qreal maximumWidth READ maximumWidth NOTIFY changed)
    Q_PROPERTY(qreal pageWidth READ pageWidth WRITE setPageWidth NOTIFY changed)
    Q_PROPERTY(qreal columnWidth READ columnWidth NOTIFY changed)
    Q_PROPERTY(qreal titleSize READ titleSize CONSTANT)

public:
    using QObject::QObject;

    bool compact() const { return page_.compact; }
    // An unchanged value returns before emitting, so setting the same value again does not make
    // every binding re-evaluate.
    void setCompact(bool compact) {
        if (page_.compact == compact)
            return;
        page_.compact = compact;
        Q_EMIT changed();
    }
    // These getters read the layout on each call, so they follow the current compact setting with
    // no cached copy to keep in step.
    qreal titleToContent() const { return page_.layout().titleToContent; }
    qreal horizontalInset() const { return page_.layout().horizontalInset; }
    qreal topInset() const { return page_.layout().topInset; }
    qreal bottomInset() const { return page_.layout().bottomInset; }
    qreal maximumWidth() const { return page_.layout().maximumWidth; }
    qreal titleSize() const { return TavrinSettingsPage::kTitleSize; }
    qreal pageWidth() const { return pageWidth_; }
    // Same early return as setCompact. A width change can move columnWidth, so it shares the same
    // signal.
    void setPageWidth(qreal width) {
        if (pageWidth_ == width)
            return;
        pageWidth_ = width;
        Q_EMIT changed();
    }
    // The column's width, insets included, in the page's width.
    qreal columnWidth() const { return page_.columnWidth(pageWidth_); }

Q_SIGNALS:
    void changed();

private:
    TavrinSettingsPage page_;
    // Zero until the QML first writes pageWidth, so columnWidth is computed from a zero width
    // until then.
    qreal pageWidth_ = 0;
};

} // namespace orvane::ui
