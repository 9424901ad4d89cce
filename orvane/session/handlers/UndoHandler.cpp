// The undo handler's own parts, and undo holds: the capture an Escape-started stop delivers after its session ended,
// held for «Вернуть» when it is worth it, the audio banner, and the end of held audio (discarded with the banner,
// released once an undo served). A capture that is superseded or not worth holding never leaves its spool file behind.
#include "orvane/session/handlers/UndoHandler.h"

#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/session/handlers/ResultsHandler.h"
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

UndoHandler::UndoHandler(SessionContext& context, Dependencies dependencies, Collaborators collaborators)
    : SessionHandlerBase(context), dependencies_(std::move(dependencies)), handlers_(collaborators),
      holds_([this](const HeldUndoAudio& audio) { return pendingResultOwnsSpoolOf(audio); }),
      recoverable_(context.published().lastRecoverableTranscript,
                   [this](const std::optional<std::string>& text) { return isReadyInsertionTranscript(text); }) {}

UndoHandler::~UndoHandler() {
    // The undo task holds the handler weakly; cancelled, it ends now instead of lingering on its executor.
    inFlight_.cancelTask();
}

bool UndoHandler::pendingResultOwnsSpoolOf(const HeldUndoAudio& audio) const {
    const auto& pending = handlers_.results.readyResults().pending();
    if (!pending) {
        return false;
    }
    // An undo's result has a session ID of its own but carries the held audio's lease on.
    const auto& lease = audio.captureResult.recoveryLease;
    return pending->requestID == audio.sessionID || (lease && pending->recoveryLease == lease);
}

bool UndoHandler::isReadyInsertionTranscript(const std::optional<std::string>& text) const {
    return finalization_.readyInsertionSessionID && *finalization_.readyInsertionSessionID == dictation_.id && text &&
           *text == published_.transcript.get();
}

void UndoHandler::completeRecordingEscapeStop(platform::Uuid sessionID, CaptureStopResult result,
                                              std::optional<std::string> clientAppBundleID) {
    assertOnMain();
    const bool stillOurs =
        dictation_.id == sessionID && published_.state->is(UndoHoldStateKind::idle) && !press_.pendingSessionStart;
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
                                              dictation_.textProcessingMode, dictation_.textStylePreferences,
                                              dictation_.transcriptionModel});
            recordTrace("cancel_recording_to_undo_banner", sessionID, std::nullopt,
                        session_cancel_text::undoBannerDetails(evidence.durationSeconds));
        }
    }
    holds_.endPendingStop(sessionID);
}

void UndoHandler::completeFinalizingEscapeStop(platform::Uuid sessionID, CaptureStopResult result) {
    assertOnMain();
    if (!result) {
        // A failed stop leaves nothing to hold; only the bookkeeping goes.
        static_cast<void>(holds_.takePendingHold(sessionID));
        return;
    }
    holdFinalizingEscapeAudio(std::move(*result), sessionID, 0);
}

void UndoHandler::holdFinalizingEscapeAudio(AudioCaptureSessionResult capture, platform::Uuid sessionID,
                                            std::int64_t releaseUptimeMillis) {
    assertOnMain();
    if (!holds_.takePendingHold(sessionID))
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
                                      dictation_.textProcessingMode, dictation_.textStylePreferences,
                                      dictation_.transcriptionModel});
    recordTrace("cancel_finalizing_to_undo_banner", sessionID, std::nullopt,
                session_cancel_text::undoBannerDetails(evidence.durationSeconds));
}

void UndoHandler::discardHeldUndoAudio() {
    assertOnMain();
    holds_.discardHeldAudio();
}

void UndoHandler::releaseHeldUndoAudio(const platform::Uuid& sessionID) {
    assertOnMain();
    holds_.releaseHeldAudio(sessionID);
}

void UndoHandler::showUndoAudioBanner(HeldUndoAudio held) {
    holds_.hold(std::move(held));
    machine().presentManualPaste(ManualPasteReason::cancelledUndo, kUndoHoldBannerMilliseconds);
}

} // namespace orvane
