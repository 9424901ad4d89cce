// The state machine, the progress phase it derives, the Escape capture that follows both, and the published status's
// transient phases: the progress reset, the return to idle, the error phase and the manual-paste HUD.
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Sleep.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/session/handlers/SessionHandlers.h"

#include <chrono>

namespace orvane {
namespace {

using StateKind = DictationSessionState::Kind;

// Waits 600 ms before the returnedToIdle event; the return_to_idle_scheduled trace writes
// "delay_ms=600" as a literal, so changing this value means changing that text too.
constexpr concurrency::Duration kReturnToIdleDelay = std::chrono::milliseconds(600);
// Sets how long showErrorPhase keeps the error phase up before applyProgressReset puts back the
// resting phase or the memory pause.
constexpr std::int64_t kErrorPhaseMilliseconds = 7'800;

// The states in which the active session is the one being worked on.
bool transitionIsLiveState(StateKind kind) {
    // The error and done states count as live, so the session ID is still traced and reported
    // until the state machine moves on. Every other kind, including idle and degraded, has no live
    // session.
    switch (kind) {
    case StateKind::error:
    case StateKind::recording:
    case StateKind::finalizing:
    case StateKind::cleanupPending:
    case StateKind::injecting:
    case StateKind::done:
        return true;
    default:
        return false;
    }
}

// Recording is not in flight. syncEscapeCapture and isEscapeCancelGestureExpected test for
// recording separately and apply their own rules to it.
bool transitionIsInFlightState(StateKind kind) {
    return kind == StateKind::finalizing || kind == StateKind::injecting;
}

// Phases that stay on an idle-like state: a result, an error or a cancellation the HUD still shows.
bool transitionKeepsResultPhase(DictationProgressPhase phase) {
    return phase == DictationProgressPhase::completed || phase == DictationProgressPhase::error ||
           phase == DictationProgressPhase::manualPaste || phase == DictationProgressPhase::cancelled;
}

} // namespace

// Must run on main. It publishes the next state, applies the side effects of entering or leaving
// recording, derives the progress phase from the new state, traces the event, and only then lets a
// queued start begin.
void DictationSessionCoordinator::transition(const DictationSessionEvent& event) {
    SessionHandlers& handlers = *handlers_;
    SessionContext& context = handlers.context;
    DictationSession& dictation = context.dictation();
    context.assertOnMain();
    const DictationSessionState old = published_.state.get();
    const DictationSessionState next = old.nextState(event);
    // Assigned even when unchanged, so observers hear every event.
    published_.state = next;

    const bool wasRecording = old.is(StateKind::recording);
    const bool isRecording = next.is(StateKind::recording);
    // Entering recording arms the wall-clock deadline for this session and applies any route loss
    // that was recorded before recording began.
    if (isRecording && !wasRecording) {
        handlers.capture.armRecordingWallClockDeadline(dictation.id);
        handlers.capture.applyPendingRouteLoss();
    }
    if (wasRecording && !isRecording) {
        // Cloud delivery is settled whenever recording ends, except when a stop request ends it.
        if (event.kind() != DictationSessionEvent::Kind::sessionStopRequested) {
            handlers.results.cloudDelivery().settle(dictation.id);
        }
        handlers.capture.disarmRecordingWallClockDeadline();
        handlers.capture.resumeMedia();
        handlers.delivery.stopObservingActivations();
        // Clearing the lock matters: isEscapeCancelGestureExpected returns true for recording only
        // while this flag is set.
        published_.isRecordingLocked = false;
    }
    // Runs after the state is published because syncProgressPhase reads published_.state.
    syncProgressPhase();

    std::optional<platform::Uuid> sessionID;
    // A pending start wins over the live session, the same order pendingOrLiveSessionID uses.
    if (dictation.press.pendingSessionStart) {
        sessionID = dictation.press.pendingSessionStart->sessionID;
    } else if (transitionIsLiveState(next.kind())) {
        sessionID = dictation.id;
    }
    // The details read "<event>: <old> -> <next>", built from each object's traceName.
    std::string details(event.traceName());
    details.append(": ").append(old.traceName()).append(" -> ").append(next.traceName());
    context.recordTrace("state_transition", sessionID, next, details);

    // Runs last, so a queued start sees the state and phase this transition just published.
    handlers.press.startQueuedSessionIfIdle();
}

void DictationSessionCoordinator::syncProgressPhase() {
    handlers_->context.assertOnMain();
    const DictationProgressPhase current = published_.progressPhase.get();
    DictationProgressPhase phase = current;
    switch (published_.state->kind()) {
    case StateKind::error:
        phase = DictationProgressPhase::error;
        break;
    case StateKind::degraded:
        phase = DictationProgressPhase::needsAttention;
        break;
    case StateKind::recording:
        phase = DictationProgressPhase::recording;
        break;
    case StateKind::finalizing:
        // Going from recording to finalizing yields uploading. A later event that leaves the state
        // at finalizing while the phase is already transcribing keeps transcribing instead of
        // falling back to uploading.
        phase = current == DictationProgressPhase::transcribing ? current : DictationProgressPhase::uploading;
        break;
    case StateKind::injecting:
        phase = DictationProgressPhase::injecting;
        break;
    case StateKind::done:
        // Done keeps manualPaste, error and cancelled on screen but turns completed into idle. The
        // idle-like states below keep completed as well.
        if (current != DictationProgressPhase::manualPaste && current != DictationProgressPhase::error &&
            current != DictationProgressPhase::cancelled) {
            phase = DictationProgressPhase::idle;
        }
        break;
    case StateKind::uninitialized:
    case StateKind::warmingUp:
    case StateKind::idle:
    case StateKind::cleanupPending:
        // Blocking reasons, counted without the microphone, override any result phase. Without
        // them, a result phase stays and anything else becomes idle.
        if (!blockingReasons(false).empty()) {
            phase = DictationProgressPhase::needsAttention;
        } else if (!transitionKeepsResultPhase(current)) {
            phase = DictationProgressPhase::idle;
        }
        break;
    }
    // Assigned even when unchanged. Degraded, for example, always resets to needsAttention.
    published_.progressPhase = phase;
}

void DictationSessionCoordinator::progressPhaseDidChange(DictationProgressPhase previous) {
    const DictationProgressPhase current = published_.progressPhase.get();
    // Callers pass the phase as it was before, so an assignment that did not change the phase does
    // nothing.
    if (current == previous) {
        return;
    }
    handlers_->context.logger().info("progressPhase", {{"from", name(previous)}, {"to", name(current)}});
    // Any real phase change clears captureIsLive and re-syncs Escape, because the undo-banner
    // arming depends on the phase.
    published_.captureIsLive = false;
    syncEscapeCapture();
}

void DictationSessionCoordinator::syncEscapeCapture() {
    const SessionContext& context = handlers_->context;
    context.assertOnMain();
    const auto& monitor = handlers_->hotkeys.monitor();
    // Without a hotkey monitor there is nothing to arm or disarm.
    if (!monitor) {
        return;
    }
    if (!context.escapeCancelInFlightEnabled()) {
        monitor->disarmEscapeCapture();
        return;
    }
    const StateKind kind = published_.state->kind();
    // Escape is captured while the undo banner is up, while recording (locked or not), and during
    // finalizing or injecting.
    if (isUndoBannerEscapeArmed() || kind == StateKind::recording || transitionIsInFlightState(kind)) {
        monitor->armEscapeCapture();
    } else {
        monitor->disarmEscapeCapture();
    }
}

bool DictationSessionCoordinator::isUndoBannerEscapeArmed() const {
    const SessionContext& context = handlers_->context;
    // All four conditions must hold. A manualPaste phase for any other reason leaves Escape to the
    // in-flight rules.
    return context.escapeCancelInFlightEnabled() && context.undoCancelBannerEnabled() &&
           published_.progressPhase.get() == DictationProgressPhase::manualPaste &&
           published_.manualPasteReason.get() == ManualPasteReason::cancelledUndo;
}

bool DictationSessionCoordinator::isEscapeCancelGestureExpected() const {
    handlers_->context.assertOnMain();
    const StateKind kind = published_.state->kind();
    // An unlocked recording does not expect Escape here, even though syncEscapeCapture still arms
    // capture for it.
    if (kind == StateKind::recording && published_.isRecordingLocked.get()) {
        return true;
    }
    if (isUndoBannerEscapeArmed()) {
        return true;
    }
    return transitionIsInFlightState(kind) && handlers_->context.escapeCancelInFlightEnabled();
}

void DictationSessionCoordinator::armInFlightEscapeCancel() {
    SessionContext& context = handlers_->context;
    context.assertOnMain();
    if (context.escapeCancelInFlightEnabled() && transitionIsInFlightState(published_.state->kind())) {
        // Only sets the flag on the session's cancel token. Nothing here stops the work; the flag
        // is left for the work that holds the token.
        context.dictation().cancelToken->isCancelled = true;
    }
}

std::vector<DictationBlockingReason> DictationSessionCoordinator::blockingReasons(bool includeMicrophone) const {
    return handlers_->hotkeys.blockingReasons(includeMicrophone);
}

std::optional<platform::Uuid> DictationSessionCoordinator::liveSessionID() const {
    if (transitionIsLiveState(published_.state->kind())) {
        return handlers_->context.dictation().id;
    }
    return std::nullopt;
}

std::optional<platform::Uuid> DictationSessionCoordinator::pendingOrLiveSessionID() const {
    if (const auto& pending = handlers_->context.dictation().press.pendingSessionStart) {
        return pending->sessionID;
    }
    return liveSessionID();
}

// ---- The transient phases.

void DictationSessionCoordinator::scheduleReturnToIdle() {
    SessionContext& context = handlers_->context;
    context.assertOnMain();
    // Traced before the task is replaced, with the live session, if there is one.
    context.recordTrace("return_to_idle_scheduled", liveSessionID(), std::nullopt, "delay_ms=600");
    // Only one return is ever pending: a new schedule cancels the previous one before replacing
    // its handle.
    if (returnToIdleTask_) {
        returnToIdleTask_->cancel();
    }
    concurrency::Runtime& runtime = context.runtime();
    // Held weakly, so a pending return does not keep the coordinator alive.
    returnToIdleTask_ = runtime.scope().spawn<void>(runtime.main(), returnToIdleAfterDelay(weak_from_this()));
}

void DictationSessionCoordinator::cancelReturnToIdle() {
    if (returnToIdleTask_) {
        returnToIdleTask_->cancel();
        // Unlike dismissManualPaste, this also drops the handle.
        returnToIdleTask_.reset();
    }
}

concurrency::Task<void>
DictationSessionCoordinator::returnToIdleAfterDelay(std::weak_ptr<DictationSessionCoordinator> weak) {
    try {
        // A cancellation during the sleep ends the task quietly.
        co_await concurrency::sleepFor(kReturnToIdleDelay);
    } catch (const concurrency::CancellationError&) {
        co_return;
    }
    // Catches a cancellation that arrives just after the sleep has ended.
    if (concurrency::isCancelled()) {
        co_return;
    }
    if (const auto coordinator = weak.lock()) {
        // Goes through transition like any event, so nextState decides what returnedToIdle does
        // from the current state.
        coordinator->transition(DictationSessionEvent::returnedToIdle());
    }
}

void DictationSessionCoordinator::dismissManualPaste() {
    SessionHandlers& handlers = *handlers_;
    handlers.context.assertOnMain();
    // Only a manualPaste phase is dismissed. Any other phase, an error for example, stays.
    if (published_.progressPhase.get() != DictationProgressPhase::manualPaste) {
        return;
    }
    // The handle stays: only the task's effect is withdrawn.
    if (progressResetTask_) {
        // Cancelling keeps the reset from overriding the dismissal. The next scheduleProgressReset
        // or cancelProgressReset replaces or drops the handle.
        progressResetTask_->cancel();
    }
    handlers.undo.discardHeldUndoAudio();
    // While memory admission is closed, the standing pause is shown in place of idle.
    if (handlers.gates.isMemoryAdmissionOpenNow()) {
        published_.progressPhase = DictationProgressPhase::idle;
    } else {
        handlers.gates.showStandingMemoryPause();
    }
}

void DictationSessionCoordinator::applyProgressReset() {
    SessionHandlers& handlers = *handlers_;
    handlers.context.assertOnMain();
    handlers.undo.discardHeldUndoAudio();
    // While memory admission is closed the pause comes back instead of the idle HUD.
    if (handlers.gates.isMemoryAdmissionOpenNow()) {
        // Idle when nothing blocks; otherwise needsAttention.
        published_.progressPhase = restingPhase();
    } else {
        handlers.gates.showStandingMemoryPause();
    }
}

DictationProgressPhase DictationSessionCoordinator::restingPhase() const {
    return blockingReasons(false).empty() ? DictationProgressPhase::idle : DictationProgressPhase::needsAttention;
}

void DictationSessionCoordinator::showErrorPhase() {
    handlers_->context.assertOnMain();
    // No reset is scheduled either, so the manual-paste reset already running keeps its own
    // timing.
    if (published_.progressPhase.get() == DictationProgressPhase::manualPaste)
        return; // a result waiting for manual paste stays on screen
    published_.progressPhase = DictationProgressPhase::error;
    // The error phase holds for 7,800 ms before the reset runs.
    scheduleProgressReset(kErrorPhaseMilliseconds);
}

void DictationSessionCoordinator::scheduleProgressReset(std::int64_t delayMilliseconds) {
    SessionContext& context = handlers_->context;
    context.assertOnMain();
    // Keeps a single reset pending: the newest delay always wins.
    cancelProgressReset();
    concurrency::Runtime& runtime = context.runtime();
    progressResetTask_ = runtime.scope().spawn(
        runtime.main(), runProgressReset(weak_from_this(), std::chrono::milliseconds(delayMilliseconds)));
}

void DictationSessionCoordinator::cancelProgressReset() {
    if (progressResetTask_) {
        progressResetTask_->cancel();
        progressResetTask_.reset();
    }
}

concurrency::Task<void>
DictationSessionCoordinator::runProgressReset(std::weak_ptr<DictationSessionCoordinator> weakSelf,
                                              concurrency::Duration delay) {
    // Holds the session only once the delay has passed, so a pending reset keeps nothing alive; a newer reset cancels
    // this one, also when its sleep has just ended.
    try {
        co_await concurrency::sleepFor(delay);
    } catch (const concurrency::CancellationError&) {
        co_return;
    }
    if (concurrency::isCancelled())
        co_return;
    if (auto self = weakSelf.lock())
        self->applyProgressReset();
}

void DictationSessionCoordinator::presentManualPaste(ManualPasteReason reason, std::int64_t resetMilliseconds) {
    // Set before the phase, so anything that reads them once the phase is manualPaste, such as
    // isUndoBannerEscapeArmed, sees this reason.
    published_.manualPasteReason = reason;
    published_.manualPastePersistent = false;
    published_.progressPhase = DictationProgressPhase::manualPaste;
    // The manual-paste phase lasts resetMilliseconds; the undo banner passes 5,500. After that,
    // applyProgressReset returns to the resting phase unless memory admission is closed.
    scheduleProgressReset(resetMilliseconds);
}

} // namespace orvane
