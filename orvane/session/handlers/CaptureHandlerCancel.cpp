// Cancelling a recording: kept for «Вернуть», or discarded; and the capture memory the memory trace reports.
#include "orvane/session/handlers/CaptureHandler.h"

#include "concurrency/Runtime.h"
#include "orvane/session/handlers/PressHandler.h"
#include "orvane/session/handlers/ResultsHandler.h"
#include "orvane/session/handlers/UndoHandler.h"

#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "orvane/session/rules/CaptureAdmission.h"
#include "orvane/session/rules/SessionCancelTexts.h"
#include "orvane/session/rules/TapToLockRules.h"

#include "concurrency/Sleep.h"

#include <chrono>

namespace orvane {
namespace {

using FinishingStateKind = DictationSessionState::Kind;

} // namespace

// Acts only while recording. The cancel token is marked and the gesture is forgotten. When a
// capture is requested, the undo holds note a pending stop, and the stop's result goes to the undo
// handler through a weak pointer; nothing happens if that handler is gone. The focus target's
// bundle identifier is read now, before the stop completes.
void CaptureHandler::cancelRecordingToUndo() {
    assertOnMain();
    if (!published_.state->is(FinishingStateKind::recording))
        return;
    const platform::Uuid sessionID = dictation_.id;
    handlers_.results.cloudDelivery().settle(sessionID);
    realtime_->tearDown(sessionID);
    std::optional<std::string> bundleIdentifier;
    if (delivery_.capturedFocusTarget)
        bundleIdentifier = delivery_.capturedFocusTarget->bundleIdentifier;
    recordTrace("cancel_recording_to_undo", sessionID, std::nullopt,
                std::string("locked=") + (published_.isRecordingLocked.get() ? "true" : "false"));
    dictation_.cancelToken->isCancelled = true;
    handlers_.press.forgetGesture();
    if (dependencies_.captureService->desiredRecording()) {
        // The pending stop is noted before the stop starts, because its completion arrives later,
        // on the main executor.
        handlers_.undo.holds().notePendingStop(sessionID);
        std::weak_ptr<UndoHandler> weakUndo = context_.weakOf(handlers_.undo);
        stopAudioCapture(sessionID, [weakUndo, sessionID, bundleIdentifier](CaptureStopResult result) {
            if (auto undo = weakUndo.lock())
                undo->completeRecordingEscapeStop(sessionID, std::move(result), bundleIdentifier);
        });
        // The binding is cleared right after the stop starts, so later code finds no capture bound
        // to this session.
        binding_.sessionID.reset();
        binding_.pressDate.reset();
    }
    resumeMedia();
    resetLiveTranscript();
    published_.lastInjectionResultDescription = std::string(session_cancel_text::kRecordingHeldResult);
    published_.lastTranscriptionDebugMessage = std::string(session_cancel_text::kRecordingHeldTranscription);
    transition(DictationSessionEvent::cancelRequested());
}

// Outside recording, only the ignore is traced. While recording, the capture is stopped with an
// empty completion, so its audio is discarded.
void CaptureHandler::cancelSession() {
    assertOnMain();
    if (!published_.state->is(FinishingStateKind::recording)) {
        recordTrace("cancel_session_ignored", machine().pendingOrLiveSessionID(), std::nullopt,
                    session_cancel_text::ignoredGestureDetails(published_.state->traceName()));
        return;
    }
    handlers_.press.forgetGesture();
    const platform::Uuid sessionID = dictation_.id;
    handlers_.results.cloudDelivery().settle(sessionID);
    realtime_->tearDown(sessionID);
    if (dependencies_.captureService->desiredRecording()) {
        // The stop is traced for the binding's session when there is one, else for the dictation's
        // id.
        stopAudioCapture(binding_.sessionID.value_or(sessionID), [](CaptureStopResult) {});
        binding_.sessionID.reset();
        binding_.pressDate.reset();
    }
    resetLiveTranscript();
    const std::string cancelText(session_cancel_text::cancelText(published_.selectedHotkeyPreset.get()));
    published_.lastTranscriptionDebugMessage = std::string(session_cancel_text::kSessionCancelledTranscription);
    published_.lastInjectionResultDescription = std::string(session_cancel_text::kSessionCancelledResult);
    published_.lastInjectionDebugMessage = cancelText;
    recordTrace("session_cancelled", sessionID, std::nullopt, cancelText);
    transition(DictationSessionEvent::cancelRequested());
    logger_.info("Dictation session canceled");
}

// Reports the ring capacity in bytes and the sample counts of the finalizing and held undo
// captures. Each count is nullopt when there is no such capture.
std::string CaptureHandler::describeCaptureMemory() const {
    const auto samplesOf = [](const std::optional<HeldUndoAudio>& held) -> std::optional<std::size_t> {
        if (!held)
            return std::nullopt;
        return held->captureResult.samples.size();
    };
    return session_cancel_text::captureMemoryDescription(dependencies_.captureService->ringCapacityDiagnosticBytes(),
                                                         samplesOf(handlers_.undo.holds().finalizingCapture()),
                                                         samplesOf(handlers_.undo.holds().held()));
}

} // namespace orvane
