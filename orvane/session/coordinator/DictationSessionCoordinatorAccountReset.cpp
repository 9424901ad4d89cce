// Account reset: what the history unmount tears down.
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/diagnostics/trace/DiagnosticsPlaceholderTexts.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/providers/RealtimeVivoraCaptureBridge.h"

namespace orvane {
namespace {

template <class Handle>
void cancelAndClearAccountTask(std::optional<Handle>& task) {
    if (task) {
        task->cancel();
        task.reset();
    }
}

} // namespace

void DictationSessionCoordinator::unmountAccountState() {
    assertOnMain();
    cloudDelivery_->reset();
    handOffPendingResultBeforeUnmount();

    activeHistoryWriteLease_.reset();
    activeCaptureHistoryNamespace_.reset();
    activeDictationStages_.reset();
    activeHistoryNamespace_.reset();
    published_.recoveryAccountNamespaceDirectoryName = std::nullopt;

    readyResultReplay_->reset();
    cancelSessionWorkForUnmount();
    releaseCaptureForUnmount();
    clearUndoAndRecoverableState();
    published_.electronLandingLabelQueue = std::vector<ElectronLandingLabelEntry>{};
    followups_->reset();

    if (textInjectionService_) {
        textInjectionService_->resetInjectionMemory();
    }
    transcriptBuilder_.clear();
    restoreDiagnosticsPlaceholders();
    returnToIdleAfterUnmount();
    published_.progressPhase = DictationProgressPhase::idle;
}

void DictationSessionCoordinator::handOffPendingResultBeforeUnmount() {
    if (!readyResults_.pending()) {
        return;
    }
    const PendingHistoryPayload offered = *readyResults_.pending();
    // A delivery in flight still owns its result: it only goes to the in-memory hold, never to the outbox.
    if (published_.state->is(DictationSessionState::Kind::injecting)) {
        static_cast<void>(acceptHiddenReadyResultHold(offered));
    } else {
        static_cast<void>(handOffReadyResult(offered));
    }
}

void DictationSessionCoordinator::cancelSessionWorkForUnmount() {
    activeCancelToken_->isCancelled = true;
    realtime_->tearDown(std::nullopt);
    // Late work of the old account's session can no longer match.
    activeSessionID_ = makeUuid_();
    cancelAndClearAccountTask(finalization_.task);
    cancelAndClearAccountTask(finalization_.watchdogTask);
    cancelAndClearAccountTask(finalization_.delayedTranscribingTask);
    cancelAndClearAccountTask(binding_.stopCaptureTask);
    // The dropped start's probe and the session's own give the clipboard back now.
    if (press_.pendingSessionStart && press_.pendingSessionStart->selectionProbeTask) {
        press_.pendingSessionStart->selectionProbeTask->cancel();
    }
    press_.pendingSessionStart.reset();
    cancelAndClearAccountTask(selectionProbeTask_);
    scopedHotkeyEventHandler_ = nullptr;
}

void DictationSessionCoordinator::releaseCaptureForUnmount() {
    if (captureService_ && captureService_->desiredRecording()) {
        // The old account's recording is not kept: nothing waits for the stopped audio.
        stopAudioCapture(binding_.sessionID.value_or(activeSessionID_), [](auto) {});
    }
    binding_.sessionID.reset();
    binding_.historyNamespace.reset();
    binding_.pressDate.reset();
    audioLevelPublisher_.emit(0.0f);
    if (mediaPauseService_) {
        mediaPauseService_->resumeAfterDictation();
    }
    historyStore_.unmount();
}

void DictationSessionCoordinator::clearUndoAndRecoverableState() {
    undoHolds_.clear();
    undoInFlight_.stop();
    recoverable_.reset();
}

void DictationSessionCoordinator::restoreDiagnosticsPlaceholders() {
    published_.transcript = std::string();
    published_.latestFeedbackTarget = std::nullopt;
    activeDictationStages_.reset();
    published_.segments = std::vector<VADSegment>{};
    published_.processedSegmentCount = 0;
    published_.lastCaptureDuration = 0.0;
    published_.lastErrorMessage = std::nullopt;
    published_.lastTranscriptionDebugMessage = std::string(diagnosticstexts::kNoTranscriptionDiagnostics);
    published_.lastTranscriptionIssue = std::nullopt;
    published_.recordingAutoStoppedAtLimit = false;
    published_.lastCaptureWasTruncated = false;
    published_.lastErrorKind = std::nullopt;
    published_.capturedFocusTargetDescription = std::string(diagnosticstexts::kNoFocusTarget);
    published_.lastInjectionResultDescription = std::string(diagnosticstexts::kNoInjectionAttempts);
    published_.lastInjectionDebugMessage = std::string(diagnosticstexts::kNoInjectionDiagnostics);
    delivery_.lastTrailingWasIncompleteSignal = false;
    delivery_.lastTextStylePresentation = {};
    published_.manualPasteReason = ManualPasteReason::noFieldSelected;
    published_.manualPastePersistent = false;
}

void DictationSessionCoordinator::returnToIdleAfterUnmount() {
    using Kind = DictationSessionState::Kind;
    const auto& state = published_.state.get();
    if (state.is(Kind::recording) || state.is(Kind::finalizing) || state.is(Kind::injecting)) {
        transition(DictationSessionEvent::cancelRequested());
    } else if (state.is(Kind::done) || state.is(Kind::error)) {
        transition(DictationSessionEvent::returnedToIdle());
    }
}

} // namespace orvane
