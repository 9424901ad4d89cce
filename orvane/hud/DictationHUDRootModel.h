#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Executor.h"
#include "concurrency/Signal.h"
#include "orvane/hud/DictationHUDViewModel.h"
#include "orvane/hud/HUDAnimation.h"
#include "orvane/hud/HUDPreferences.h"
#include "orvane/hud/ManualPasteToastFlags.h"
#include "orvane/hud/ManualPasteToastModel.h"
#include "platform/Geometry.h"
#include "platform/Log.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The layers of the HUD's root view, back to front.
enum class HUDRootLayer { clearFill, processingPill, slowProcessingNotice, autoStopPill, errorPill, toast };

// How one layer of the root view is shown.
struct HUDRootLayerState {
    double opacity = 0;
    std::optional<double> bottomPadding; // none: the layer fills or sits at the bottom unpadded
    bool takesClicks = false;
    // Only the toast leaves the tree; the other layers stay and are merely transparent, so their own state (the
    // pulsing dots) survives.
    bool present = true;

    friend bool operator==(const HUDRootLayerState&, const HUDRootLayerState&) = default;
};

// The geometry of one black capsule pill.
struct HUDPillSpec {
    double height = 0;
    std::optional<double> width; // none: as wide as its content
    double horizontalPadding = 0;
    double spacing = 0;

    friend bool operator==(const HUDPillSpec&, const HUDPillSpec&) = default;
};

// The root of the HUD's views after recording: which of the processing pill, the slow-processing notice, the
// auto-stop pill, the error pill and the manual-paste toast shows, where, and whether it takes clicks; the
// slow-processing timer; and the toast while the phase is manual paste. Everything it shows comes from the view model
// and the listening style. Built once by the HUD container; main thread only.
class DictationHUDRootModel {
public:
    struct Environment {
        concurrency::Executor& main;
        ManualPasteToastFlags& toastFlags;
        platform::Logger toastLogger; // "ManualPasteToast"
    };

    // The shared capsule: black at 0.92, a 1.5-point white border at 0.6 inside it, a soft shadow (black at 0.35, blur
    // 12, 6 points down); always its ideal size.
    static constexpr double kPillBorderWidth = 1.5;
    static constexpr double kPillShadowRadius = 12;
    static constexpr double kPillShadowOffsetY = -6;
    // Processing pill: as wide as the recording pill it replaces, on the same centre line 40 points up.
    static constexpr double kProcessingPillHeight = 28;
    static constexpr double kProcessingPillBottomPadding = 26;
    static constexpr double kProcessingDotsSpacing = 4;
    static constexpr double kProcessingDotDiameter = 5;
    static constexpr double kProcessingDotStagger = 0.15;     // seconds from one dot to the next
    static constexpr double kProcessingDotPulseSeconds = 0.6; // ease-in-out, reversing, forever: 1.0 to 0.55
    static constexpr double kProcessingDotDimOpacity = 0.55;
    static constexpr double kActivityFadeSeconds = 0.08; // ease-out
    // The 34-point pills sit on the same centre line.
    static constexpr double kTallPillBottomPadding = 23;
    static constexpr double kSlowProcessingSeconds = 5;
    static constexpr std::string_view kSlowProcessingText = "Обработка идёт дольше обычного";
    static constexpr std::string_view kSlowProcessingCloseLabel = "Скрыть уведомление";
    static constexpr std::string_view kSlowProcessingCloseTooltip = "Скрыть уведомление. Диктовка продолжится.";
    static constexpr std::string_view kSlowProcessingCloseSymbol = "xmark";
    // The close button's rectangle in the 360 × 34 notice, from its bottom-leading corner.
    static constexpr platform::Rect kSlowProcessingCloseRect{{324, 3}, {22, 28}};
    static constexpr std::string_view kAutoStopTitle = "Достигнут лимит записи";
    static constexpr std::string_view kAutoStopSubtitle = "Обрабатываю записанное";
    static constexpr std::string_view kWarnIconSymbol = "doc.on.clipboard.fill";
    static constexpr std::string_view kAutoStopIconSymbol = "clock.fill";
    static constexpr double kSeparatorHeight = 14;
    static constexpr double kUndoToastSeconds = 5.0;
    static constexpr double kCopyToastSeconds = 10.0;

    static HUDPillSpec processingPillSpec(double matchWidth) { return {kProcessingPillHeight, matchWidth, 14, 8}; }
    static HUDPillSpec slowProcessingNoticeSpec() { return {34, 360, 14, 10}; }
    static HUDPillSpec errorPillSpec() { return {34, std::nullopt, 14, 10}; }
    static HUDPillSpec autoStopPillSpec() { return {34, std::nullopt, 14, 10}; }

    DictationHUDRootModel(Environment environment, DictationHUDViewModel& model, const HUDPreferences& preferences);
    ~DictationHUDRootModel();
    DictationHUDRootModel(const DictationHUDRootModel&) = delete;
    DictationHUDRootModel& operator=(const DictationHUDRootModel&) = delete;

    HUDRootLayerState layer(HUDRootLayer layer) const;
    // The whole stack is transparent while the phase is hidden.
    double stackOpacity() const;
    // The stack sits at the bottom while the notice shows, centred otherwise.
    bool stackAlignedToBottom() const;
    // The processing pill's width: the recording pill's for the current listening style.
    double processingPillWidth() const;
    bool processingActivityVisible() const { return model_.processingActivityVisible.get(); }
    // The error pill's separator and second text show only with a subtitle.
    bool errorPillShowsSubtitle() const { return !model_.errorSubtitle.get().empty(); }
    // The notice's close button.
    void closeSlowProcessingNotice() { model_.dismissSlowProcessingNotice(); }
    // The copy toast's view reports its card's laid-out height.
    void setToastCardHeight(double height) {
        if (model_.manualPasteCardHeight.get() != height)
            model_.manualPasteCardHeight = height;
    }

    // The view model the pills' texts come from.
    const DictationHUDViewModel& model() const { return model_; }

    // The toast while the phase is manual paste; none otherwise.
    ManualPasteToastModel* toast() const { return toast_.get(); }
    // The toast's identity, constant for one model: a re-render keeps the toast's state.
    const std::string& toastIdentity() const { return toastIdentity_; }

    // Called after every change of what the views show.
    concurrency::Subscription onChange(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

private:
    void phaseChanged(DictationHUDPhase phase);
    void slowProcessingTimerFired();
    ManualPasteToastInputs toastInputs() const;
    void showToast();
    void removeToast();
    void refreshToastInputs();

    Environment environment_;
    DictationHUDViewModel& model_;
    const HUDPreferences& preferences_;
    std::string toastIdentity_;
    std::shared_ptr<ManualPasteToastModel> toast_;
    concurrency::ScopedCancellable slowProcessingTimer_;
    std::vector<concurrency::Subscription> subscriptions_;
    concurrency::Signal<> changed_;
};

} // namespace orvane
