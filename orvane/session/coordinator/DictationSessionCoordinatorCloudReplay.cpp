/*
 * Replays the pending cloud dictation deliveries kept in the history journal. Each pass loads the
 * journal, merges it into the in-memory records and settles every record in replay order: an
 * expired record is forgotten, an abandoned one is discarded at the backend, a chosen receipt is
 * acknowledged, or the result is fetched and sent to history, offered as a late copy or left for
 * another pass. No wait holds the coordinator; it is locked again from a weak pointer after each
 * one, and the pass ends when the coordinator is gone, the task is cancelled, or the write lease
 * or generation no longer match. A failed step only leaves its record for a later pass, and
 * runCloudDeliveryReplay repeats passes while cloudDeliveryReplayAgain_ is set.
 */
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Runtime.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/session/rules/CloudDeliveryRecords.h"
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "orvane/transcription/TranscriptionManager.h"

#include <algorithm>

namespace orvane {

namespace {

using CloudReplayCoordinator = std::shared_ptr<DictationSessionCoordinator>;

// A step of a pass that may fail: the failure only means the record waits for a later pass.
concurrency::Task<bool> cloudReplayStepSucceeded(concurrency::Task<void> step) {
    // An exception of any type becomes false, so the callers move on to the next record and never
    // propagate the error.
    try {
        co_await std::move(step);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// Like the step above but keeps the step's value; any exception yields nullopt.
template <class T>
concurrency::Task<std::optional<T>> cloudReplayStepValue(concurrency::Task<T> step) {
    try {
        co_return co_await std::move(step);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

// Both must still match, so a pass that history has moved past or that a newer replay generation
// has replaced stops acting.
bool DictationSessionCoordinator::cloudDeliveryLeaseHolds(const HistoryWriteLease& lease,
                                                          const platform::Uuid& generation) const {
    return historyStore_.currentWriteLease() == lease && cloudDeliveryGeneration_ == generation;
}

// Only the in-memory state; the journal entry is cleared by the callers.
void DictationSessionCoordinator::forgetCloudDelivery(const platform::Uuid& requestID) {
    cloudDeliveryRecords_.erase(requestID);
    cloudDeliveryReceipts_.erase(requestID);
}

concurrency::Task<void>
DictationSessionCoordinator::runCloudDeliveryReplay(std::weak_ptr<DictationSessionCoordinator> weak,
                                                    platform::Uuid generation, HistoryWriteLease lease) {
    // The flag is cleared before the first pass, so only requests made during this task's passes
    // cause another one.
    if (const auto coordinator = weak.lock()) {
        coordinator->cloudDeliveryReplayAgain_ = false;
    } else {
        co_return;
    }
    for (;;) {
        co_await replayCloudDeliveries(weak, lease, generation);
        const auto coordinator = weak.lock();
        if (!coordinator) {
            co_return;
        }
        const bool current = coordinator->cloudDeliveryGeneration_ == generation;
        // A request made during the pass, such as a fetch that stored a receipt in memory, runs
        // another pass at once, but only for the current generation and an uncancelled task.
        if (coordinator->cloudDeliveryReplayAgain_ && !concurrency::isCancelled() && current) {
            coordinator->cloudDeliveryReplayAgain_ = false;
            continue;
        }
        // A task of an older generation leaves the field alone: it may already hold the task of the new one.
        if (current) {
            // Dropping the field marks that no replay task runs for this generation.
            coordinator->cloudDeliveryReplayTask_.reset();
        }
        co_return;
    }
}

concurrency::Task<void>
DictationSessionCoordinator::replayCloudDeliveries(std::weak_ptr<DictationSessionCoordinator> weak,
                                                   HistoryWriteLease lease, platform::Uuid generation) {
    // The coordinator is looked up again after every wait and never held across one; everything read from it before
    // a wait may have changed after it.
    CloudReplayCoordinator coordinator = weak.lock();
    if (!coordinator) {
        co_return;
    }
    auto& store = coordinator->historyStore_;
    auto& journalService = store.pendingCloudDeliveries();
    coordinator.reset();
    // A journal that fails to load counts as empty, and the pass still walks the records already
    // in memory.
    const auto journal = (co_await cloudReplayStepValue(journalService.loadPendingCloudDeliveries(lease)))
                             .value_or(PendingCloudDeliveries::Records{});

    coordinator = weak.lock();
    if (!coordinator || !coordinator->cloudDeliveryLeaseHolds(lease, generation)) {
        co_return;
    }
    adoptJournalCloudRecords(coordinator->cloudDeliveryRecords_, journal);
    // The records are a local copy, so records added or removed during the awaits below are only
    // seen in a later pass.
    const auto records = cloudRecordsInReplayOrder(coordinator->cloudDeliveryRecords_);
    coordinator.reset();

    for (const auto& record : records) {
        const auto outcome = co_await replayCloudDelivery(weak, lease, generation, record);
        // endPass skips every remaining record; nextRecord goes on to the next one.
        if (outcome == CloudReplayOutcome::endPass) {
            co_return;
        }
    }
}

concurrency::Task<CloudReplayOutcome>
DictationSessionCoordinator::replayCloudDelivery(std::weak_ptr<DictationSessionCoordinator> weak,
                                                 HistoryWriteLease lease, platform::Uuid generation,
                                                 CloudDictationPendingRecord record) {
    CloudReplayCoordinator coordinator = weak.lock();
    // A cancelled task, a gone coordinator or a stale lease or generation ends the whole pass, not
    // only this record.
    if (!coordinator || concurrency::isCancelled() || !coordinator->cloudDeliveryLeaseHolds(lease, generation)) {
        co_return CloudReplayOutcome::endPass;
    }
    auto& journalService = coordinator->historyStore_.pendingCloudDeliveries();
    const auto requestID = record.requestID;

    // Expired: the backend has given the result up too; nothing is sent.
    const auto now = ReferenceDate::fromWall(coordinator->runtime_.clocks().wallNow());
    // Written as a negation, so a record whose expiry equals now counts as expired too.
    if (!(record.expiresAt > now)) {
        coordinator->forgetCloudDelivery(requestID);
        coordinator.reset();
        (void)co_await cloudReplayStepSucceeded(journalService.clearPendingCloudDelivery(requestID, lease));
        // The result of the clear is ignored; the record is already forgotten in memory.
        co_return CloudReplayOutcome::nextRecord;
    }

    // An abandonment must survive a restart before the backend hears of it.
    if (coordinator->isCloudDiscardPending(requestID)) {
        // A copy is marked and journalled before the backend hears of the discard, leaving the
        // in-memory record as it is.
        auto marked = record;
        marked.discardRequested = true;
        coordinator.reset();
        // If journalling fails, the discard is not sent in this pass.
        if (!co_await cloudReplayStepSucceeded(journalService.recordPendingCloudDelivery(marked, lease))) {
            co_return CloudReplayOutcome::nextRecord;
        }
        coordinator = weak.lock();
        if (!coordinator) {
            co_return CloudReplayOutcome::endPass;
        }
    }

    // Read before the coordinator is released, because the manager is used across the await below.
    const auto manager = coordinator->transcriptionManager_;
    coordinator.reset();
    if (!manager) {
        co_return CloudReplayOutcome::endPass;
    }
    std::optional<std::pair<std::shared_ptr<OpenAITranscriptionClient>, TranscriptionAuthorizationLease>> identity;
    try {
        // The credentials are looked up for the namespace of the lease the pass began with.
        identity = co_await manager->currentCredentialIdentity(lease.namespaceDirectoryName);
    } catch (...) {
        // A failed lookup only skips this record; the next record asks again.
        co_return CloudReplayOutcome::nextRecord;
    }
    if (!identity) {
        // No relay client or no credential of this account: nothing can be settled until something changes.
        co_return CloudReplayOutcome::endPass;
    }
    coordinator = weak.lock();
    if (!coordinator || !coordinator->cloudDeliveryLeaseHolds(lease, generation)) {
        co_return CloudReplayOutcome::endPass;
    }
    // The context carries what each settling step needs: the weak coordinator, the lease and
    // generation to check, the relay client and its bearer token.
    CloudReplayContext context{std::move(weak), std::move(lease), generation, std::move(identity->first),
                               std::move(identity->second.token)};

    // Checked again, because the discard may have been requested during the credential wait.
    if (coordinator->isCloudDiscardPending(requestID)) {
        coordinator.reset();
        co_return co_await discardCloudDelivery(context, std::move(record));
    }
    const auto entry = coordinator->cloudDeliveryReceipts_.find(requestID);
    // The stored receipt entry, if any, is copied into an optional so the choice does not depend
    // on the map.
    const auto choice = chooseCloudReceipt(record, entry == coordinator->cloudDeliveryReceipts_.end()
                                                       ? std::nullopt
                                                       : std::optional<CloudDeliveryReceiptEntry>(entry->second));
    switch (choice.kind) {
    case CloudReceiptChoice::Kind::awaitHistory:
        // Waiting for history: this pass leaves the record alone.
        co_return CloudReplayOutcome::nextRecord;
    case CloudReceiptChoice::Kind::acknowledge:
        coordinator.reset();
        co_return co_await acknowledgeCloudDelivery(context, std::move(record), choice);
    case CloudReceiptChoice::Kind::fetch:
        break;
    }
    // Only a fetch is gated; a discard or an acknowledge above never reaches this check.
    if (!coordinator->allowsCloudDeliveryFetch(requestID)) {
        co_return CloudReplayOutcome::nextRecord;
    }
    coordinator.reset();
    co_return co_await fetchCloudDelivery(context, std::move(record));
}

// Only records present in memory can be pending a discard; an unknown request ID gives false.
bool DictationSessionCoordinator::isCloudDiscardPending(const platform::Uuid& requestID) const {
    const auto live = cloudDeliveryRecords_.find(requestID);
    return live != cloudDeliveryRecords_.end() && isCloudDiscardRequested(live->second);
}

bool DictationSessionCoordinator::allowsCloudDeliveryFetch(const platform::Uuid& requestID) const {
    // An undo transcription or the live session is still delivering this request itself.
    if (undoTranscriptionTaskOwner_ == requestID) {
        return false;
    }
    const auto& state = published_.state.get();
    if (activeSessionID_ == requestID &&
        (state.is(DictationSessionState::Kind::finalizing) || state.is(DictationSessionState::Kind::injecting))) {
        return false;
    }
    // With history storage enabled a fetch is always allowed; otherwise only while fewer than
    // kLateCloudCopyTargetLimit late copies are offered. Once the limit is reached, the record
    // waits for a later pass.
    return historyStore_.published().storagePolicyV2.get().enabled ||
           published_.lateCloudCopyTargets.get().size() < kLateCloudCopyTargetLimit;
}

concurrency::Task<CloudReplayOutcome>
DictationSessionCoordinator::finishSettledCloudDelivery(const CloudReplayContext& context, platform::Uuid requestID) {
    CloudReplayCoordinator coordinator = context.weak.lock();
    if (!coordinator || !coordinator->cloudDeliveryLeaseHolds(context.lease, context.generation)) {
        co_return CloudReplayOutcome::endPass;
    }
    auto& journalService = coordinator->historyStore_.pendingCloudDeliveries();
    coordinator.reset();
    (void)co_await cloudReplayStepSucceeded(journalService.clearPendingCloudDelivery(requestID, context.lease));
    // The clear's outcome is ignored, but the memory is only forgotten while the lease and
    // generation still hold.
    coordinator = context.weak.lock();
    if (!coordinator || !coordinator->cloudDeliveryLeaseHolds(context.lease, context.generation)) {
        co_return CloudReplayOutcome::endPass;
    }
    coordinator->forgetCloudDelivery(requestID);
    co_return CloudReplayOutcome::nextRecord;
}

concurrency::Task<CloudReplayOutcome>
DictationSessionCoordinator::discardCloudDelivery(const CloudReplayContext& context,
                                                  CloudDictationPendingRecord record) {
    // True only when wireVersion is exactly 2; a missing version or any other number passes false.
    const bool byRequestID = record.wireVersion == std::optional<std::int64_t>(2);
    if (!co_await cloudReplayStepSucceeded(context.client->discardCloudDictation(record.reference, record.requestID,
                                                                                 context.bearerToken, byRequestID))) {
        // The record stays marked for discard, and a later pass tries again.
        co_return CloudReplayOutcome::nextRecord;
    }
    co_return co_await finishSettledCloudDelivery(context, record.requestID);
}

concurrency::Task<CloudReplayOutcome>
DictationSessionCoordinator::acknowledgeCloudDelivery(const CloudReplayContext& context,
                                                      CloudDictationPendingRecord record, CloudReceiptChoice choice) {
    const auto updated = cloudRecordSelectingReceipt(record, choice);
    // No updated record means no receipt is acknowledged in this pass.
    if (!updated) {
        co_return CloudReplayOutcome::nextRecord;
    }
    CloudReplayCoordinator coordinator = context.weak.lock();
    if (!coordinator) {
        co_return CloudReplayOutcome::endPass;
    }
    auto& journalService = coordinator->historyStore_.pendingCloudDeliveries();
    coordinator.reset();
    // The receipt about to be acknowledged is journalled first, so that after a crash no other version of the result
    // is ever acknowledged in its place.
    if (!co_await cloudReplayStepSucceeded(journalService.recordPendingCloudDelivery(*updated, context.lease))) {
        co_return CloudReplayOutcome::nextRecord;
    }
    coordinator = context.weak.lock();
    if (!coordinator || concurrency::isCancelled() ||
        !coordinator->cloudDeliveryLeaseHolds(context.lease, context.generation)) {
        co_return CloudReplayOutcome::endPass;
    }
    // Abandoned meanwhile: the abandoning call scheduled the pass that discards it instead.
    if (coordinator->isCloudDiscardPending(record.requestID)) {
        // The pass ends rather than acknowledging a result that is being abandoned.
        co_return CloudReplayOutcome::endPass;
    }
    // The in-memory record takes the journalled receipt only if it is still there.
    if (const auto live = coordinator->cloudDeliveryRecords_.find(record.requestID);
        live != coordinator->cloudDeliveryRecords_.end()) {
        live->second = *updated;
    }
    coordinator.reset();
    if (!co_await cloudReplayStepSucceeded(
            context.client->acknowledgeCloudDictation(*choice.receipt, record.requestID, context.bearerToken))) {
        // The journal already holds the chosen receipt, so a later pass acknowledges the same one.
        co_return CloudReplayOutcome::nextRecord;
    }
    co_return co_await finishSettledCloudDelivery(context, record.requestID);
}

concurrency::Task<CloudReplayOutcome>
DictationSessionCoordinator::fetchCloudDelivery(const CloudReplayContext& context, CloudDictationPendingRecord record) {
    const auto result =
        co_await cloudReplayStepValue(context.client->recoverCloudDictation(record, context.bearerToken));
    // A failed or throwing recovery leaves the record for a later pass.
    if (!result) {
        co_return CloudReplayOutcome::nextRecord;
    }
    CloudReplayCoordinator coordinator = context.weak.lock();
    if (!coordinator || concurrency::isCancelled() ||
        !coordinator->cloudDeliveryLeaseHolds(context.lease, context.generation)) {
        co_return CloudReplayOutcome::endPass;
    }
    if (coordinator->isCloudDiscardPending(record.requestID)) {
        // The fetched result is dropped; the discard is left to the pass that handles it.
        co_return CloudReplayOutcome::nextRecord;
    }
    const bool historyEnabled = coordinator->historyStore_.published().storagePolicyV2.get().enabled;
    const auto requestID = record.requestID;
    switch (classifyRecoveredCloudResult(*result, historyEnabled)) {
    case RecoveredCloudResultAction::stillPending:
    case RecoveredCloudResultAction::readyWithoutReceipt:
    case RecoveredCloudResultAction::tooLargeToOffer:
        // These three change nothing; the record is fetched again by a later pass.
        co_return CloudReplayOutcome::nextRecord;
    case RecoveredCloudResultAction::unavailable:
        coordinator.reset();
        // Settled without acknowledging anything: the journal entry is cleared and the record
        // forgotten.
        co_return co_await finishSettledCloudDelivery(context, requestID);
    case RecoveredCloudResultAction::nothingToKeep:
        // Nothing worth keeping: the next pass acknowledges it from memory.
        coordinator->cloudDeliveryReceipts_.insert_or_assign(
            requestID, CloudDeliveryReceiptEntry{*result->response->deliveryReceipt, CloudResultOwner::ram});
        // Setting the flag makes the running task start another pass as soon as this one ends.
        coordinator->cloudDeliveryReplayAgain_ = true;
        co_return CloudReplayOutcome::nextRecord;
    case RecoveredCloudResultAction::offerLateCopy:
        // The text is offered once per request; a second offer for the same ID is ignored.
        coordinator->offerLateCloudCopy(requestID, result->response->text);
        coordinator->cloudDeliveryReceipts_.insert_or_assign(
            requestID, CloudDeliveryReceiptEntry{*result->response->deliveryReceipt, CloudResultOwner::ram});
        coordinator->cloudDeliveryReplayAgain_ = true;
        co_return CloudReplayOutcome::nextRecord;
    case RecoveredCloudResultAction::admitToHistory:
        break;
    }
    // While the receipt is marked as awaiting history, chooseCloudReceipt gives awaitHistory and
    // this request is not fetched again.
    const CloudDeliveryReceiptEntry awaiting{*result->response->deliveryReceipt, CloudResultOwner::awaitingHistory};
    coordinator->cloudDeliveryReceipts_.insert_or_assign(requestID, awaiting);
    auto& store = coordinator->historyStore_;
    coordinator.reset();
    // A failed load yields nullopt, and the history entry is then built without an existing one.
    const auto existing = co_await cloudReplayStepValue(store.loadEntry(requestID, context.lease));

    coordinator = context.weak.lock();
    if (!coordinator) {
        co_return CloudReplayOutcome::endPass;
    }
    if (concurrency::isCancelled() || !coordinator->cloudDeliveryLeaseHolds(context.lease, context.generation)) {
        // Nothing was handed to history, so the receipt must not go on waiting for history: the record would sit
        // unfetched until it expires and its result would be lost.
        const auto entry = coordinator->cloudDeliveryReceipts_.find(requestID);
        // Only the entry this fetch stored is removed; a receipt stored meanwhile by another step
        // is left alone.
        if (entry != coordinator->cloudDeliveryReceipts_.end() && entry->second == awaiting) {
            coordinator->cloudDeliveryReceipts_.erase(entry);
        }
        co_return CloudReplayOutcome::endPass;
    }
    ReadyResultOutboxPayload payload{recoveredCloudHistoryEntry(record, existing, *result->response), {}};
    // The ready result is handed to history under the pass's lease; the receipt stays awaiting
    // history unless the handover is refused.
    if (!store.admitOwnedReadyResult(std::move(payload), context.lease, nullptr)) {
        // Refused: fetched again by a later pass.
        coordinator->cloudDeliveryReceipts_.erase(requestID);
    }
    co_return CloudReplayOutcome::nextRecord;
}

// Each request ID appears at most once in the targets.
void DictationSessionCoordinator::offerLateCloudCopy(const platform::Uuid& requestID, const std::string& text) {
    const auto& targets = published_.lateCloudCopyTargets.get();
    if (std::ranges::any_of(targets,
                            [&](const LateCloudCopyTarget& target) { return target.requestID == requestID; })) {
        return;
    }
    auto extended = targets;
    extended.push_back(LateCloudCopyTarget{requestID, text});
    // The published list is replaced with an extended copy, not changed in place.
    published_.lateCloudCopyTargets = std::move(extended);
}

} // namespace orvane
