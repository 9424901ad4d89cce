// Ready results: the recoverable text, the hand-off of finished results to history, and the replay of the outbox.
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Runtime.h"
#include "concurrency/Sleep.h"
#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/foundation/TavrinIdleActivityCounters.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/session/components/CaptureRecoveryLeaseForHistory.h"
#include "orvane/session/rules/PendingHistoryPayloadOutbox.h"
#include "orvane/session/rules/ReadyResultReplayPolicy.h"

namespace orvane {
namespace {

constexpr std::string_view kReadyResultNotSavedMessage =
    "Диктовка пока не сохранена. Скопируйте текст через меню Tavrin и проверьте локальную Историю.";

} // namespace

void DictationSessionCoordinator::installReadyResultHooks() {
    // Whoever writes the recoverable text, the generation moves and the server-formatted flag is re-derived.
    ownPublishedHooks_.push_back(published_.lastRecoverableTranscript.onDidChange(
        [this](const std::optional<std::string>&) { lastRecoverableTranscriptDidChange(); }));
    const std::weak_ptr<DictationSessionCoordinator> weak = weak_from_this();
    auto callbacks = historyStore_.coordinatorCallbacks();
    callbacks.onLiveReadyResultAcknowledged = [weak](const ReadyResultAcknowledgeResult& result) {
        if (const auto coordinator = weak.lock()) {
            coordinator->handleLiveReadyResultAcknowledged(result);
        }
    };
    historyStore_.installCoordinatorCallbacks(std::move(callbacks));
}

void DictationSessionCoordinator::lastRecoverableTranscriptDidChange() {
    ++recoverableStateGeneration_;
    const auto& recoverable = published_.lastRecoverableTranscript.get();
    lastRecoverableIsServerFormatted_ = readyInsertionSessionID_ && *readyInsertionSessionID_ == activeSessionID_ &&
                                        recoverable && *recoverable == published_.transcript.get();
}

void DictationSessionCoordinator::clearPendingHistoryPayload(const platform::Uuid& requestID) {
    if (pendingHistoryPayload_ && pendingHistoryPayload_->requestID == requestID) {
        pendingHistoryPayload_.reset();
    }
}

bool DictationSessionCoordinator::handOffReadyResult(PendingHistoryPayload payload) {
    assertOnMain();
    if (payload.historyNamespace && !historyStore_.storagePolicy(payload.historyNamespace->directoryName()).enabled) {
        // The account keeps no history: the spooled audio goes and nothing is stored.
        if (payload.recoveryLease) {
            payload.recoveryLease->discardExplicitly();
        }
        clearPendingHistoryPayload(payload.requestID);
        recordTrace("ready_result_history_disabled", payload.requestID, std::nullopt, "reason=disabled_by_policy");
        return true;
    }

    std::optional<HistoryWriteLease> lease = payload.historyWriteLease;
    const auto current = historyStore_.currentWriteLease();
    if (current && payload.historyNamespace &&
        payload.historyNamespace->directoryName() == current->namespaceDirectoryName) {
        lease = current;
        if (pendingHistoryPayload_ && pendingHistoryPayload_->requestID == payload.requestID) {
            pendingHistoryPayload_->historyWriteLease = current;
        }
    }

    bool accepted = historyStore_.admitOwnedReadyResult(makeReadyResultOutboxPayload(payload), lease,
                                                        CaptureRecoveryLeaseForHistory::wrap(payload.recoveryLease));
    if (!accepted) {
        accepted = acceptHiddenReadyResultHold(payload);
    }
    recordTrace(accepted ? "ready_result_handoff_accepted" : "ready_result_handoff_refused", payload.requestID,
                std::nullopt, ReadyResultReplayPolicy::sizeDetails(payload.transcript, payload.audioM4A.size()));
    if (!accepted) {
        return false;
    }
    clearPendingHistoryPayload(payload.requestID);
    return true;
}

bool DictationSessionCoordinator::acceptHiddenReadyResultHold(const PendingHistoryPayload& payload) {
    assertOnMain();
    if (!payload.historyNamespace) {
        return false;
    }
    if (!historyStore_.retainVolatileReadyResult(makeReadyResultOutboxPayload(payload),
                                                 payload.historyNamespace->directoryName(),
                                                 CaptureRecoveryLeaseForHistory::wrap(payload.recoveryLease))) {
        return false;
    }
    clearPendingHistoryPayload(payload.requestID);
    recordTrace("ready_result_hidden_hold_accepted", payload.requestID, std::nullopt,
                ReadyResultReplayPolicy::sizeDetails(payload.transcript, payload.audioM4A.size()));
    return true;
}

void DictationSessionCoordinator::presentReadyResultNotSavedNotice(const platform::Uuid& requestID) {
    assertOnMain();
    if (!pendingHistoryPayload_ || pendingHistoryPayload_->requestID != requestID) {
        return;
    }
    published_.lastRecoverableTranscript = pendingHistoryPayload_->transcript;
    lastRecoverableTarget_.reset();
    ++recoverableStateGeneration_;
    published_.manualPasteReason = ManualPasteReason::localSaveUnavailable;
    published_.manualPastePersistent = true;
    published_.lastErrorMessage = std::string(kReadyResultNotSavedMessage);
    if (progressResetTask_) {
        progressResetTask_->cancel();
    }
    published_.progressPhase = DictationProgressPhase::manualPaste;
}

bool DictationSessionCoordinator::mountHistory(const std::string& accessToken) {
    assertOnMain();
    activeHistoryNamespace_ = historyStore_.namespaceOfAccessToken(accessToken);
    published_.recoveryAccountNamespaceDirectoryName =
        activeHistoryNamespace_ ? std::optional(activeHistoryNamespace_->directoryName()) : std::nullopt;
    if (!historyStore_.mount(accessToken)) {
        return false;
    }

    const auto lease = historyStore_.currentWriteLease();
    // A running delivery hands its own result off.
    if (lease && pendingHistoryPayload_ && pendingHistoryPayload_->historyNamespace &&
        pendingHistoryPayload_->historyNamespace->directoryName() == lease->namespaceDirectoryName &&
        !published_.state->is(DictationSessionState::Kind::injecting)) {
        pendingHistoryPayload_->historyWriteLease = lease;
        const PendingHistoryPayload offered = *pendingHistoryPayload_;
        static_cast<void>(handOffReadyResult(offered));
        if (pendingHistoryPayload_) {
            presentReadyResultNotSavedNotice(pendingHistoryPayload_->requestID);
        }
    }

    requestReadyResultReplay(ReadyResultReplayTrigger::mount);

    cloudDelivery_->adoptMountedLease();
    return true;
}

void DictationSessionCoordinator::requestReadyResultReplay(ReadyResultReplayTrigger trigger) {
    assertOnMain();
    const auto lease = historyStore_.currentWriteLease();
    if (!lease) {
        return;
    }
    using Step = ReadyResultReplayPolicy::RequestStep;
    switch (ReadyResultReplayPolicy::requestStep(trigger, readyResultReplayLease_ == lease,
                                                 readyResultReplayPhase_ == ReadyResultReplayPhase::running)) {
    case Step::ignore:
        return;
    case Step::markRerun:
        readyResultReplayRerunRequested_ = true;
        return;
    case Step::continueSeries:
        break;
    case Step::restartSeries:
        cancelReadyResultReplayRetry();
        readyResultReplayRetryAttempt_ = 0;
        break;
    case Step::startNewSeries:
        cancelReadyResultReplayRetry();
        readyResultReplayLease_ = lease;
        readyResultReplayRetryAttempt_ = 0;
        readyResultReplayRerunRequested_ = false;
        readyResultReplayHasLeftovers_ = false;
        break;
    }
    runReadyResultReplay(*lease);
}

void DictationSessionCoordinator::cancelReadyResultReplayRetry() {
    if (readyResultReplayRetryTask_) {
        readyResultReplayRetryTask_->cancel();
        readyResultReplayRetryTask_.reset();
    }
}

void DictationSessionCoordinator::runReadyResultReplay(const HistoryWriteLease& lease) {
    readyResultReplayPhase_ = ReadyResultReplayPhase::running;
    if (idleActivityCounters_) {
        idleActivityCounters_->add(TavrinIdleActivityCounters::Counter::readyReplayRuns, 1);
    }
    // A run is never cancelled; its end is judged against the lease it started with.
    static_cast<void>(concurrency::spawn(runtime_.main(), readyResultReplayRun(weak_from_this(), lease)));
}

concurrency::Task<void>
DictationSessionCoordinator::readyResultReplayRun(std::weak_ptr<DictationSessionCoordinator> weak,
                                                  HistoryWriteLease lease) {
    DictationHistoryStore* store = nullptr;
    if (const auto coordinator = weak.lock()) {
        store = &coordinator->historyStore_;
    } else {
        co_return;
    }
    // The store outlives the coordinator; the coordinator itself is not kept alive while the outbox is read.
    const auto result = co_await store->replayReadyResults();
    if (const auto coordinator = weak.lock()) {
        coordinator->finishReadyResultReplay(result, lease);
    }
}

void DictationSessionCoordinator::finishReadyResultReplay(const ReadyResultReplayResult& result,
                                                          const HistoryWriteLease& lease) {
    assertOnMain();
    // A run for an account or generation that is no longer mounted changes nothing; the next request starts afresh.
    if (historyStore_.currentWriteLease() != lease || readyResultReplayLease_ != lease) {
        return;
    }
    const auto report = ReadyResultReplayPolicy::runReport(result);
    if (report.event) {
        recordTrace(*report.event, std::nullopt, std::nullopt, report.details);
    }
    readyResultReplayHasLeftovers_ = report.leftovers;

    using Step = ReadyResultReplayPolicy::FinishStep;
    switch (ReadyResultReplayPolicy::finishStep(report.leftovers, readyResultReplayRerunRequested_,
                                                static_cast<std::size_t>(readyResultReplayRetryAttempt_),
                                                readyResultReplayRetryDelays_.size())) {
    case Step::rerun:
        readyResultReplayRerunRequested_ = false;
        readyResultReplayRetryAttempt_ = 0;
        runReadyResultReplay(lease);
        return;
    case Step::scheduleRetry:
        scheduleReadyResultReplayRetry(lease);
        return;
    case Step::settle:
        readyResultReplayPhase_ = ReadyResultReplayPhase::settled;
        return;
    }
}

void DictationSessionCoordinator::scheduleReadyResultReplayRetry(const HistoryWriteLease& lease) {
    const auto delay = readyResultReplayRetryDelays_.at(static_cast<std::size_t>(readyResultReplayRetryAttempt_));
    ++readyResultReplayRetryAttempt_;
    readyResultReplayPhase_ = ReadyResultReplayPhase::retryScheduled;
    cancelReadyResultReplayRetry();
    readyResultReplayRetryTask_ =
        concurrency::spawn(runtime_.main(), readyResultReplayRetryWake(weak_from_this(), delay, lease));
}

concurrency::Task<void>
DictationSessionCoordinator::readyResultReplayRetryWake(std::weak_ptr<DictationSessionCoordinator> weak,
                                                        concurrency::Duration delay, HistoryWriteLease lease) {
    co_await concurrency::sleepForIgnoringCancellation(delay);
    // A cancelled retry (an unmount, a new series) must not replay.
    if (concurrency::isCancelled()) {
        co_return;
    }
    const auto coordinator = weak.lock();
    if (!coordinator || coordinator->readyResultReplayLease_ != lease) {
        co_return;
    }
    coordinator->readyResultReplayRetryTask_.reset();
    coordinator->requestReadyResultReplay(ReadyResultReplayTrigger::retryTimer);
}

void DictationSessionCoordinator::handleLiveReadyResultAcknowledged(const ReadyResultAcknowledgeResult& result) {
    assertOnMain();
    if (ReadyResultReplayPolicy::replayAfterAcknowledgement(
            result, readyResultReplayHasLeftovers_, readyResultReplayPhase_ == ReadyResultReplayPhase::settled)) {
        requestReadyResultReplay(ReadyResultReplayTrigger::liveResultAcknowledged);
    }
}

} // namespace orvane
