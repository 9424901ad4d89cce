/*
 * Holds a dictation start that arrives while the previous session is still busy, and starts it
 * once the session returns to idle. Only one start can wait in press_.pendingSessionStart, and a
 * newer one replaces it. When idle is reached, startQueuedSessionIfIdle checks in order that the
 * hotkey is still held, that the start gates admit it, and (in tap-toggle mode) that it can claim
 * bring-up. Only then does it take the start out of the queue and spawn a main-executor task that
 * gives it to the capture handler. Every entry point runs on the main thread.
 */
#include "orvane/session/handlers/PressHandler.h"

#include "orvane/session/handlers/CaptureHandler.h"

#include "concurrency/Cancellation.h"
#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "orvane/session/handlers/DeliveryHandler.h"
#include "orvane/session/handlers/StartGates.h"
#include "orvane/session/rules/HotkeyRoutingTrace.h"
#include "orvane/session/rules/TapToggleBringUpClaim.h"
#include "orvane/session/rules/TapToggleBringUpCompletion.h"

#include <algorithm>
#include <chrono>

namespace orvane {

// Called when a press arrives during a busy session. The trace records the state the start is
// waiting on, so a slow return to idle shows up in the trace.
void PressHandler::queueSessionStart(PendingSessionStart start) {
    assertOnMain();
    // Only one start can wait. The one it replaces will never begin, so its selection probe must not go on copying
    // from the target and touching the clipboard for nobody.
    if (press_.pendingSessionStart && press_.pendingSessionStart->selectionProbeTask) {
        press_.pendingSessionStart->selectionProbeTask->cancel();
    }
    press_.pendingSessionStart = std::move(start);
    published_.lastHotkeyDebugMessage = "Queued the next dictation while the previous session is still processing.";
    recordTrace("queued_session_start", press_.pendingSessionStart->sessionID, std::nullopt,
                "state=" + std::string(published_.state->traceName()));
    logger_.info("Queued next dictation while the previous session is still busy");
}

void PressHandler::startQueuedSessionIfIdle() {
    assertOnMain();
    // A no-op unless the session is idle and a start is waiting, so callers may call it on every
    // return to idle.
    if (!published_.state->is(DictationSessionState::Kind::idle) || !press_.pendingSessionStart) {
        return;
    }
    const platform::Uuid sessionID = press_.pendingSessionStart->sessionID;
    // A push-to-hold start needs the key still down; releasing it while waiting abandons the start
    // rather than beginning a recording nobody holds.
    if (!press_.hotkeyIsHeld) {
        dropQueuedSessionStart("The hotkey was released before idle.");
        return;
    }
    if (!handlers_.gates.admitDictationStart(sessionID, "queued_restart")) {
        // The refusal may already have dropped the queued start; only this start is released.
        if (press_.pendingSessionStart && press_.pendingSessionStart->sessionID == sessionID) {
            resetTapToggleBringUp(press_.tapToggleBringUpState, sessionID);
            dropQueuedSessionStart("Admission closed before queued capture start.");
        }
        return;
    }
    // Admission runs other code synchronously, which may drop or replace the waiting start, so the
    // start is only taken if it is still the same session.
    if (!press_.pendingSessionStart || press_.pendingSessionStart->sessionID != sessionID) {
        return;
    }
    // Taken out of the queue before spawning, so a start queued later cannot cancel this start's
    // selection probe through queueSessionStart.
    PendingSessionStart queued = std::move(*press_.pendingSessionStart);
    press_.pendingSessionStart.reset();
    published_.lastHotkeyDebugMessage =
        "Started the queued dictation as soon as the previous session returned to idle.";
    // Milliseconds from the press to now on the wall clock, clamped at zero because a wall clock
    // can step back. A press 350 ms before idle traces a wait of about 350.
    const double waited =
        std::chrono::duration<double, std::milli>(runtime_.clocks().wallNow() - queued.hotkeyPressDate).count();
    recordTrace("queued_session_started", sessionID, std::nullopt,
                "queued_wait_ms=" + roundedMillisecondsText(std::max(0.0, waited)));
    // The start is already out of the queue here, so on rejection only its probe needs cancelling;
    // the other tap-toggle session keeps bring-up.
    if (context_.isTapToggleMode() && !claimTapToggleBringUp(press_.tapToggleBringUpState, sessionID)) {
        if (queued.selectionProbeTask) {
            queued.selectionProbeTask->cancel();
        }
        recordTrace("queued_tap_toggle_start_rejected_existing_bring_up", sessionID, std::nullopt,
                    "A different tap-toggle session still owns bring-up.");
        return;
    }
    // Not kept: the begin takes over the session from here.
    static_cast<void>(runtime_.scope().spawn<void>(runtime_.main(), beginQueuedSession(weakThis(), std::move(queued))));
}

// Precondition: a start is waiting, since the field is dereferenced unchecked. Both callers check
// this first.
void PressHandler::dropQueuedSessionStart(std::string_view reason) {
    const platform::Uuid sessionID = press_.pendingSessionStart->sessionID;
    if (press_.pendingSessionStart->selectionProbeTask) {
        press_.pendingSessionStart->selectionProbeTask->cancel();
    }
    handlers_.delivery.stopObservingActivations();
    press_.pendingSessionStart.reset();
    recordTrace("queued_session_dropped", sessionID, std::nullopt, reason);
}

// A weak handle, so a handler destroyed before the task runs starts nothing. The locked pointer
// keeps the handler alive for the whole awaited begin.
concurrency::Task<void> PressHandler::beginQueuedSession(std::weak_ptr<PressHandler> weak, PendingSessionStart queued) {
    if (const auto coordinator = weak.lock()) {
        co_await coordinator->handlers_.capture.beginSession(std::move(queued), "queued");
    }
}

} // namespace orvane
