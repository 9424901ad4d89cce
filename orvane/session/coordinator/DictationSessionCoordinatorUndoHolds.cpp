// Undo holds: the capture an Escape-started stop delivers after its session ended, held for «Вернуть» when it is
// worth it, the audio banner, and the end of held audio (discarded with the banner, released once an undo served).
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "orvane/session/rules/CaptureAdmission.h"
#include "orvane/session/rules/SessionCancelTexts.h"

namespace orvane {
namespace {

using UndoHoldStateKind = DictationSessionState::Kind;

constexpr std::int64_t kUndoHoldBannerMilliseconds = 5'500;

} // namespace

void DictationSessionCoordinator::holdRecordingCaptureForUndo(CaptureStopResult result, platform::Uuid sessionID,
                                                              std::optional<std::string> clientAppBundleID) {
    assertOnMain();
    const bool stillOurs =
        activeSessionID_ == sessionID && published_.state->is(UndoHoldStateKind::idle) && !press_.pendingSessionStart;
    if (!stillOurs) {
        recordTrace("cancel_recording_to_undo_superseded", sessionID, std::nullopt,
                    session_cancel_text::ignoredGestureDetails(published_.state->traceName()));
    } else if (result) {
        const auto evidence = CaptureSignalEvidence::of(*result, 0);
        if (!capture_admission::isUndoWorthy(evidence)) {
            recordTrace("cancel_recording_to_undo_dropped", sessionID, std::nullopt,
                        session_cancel_text::undoDroppedDetails(evidence.durationSeconds));
        } else {
            recordTrace("cancel_recording_to_undo_banner", sessionID, std::nullopt,
                        session_cancel_text::undoBannerDetails(evidence.durationSeconds));
            showUndoAudioBanner(HeldUndoAudio{sessionID, std::move(*result), 0, std::move(clientAppBundleID),
                                              activeTextProcessingMode_, activeTextStylePreferences_,
                                              activeTranscriptionModel_});
        }
    }
    undoHolds_.endPendingStop(sessionID);
}

void DictationSessionCoordinator::holdFinalizingCaptureForUndo(AudioCaptureSessionResult capture,
                                                               platform::Uuid sessionID,
                                                               std::int64_t releaseUptimeMillis) {
    assertOnMain();
    if (!undoHolds_.takePendingHold(sessionID))
        return; // not a session Escape marked for the undo hold
    if (!published_.state->is(UndoHoldStateKind::idle) || press_.pendingSessionStart) {
        recordTrace("cancel_finalizing_to_undo_superseded", sessionID, std::nullopt,
                    session_cancel_text::ignoredGestureDetails(published_.state->traceName()));
        return;
    }
    const auto evidence = CaptureSignalEvidence::of(capture, 0);
    if (!capture_admission::isUndoWorthy(evidence)) {
        recordTrace("cancel_finalizing_to_undo_dropped", sessionID, std::nullopt,
                    session_cancel_text::undoDroppedDetails(evidence.durationSeconds));
        return;
    }
    std::optional<std::string> clientAppBundleID;
    if (delivery_.capturedFocusTarget)
        clientAppBundleID = delivery_.capturedFocusTarget->bundleIdentifier;
    recordTrace("cancel_finalizing_to_undo_banner", sessionID, std::nullopt,
                session_cancel_text::undoBannerDetails(evidence.durationSeconds));
    showUndoAudioBanner(HeldUndoAudio{sessionID, std::move(capture), releaseUptimeMillis, std::move(clientAppBundleID),
                                      activeTextProcessingMode_, activeTextStylePreferences_,
                                      activeTranscriptionModel_});
}

void DictationSessionCoordinator::discardHeldUndoAudio() {
    assertOnMain();
    undoHolds_.discardHeldAudio();
}

void DictationSessionCoordinator::releaseHeldUndoAudio(const platform::Uuid& sessionID) {
    assertOnMain();
    undoHolds_.releaseHeldAudio(sessionID);
}

void DictationSessionCoordinator::showUndoAudioBanner(HeldUndoAudio held) {
    undoHolds_.hold(std::move(held));
    published_.manualPasteReason = ManualPasteReason::cancelledUndo;
    published_.manualPastePersistent = false;
    published_.progressPhase = DictationProgressPhase::manualPaste;
    scheduleProgressReset(kUndoHoldBannerMilliseconds);
}

} // namespace orvane
