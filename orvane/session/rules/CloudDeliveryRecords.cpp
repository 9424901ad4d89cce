/*
 * Keeps the session's maps of unsettled cloud dictations and their received receipts consistent,
 * and decides what a replay does with each record. Admission prunes expired records first, then
 * either refuses the preparation or stores it, merged with any record already held; journal
 * adoption fills gaps up to the same limit. A replay walks the records by expiry, picks a receipt
 * for each, and builds the record that selects it. Fetched answers are classified, and those going
 * to history become entries without audio.
 */
#include "orvane/session/rules/CloudDeliveryRecords.h"

#include <algorithm>

namespace orvane {

void pruneExpiredCloudDeliveries(CloudDeliveryRecordMap& records, CloudDeliveryReceiptMap& receipts,
                                 ReferenceDate now) {
    // Written as a negation so that any record whose expiry does not compare later than now is
    // dropped, including one expiring exactly at now.
    std::erase_if(records, [&](const auto& item) { return !(item.second.expiresAt > now); });
    // Runs after the records are pruned, so a receipt whose record just expired goes too, as does
    // a receipt that never had a record.
    std::erase_if(receipts, [&](const auto& item) { return !records.contains(item.first); });
}

CloudDictationPendingRecord mergePreparedCloudRecord(const CloudDictationPendingRecord& incoming,
                                                     const CloudDictationPendingRecord& existing) {
    // Only an incoming record without a reference can lose to the held one. Example: both lack a
    // reference, the held one expires at 100 and the incoming one at 200, so the held one stays
    // the base.
    const bool keepExisting =
        !incoming.reference && (existing.reference.has_value() || existing.expiresAt < incoming.expiresAt);
    CloudDictationPendingRecord merged = keepExisting ? existing : incoming;
    // Even when the incoming record is the base, these three fields come from the held record, so
    // the preparation's own values for them never apply.
    merged.discardRequested = existing.discardRequested;
    merged.selectedReceipt = existing.selectedReceipt;
    merged.durableVersion = existing.durableVersion;
    // Once a receipt is selected, the held reference overrides the incoming one. Without a
    // reference on the base, this only copies the held reference, which is then also empty.
    if (existing.selectedReceipt || !merged.reference) {
        merged.reference = existing.reference;
    }
    return merged;
}

std::expected<CloudDictationPendingRecord, CloudRecordRefusal>
admitPreparedCloudRecord(CloudDeliveryRecordMap& records, CloudDeliveryReceiptMap& receipts,
                         const CloudDictationPendingRecord& incoming, ReferenceDate now) {
    // Pruning first frees the slots of expired records before the capacity check. It also makes an
    // expired record with the same request ID count as new.
    pruneExpiredCloudDeliveries(records, receipts, now);
    const auto existing = records.find(incoming.requestID);
    // The limit applies only to new request IDs; a held request still merges when four records are
    // held. Example: four held and a fifth ID arrives, so the result is overCapacity.
    if (existing == records.end() && records.size() >= kCloudDeliveryRecordLimit) {
        return std::unexpected(CloudRecordRefusal::overCapacity);
    }
    if (existing == records.end()) {
        records.emplace(incoming.requestID, incoming);
        return incoming;
    }
    // A discard request leaves the held record untouched and is checked only after the capacity
    // test.
    if (isCloudDiscardRequested(existing->second)) {
        return std::unexpected(CloudRecordRefusal::discardRequested);
    }
    existing->second = mergePreparedCloudRecord(incoming, existing->second);
    return existing->second;
}

void adoptJournalCloudRecords(CloudDeliveryRecordMap& records,
                              const std::vector<CloudDictationPendingRecord>& journal) {
    for (const auto& record : journal) {
        // The first record for an ID wins, so later journal duplicates are skipped. Once four are
        // held, the remaining journal records are dropped without pruning.
        if (!records.contains(record.requestID) && records.size() < kCloudDeliveryRecordLimit) {
            records.emplace(record.requestID, record);
        }
    }
}

std::vector<CloudDictationPendingRecord> cloudRecordsInReplayOrder(const CloudDeliveryRecordMap& records) {
    std::vector<CloudDictationPendingRecord> ordered;
    ordered.reserve(records.size());
    // The map yields records in request-ID order, and the stable sort keeps that order among equal
    // expiries.
    for (const auto& [requestID, record] : records) {
        ordered.push_back(record);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.expiresAt < b.expiresAt; });
    return ordered;
}

