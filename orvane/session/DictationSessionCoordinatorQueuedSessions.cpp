/*
 * Keeps at most one pending dictation start while an earlier session is still busy, and schedules
 * the delayed return to idle. Queuing a start replaces any earlier one, then publishes a debug
 * message and records a trace. The return to idle is a main-executor task that sleeps
 * kReturnToIdleDelay and then transitions the coordinator.
 */
#include "orvane/session/DictationSessionCoordinator.h"

#include "concurrency/Cancellation.h"
#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"

#include <chrono>

namespace orvane {

void DictationSessionCoordinator::queueSessionStart(PendingSessionStart start) {
    assertOnMain();
    // Only one start can wait. The one it replaces will never begin, so its selection probe must not go on copying
    // from the target and touching the clipboard for nobody.
    if (pendingSessionStart_ && pendingSessionStart_->selectionProbeTask) {
        pendingSessionStart_->selectionProbeTask->cancel();
    }
    pendingSessionStart_ = std::move(start);
    published_.lastHotkeyDebugMessage = "Queued the next dictation while the previous session is still processing.";
    recordTrace("queued_session_start", pendingSessionStart_->sessionID, std::nullopt,
                "state=" + std::string(published_.state->traceName()));
    logger_.info("Queued next dictation while the previous session is still busy");
}

void DictationSessionCoordinator::scheduleReturnToIdle() {
    assertOnMain();
    recordTrace("return_to_idle_scheduled", liveSessionID(), std::nullopt, "delay_ms=600");
    // Cancelling the earlier task means only the latest schedule's delay decides when idle is
    // reached.
    if (returnToIdleTask_) {
        returnToIdleTask_->cancel();
    }
    returnToIdleTask_ = concurrency::spawn<void>(runtime_.main(), returnToIdleAfterDelay(weak_from_this()));
}

concurrency::Task<void>
DictationSessionCoordinator::returnToIdleAfterDelay(std::weak_ptr<DictationSessionCoordinator> weak) {
    try {
        co_await concurrency::sleepFor(kReturnToIdleDelay);
    } catch (const concurrency::CancellationError&) {
        co_return;
    }
    if (concurrency::isCancelled()) {
        co_return;
    }
    // The coordinator is held weakly, so one destroyed during the delay is not touched.
    if (const auto coordinator = weak.lock()) {
        coordinator->transition(DictationSessionEvent::returnedToIdle());
    }
}

} // namespace orvane
