#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Executor.h"
#include "concurrency/Signal.h"
#include "orvane/hud/CloseWithProgressButton.h"
#include "orvane/hud/HUDAnimation.h"
#include "orvane/hud/HUDColor.h"
#include "orvane/hud/ManualPasteToastFlags.h"
#include "orvane/hud/ShakeEffect.h"
#include "orvane/hud/ToastActionRowModel.h"
#include "platform/Log.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// What the toast's owner gives it on every render.
struct ManualPasteToastInputs {
    // The countdown: 5 s for the undo layout, 10 s for the copy layout.
    double autoDismissSeconds = 10;
    // Copy layout only: no countdown; the toast waits for the action, the close ring or its owner.
    bool persistent = false;
    std::string title;
    std::string subtitle; // the copy layout's second line
    bool isUndoAction = false;

    friend bool operator==(const ManualPasteToastInputs&, const ManualPasteToastInputs&) = default;
};

// The card the HUD shows while dictated text waits to be pasted by hand. It tells why, offers exactly one action and
// closes itself after a countdown. Two layouts, chosen by `isUndoAction`:
// - copy: a 300-point card with the title, a wrapping subtitle, a hairline and the "Скопировать текст" row; a close
//   ring in the top-trailing corner empties as time runs out; a failed copy shakes the card;
// - undo: a 300 × 50 strip with the title, "Esc — закрыть", a "Вернуть" pill and a bar along the bottom edge that
//   shrinks as time runs out.
// The toast asks its owner to take it away (`onDismiss`) at most once; the owner removes it. Its state lives as long
// as it is shown, so every showing starts afresh.
//
// This is the toast's state, timers and decisions; a view draws it. Animations are facts (from, to, start, duration,
// curve) and the model answers the value on screen at an instant. Main thread only.
class ManualPasteToastModel : public std::enable_shared_from_this<ManualPasteToastModel> {
public:
    struct Environment {
        concurrency::Executor& main;
        ManualPasteToastFlags& flags;
        platform::Logger logger; // "ManualPasteToast"
    };
    struct Callbacks {
        // Copy layout: the copy, true when the text is on the clipboard. Undo layout: starts «Вернуть»; its answer
        // is ignored. None answers false.
        std::function<bool()> onCopyTap;
        // Asks the owner to take the toast away.
        std::function<void()> onDismiss;
        // Every signal performs the action as a click on it would; none: no signal ever arrives.
        concurrency::Signal<>* externalCopyTrigger = nullptr;
    };

    // Layout, shared by both layouts.
    static constexpr double kWidth = 300;
    static constexpr double kUndoHeight = 50;
    static constexpr double kCornerRadius = 14; // continuous corners
    static constexpr HUDColor kPanelFill{28.0 / 255.0, 28.0 / 255.0, 30.0 / 255.0, 1};
    static constexpr HUDColor kBorderColor = HUDColor::white(0.08);
    static constexpr double kBorderWidth = 0.5; // drawn inside the outline
    // The undo layout.
    static constexpr std::string_view kUndoHint = "Esc — закрыть";
    static constexpr std::string_view kUndoActionTitle = "Вернуть";
    static constexpr std::string_view kUndoActionSymbol = "arrow.uturn.backward";
    static constexpr double kCountdownBarHeight = 2.5;
    static constexpr double kCountdownBarSideInset = 12;
    static constexpr double kCountdownBarBottomInset = 5;
    static constexpr HUDColor kCountdownBarFill = HUDColor::white(0.4);
    // The copy layout.
    static constexpr double kCloseRingSize = 22;
    static constexpr double kCloseRingLineWidth = 1.2;
    static constexpr double kCloseRingInset = 7; // from the top and the trailing edge
    static constexpr double kShakeAmplitude = 5;
    static constexpr double kShakeCycles = 3;
    static constexpr double kShakeSeconds = 0.3;
    static constexpr double kConfirmationSeconds = 0.7;
    static constexpr double kFirstCountdownExtraSeconds = 5;
    // How the row's change to the confirmation animates.
    static constexpr double kCopiedTransitionSeconds = 0.18;
    static constexpr HUDTimingCurve kCopiedTransitionCurve = HUDTimingCurve::easeInEaseOut;

