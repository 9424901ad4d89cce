#pragma once

#include "concurrency/Subscription.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <memory>

namespace orvane {
class ManualPasteToastModel;
}
namespace orvane::concurrency {
class Clocks;
}

namespace orvane::ui {

// The manual-paste toast's model for its view: the layout, texts, the countdown ring or bar and the shake at the
// values on screen now, the action row's look and frames; clicks, hovers and the label's measured size go back to
// the model. While the countdown or the shake runs the values are read again at most 60 times a second.
class HudToastAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool undoLayout READ undoLayout NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString undoHint READ undoHint CONSTANT)
    Q_PROPERTY(QString undoActionTitle READ undoActionTitle CONSTANT)
    Q_PROPERTY(QString undoActionSymbol READ undoActionSymbol CONSTANT)
    Q_PROPERTY(QColor undoPillFill READ undoPillFill NOTIFY changed)
    Q_PROPERTY(qreal ringProgress READ ringProgress NOTIFY frame)
    Q_PROPERTY(qreal countdownFraction READ countdownFraction NOTIFY frame)
    Q_PROPERTY(qreal shakeOffset READ shakeOffset NOTIFY frame)
    Q_PROPERTY(bool closeHovered READ closeHovered NOTIFY changed)
    Q_PROPERTY(QColor closeHoverDisc READ closeHoverDisc NOTIFY changed)
    Q_PROPERTY(qreal ringSize READ ringSize CONSTANT)
    Q_PROPERTY(qreal ringLineWidth READ ringLineWidth CONSTANT)
    Q_PROPERTY(qreal ringHoverDiscDiameter READ ringHoverDiscDiameter CONSTANT)
    Q_PROPERTY(qreal ringInset READ ringInset CONSTANT)
    Q_PROPERTY(QObject* ringHitShape READ ringHitShape CONSTANT)
    Q_PROPERTY(QString rowSymbol READ rowSymbol NOTIFY changed)
    Q_PROPERTY(QString rowTitle READ rowTitle NOTIFY changed)
    Q_PROPERTY(QColor rowTint READ rowTint NOTIFY changed)
    Q_PROPERTY(QColor rowHighlight READ rowHighlight NOTIFY changed)
    Q_PROPERTY(QRectF rowIconFrame READ rowIconFrame NOTIFY changed)
    Q_PROPERTY(QRectF rowLabelFrame READ rowLabelFrame NOTIFY changed)
    Q_PROPERTY(bool rowEnabled READ rowEnabled NOTIFY changed)

public:
    HudToastAdapter(std::shared_ptr<ManualPasteToastModel> model, const concurrency::Clocks& clocks,
                    QObject* parent = nullptr);
    ~HudToastAdapter() override;

    bool undoLayout() const;
    QString title() const;
    QString subtitle() const;
    QString undoHint() const;
    QString undoActionTitle() const;
    QString undoActionSymbol() const;
    QColor undoPillFill() const;
    qreal ringProgress() const;
    qreal countdownFraction() const;
    qreal shakeOffset() const;
    bool closeHovered() const;
    QColor closeHoverDisc() const;
    // The close ring's geometry, from the toast's model.
    qreal ringSize() const;
    qreal ringLineWidth() const;
    qreal ringHoverDiscDiameter() const;
    qreal ringInset() const;
    // The ring's circle, as the view's containment mask.
    QObject* ringHitShape() const { return ringHitShape_; }
    QString rowSymbol() const;
    QString rowTitle() const;
    QColor rowTint() const;
    QColor rowHighlight() const;
    // In the row's own coordinates, y growing downwards.
    QRectF rowIconFrame() const;
    QRectF rowLabelFrame() const;
    bool rowEnabled() const;

    Q_INVOKABLE void undoAction();
    Q_INVOKABLE void closeTapped();
    Q_INVOKABLE void setCloseHovered(bool hovered);
    Q_INVOKABLE void setUndoHovered(bool hovered);
    Q_INVOKABLE void layoutRow(qreal width, qreal height);
    Q_INVOKABLE void setRowLabelSize(qreal width, qreal height);
    Q_INVOKABLE void rowEntered();
    Q_INVOKABLE void rowExited();
    // A mouse-down on the row at `x`, `y` of its window (y growing downwards), in a window that is key or not.
    Q_INVOKABLE void rowPressed(qreal x, qreal y, qreal windowHeight, bool windowIsKey);

Q_SIGNALS:
    void changed();
    void frame();

private:
    void modelChanged();
    bool animating() const;

    std::shared_ptr<ManualPasteToastModel> model_;
    const concurrency::Clocks& clocks_;
    std::vector<concurrency::Subscription> subscriptions_;
    QTimer frameTimer_;
    QObject* ringHitShape_;
};

} // namespace orvane::ui
