#pragma once

#include "concurrency/Subscription.h"
#include "orvane/hud/CloseWithProgressButton.h"
#include "orvane/hud/ToastActionRowModel.h"

#include <QColor>
#include <QObject>
#include <QRectF>
#include <QString>

namespace orvane::ui {

// The manual-paste toast's close ring and copy row on their own, from their own models, in the shape the toast's
// views read (the properties and actions of the toast's adapter they use): for the snapshots and tests of the two
// components at chosen values (a ring's progress, a row idle, hovered or copied).
class ToastComponentsSampleAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal ringProgress READ ringProgress NOTIFY changed)
    Q_PROPERTY(QColor closeHoverDisc READ closeHoverDisc NOTIFY changed)
    Q_PROPERTY(qreal ringSize READ ringSize CONSTANT)
    Q_PROPERTY(qreal ringLineWidth READ ringLineWidth CONSTANT)
    Q_PROPERTY(qreal ringHoverDiscDiameter READ ringHoverDiscDiameter CONSTANT)
    Q_PROPERTY(QObject* ringHitShape READ ringHitShape CONSTANT)
    Q_PROPERTY(QString rowSymbol READ rowSymbol NOTIFY changed)
    Q_PROPERTY(QString rowTitle READ rowTitle NOTIFY changed)
    Q_PROPERTY(QColor rowTint READ rowTint NOTIFY changed)
    Q_PROPERTY(QColor rowHighlight READ rowHighlight NOTIFY changed)
    Q_PROPERTY(QRectF rowIconFrame READ rowIconFrame NOTIFY changed)
    Q_PROPERTY(QRectF rowLabelFrame READ rowLabelFrame NOTIFY changed)
    Q_PROPERTY(bool rowEnabled READ rowEnabled NOTIFY changed)

public:
    ToastComponentsSampleAdapter(CloseWithProgressButton ring, platform::Logger logger, QObject* parent = nullptr);

    // The row's content as the toast configures it.
    void configureRow(bool copied, bool hovered);
    ToastActionRowModel& row() { return row_; }
    int rowClicks() const { return rowClicks_; }
    int closeTaps() const { return closeTaps_; }

    qreal ringProgress() const { return ring_.arcFraction(); }
    QColor closeHoverDisc() const;
    qreal ringSize() const { return ring_.buttonSize; }
    qreal ringLineWidth() const { return ring_.ringLineWidth; }
    qreal ringHoverDiscDiameter() const { return ring_.hoverDiscDiameter(); }
    QObject* ringHitShape() const { return ringHitShape_; }
    QString rowSymbol() const { return QString::fromStdString(row_.symbolName()); }
    QString rowTitle() const { return QString::fromStdString(row_.title()); }
    QColor rowTint() const;
    QColor rowHighlight() const;
    QRectF rowIconFrame() const;
    QRectF rowLabelFrame() const;
    bool rowEnabled() const { return row_.isEnabled(); }

    Q_INVOKABLE void closeTapped();
    Q_INVOKABLE void setCloseHovered(bool hovered);
    Q_INVOKABLE void layoutRow(qreal width, qreal height);
    Q_INVOKABLE void setRowLabelSize(qreal width, qreal height);
    Q_INVOKABLE void rowEntered() { row_.mouseEntered(); }
    Q_INVOKABLE void rowExited() { row_.mouseExited(); }
    Q_INVOKABLE void rowPressed(qreal x, qreal y, qreal windowHeight, bool windowIsKey);

Q_SIGNALS:
    void changed();

private:
    CloseWithProgressButton ring_;
    ToastActionRowModel row_;
    concurrency::Subscription rowChanged_;
    int rowClicks_ = 0;
    int closeTaps_ = 0;
    QObject* ringHitShape_;
};

} // namespace orvane::ui
