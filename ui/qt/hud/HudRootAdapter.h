/*
 * Declares the QML-facing adapter over the HUD root model. Every property that isn't a constant
 * text or padding notifies through the one `changed` signal, so any model change makes QML read
 * them all again. `toast` has its own signal because its object is replaced, not changed in place.
 * The adapter keeps references to the model and the clocks it is given, so both must outlive it.
 */
#pragma once

#include "concurrency/Subscription.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace orvane {
class DictationHUDRootModel;
class DictationHUDViewModel;
} // namespace orvane
namespace orvane::concurrency {
class Clocks;
}

namespace orvane::ui {

class HudToastAdapter;

// The HUD's root view after recording for its QML view: each layer's opacity, padding and whether it takes clicks,
// the pills' texts, the processing pill's width and dots, and the toast (none outside the manual-paste phase). The
// notice's close button goes back to the model.
class HudRootAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal stackOpacity READ stackOpacity NOTIFY changed)
    Q_PROPERTY(bool stackAlignedToBottom READ stackAlignedToBottom NOTIFY changed)
    Q_PROPERTY(qreal processingOpacity READ processingOpacity NOTIFY changed)
    Q_PROPERTY(qreal processingBottomPadding READ processingBottomPadding CONSTANT)
    Q_PROPERTY(qreal processingWidth READ processingWidth NOTIFY changed)
    Q_PROPERTY(bool processingActivityVisible READ processingActivityVisible NOTIFY changed)
    Q_PROPERTY(qreal slowNoticeOpacity READ slowNoticeOpacity NOTIFY changed)
    Q_PROPERTY(bool slowNoticeTakesClicks READ slowNoticeTakesClicks NOTIFY changed)
    Q_PROPERTY(qreal slowNoticeBottomPadding READ slowNoticeBottomPadding NOTIFY changed)
    Q_PROPERTY(QString slowNoticeText READ slowNoticeText CONSTANT)
    Q_PROPERTY(QString slowNoticeCloseLabel READ slowNoticeCloseLabel CONSTANT)
    Q_PROPERTY(QString slowNoticeCloseTooltip READ slowNoticeCloseTooltip CONSTANT)
    Q_PROPERTY(qreal autoStopOpacity READ autoStopOpacity NOTIFY changed)
    Q_PROPERTY(QString autoStopTitle READ autoStopTitle CONSTANT)
    Q_PROPERTY(QString autoStopSubtitle READ autoStopSubtitle CONSTANT)
    Q_PROPERTY(QString autoStopSymbol READ autoStopSymbol CONSTANT)
    Q_PROPERTY(qreal errorOpacity READ errorOpacity NOTIFY changed)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY changed)
    Q_PROPERTY(QString errorSubtitle READ errorSubtitle NOTIFY changed)
    Q_PROPERTY(bool errorShowsSubtitle READ errorShowsSubtitle NOTIFY changed)
    Q_PROPERTY(QString warnSymbol READ warnSymbol CONSTANT)
    Q_PROPERTY(qreal tallPillBottomPadding READ tallPillBottomPadding CONSTANT)
    Q_PROPERTY(QObject* toast READ toast NOTIFY toastChanged)

public:
    // `root` and `clocks` are kept by reference; the clocks are passed on to each toast adapter
    // made here.
    HudRootAdapter(DictationHUDRootModel& root, const concurrency::Clocks& clocks, QObject* parent = nullptr);
    ~HudRootAdapter() override;

    qreal stackOpacity() const;
    bool stackAlignedToBottom() const;
    qreal processingOpacity() const;
    // A constant of the model type, not a per-layer value; so is tallPillBottomPadding.
    qreal processingBottomPadding() const;
    qreal processingWidth() const;
    bool processingActivityVisible() const;
    qreal slowNoticeOpacity() const;
    bool slowNoticeTakesClicks() const;
    qreal slowNoticeBottomPadding() const;
    QString slowNoticeText() const;
    QString slowNoticeCloseLabel() const;
    QString slowNoticeCloseTooltip() const;
    qreal autoStopOpacity() const;
    QString autoStopTitle() const;
    QString autoStopSubtitle() const;
    QString autoStopSymbol() const;
    qreal errorOpacity() const;
    QString errorTitle() const;
    QString errorSubtitle() const;
    bool errorShowsSubtitle() const;
    QString warnSymbol() const;
    qreal tallPillBottomPadding() const;
    // The current toast's adapter, or null when the model shows no toast; QML should re-fetch it
    // on toastChanged, since the old object is destroyed.
    QObject* toast() const;

    // Tells the model the notice was closed; the model's change then arrives through the
    // subscription.
    Q_INVOKABLE void closeSlowNotice();
    // The copy toast's card as laid out: the panel grows to hold it.
    Q_INVOKABLE void setToastCardHeight(qreal height);

Q_SIGNALS:
    void changed();
    void toastChanged();

private:
    void rootChanged();

    // Both references must outlive the adapter.
    DictationHUDRootModel& root_;
    const concurrency::Clocks& clocks_;
    // Owned here; destroyed and remade whenever the model's toast changes.
    std::unique_ptr<HudToastAdapter> toast_;
    // The toast last seen, kept only for comparison by address and never dereferenced.
    const void* toastModel_ = nullptr;
    // Holds the root model's change subscription.
    std::vector<concurrency::Subscription> subscriptions_;
};

} // namespace orvane::ui
