// Undo holds: the capture an Escape-started stop delivers after its session ended, held for «Вернуть» when it is
// worth it, the audio banner, and the end of held audio (discarded with the banner, released once an undo served).
// A capture that is superseded or not worth holding never leaves its spool file behind.
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/session/rules/CaptureAdmission.h"
#include "orvane/session/rules/SessionCancelTexts.h"

namespace orvane {
namespace {

using UndoHoldStateKind = DictationSessionState::Kind;

constexpr std::int64_t kUndoHoldBannerMilliseconds = 5'500;

void discardUndoHoldSpool(const AudioCaptureSessionResult& capture) {
    if (capture.recoveryLease) {
        capture.recoveryLease->discardExplicitly();
    }
}

} // namespace

void DictationSessionCoordinator::completeRecordingEscapeStop(platform::Uuid sessionID, CaptureStopResult result,
                                                              std::optional<std::string> clientAppBundleID) {
    assertOnMain();
    const bool stillOurs =
        activeSessionID_ == sessionID && published_.state->is(UndoHoldStateKind::idle) && !press_.pendingSessionStart;
    if (!stillOurs) {
        recordTrace("cancel_recording_to_undo_superseded", sessionID, std::nullopt,
                    session_cancel_text::ignoredGestureDetails(published_.state->traceName()));
        if (result) {
            discardUndoHoldSpool(*result);
        }
    } else if (result) {
        const auto evidence = CaptureSignalEvidence::of(*result, 0);
        if (!capture_admission::isUndoWorthy(evidence)) {
            recordTrace("cancel_recording_to_undo_dropped", sessionID, std::nullopt,
                        session_cancel_text::undoDroppedDetails(evidence.durationSeconds));
            discardUndoHoldSpool(*result);
        } else {
            showUndoAudioBanner(HeldUndoAudio{sessionID, std::move(*result), 0, std::move(clientAppBundleID),
                                              activeTextProcessingMode_, activeTextStylePreferences_,
                                              activeTranscriptionModel_});
            recordTrace("cancel_recording_to_undo_banner", sessionID, std::nullopt,
                        session_cancel_text::undoBannerDetails(evidence.durationSeconds));
        }
    }
    undoHolds_.endPendingStop(sessionID);
}

void DictationSessionCoordinator::completeFinalizingEscapeStop(platform::Uuid sessionID, CaptureStopResult result) {
    assertOnMain();
    if (!result) {
        // A failed stop leaves nothing to hold; only the bookkeeping goes.
        static_cast<void>(undoHolds_.takePendingHold(sessionID));
        return;
    }
    holdFinalizingEscapeAudio(std::move(*result), sessionID, 0);
}

void DictationSessionCoordinator::holdFinalizingEscapeAudio(AudioCaptureSessionResult capture, platform::Uuid sessionID,
                                                            std::int64_t releaseUptimeMillis) {
    assertOnMain();
    if (!undoHolds_.takePendingHold(sessionID))
        return; // not a session Escape marked for the undo hold: the caller keeps the capture
    if (!published_.state->is(UndoHoldStateKind::idle) || press_.pendingSessionStart) {
        recordTrace("cancel_finalizing_to_undo_superseded", sessionID, std::nullopt,
                    session_cancel_text::ignoredGestureDetails(published_.state->traceName()));
        discardUndoHoldSpool(capture);
        return;
    }
    const auto evidence = CaptureSignalEvidence::of(capture, 0);
    if (!capture_admission::isUndoWorthy(evidence)) {
        recordTrace("cancel_finalizing_to_undo_dropped", sessionID, std::nullopt,
                    session_cancel_text::undoDroppedDetails(evidence.durationSeconds));
        discardUndoHoldSpool(capture);
        return;
    }
    std::optional<std::string> clientAppBundleID;
    if (delivery_.capturedFocusTarget)
        clientAppBundleID = delivery_.capturedFocusTarget->bundleIdentifier;
    // The spool lease belongs to the held record from now on.
    showUndoAudioBanner(HeldUndoAudio{sessionID, std::move(capture), releaseUptimeMillis, std::move(clientAppBundleID),
                                      activeTextProcessingMode_, activeTextStylePreferences_,
                                      activeTranscriptionModel_});
    recordTrace("cancel_finalizing_to_undo_banner", sessionID, std::nullopt,
                session_cancel_text::undoBannerDetails(evidence.durationSeconds));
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
    presentManualPaste(ManualPasteReason::cancelledUndo, kUndoHoldBannerMilliseconds);
}

} // namespace orvane
