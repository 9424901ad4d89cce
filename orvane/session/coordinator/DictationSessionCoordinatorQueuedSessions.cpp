/*
 * Keeps at most one dictation start waiting while a previous session is busy, and begins it once
 * the coordinator is idle. queueSessionStart stores the start, replacing an earlier one and
 * stopping its selection probe. scheduleReturnToIdle spawns a delayed task that fires the
 * returnedToIdle transition. startQueuedSessionIfIdle checks that the hotkey is still held, that
 * admission passes and that tap-toggle bring-up can be claimed, and only then spawns the begin.
 * The spawned tasks hold the coordinator weakly, so they do nothing once it is gone.
 */
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "concurrency/Cancellation.h"
#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "orvane/session/rules/HotkeyRoutingTrace.h"
#include "orvane/session/rules/TapToggleBringUpClaim.h"
#include "orvane/session/rules/TapToggleBringUpCompletion.h"

#include <algorithm>
#include <chrono>

namespace orvane {

void DictationSessionCoordinator::queueSessionStart(PendingSessionStart start) {
    assertOnMain();
    // Only one start can wait. The one it replaces will never begin, so its selection probe must not go on copying
    // from the target and touching the clipboard for nobody.
    if (press_.pendingSessionStart && press_.pendingSessionStart->selectionProbeTask) {
        press_.pendingSessionStart->selectionProbeTask->cancel();
    }
    press_.pendingSessionStart = std::move(start);
    published_.lastHotkeyDebugMessage = "Queued the next dictation while the previous session is still processing.";
    // The ID is read from the stored start, after the move into it.
    recordTrace("queued_session_start", press_.pendingSessionStart->sessionID, std::nullopt,
                "state=" + std::string(published_.state->traceName()));
    logger_.info("Queued next dictation while the previous session is still busy");
}

// Cancels any earlier pending return first, so only the most recent schedule can fire.
void DictationSessionCoordinator::scheduleReturnToIdle() {
    assertOnMain();
    recordTrace("return_to_idle_scheduled", liveSessionID(), std::nullopt, "delay_ms=600");
    if (returnToIdleTask_) {
        returnToIdleTask_->cancel();
    }
    returnToIdleTask_ = runtime_.scope().spawn<void>(runtime_.main(), returnToIdleAfterDelay(weak_from_this()));
}

// Fires returnedToIdle only if the sleep was not cancelled, the task is not cancelled afterward,
// and the coordinator still exists. A cancel during the sleep arrives as CancellationError and
// ends the task quietly.
concurrency::Task<void>
DictationSessionCoordinator::returnToIdleAfterDelay(std::weak_ptr<DictationSessionCoordinator> weak) {
    try {
        co_await concurrency::sleepFor(kReturnToIdleDelay);
    } catch (const concurrency::CancellationError&) {
        co_return;
    }
    // Catches a cancel that lands after the sleep has already finished.
    if (concurrency::isCancelled()) {
        co_return;
    }
    if (const auto coordinator = weak.lock()) {
        coordinator->transition(DictationSessionEvent::returnedToIdle());
    }
}

void DictationSessionCoordinator::startQueuedSessionIfIdle() {
    assertOnMain();
    // Nothing happens unless the state is idle and a start is waiting.
    if (!published_.state->is(DictationSessionState::Kind::idle) || !press_.pendingSessionStart) {
        return;
    }
    // The ID is copied because admission and the drop below may reset or replace the waiting
    // start.
    const platform::Uuid sessionID = press_.pendingSessionStart->sessionID;
    // A start whose key was released while it waited is dropped rather than begun.
    if (!press_.hotkeyIsHeld) {
        dropQueuedSessionStart("The hotkey was released before idle.");
        return;
    }
    if (!admitDictationStart(sessionID, "queued_restart")) {
        // The refusal may already have dropped the queued start; only this start is released.
        if (press_.pendingSessionStart && press_.pendingSessionStart->sessionID == sessionID) {
            resetTapToggleBringUp(press_.tapToggleBringUpState, sessionID);
            dropQueuedSessionStart("Admission closed before queued capture start.");
        }
        return;
    }
    // Admission may have swapped or cleared the waiting start; only the start checked above goes
    // ahead.
    if (!press_.pendingSessionStart || press_.pendingSessionStart->sessionID != sessionID) {
        return;
    }
    PendingSessionStart queued = std::move(*press_.pendingSessionStart);
    press_.pendingSessionStart.reset();
    published_.lastHotkeyDebugMessage =
        "Started the queued dictation as soon as the previous session returned to idle.";
    // Time from the key press to now, in milliseconds. It is clamped at zero for the trace, so a
    // wall clock stepping back 5 ms is traced as 0.
    const double waited =
        std::chrono::duration<double, std::milli>(runtime_.clocks().wallNow() - queued.hotkeyPressDate).count();
    recordTrace("queued_session_started", sessionID, std::nullopt,
                "queued_wait_ms=" + roundedMillisecondsText(std::max(0.0, waited)));
    // In tap-toggle mode, another session's bring-up claim wins. This start is already out of the
    // queue, so it is simply abandoned with its probe cancelled.
    if (isTapToggleMode() && !claimTapToggleBringUp(press_.tapToggleBringUpState, sessionID)) {
        if (queued.selectionProbeTask) {
            queued.selectionProbeTask->cancel();
        }
        recordTrace("queued_tap_toggle_start_rejected_existing_bring_up", sessionID, std::nullopt,
                    "A different tap-toggle session still owns bring-up.");
        return;
    }
    // Not kept: the begin takes over the session from here.
    static_cast<void>(
        runtime_.scope().spawn<void>(runtime_.main(), beginQueuedSession(weak_from_this(), std::move(queued))));
}

// Requires a waiting start, which it reads without checking; both callers check first. It stops
// the probe and the hold activation tracker before clearing the start.
void DictationSessionCoordinator::dropQueuedSessionStart(std::string_view reason) {
    const platform::Uuid sessionID = press_.pendingSessionStart->sessionID;
    if (press_.pendingSessionStart->selectionProbeTask) {
        press_.pendingSessionStart->selectionProbeTask->cancel();
    }
    if (holdActivationTracker_) {
        holdActivationTracker_->stopObserving();
    }
    press_.pendingSessionStart.reset();
    recordTrace("queued_session_dropped", sessionID, std::nullopt, reason);
}

// The locked pointer is held across the await, so the coordinator stays alive for the whole begin.
concurrency::Task<void> DictationSessionCoordinator::beginQueuedSession(std::weak_ptr<DictationSessionCoordinator> weak,
                                                                        PendingSessionStart queued) {
    if (const auto coordinator = weak.lock()) {
        co_await coordinator->beginSession(std::move(queued), "queued");
    }
}

} // namespace orvane
