/*
 * Decides, under a memory hard limit, whether the process may be ended, and tries to make that
 * possible. recoverableWorkFacts gathers one flag for each kind of unfinished work from published
 * state, the undo holds, the history store, ready results and privacy discards.
 * firstHoldingCondition checks those flags against a decision kind, and the first one that holds
 * becomes the reason that is logged and the refusal. Both isSafeToTerminateUnderMemoryLimit and
 * protectRecoverableRecordings first apply hard-limit memory pressure and retry failed privacy
 * discards, so the flags are read after that work has had its chance.
 */
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/capture/CaptureRecoveryPrivacyDiscards.h"
#include "orvane/history/DictationHistoryStore.h"

namespace orvane {

// A null tracker is allowed; it turns the outstanding-discards flag false and skips the retry
// after memory pressure.
void DictationSessionCoordinator::setCaptureRecoveryPrivacyDiscards(
    std::shared_ptr<CaptureRecoveryPrivacyDiscards> discards) {
    assertOnMain();
    captureRecoveryPrivacyDiscards_ = std::move(discards);
}

namespace {} // namespace

// Capture counts as live as soon as any one source reports it: a queued start, a tap-toggle
// bring-up that is not idle, a capture service that still wants to record, or either published
// recording marker.
bool DictationSessionCoordinator::hasLiveCapture() const {
    assertOnMain();
    return press_.pendingSessionStart.has_value() || !press_.tapToggleBringUpState.isIdle() ||
           (captureService_ && captureService_->desiredRecording()) ||
           published_.progressPhase.get() == DictationProgressPhase::recording ||
           published_.state.get().is(DictationSessionState::Kind::recording);
}

// State and transcript are read once by reference. Each field is set on its own, so several flags
// can hold at once.
RecoverableWorkFacts DictationSessionCoordinator::recoverableWorkFacts() const {
    const auto& state = published_.state.get();
    const auto& transcript = published_.lastRecoverableTranscript.get();
    RecoverableWorkFacts facts;
    // With no provider installed, feedback owns nothing.
    facts.feedbackOwnsContent = feedbackContentOwnershipProvider_ && feedbackContentOwnershipProvider_();
    facts.liveCapture = hasLiveCapture();
    facts.finalizing = state.is(DictationSessionState::Kind::finalizing);
    facts.injecting = state.is(DictationSessionState::Kind::injecting);
    facts.finalizationTaskPresent = finalization_.task.has_value();
    facts.pendingHistoryPayload = readyResults_.pending().has_value();
    facts.pendingUndoStops = undoHolds_.hasPendingStops();
    facts.ownedReadyResults = historyStore_.ownedReadyResultCount() > 0;
    facts.historyPendingWrites = historyStore_.hasPendingWrites();
    facts.finalizingCapture = undoHolds_.finalizingCapture().has_value();
    facts.heldUndoAudio = undoHolds_.held().has_value();
    // An absent transcript and an empty one both mean there is nothing to recover.
    facts.recoverableTranscript = transcript && !transcript->empty();
    facts.lateCloudCopies = !published_.lateCloudCopyTargets.get().empty();
    // With no discard tracker, nothing counts as outstanding.
    facts.privacyDiscardsOutstanding =
        captureRecoveryPrivacyDiscards_ && !captureRecoveryPrivacyDiscards_->isSettledNow();
    return facts;
}

// Runs before each decision so that the flags are read after memory pressure has been applied and
// failed discards have been retried.
void DictationSessionCoordinator::prepareForHardLimitDecision() {
    applyMemoryPressure(AppMemoryPressureLevel::hardLimit);
    if (captureRecoveryPrivacyDiscards_) {
        captureRecoveryPrivacyDiscards_->retryFailedPrivacyDiscardsAfterMemoryPressure();
    }
}

bool DictationSessionCoordinator::isSafeToTerminateUnderMemoryLimit() {
    assertOnMain();
    prepareForHardLimitDecision();
    // The first terminationUnsafe condition that holds blocks termination and names the logged
    // reason; when none holds, termination is allowed.
    const auto blocking = firstHoldingCondition(recoverableWorkFacts(), RecoverableWorkDecision::terminationUnsafe);
    if (blocking) {
        logger_.info("memory_termination_deferred", {{"reason", std::string(traceName(*blocking))}});
    }
    return !blocking;
}

// Refuses when a protectionRefused condition holds. Otherwise it cancels the live session and its
// finalization work, keeps the undo holds for the next launch, and fails a finalizing or injecting
// session. It then returns whether termination is now allowed.
bool DictationSessionCoordinator::protectRecoverableRecordings() {
    assertOnMain();
    prepareForHardLimitDecision();
    if (const auto refusal =
            firstHoldingCondition(recoverableWorkFacts(), RecoverableWorkDecision::protectionRefused)) {
        logger_.info("memory_protection_refused", {{"reason", std::string(traceName(*refusal))}});
        return false;
    }
    // The spooled audio stays on disk for the next launch's recovery, whatever happens to this process.

    activeCancelToken_->isCancelled = true;
    realtime_->tearDown(std::nullopt);
    activeSessionID_ = makeUuid_();
    // Each of the three finalization tasks that exists is cancelled and cleared, so the
    // finalizationTaskPresent flag reads false in the final check.
    for (auto* task : {&finalization_.task, &finalization_.watchdogTask, &finalization_.delayedTranscribingTask}) {
        if (*task) {
            (*task)->cancel();
            task->reset();
        }
    }
    // Their spool files stay on disk for the next launch's recovery, whatever happens to this process.
    undoHolds_.preserveForNextLaunchAndForget();

    const auto& state = published_.state.get();
    const bool injecting = state.is(DictationSessionState::Kind::injecting);
    // Only a finalizing or injecting session is failed, with the protection message as its error
    // text; other states are left alone.
    if (injecting || state.is(DictationSessionState::Kind::finalizing)) {
        const std::string message(kProtectedRecordingsMessage);
        published_.lastErrorMessage = message;
        published_.lastErrorKind = DictationErrorKind::transcriptionUnavailable;
        transition(injecting ? DictationSessionEvent::injectionFailed(message)
                             : DictationSessionEvent::finalizationFailed(message));
    }
    // Re-runs the full check, memory pressure included, on the state the teardown left behind.
    return isSafeToTerminateUnderMemoryLimit();
}

MemoryPauseSummary DictationSessionCoordinator::memoryPauseSummary() const {
    assertOnMain();
    // Counts the ready results the store currently publishes as visible.
    const std::size_t visible = historyStore_.published().volatileReadyResults.get().size();
    return MemoryPauseSummary{
        .unfinishedWork =
            firstHoldingCondition(recoverableWorkFacts(), RecoverableWorkDecision::memoryPauseUnfinished).has_value(),
        .resultsOfAnotherAccount = visible<historyStore_.ownedReadyResultCount(), .visibleResults = visible> 0,
        .accountMounted = activeHistoryNamespace_.has_value(),
    };
}

const HistoryStorePublishedState& DictationSessionCoordinator::historyPublished() const {
    return historyStore_.published();
}

} // namespace orvane
