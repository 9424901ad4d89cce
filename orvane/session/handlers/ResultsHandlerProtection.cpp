/*
 * Answers the memory-safety owner on the main thread. The session's current state is gathered into
 * RecoverableWorkFacts, and the recoverable-work policy is asked for the first condition that
 * holds for a given decision: termination, protection or pause. Both termination paths first apply
 * hard-limit pressure to finalization and retry failed privacy discards, so the facts reflect that
 * attempt. protectRecoverableRecordings cancels the running dictation, keeps held audio for the
 * next launch, fails a finalizing or injecting state, and then reruns the termination check on
 * what remains.
 */
#include "orvane/session/handlers/ResultsHandler.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/capture/CaptureRecoveryPrivacyDiscards.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/session/handlers/CaptureHandler.h"
#include "orvane/session/handlers/FinalizationHandler.h"
#include "orvane/session/handlers/UndoHandler.h"

namespace orvane {

namespace {} // namespace

// A waiting start, a bring-up in progress, a requested capture, or the recording phase or state
// each count as live capture.
bool ResultsHandler::hasLiveCapture() const {
    assertOnMain();
    return press_.pendingSessionStart.has_value() || !press_.tapToggleBringUpState.isIdle() ||
           (handlers_.capture.isCaptureRequested()) ||
           published_.progressPhase.get() == DictationProgressPhase::recording ||
           published_.state.get().is(DictationSessionState::Kind::recording);
}

RecoverableWorkFacts ResultsHandler::recoverableWorkFacts() const {
    const auto& state = published_.state.get();
    const auto& transcript = published_.lastRecoverableTranscript.get();
    RecoverableWorkFacts facts;
    // Checks the provider for emptiness as well as calling it, so an unset provider reads as no
    // feedback content.
    facts.feedbackOwnsContent = feedbackContentOwnershipProvider_ && feedbackContentOwnershipProvider_();
    facts.liveCapture = hasLiveCapture();
    facts.finalizing = state.is(DictationSessionState::Kind::finalizing);
    facts.injecting = state.is(DictationSessionState::Kind::injecting);
    facts.finalizationTaskPresent = handlers_.finalization.hasTask();
    facts.pendingHistoryPayload = readyResults_.pending().has_value();
    facts.pendingUndoStops = handlers_.undo.holds().hasPendingStops();
    facts.ownedReadyResults = historyStore_.ownedReadyResultCount() > 0;
    facts.historyPendingWrites = historyStore_.hasPendingWrites();
    facts.finalizingCapture = handlers_.undo.holds().finalizingCapture().has_value();
    facts.heldUndoAudio = handlers_.undo.holds().held().has_value();
    facts.recoverableTranscript = transcript && !transcript->empty();
    facts.lateCloudCopies = !published_.lateCloudCopyTargets.get().empty();
    // Without a privacy-discard record this is false, meaning nothing outstanding.
    facts.privacyDiscardsOutstanding =
        dependencies_.captureRecoveryPrivacyDiscards && !dependencies_.captureRecoveryPrivacyDiscards->isSettledNow();
    return facts;
}

void ResultsHandler::prepareForHardLimitDecision() {
    // Pressure is applied and failed discards retried before the facts are read, so the decision
    // sees their effect.
    handlers_.finalization.applyMemoryPressure(AppMemoryPressureLevel::hardLimit);
    if (dependencies_.captureRecoveryPrivacyDiscards) {
        dependencies_.captureRecoveryPrivacyDiscards->retryFailedPrivacyDiscardsAfterMemoryPressure();
    }
}

bool ResultsHandler::isSafeToTerminateUnderMemoryLimit() {
    assertOnMain();
    prepareForHardLimitDecision();
    // Only the first blocking condition is logged, by its trace name.
    const auto blocking = firstHoldingCondition(recoverableWorkFacts(), RecoverableWorkDecision::terminationUnsafe);
    if (blocking) {
        logger_.info("memory_termination_deferred", {{"reason", std::string(traceName(*blocking))}});
    }
    return !blocking;
}

bool ResultsHandler::protectRecoverableRecordings() {
    assertOnMain();
    prepareForHardLimitDecision();
    if (const auto refusal =
            firstHoldingCondition(recoverableWorkFacts(), RecoverableWorkDecision::protectionRefused)) {
        logger_.info("memory_protection_refused", {{"reason", std::string(traceName(*refusal))}});
        return false;
    }
    // The spooled audio stays on disk for the next launch's recovery, whatever happens to this process.

    dictation_.cancelToken->isCancelled = true;
    handlers_.capture.realtime().tearDown(std::nullopt);
    // A fresh dictation id means late results tagged with the old id no longer match, for example
    // in isDeliveringRequest.
    dictation_.id = makeUuid_();
    handlers_.finalization.cancelTasks();
    // Their spool files stay on disk for the next launch's recovery, whatever happens to this process.
    handlers_.undo.holds().preserveForNextLaunchAndForget();

    const auto& state = published_.state.get();
    const bool injecting = state.is(DictationSessionState::Kind::injecting);
    // Only a finalizing or injecting session is failed, with the protection message and a
    // transcription-unavailable error kind.
    if (injecting || state.is(DictationSessionState::Kind::finalizing)) {
        const std::string message(kProtectedRecordingsMessage);
        published_.lastErrorMessage = message;
        published_.lastErrorKind = DictationErrorKind::transcriptionUnavailable;
        transition(injecting ? DictationSessionEvent::injectionFailed(message)
                             : DictationSessionEvent::finalizationFailed(message));
    }
    // The answer is the termination check on the state left after teardown. That check reapplies
    // hard-limit pressure and gathers the facts again.
    return isSafeToTerminateUnderMemoryLimit();
}

MemoryPauseSummary ResultsHandler::memoryPauseSummary() const {
    assertOnMain();
    const std::size_t visible = historyStore_.published().volatileReadyResults.get().size();
    // Unfinished work comes from the pause decision. Results of another account are flagged when
    // fewer results are visible than the store owns.
    return MemoryPauseSummary{
        .unfinishedWork =
            firstHoldingCondition(recoverableWorkFacts(), RecoverableWorkDecision::memoryPauseUnfinished).has_value(),
        .resultsOfAnotherAccount = visible<historyStore_.ownedReadyResultCount(), .visibleResults = visible> 0,
        .accountMounted = mountedNamespace_.has_value(),
    };
}

} // namespace orvane
