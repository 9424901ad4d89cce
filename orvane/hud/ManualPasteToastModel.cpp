/*
 * Holds a manual-paste toast's timers and decisions. show builds the model and then calls start,
 * which wires the action row and the external trigger through weak pointers and starts the timers
 * of the current layout. Countdown end, the follow-up after a copy and a close tap all lead to
 * dismiss, which emits a change and asks the owner to remove the toast. The flags removed_,
 * dismissed_ and copyClicked_ decide which late events still count. remove cuts off every timer
 * and callback.
 */
#include "orvane/hud/ManualPasteToastModel.h"

#include <algorithm>

namespace orvane {

std::shared_ptr<ManualPasteToastModel> ManualPasteToastModel::show(Environment environment,
                                                                   ManualPasteToastInputs inputs, Callbacks callbacks) {
    auto toast = std::make_shared<ManualPasteToastModel>(PrivateTag{}, std::move(environment), std::move(inputs),
                                                         std::move(callbacks));
    // start cannot run in the constructor, because weak_from_this stays empty until make_shared's
    // result owns the object.
    toast->start();
    return toast;
}

ManualPasteToastModel::ManualPasteToastModel(PrivateTag, Environment environment, ManualPasteToastInputs inputs,
                                             Callbacks callbacks)
    : environment_(std::move(environment)), inputs_(std::move(inputs)), callbacks_(std::move(callbacks)),
      row_(environment_.logger) {}

ManualPasteToastModel::~ManualPasteToastModel() = default;

void ManualPasteToastModel::start() {
    // Callbacks hold only weak pointers, so they never keep the toast alive; a task that runs
    // after the owner dropped the toast finds nothing and does nothing.
    std::weak_ptr<ManualPasteToastModel> weak = weak_from_this();
    // The row's reports reach the toast a main-queue turn later, never inside the row's own event handling.
    row_.onHoverChanged = [weak, &main = environment_.main](bool hovered) {
        main.post([weak, hovered] {
            if (auto toast = weak.lock()) {
                toast->setActionHovered(hovered);
            }
        });
    };
    row_.onClick = [weak, &main = environment_.main] {
        main.post([weak] {
            if (auto toast = weak.lock()) {
                toast->handleAction();
            }
        });
    };
    row_.configure(copied_, actionHovered_, ToastActionRowModel::kActionTitle, ToastActionRowModel::kActionSymbol);
    if (callbacks_.externalCopyTrigger) {
        // The external signal calls handleAction directly, unlike the row's click, which is
        // posted.
        externalTrigger_ = callbacks_.externalCopyTrigger->connect([weak] {
            if (auto toast = weak.lock()) {
                toast->handleAction();
            }
        });
    }
    startLayoutTasks();
}

void ManualPasteToastModel::setInputs(ManualPasteToastInputs inputs) {
    // Identical inputs emit no change. After remove, new inputs are ignored.
    if (removed_ || inputs == inputs_) {
        return;
    }
    // Only a flip of isUndoAction restarts timers. A new autoDismissSeconds or persistent value
    // alone leaves the running countdown as it is.
    const bool layoutChanged = inputs.isUndoAction != inputs_.isUndoAction;
    inputs_ = std::move(inputs);
    if (layoutChanged) {
        countdownTask_.cancel();
        followUpTask_.cancel();
        startLayoutTasks();
    }
    changed_.emit();
}

void ManualPasteToastModel::remove() {
    // remove emits no change and never calls onDismiss. Tasks already posted still run, but the
    // removed_ checks make them no-ops.
    removed_ = true;
    countdownTask_.cancel();
    followUpTask_.cancel();
    externalTrigger_.reset();
    row_.onHoverChanged = nullptr;
    row_.onClick = nullptr;
}

void ManualPasteToastModel::startLayoutTasks() {
    if (inputs_.isUndoAction) {
        runUndoCountdown();
        return;
    }
    runAutoDismiss();
    // If the action was already taken, for example in the undo layout before switching to copy,
    // this schedules the close now; otherwise it only clears the follow-up task.
    restartCopyFollowUp();
}

// The undo strip always counts down exactly the time it is given.
void ManualPasteToastModel::runUndoCountdown() {
    // The persistent flag is not consulted in the undo layout.
    animateRingToEmpty(inputs_.autoDismissSeconds);
}

// The copy card counts down unless it is persistent; the first counting copy toast ever shown gets 5 s more.
void ManualPasteToastModel::runAutoDismiss() {
    if (inputs_.persistent) {
        return;
    }
    double seconds = inputs_.autoDismissSeconds;
    // The extra time is claimed when the countdown starts, so a default of 10 s runs 15 s the
    // first time and 10 s after that.
    if (!environment_.flags.hasSeenManualPasteToast()) {
        environment_.flags.markManualPasteToastSeen();
        seconds += kFirstCountdownExtraSeconds;
    }
    animateRingToEmpty(seconds);
}

void ManualPasteToastModel::animateRingToEmpty(double seconds) {
    const auto at = now();
    // The ring animates from the value on screen now, not from full. A restart 6 s into a 10 s
    // countdown runs from 0.4 to 0 over the whole new time. The stored target becomes 0 at once.
    ringAnimation_ = HUDScalarAnimation{ringProgressAt(at), 0, at, hudSeconds(seconds), HUDTimingCurve::linear};
    ringProgress_ = 0;
    changed_.emit();
    countdownTask_ = environment_.main.postAfter(hudSeconds(seconds), [weak = weak_from_this()] {
        if (auto toast = weak.lock()) {
            toast->countdownEnded();
        }
    });
}

void ManualPasteToastModel::countdownEnded() {
    // Once the action is taken, the follow-up decides the close. A toast already dismissed is not
    // dismissed again.
    if (removed_ || copyClicked_ || dismissed_) {
        return;
    }
    dismiss();
}

double ManualPasteToastModel::ringProgressAt(concurrency::ContinuousInstant now) const {
    // With no animation the stored value shows, 1.0 at first, so a persistent copy toast keeps its
    // ring full.
    return ringAnimation_ ? ringAnimation_->valueAt(now) : ringProgress_;
}

double ManualPasteToastModel::countdownBarFractionAt(concurrency::ContinuousInstant now) const {
    // Keeps the bar's width from going below zero.
    return std::max(ringProgressAt(now), 0.0);
}

ShakeEffect ManualPasteToastModel::shakeEffectAt(concurrency::ContinuousInstant now) const {
    // Mid-shake the nonce is fractional, for example 0.5 halfway from 0 to 1, and ShakeEffect uses
    // that fractional part.
    const double nonce = shakeAnimation_ ? shakeAnimation_->valueAt(now) : shakeNonce_;
    return {nonce, kShakeAmplitude, kShakeCycles};
}

CloseWithProgressButton ManualPasteToastModel::closeButtonAt(concurrency::ContinuousInstant now) {
    return {ringProgressAt(now), closeHovered_,
            [weak = weak_from_this()] {
                if (auto toast = weak.lock()) {
                    toast->handleCloseTap();
                }
            },
            kCloseRingSize, kCloseRingLineWidth};
}

void ManualPasteToastModel::handleAction() {
    if (removed_ || copyClicked_) {
        return; // the action is taken at most once
    }
    // The owner's callback may drop its reference to the toast while the toast is still on the
    // stack.
    auto keepAlive = shared_from_this(); // the owner may take the toast away while the callback runs
    if (inputs_.isUndoAction) {
        // copyClicked_ is set before the callback, so an action re-entered from inside it is
        // ignored. In the undo layout no follow-up close is scheduled.
        setCopyClicked(true);
        if (callbacks_.onCopyTap) {
            (void)callbacks_.onCopyTap(); // what follows belongs to the owner
        }
        return;
    }
    // A missing callback counts as a failed copy and shakes the card.
    const bool copiedToClipboard = callbacks_.onCopyTap && callbacks_.onCopyTap();
    // The callback may have removed the toast; then nothing else happens.
    if (removed_) {
        return;
    }
    if (!copiedToClipboard) {
        shake();
        return;
    }
    // The confirmation shows once across runs. Later copies leave copied_ false, so the follow-up
    // closes the card without the 0.7 s wait.
    if (environment_.flags.hasSeenCopyConfirmation()) {
        setCopyClicked(true);
        return;
    }
    // copied_ must be set before setCopyClicked, which reads it to choose the 0.7 s delay.
    copied_ = true;
    updateRow();
    setCopyClicked(true);
    environment_.flags.markCopyConfirmationSeen();
}

void ManualPasteToastModel::setCopyClicked(bool clicked) {
    // Ignoring a repeated value avoids a duplicate change and a second follow-up.
    if (clicked == copyClicked_) {
        return;
    }
    copyClicked_ = clicked;
    changed_.emit();
    restartCopyFollowUp();
}

// After a successful copy the card closes: 0.7 s later when it shows the confirmation, at once otherwise.
void ManualPasteToastModel::restartCopyFollowUp() {
    followUpTask_.cancel();
    if (inputs_.isUndoAction || !copyClicked_) {
        return;
    }
    // Even a zero delay is posted, so the close happens a main-queue turn later and never inside
    // handleAction.
    const concurrency::Duration delay = copied_ ? hudSeconds(kConfirmationSeconds) : concurrency::Duration::zero();
    followUpTask_ = environment_.main.postAfter(delay, [weak = weak_from_this()] {
        if (auto toast = weak.lock()) {
            toast->followUpEnded();
        }
    });
}

void ManualPasteToastModel::followUpEnded() {
    // dismissed_ stops a second dismiss, for example when the countdown already closed the card.
    if (removed_ || dismissed_) {
        return;
    }
    dismiss();
}

void ManualPasteToastModel::handleCloseTap() {
    if (removed_ || dismissed_) {
        return;
    }
    dismiss();
}

void ManualPasteToastModel::dismiss() {
    // onDismiss may release the owner's last reference to the toast.
    auto keepAlive = shared_from_this();
    // Timers keep running after dismissal; their own checks of dismissed_ make them no-ops.
    dismissed_ = true;
    changed_.emit();
    if (callbacks_.onDismiss) {
        callbacks_.onDismiss();
    }
}

void ManualPasteToastModel::shake() {
    const auto at = now();
    // A shake that starts during another begins from the current value. Halfway through the first
    // shake, at 0.5, a second one animates from 0.5 to 2.
    const double from = shakeAnimation_ ? shakeAnimation_->valueAt(at) : shakeNonce_;
    shakeNonce_ += 1;
    shakeAnimation_ = HUDScalarAnimation{from, shakeNonce_, at, hudSeconds(kShakeSeconds), HUDTimingCurve::linear};
    changed_.emit();
}

void ManualPasteToastModel::setCloseHovered(bool hovered) {
    // Repeated values and hovers after remove change nothing.
    if (removed_ || hovered == closeHovered_) {
        return;
    }
    closeHovered_ = hovered;
    changed_.emit();
}

void ManualPasteToastModel::setActionHovered(bool hovered) {
    if (removed_ || hovered == actionHovered_) {
        return;
    }
    actionHovered_ = hovered;
    // The row is rebuilt so its hover look follows the pointer.
    updateRow();
    changed_.emit();
}

void ManualPasteToastModel::updateRow() {
    row_.configure(copied_, actionHovered_, ToastActionRowModel::kActionTitle, ToastActionRowModel::kActionSymbol);
    // While the row shows the copy confirmation it is disabled.
    row_.setEnabled(!copied_);
}

} // namespace orvane
