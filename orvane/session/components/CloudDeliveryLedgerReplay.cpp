// Settlement and replay: an abandoned dictation marked for discard, and the passes that acknowledge, discard or fetch
// each unsettled dictation with the backend.
#include "orvane/session/components/CloudDeliveryLedger.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Runtime.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/session/rules/CloudDeliveryRecords.h"
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "orvane/transcription/TranscriptionManager.h"

#include <algorithm>

namespace orvane {

namespace {

using CloudReplayLedger = std::shared_ptr<CloudDeliveryLedger>;

// A step of a pass that may fail: the failure only means the record waits for a later pass.
concurrency::Task<bool> cloudReplayStepSucceeded(concurrency::Task<void> step) {
    try {
        co_await std::move(step);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

template <class T>
concurrency::Task<std::optional<T>> cloudReplayStepValue(concurrency::Task<T> step) {
    try {
        co_return co_await std::move(step);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

// Marks a recorded request for discard and wakes the replay, which settles it with the backend. It
// must run on the main thread. An ID with no record only has its early capture cancelled and
// returns before any flag, journal write or replay.
void CloudDeliveryLedger::settle(const platform::Uuid& requestID) {
    assertOnMain();
    const auto record = records_.find(requestID);
    if (transcriptionManager_) {
        // A recorded request is discarded by the replay below; the capture tells the relay only of one never recorded.
        transcriptionManager_->cancelEarlyCloudCapture(
            requestID, record == records_.end() ? TranscriptionManager::EarlyCaptureDiscard::byCapture
                                                : TranscriptionManager::EarlyCaptureDiscard::byLedger);
    }
    if (record == records_.end()) {
        return;
    }
    // replayRecord checks this flag before it chooses a receipt, so from here on the record can
    // only take the discard path. The receipt is dropped so that nothing kept from an earlier
    // fetch outlives the abandonment.
    record->second.discardRequested = true;
    receipts_.erase(requestID);
    // Without a current write lease the mark lives only in memory. replayRecord writes it to the
    // journal before any discard goes out.
    if (const auto lease = historyStore_.currentWriteLease()) {
        historyStore_.pendingCloudDeliveries().enqueuePendingCloudDeliveryUpdate(record->second, *lease);
    }
    // The return above means an unrecorded request never starts a replay.
    scheduleReplay();
}

// Both must still match. A pass that began under an older lease or generation stops at its next
// check once either has changed.
bool CloudDeliveryLedger::leaseHolds(const HistoryWriteLease& lease, const platform::Uuid& generation) const {
    return historyStore_.currentWriteLease() == lease && generation_ == generation;
}

// Only memory is touched. Callers clear the journal entry themselves, either before this call or
// after it.
void CloudDeliveryLedger::forget(const platform::Uuid& requestID) {
    records_.erase(requestID);
    receipts_.erase(requestID);
}

// Runs passes until one ends with no request for another. The flag is cleared before the first
// pass, since that pass already covers anything asked for so far. Example: fetch keeps a receipt
// in memory for a result with nothing to keep and sets replayAgain_; the second pass then
// acknowledges that receipt.
concurrency::Task<void> CloudDeliveryLedger::runReplay(std::weak_ptr<CloudDeliveryLedger> weak,
                                                       platform::Uuid generation, HistoryWriteLease lease) {
    if (const auto ledger = weak.lock()) {
        ledger->replayAgain_ = false;
    } else {
        co_return;
    }
    for (;;) {
        co_await replayPass(weak, lease, generation);
        const auto ledger = weak.lock();
        if (!ledger) {
            co_return;
        }
        const bool current = ledger->generation_ == generation;
        // A request for another pass is honoured only when the task is not cancelled and still
        // belongs to the current generation.
        if (ledger->replayAgain_ && !concurrency::isCancelled() && current) {
            ledger->replayAgain_ = false;
            continue;
        }
        // A task of an older generation leaves the field alone: it may already hold the task of the new one.
        if (current) {
            ledger->replayTask_.reset();
        }
        co_return;
    }
}

concurrency::Task<void> CloudDeliveryLedger::replayPass(std::weak_ptr<CloudDeliveryLedger> weak,
                                                        HistoryWriteLease lease, platform::Uuid generation) {
    // The ledger is looked up again after every wait and never held across one; everything read from it before
    // a wait may have changed after it.
    CloudReplayLedger ledger = weak.lock();
    if (!ledger) {
        co_return;
    }
    auto& store = ledger->historyStore_;
    auto& journalService = store.pendingCloudDeliveries();
    ledger.reset();
    // A failed or throwing load gives an empty journal, so the pass still replays the records
    // already in memory.
    const auto journal = (co_await cloudReplayStepValue(journalService.loadPendingCloudDeliveries(lease)))
                             .value_or(PendingCloudDeliveries::Records{});

    ledger = weak.lock();
    if (!ledger || !ledger->leaseHolds(lease, generation)) {
        co_return;
    }
    adoptJournalCloudRecords(ledger->records_, journal);
    // The loop works on this copy. Records added while the pass waits are left for a later pass.
    const auto records = cloudRecordsInReplayOrder(ledger->records_);
    ledger.reset();

    for (const auto& record : records) {
        const auto outcome = co_await replayRecord(weak, lease, generation, record);
        // endPass skips every remaining record. nextRecord leaves the current one for a later pass
        // and moves on.
        if (outcome == ReplayOutcome::endPass) {
            co_return;
        }
    }
}

// Settles one record. An expired record is dropped. An abandoned one is journalled with its mark
// and then discarded. Any other record goes where chooseCloudReceipt sends it: wait for history,
// acknowledge a receipt, or fetch the result.
concurrency::Task<CloudDeliveryLedger::ReplayOutcome>
CloudDeliveryLedger::replayRecord(std::weak_ptr<CloudDeliveryLedger> weak, HistoryWriteLease lease,
                                  platform::Uuid generation, CloudDictationPendingRecord record) {
    CloudReplayLedger ledger = weak.lock();
    if (!ledger || concurrency::isCancelled() || !ledger->leaseHolds(lease, generation)) {
        co_return ReplayOutcome::endPass;
    }
    auto& journalService = ledger->historyStore_.pendingCloudDeliveries();
    const auto requestID = record.requestID;

    // Expired: the backend has given the result up too; nothing is sent.
    const auto now = ReferenceDate::fromWall(ledger->runtime_.clocks().wallNow());
    // Written as a negation so that a record expiring exactly now also counts as expired.
    if (!(record.expiresAt > now)) {
        // The record leaves memory whether or not the journal clear that follows succeeds.
        ledger->forget(requestID);
        ledger.reset();
        (void)co_await cloudReplayStepSucceeded(journalService.clearPendingCloudDelivery(requestID, lease));
        co_return ReplayOutcome::nextRecord;
    }

    // An abandonment must survive a restart before the backend hears of it.
    if (ledger->isDiscardPending(requestID)) {
        // Works on a copy because the pass's snapshot is const. If the journal write fails, the
        // backend is not contacted and the record waits for a later pass.
        auto marked = record;
        marked.discardRequested = true;
        ledger.reset();
        if (!co_await cloudReplayStepSucceeded(journalService.recordPendingCloudDelivery(marked, lease))) {
            co_return ReplayOutcome::nextRecord;
        }
        ledger = weak.lock();
        if (!ledger) {
            co_return ReplayOutcome::endPass;
        }
    }

    const auto manager = ledger->transcriptionManager_;
    ledger.reset();
    if (!manager) {
        co_return ReplayOutcome::endPass;
    }
    std::optional<std::pair<std::shared_ptr<OpenAITranscriptionClient>, TranscriptionAuthorizationLease>> identity;
    // A throwing lookup skips only this record. A lookup that returns nothing ends the whole pass.
    try {
        identity = co_await manager->currentCredentialIdentity(lease.namespaceDirectoryName);
    } catch (...) {
        co_return ReplayOutcome::nextRecord;
    }
    if (!identity) {
        // No relay client or no credential of this account: nothing can be settled until something changes.
        co_return ReplayOutcome::endPass;
    }
    ledger = weak.lock();
    if (!ledger || !ledger->leaseHolds(lease, generation)) {
        co_return ReplayOutcome::endPass;
    }
    // `weak` and `lease` are moved into the context here. Everything after this line reaches them
    // through `context` or the ledger already locked.
    ReplayContext context{std::move(weak), std::move(lease), generation, std::move(identity->first),
                          std::move(identity->second.token)};

    // Checked again because settle may have run while the credential lookup waited.
    if (ledger->isDiscardPending(requestID)) {
        ledger.reset();
        co_return co_await discard(context, std::move(record));
    }
    const auto entry = ledger->receipts_.find(requestID);
    const auto choice = chooseCloudReceipt(record, entry == ledger->receipts_.end()
                                                       ? std::nullopt
                                                       : std::optional<CloudDeliveryReceiptEntry>(entry->second));
    switch (choice.kind) {
    case CloudReceiptChoice::Kind::awaitHistory:
        co_return ReplayOutcome::nextRecord;
    case CloudReceiptChoice::Kind::acknowledge:
        ledger.reset();
        co_return co_await acknowledge(context, std::move(record), choice);
    case CloudReceiptChoice::Kind::fetch:
        break;
    }
    // The ledger is still locked here. Fetching is refused while the session delivers the request
    // itself, or while the late-copy list is full and history storage is off.
    if (!ledger->allowsFetch(requestID)) {
        co_return ReplayOutcome::nextRecord;
    }
    ledger.reset();
    co_return co_await fetch(context, std::move(record));
}

bool CloudDeliveryLedger::isDiscardPending(const platform::Uuid& requestID) const {
    const auto live = records_.find(requestID);
    return live != records_.end() && isCloudDiscardRequested(live->second);
}

bool CloudDeliveryLedger::allowsFetch(const platform::Uuid& requestID) const {
    // The session is still delivering this request itself.
    if (const auto session = session_.lock(); session && session->isDeliveringRequest(requestID)) {
        return false;
    }
    // With history storage off, fetching stops at kLateCloudCopyTargetLimit entries. offerLateCopy
    // in this file only ever appends to that list, so the limit keeps it bounded.
    return historyStore_.published().storagePolicyV2.get().enabled ||
           lateCloudCopyTargets_.get().size() < kLateCloudCopyTargetLimit;
}

// Clears the journal entry, then forgets the record in memory, with the lease checked before and
// after the clear. A failed clear is ignored, so the record is forgotten anyway.
concurrency::Task<CloudDeliveryLedger::ReplayOutcome> CloudDeliveryLedger::finishSettled(const ReplayContext& context,
                                                                                         platform::Uuid requestID) {
    CloudReplayLedger ledger = context.weak.lock();
    if (!ledger || !ledger->leaseHolds(context.lease, context.generation)) {
        co_return ReplayOutcome::endPass;
    }
    auto& journalService = ledger->historyStore_.pendingCloudDeliveries();
    ledger.reset();
    (void)co_await cloudReplayStepSucceeded(journalService.clearPendingCloudDelivery(requestID, context.lease));
    ledger = context.weak.lock();
    if (!ledger || !ledger->leaseHolds(context.lease, context.generation)) {
        co_return ReplayOutcome::endPass;
    }
    ledger->forget(requestID);
    co_return ReplayOutcome::nextRecord;
}

concurrency::Task<CloudDeliveryLedger::ReplayOutcome> CloudDeliveryLedger::discard(const ReplayContext& context,
                                                                                   CloudDictationPendingRecord record) {
    // Only records whose wireVersion is exactly 2 are discarded by request ID. A record with no
    // version or any other version is discarded by its reference.
    const bool byRequestID = record.wireVersion == std::optional<std::int64_t>(2);
    if (!co_await cloudReplayStepSucceeded(context.client->discardCloudDictation(record.reference, record.requestID,
                                                                                 context.bearerToken, byRequestID))) {
        co_return ReplayOutcome::nextRecord;
    }
    co_return co_await finishSettled(context, record.requestID);
}

concurrency::Task<CloudDeliveryLedger::ReplayOutcome>
CloudDeliveryLedger::acknowledge(const ReplayContext& context, CloudDictationPendingRecord record,
                                 CloudReceiptChoice choice) {
    // When no record can be built for this choice, the record is skipped until a later pass.
    const auto updated = cloudRecordSelectingReceipt(record, choice);
    if (!updated) {
        co_return ReplayOutcome::nextRecord;
    }
    CloudReplayLedger ledger = context.weak.lock();
    if (!ledger) {
        co_return ReplayOutcome::endPass;
    }
    auto& journalService = ledger->historyStore_.pendingCloudDeliveries();
    ledger.reset();
    // The receipt about to be acknowledged is journalled first, so that after a crash no other version of the result
    // is ever acknowledged in its place.
    if (!co_await cloudReplayStepSucceeded(journalService.recordPendingCloudDelivery(*updated, context.lease))) {
        co_return ReplayOutcome::nextRecord;
    }
    ledger = context.weak.lock();
    if (!ledger || concurrency::isCancelled() || !ledger->leaseHolds(context.lease, context.generation)) {
        co_return ReplayOutcome::endPass;
    }
    // Abandoned meanwhile: the abandoning call scheduled the pass that discards it instead.
    if (ledger->isDiscardPending(record.requestID)) {
        co_return ReplayOutcome::endPass;
    }
    if (const auto live = ledger->records_.find(record.requestID); live != ledger->records_.end()) {
        // Keeps memory in step with the journal entry written above.
        live->second = *updated;
    }
    ledger.reset();
    if (!co_await cloudReplayStepSucceeded(
            context.client->acknowledgeCloudDictation(*choice.receipt, record.requestID, context.bearerToken))) {
        co_return ReplayOutcome::nextRecord;
    }
    co_return co_await finishSettled(context, record.requestID);
}

concurrency::Task<CloudDeliveryLedger::ReplayOutcome> CloudDeliveryLedger::fetch(const ReplayContext& context,
                                                                                 CloudDictationPendingRecord record) {
    const auto result =
        co_await cloudReplayStepValue(context.client->recoverCloudDictation(record, context.bearerToken));
    // A failed or throwing recovery leaves the record for a later pass.
    if (!result) {
        co_return ReplayOutcome::nextRecord;
    }
    CloudReplayLedger ledger = context.weak.lock();
    if (!ledger || concurrency::isCancelled() || !ledger->leaseHolds(context.lease, context.generation)) {
        co_return ReplayOutcome::endPass;
    }
    // The fetched result is dropped without storing a receipt, which leaves only the discard path
    // open for this record.
    if (ledger->isDiscardPending(record.requestID)) {
        co_return ReplayOutcome::nextRecord;
    }
    const bool historyEnabled = ledger->historyStore_.published().storagePolicyV2.get().enabled;
    const auto requestID = record.requestID;
    switch (classifyRecoveredCloudResult(*result, historyEnabled)) {
    case RecoveredCloudResultAction::stillPending:
    case RecoveredCloudResultAction::readyWithoutReceipt:
    case RecoveredCloudResultAction::tooLargeToOffer:
        co_return ReplayOutcome::nextRecord;
    // The backend has nothing to give, so the record is settled without an acknowledgement.
    case RecoveredCloudResultAction::unavailable:
        ledger.reset();
        co_return co_await finishSettled(context, requestID);
    case RecoveredCloudResultAction::nothingToKeep:
        // Nothing worth keeping: the next pass acknowledges it from memory.
        ledger->receipts_.insert_or_assign(
            requestID, CloudDeliveryReceiptEntry{*result->response->deliveryReceipt, CloudResultOwner::ram});
        // The receipt is owned by memory, and the extra pass acknowledges it.
        ledger->replayAgain_ = true;
        co_return ReplayOutcome::nextRecord;
    case RecoveredCloudResultAction::offerLateCopy:
        ledger->offerLateCopy(requestID, result->response->text);
        ledger->receipts_.insert_or_assign(
            requestID, CloudDeliveryReceiptEntry{*result->response->deliveryReceipt, CloudResultOwner::ram});
        ledger->replayAgain_ = true;
        co_return ReplayOutcome::nextRecord;
    case RecoveredCloudResultAction::admitToHistory:
        break;
    }
    const CloudDeliveryReceiptEntry awaiting{*result->response->deliveryReceipt, CloudResultOwner::awaitingHistory};
    ledger->receipts_.insert_or_assign(requestID, awaiting);
    auto& store = ledger->historyStore_;
    ledger.reset();
    // A failed or throwing load gives no existing entry, and recoveredCloudHistoryEntry receives
    // that as it is.
    const auto existing = co_await cloudReplayStepValue(store.loadEntry(requestID, context.lease));

    ledger = context.weak.lock();
    if (!ledger) {
        co_return ReplayOutcome::endPass;
    }
    if (concurrency::isCancelled() || !ledger->leaseHolds(context.lease, context.generation)) {
        // Nothing was handed to history, so the receipt must not go on waiting for history: the record would sit
        // unfetched until it expires and its result would be lost.
        const auto entry = ledger->receipts_.find(requestID);
        // A receipt that another pass replaced during the wait is left in place.
        if (entry != ledger->receipts_.end() && entry->second == awaiting) {
            ledger->receipts_.erase(entry);
        }
        co_return ReplayOutcome::endPass;
    }
    ReadyResultOutboxPayload payload{recoveredCloudHistoryEntry(record, existing, *result->response), {}};
    // `store` was taken while the ledger was held. The ledger is locked again here, so the store
    // is used under the same ownership.
    if (!store.admitOwnedReadyResult(std::move(payload), context.lease, nullptr)) {
        // Refused: fetched again by a later pass.
        ledger->receipts_.erase(requestID);
    }
    co_return ReplayOutcome::nextRecord;
}

// At most one target is kept per request. A second offer for the same ID is ignored, so the first
// text is the one kept. The list is replaced as a whole by an extended copy and never changed in
// place.
void CloudDeliveryLedger::offerLateCopy(const platform::Uuid& requestID, const std::string& text) {
    const auto& targets = lateCloudCopyTargets_.get();
    if (std::ranges::any_of(targets,
                            [&](const LateCloudCopyTarget& target) { return target.requestID == requestID; })) {
        return;
    }
    auto extended = targets;
    extended.push_back(LateCloudCopyTarget{requestID, text});
    lateCloudCopyTargets_ = std::move(extended);
}

} // namespace orvane
