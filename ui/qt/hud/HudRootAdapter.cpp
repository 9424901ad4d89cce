/*
 * Exposes DictationHUDRootModel to QML. Each getter reads the model, or a constant of its type, at
 * call time, so the toast's adapter is the only thing cached. One subscription runs rootChanged on
 * every model change. rootChanged replaces the toast adapter when the model's toast is a different
 * object, then emits changed so QML reads every notifying property again. The two invokables pass
 * user actions back to the model.
 */
#include "ui/qt/hud/HudRootAdapter.h"

#include "orvane/hud/DictationHUDRootModel.h"
#include "ui/qt/hud/HudToastAdapter.h"

namespace orvane::ui {

namespace {

// Built from pointer and size, since a string_view need not end in a null, and decoded as UTF-8.
QString rootText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The constructor runs rootChanged itself, so the toast adapter matches the model's toast before
// QML reads anything.
HudRootAdapter::HudRootAdapter(DictationHUDRootModel& root, const concurrency::Clocks& clocks, QObject* parent)
    : QObject(parent), root_(root), clocks_(clocks) {
    subscriptions_.push_back(root_.onChange([this] { rootChanged(); }));
    rootChanged();
}

HudRootAdapter::~HudRootAdapter() = default;

void HudRootAdapter::rootChanged() {
    // The toast's adapter lives as long as the toast the model shows: a new toast gets a new one.
    ManualPasteToastModel* toast = root_.toast();
    // Compared by address, so the same toast keeps its adapter and that adapter's frame timer.
    // Null to a toast makes an adapter, a toast to null drops it, and toast A to toast B replaces
    // it.
    if (toast != toastModel_) {
        toastModel_ = toast;
        // The adapter holds the toast through a shared_ptr, so the toast lives at least as long as
        // its adapter; shared_from_this needs the toast to be owned by a shared_ptr already.
        toast_ = toast ? std::make_unique<HudToastAdapter>(toast->shared_from_this(), clocks_) : nullptr;
        Q_EMIT toastChanged();
    }
    // Emitted on every change, including one where only the toast changed.
    Q_EMIT changed();
}

qreal HudRootAdapter::stackOpacity() const {
    return root_.stackOpacity();
}
bool HudRootAdapter::stackAlignedToBottom() const {
    return root_.stackAlignedToBottom();
}
qreal HudRootAdapter::processingOpacity() const {
    return root_.layer(HUDRootLayer::processingPill).opacity;
}
qreal HudRootAdapter::processingBottomPadding() const {
    return DictationHUDRootModel::kProcessingPillBottomPadding;
}
qreal HudRootAdapter::processingWidth() const {
    return root_.processingPillWidth();
}
bool HudRootAdapter::processingActivityVisible() const {
    return root_.processingActivityVisible();
}
qreal HudRootAdapter::slowNoticeOpacity() const {
    return root_.layer(HUDRootLayer::slowProcessingNotice).opacity;
}
bool HudRootAdapter::slowNoticeTakesClicks() const {
    return root_.layer(HUDRootLayer::slowProcessingNotice).takesClicks;
}
qreal HudRootAdapter::slowNoticeBottomPadding() const {
    // A layer with no bottom padding reads as 0.
    return root_.layer(HUDRootLayer::slowProcessingNotice).bottomPadding.value_or(0);
}
QString HudRootAdapter::slowNoticeText() const {
    // The notice's texts are constants of the model type, so their properties are CONSTANT and QML
    // reads them once.
    return rootText(DictationHUDRootModel::kSlowProcessingText);
}
QString HudRootAdapter::slowNoticeCloseLabel() const {
    return rootText(DictationHUDRootModel::kSlowProcessingCloseLabel);
}
QString HudRootAdapter::slowNoticeCloseTooltip() const {
    return rootText(DictationHUDRootModel::kSlowProcessingCloseTooltip);
}
qreal HudRootAdapter::autoStopOpacity() const {
    return root_.layer(HUDRootLayer::autoStopPill).opacity;
}
QString HudRootAdapter::autoStopTitle() const {
    return rootText(DictationHUDRootModel::kAutoStopTitle);
}
QString HudRootAdapter::autoStopSubtitle() const {
    return rootText(DictationHUDRootModel::kAutoStopSubtitle);
}
QString HudRootAdapter::autoStopSymbol() const {
    return rootText(DictationHUDRootModel::kAutoStopIconSymbol);
}
qreal HudRootAdapter::errorOpacity() const {
    return root_.layer(HUDRootLayer::errorPill).opacity;
}
QString HudRootAdapter::errorTitle() const {
    // Read from the view model on each call; errorTitle and errorSubtitle change with `changed`.
    return QString::fromStdString(root_.model().errorTitle.get());
}
QString HudRootAdapter::errorSubtitle() const {
    return QString::fromStdString(root_.model().errorSubtitle.get());
}
bool HudRootAdapter::errorShowsSubtitle() const {
    return root_.errorPillShowsSubtitle();
}
QString HudRootAdapter::warnSymbol() const {
    return rootText(DictationHUDRootModel::kWarnIconSymbol);
}
qreal HudRootAdapter::tallPillBottomPadding() const {
    return DictationHUDRootModel::kTallPillBottomPadding;
}
QObject* HudRootAdapter::toast() const {
    return toast_.get();
}

void HudRootAdapter::closeSlowNotice() {
    root_.closeSlowProcessingNotice();
}

void HudRootAdapter::setToastCardHeight(qreal height) {
    root_.setToastCardHeight(height);
}

} // namespace orvane::ui
