#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"

namespace orvane {
namespace {

using StateKind = DictationSessionState::Kind;

// The states in which the active session is the one being worked on.
bool transitionIsLiveState(StateKind kind) {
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

bool transitionIsInFlightState(StateKind kind) {
    return kind == StateKind::finalizing || kind == StateKind::injecting;
}

// Phases that stay on an idle-like state: a result, an error or a cancellation the HUD still shows.
bool transitionKeepsResultPhase(DictationProgressPhase phase) {
    return phase == DictationProgressPhase::completed || phase == DictationProgressPhase::error ||
           phase == DictationProgressPhase::manualPaste || phase == DictationProgressPhase::cancelled;
}

} // namespace

void DictationSessionCoordinator::transition(const DictationSessionEvent& event) {
    assertOnMain();
    const DictationSessionState old = published_.state.get();
    const DictationSessionState next = old.nextState(event);
    // Assigned even when unchanged, so observers hear every event.
    published_.state = next;

    const bool wasRecording = old.is(StateKind::recording);
    const bool isRecording = next.is(StateKind::recording);
    if (isRecording && !wasRecording) {
        armRecordingWallClockDeadline(activeSessionID_);
        applyPendingRouteLoss();
    }
    if (wasRecording && !isRecording) {
        if (event.kind() != DictationSessionEvent::Kind::sessionStopRequested) {
            cloudDelivery_->settle(activeSessionID_);
        }
        disarmRecordingWallClockDeadline();
        if (mediaPauseService_) {
            mediaPauseService_->resumeAfterDictation();
        }
        if (holdActivationTracker_) {
            holdActivationTracker_->stopObserving();
        }
        published_.isRecordingLocked = false;
    }
    syncProgressPhase();

    std::optional<platform::Uuid> sessionID;
    if (press_.pendingSessionStart) {
        sessionID = press_.pendingSessionStart->sessionID;
    } else if (transitionIsLiveState(next.kind())) {
        sessionID = activeSessionID_;
    }
    std::string details(event.traceName());
    details.append(": ").append(old.traceName()).append(" -> ").append(next.traceName());
    recordTrace("state_transition", sessionID, next, details);

    startQueuedSessionIfIdle();
}

void DictationSessionCoordinator::syncProgressPhase() {
    assertOnMain();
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
        phase = current == DictationProgressPhase::transcribing ? current : DictationProgressPhase::uploading;
        break;
    case StateKind::injecting:
        phase = DictationProgressPhase::injecting;
        break;
    case StateKind::done:
        if (current != DictationProgressPhase::manualPaste && current != DictationProgressPhase::error &&
            current != DictationProgressPhase::cancelled) {
            phase = DictationProgressPhase::idle;
        }
        break;
    case StateKind::uninitialized:
    case StateKind::warmingUp:
    case StateKind::idle:
    case StateKind::cleanupPending:
        if (!blockingReasons(false).empty()) {
            phase = DictationProgressPhase::needsAttention;
        } else if (!transitionKeepsResultPhase(current)) {
            phase = DictationProgressPhase::idle;
        }
        break;
    }
    published_.progressPhase = phase;
}

void DictationSessionCoordinator::progressPhaseDidChange(DictationProgressPhase previous) {
    const DictationProgressPhase current = published_.progressPhase.get();
    if (current == previous) {
        return;
    }
    logger_.info("progressPhase", {{"from", name(previous)}, {"to", name(current)}});
    published_.captureIsLive = false;
    syncEscapeCapture();
}

void DictationSessionCoordinator::syncEscapeCapture() {
    assertOnMain();
    if (!hotkeyMonitor_) {
        return;
    }
    if (!escapeCancelInFlightEnabled()) {
        hotkeyMonitor_->disarmEscapeCapture();
        return;
    }
    const StateKind kind = published_.state->kind();
    if (isUndoBannerEscapeArmed() || kind == StateKind::recording || transitionIsInFlightState(kind)) {
        hotkeyMonitor_->armEscapeCapture();
    } else {
        hotkeyMonitor_->disarmEscapeCapture();
    }
}

bool DictationSessionCoordinator::isUndoBannerEscapeArmed() const {
    return escapeCancelInFlightEnabled() && undoCancelBannerEnabled() &&
           published_.progressPhase.get() == DictationProgressPhase::manualPaste &&
           published_.manualPasteReason.get() == ManualPasteReason::cancelledUndo;
}

bool DictationSessionCoordinator::isEscapeCancelGestureExpected() const {
    assertOnMain();
    const StateKind kind = published_.state->kind();
    if (kind == StateKind::recording && published_.isRecordingLocked.get()) {
        return true;
    }
    if (isUndoBannerEscapeArmed()) {
        return true;
    }
    return transitionIsInFlightState(kind) && escapeCancelInFlightEnabled();
}

void DictationSessionCoordinator::armInFlightEscapeCancel() {
    assertOnMain();
    if (escapeCancelInFlightEnabled() && transitionIsInFlightState(published_.state->kind())) {
        activeCancelToken_->isCancelled = true;
    }
}

std::vector<DictationBlockingReason> DictationSessionCoordinator::blockingReasons(bool includeMicrophone) const {
    std::vector<DictationBlockingReason> reasons;
    if (hotkeyRegistrationFailed_) {
        reasons.push_back(DictationBlockingReason::hotkeyRegistration);
    }
    if (includeMicrophone && published_.microphonePermissionStatus.get() != MicrophonePermissionStatus::authorized) {
        reasons.push_back(DictationBlockingReason::microphonePermission);
    }
    return reasons;
}

std::optional<platform::Uuid> DictationSessionCoordinator::liveSessionID() const {
    if (transitionIsLiveState(published_.state->kind())) {
        return activeSessionID_;
    }
    return std::nullopt;
}

std::optional<platform::Uuid> DictationSessionCoordinator::pendingOrLiveSessionID() const {
    if (press_.pendingSessionStart) {
        return press_.pendingSessionStart->sessionID;
    }
    return liveSessionID();
}

} // namespace orvane
