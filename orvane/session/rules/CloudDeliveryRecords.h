#pragma once

#include "orvane/records/CloudDictationRecords.h"
#include "orvane/records/DictationHistoryEntry.h"
#include "orvane/records/ReferenceDate.h"
#include "orvane/records/TranscriptionRecords.h"
#include "orvane/session/rules/CloudResultOwner.h"
#include "platform/Uuid.h"

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The session's bookkeeping of unsettled cloud dictations, by request ID: what was prepared (mirrored in the
// account's pending cloud-delivery journal) and the receipts of results already received.
using CloudDeliveryRecordMap = std::map<platform::Uuid, CloudDictationPendingRecord>;
using CloudDeliveryReceiptMap = std::map<platform::Uuid, CloudDeliveryReceiptEntry>;

// As many unsettled dictations as the journal can hold.
inline constexpr std::size_t kCloudDeliveryRecordLimit = 4;

inline bool isCloudDiscardRequested(const CloudDictationPendingRecord& record) {
    return record.discardRequested.value_or(false);
}

// Why a prepared dictation was not recorded.
enum class CloudRecordRefusal {
    overCapacity,     // four other dictations are still unsettled
    discardRequested, // the dictation was abandoned and is never revived
};

// Drops the records whose expiry is not later than `now`, then the receipts left without a record.
void pruneExpiredCloudDeliveries(CloudDeliveryRecordMap& records, CloudDeliveryReceiptMap& receipts, ReferenceDate now);

// The record a new preparation stores over the one already held for its request. A preparation without a backend
// reference never replaces a record that has one (nor, with no reference on either side, one that expires earlier);
// a selected receipt, a durable version and a discard request, once held, are never lost; and the held reference
// stays once a receipt was selected for it.
CloudDictationPendingRecord mergePreparedCloudRecord(const CloudDictationPendingRecord& incoming,
                                                     const CloudDictationPendingRecord& existing);

// Prunes, checks the capacity and stores the merged record; returns what was stored. Nothing changes on a refusal
// except the pruning.
[[nodiscard]] std::expected<CloudDictationPendingRecord, CloudRecordRefusal>
admitPreparedCloudRecord(CloudDeliveryRecordMap& records, CloudDeliveryReceiptMap& receipts,
                         const CloudDictationPendingRecord& incoming, ReferenceDate now);

// Takes the journal's records the session does not hold yet, in journal order, while fewer than four are held. A
// record held in memory is newer than its journal copy and wins.
void adoptJournalCloudRecords(CloudDeliveryRecordMap& records, const std::vector<CloudDictationPendingRecord>& journal);

// The records in the order a replay visits them: earliest expiry first (request ID breaks ties).
std::vector<CloudDictationPendingRecord> cloudRecordsInReplayOrder(const CloudDeliveryRecordMap& records);

// What a replay can do for a record that is not to be discarded.
struct CloudReceiptChoice {
    enum class Kind {
        acknowledge,  // a receipt the local copy allows to acknowledge
        awaitHistory, // received, but history has not made it durable yet
        fetch,        // nothing received: the result must be fetched from the backend
    };
    Kind kind = Kind::fetch;
    std::optional<CloudDictationReceipt> receipt; // of `acknowledge`
    bool durable = false;                         // of `acknowledge`: history holds the result on disk
};

// A record that already carries its reference and durable version acknowledges that receipt; otherwise the receipt
// entry decides by its owner; without one the result is fetched.
CloudReceiptChoice chooseCloudReceipt(const CloudDictationPendingRecord& record,
                                      const std::optional<CloudDeliveryReceiptEntry>& entry);

// The record to journal before acknowledging `choice`'s receipt: it names that receipt as selected (and, when durable,
// its version as durable). None when the record already selected another receipt: that one, and only that one, may
// ever be acknowledged.
std::optional<CloudDictationPendingRecord> cloudRecordSelectingReceipt(const CloudDictationPendingRecord& record,
                                                                       const CloudReceiptChoice& choice);

// Longest text the late-copy list takes while history is disabled (the history transcript limit).
inline constexpr std::size_t kLateCloudCopyTextLimitBytes = 131'072;

// While history is disabled, fetched results wait in the status menu's late-copy list; a full list stops fetching.
inline constexpr std::size_t kLateCloudCopyTargetLimit = 4;

// What a replay does with the answer of a fetch.
enum class RecoveredCloudResultAction {
    stillPending,        // the backend is still working on it
    unavailable,         // the backend will never have it: forget the record
    readyWithoutReceipt, // a result that cannot be acknowledged: keep nothing, wait
    nothingToKeep,       // silence or empty text: acknowledge from memory
    admitToHistory,      // history is enabled: hand the result to history
    offerLateCopy,       // history is disabled: offer the text for copying from the status menu
    tooLargeToOffer,     // history is disabled and the text is too long to hold
};
RecoveredCloudResultAction classifyRecoveredCloudResult(const CloudDictationRecoveryResult& result,
                                                        bool historyEnabled);

// The history entry of a fetched result: timing from the entry history already has for the request, else from the
// record (an unknown creation time is the distant past, marked not known), no audio.
DictationHistoryEntry recoveredCloudHistoryEntry(const CloudDictationPendingRecord& record,
                                                 const std::optional<DictationHistoryEntry>& existing,
                                                 const TranscriptionResponse& response);

// The platform's distant past: year 1 of the proleptic Gregorian calendar, as seconds since the reference date.
inline constexpr ReferenceDate kDistantPastReferenceDate{-63'114'076'800.0};

} // namespace orvane