    // Shows a toast: its countdown (or none, for a persistent copy toast) starts now.
    static std::shared_ptr<ManualPasteToastModel> show(Environment environment, ManualPasteToastInputs inputs,
                                                       Callbacks callbacks);
    ~ManualPasteToastModel();
    ManualPasteToastModel(const ManualPasteToastModel&) = delete;
    ManualPasteToastModel& operator=(const ManualPasteToastModel&) = delete;

    // The owner renders again; a change of layout ends the old layout's timers and starts the new one's.
    void setInputs(ManualPasteToastInputs inputs);
    // The owner took the toast away: its timers end and it calls nothing afterwards.
    void remove();

    const ManualPasteToastInputs& inputs() const { return inputs_; }
    bool isUndoLayout() const { return inputs_.isUndoAction; }

    // The toast's own state.
    bool copied() const { return copied_; }
    bool dismissed() const { return dismissed_; }
    bool copyClicked() const { return copyClicked_; }
    bool closeHovered() const { return closeHovered_; }
    bool actionHovered() const { return actionHovered_; }
    // The share of the countdown still to run, as set (the animation's target), and on screen at `now`.
    double ringProgress() const { return ringProgress_; }
    double ringProgressAt(concurrency::ContinuousInstant now) const;
    const std::optional<HUDScalarAnimation>& ringProgressAnimation() const { return ringAnimation_; }
    // The undo strip's bar: its share of the track, anchored at the leading end.
    double countdownBarFractionAt(concurrency::ContinuousInstant now) const;
    double shakeNonce() const { return shakeNonce_; }
    const std::optional<HUDScalarAnimation>& shakeAnimation() const { return shakeAnimation_; }
    ShakeEffect shakeEffectAt(concurrency::ContinuousInstant now) const;
    CloseWithProgressButton closeButtonAt(concurrency::ContinuousInstant now);
    HUDColor undoPillFill() const { return actionHovered_ ? HUDColor::white(0.2) : HUDColor::white(0.12); }
    ToastActionRowModel& actionRow() { return row_; }

    // The action: a click on the row (copy layout) or a signal of the external trigger (both layouts).
    void handleAction();
    // A click on the close ring.
    void handleCloseTap();
    void setCloseHovered(bool hovered);
    // The pointer over the undo pill; the row reports its own hover a main-queue turn later.
    void setActionHovered(bool hovered);

    // Called after every change of what the view draws.
    concurrency::Subscription onChange(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

private:
    struct PrivateTag {};

public:
    ManualPasteToastModel(PrivateTag, Environment environment, ManualPasteToastInputs inputs, Callbacks callbacks);

private:
    void start();
    void startLayoutTasks();
    void runUndoCountdown();
    void runAutoDismiss();
    void animateRingToEmpty(double seconds);
    void countdownEnded();
    void setCopyClicked(bool clicked);
    void restartCopyFollowUp();
    void followUpEnded();
    void dismiss();
    void shake();
    void updateRow();
    concurrency::ContinuousInstant now() const { return environment_.main.clocks().continuousNow(); }

    Environment environment_;
    ManualPasteToastInputs inputs_;
    Callbacks callbacks_;
    bool removed_ = false;
    bool copied_ = false;
    double ringProgress_ = 1.0;
    bool dismissed_ = false;
    bool copyClicked_ = false;
    bool closeHovered_ = false;
    bool actionHovered_ = false;
    double shakeNonce_ = 0;
    std::optional<HUDScalarAnimation> ringAnimation_;
    std::optional<HUDScalarAnimation> shakeAnimation_;
    ToastActionRowModel row_;
    concurrency::ScopedCancellable countdownTask_;
    concurrency::ScopedCancellable followUpTask_;
    concurrency::Subscription externalTrigger_;
    concurrency::Signal<> changed_;
};

} // namespace orvane