CloudReceiptChoice chooseCloudReceipt(const CloudDictationPendingRecord& record,
                                      const std::optional<CloudDeliveryReceiptEntry>& entry) {
    const bool durable = entry && entry->owner == CloudResultOwner::durable;
    // The record's own reference and durable version take precedence over any entry. The durable
    // flag still comes from the entry, and is false without one.
    if (record.reference && record.durableVersion) {
        return {CloudReceiptChoice::Kind::acknowledge, CloudDictationReceipt{*record.reference, *record.durableVersion},
                durable};
    }
    if (!entry) {
        return {CloudReceiptChoice::Kind::fetch, std::nullopt, false};
    }
    if (!allowsAcknowledgement(entry->owner)) {
        return {CloudReceiptChoice::Kind::awaitHistory, std::nullopt, false};
    }
    return {CloudReceiptChoice::Kind::acknowledge, entry->receipt, durable};
}

std::optional<CloudDictationPendingRecord> cloudRecordSelectingReceipt(const CloudDictationPendingRecord& record,
                                                                       const CloudReceiptChoice& choice) {
    // Only an acknowledge choice that carries a receipt can be selected.
    if (choice.kind != CloudReceiptChoice::Kind::acknowledge || !choice.receipt) {
        return std::nullopt;
    }
    // Selecting the same receipt again passes and returns an equal record. A different one is
    // refused.
    if (record.selectedReceipt && *record.selectedReceipt != *choice.receipt) {
        return std::nullopt;
    }
    CloudDictationPendingRecord updated = record;
    updated.reference = choice.receipt->reference;
    updated.selectedReceipt = choice.receipt;
    // A non-durable choice leaves the record's earlier durable version in place.
    if (choice.durable) {
        updated.durableVersion = choice.receipt->version;
    }
    return updated;
}

RecoveredCloudResultAction classifyRecoveredCloudResult(const CloudDictationRecoveryResult& result,
                                                        bool historyEnabled) {
    using Kind = CloudDictationRecoveryResult::Kind;
    // The order of checks matters: a result without a receipt is readyWithoutReceipt even when it
    // is silent or empty.
    if (result.kind == Kind::pending) {
        return RecoveredCloudResultAction::stillPending;
    }
    if (result.kind == Kind::unavailable || !result.response) {
        return RecoveredCloudResultAction::unavailable;
    }
    const TranscriptionResponse& response = *result.response;
    if (!response.deliveryReceipt) {
        return RecoveredCloudResultAction::readyWithoutReceipt;
    }
    if (response.suppressedSilence || response.text.empty()) {
        return RecoveredCloudResultAction::nothingToKeep;
    }
    // History takes any size; the byte limit applies only to the late-copy list. Example: 131,073
    // bytes with history disabled is tooLargeToOffer, while 131,072 bytes is offered.
    if (historyEnabled) {
        return RecoveredCloudResultAction::admitToHistory;
    }
    if (response.text.size() > kLateCloudCopyTextLimitBytes) {
        return RecoveredCloudResultAction::tooLargeToOffer;
    }
    return RecoveredCloudResultAction::offerLateCopy;
}

DictationHistoryEntry recoveredCloudHistoryEntry(const CloudDictationPendingRecord& record,
                                                 const std::optional<DictationHistoryEntry>& existing,
                                                 const TranscriptionResponse& response) {
    DictationHistoryEntry entry;
    entry.id = record.requestID;
    // The history entry already held wins over the record's own creation time.
    const std::optional<ReferenceDate> createdAt =
        existing ? std::optional(existing->createdAt) : record.historyCreatedAt;
    entry.createdAt = createdAt.value_or(kDistantPastReferenceDate);
    // When the time comes from the record, the known flag keeps its default.
    if (!createdAt) {
        entry.createdAtIsKnown = false;
    } else if (existing) {
        entry.createdAtIsKnown = existing->createdAtIsKnown;
    }
    entry.transcript = response.text;
    entry.rawTranscript = response.rawText;
    // Stage texts go along only when they are valid for this request ID.
    if (response.dictationStages && response.dictationStages->isValid(record.requestID)) {
        entry.dictationStages = response.dictationStages;
    }
    // Duration comes from the held entry, else from the record, else zero.
    entry.durationSeconds = existing ? existing->durationSeconds : record.historyDurationSeconds.value_or(0.0);
    entry.audioFileSizeBytes = 0;
    entry.audioRetained = false;
    return entry;
}

} // namespace orvane
