/*
 * Keeps each account's pending cloud-delivery records in one JSON file, read whole and rewritten
 * whole through the private file boundary. Each public operation wraps a read, an optional change
 * and a write into one block run on the journal queue, so another block can never split a
 * read-modify-write of the file. The record and byte limits are checked on read and before every
 * write. The merge rule for upserts decides which fields of the stored and incoming records
 * survive.
 */
#include "orvane/history/PendingCloudDeliveryJournal.h"

#include "concurrency/Clocks.h"
#include "concurrency/SerialQueue.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/ReadyResultOutboxError.h"
#include "orvane/history/ReadyResultOutboxRecords.h"

#include <algorithm>
#include <type_traits>

namespace orvane {
namespace {

using Records = PendingCloudDeliveryJournal::Records;

// Any element that fails to decode rejects the whole file; no partial list is returned.
Records decodeRecords(std::string_view text) {
    auto document = parseOutsideJson(text);
    if (!document) {
        throw RecordDecodeError("PendingCloudDeliveryJournal", "not JSON: " + document.error().message());
    }
    if (!document->is_array()) {
        throw RecordDecodeError("PendingCloudDeliveryJournal", "expected a JSON array");
    }
    Records records;
    for (const Json& element : *document) {
        auto record = CloudDictationPendingRecord::fromJson(element);
        if (!record) {
            throw record.error();
        }
        records.push_back(std::move(*record));
    }
    return records;
}

// Fails on the first record that cannot be encoded, before any text exists to write.
std::string encodeRecords(const Records& records) {
    OrderedJson array = OrderedJson::array();
    for (const CloudDictationPendingRecord& record : records) {
        auto json = record.toJson();
        if (!json) {
            throw json.error();
        }
        array.push_back(std::move(*json));
    }
    auto text = recordjson::writeDefault(array);
    if (!text) {
        throw text.error();
    }
    return std::move(*text);
}

// Removes every record with that ID, not only the first, so duplicates in the file collapse as
// well.
void removeRecordsOf(Records& records, const platform::Uuid& requestID) {
    std::erase_if(records, [&](const CloudDictationPendingRecord& record) { return record.requestID == requestID; });
}

} // namespace

PendingCloudDeliveryJournal::PendingCloudDeliveryJournal(const PrivateFileBoundary& boundary,
                                                         concurrency::Clocks& clocks,
                                                         std::shared_ptr<concurrency::SerialQueue> queue)
    : boundary_(boundary), clocks_(clocks), queue_(std::move(queue)) {}

template <class Body>
auto PendingCloudDeliveryJournal::onJournalQueue(Body&& body) {
    using Result = std::invoke_result_t<Body&>;
    // Already on the queue, the body runs inline rather than being queued behind the caller's own
    // block.
    if (queue_->isCurrent()) {
        return body();
    }
    std::exception_ptr failure;
    // For a void body an unused bool keeps one declaration for both cases; otherwise the empty
    // optional is filled by the body.
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    queue_->sync([&] {
        try {
            if constexpr (std::is_void_v<Result>) {
                body();
            } else {
                result.emplace(body());
            }
        } catch (...) {
            // The exception is caught inside the queued block and rethrown on the calling thread
            // below, so callers see the body's error as if it had run inline.
            failure = std::current_exception();
        }
    });
    if (failure) {
        std::rethrow_exception(failure);
    }
    if constexpr (!std::is_void_v<Result>) {
        return std::move(*result);
    }
}

PendingCloudDeliveryJournal::Path
PendingCloudDeliveryJournal::journalFile(const Path& accountRoot, const std::string& namespaceDirectoryName) const {
    // A name that fails the layout's account-directory check is refused as outside the private
    // root before any path is built.
    if (!ReadyResultOutboxLayout::isAccountDirectoryName(namespaceDirectoryName)) {
        throw PrivateFileBoundaryError(PrivateFileBoundaryErrorCode::outsidePrivateRoot);
    }
    return accountRoot / namespaceDirectoryName / std::string(kFileName);
}

PendingCloudDeliveryJournal::Records
PendingCloudDeliveryJournal::read(const Path& accountRoot, const std::string& namespaceDirectoryName) const {
    std::string text;
    try {
        text = boundary_.readTextFile(journalFile(accountRoot, namespaceDirectoryName), accountRoot, kByteLimit);
    } catch (const PrivateFileBoundaryError& error) {
        // Only a missing file means an empty journal; every other boundary error propagates.
        if (error.isMissingItem()) {
            return {};
        }
        throw;
    }
    Records records = decodeRecords(text);
    // The limit is checked before expired records are dropped, so a file of five records, two of
    // them expired, is still resourceLimit.
    if (records.size() > kRecordLimit) {
        throw ReadyResultOutboxError(ReadyResultOutboxErrorCode::resourceLimit, "more journal records than allowed");
    }
    std::erase_if(records, [&](const CloudDictationPendingRecord& record) {
        // A record that expires exactly now counts as expired; the wall clock is read again for
        // each record.
        return record.expiresAt <= ReferenceDate::fromWall(clocks_.wallNow());
    });
    return records;
}

void PendingCloudDeliveryJournal::write(const Records& records, const Path& accountRoot,
                                        const std::string& namespaceDirectoryName) const {
    // Both limits are checked before the atomic write, so a refused change leaves the previous
    // file in place.
    if (records.size() > kRecordLimit) {
        throw ReadyResultOutboxError(ReadyResultOutboxErrorCode::resourceLimit, "more journal records than allowed");
    }
    const std::string text = encodeRecords(records);
    if (text.size() > kByteLimit) {
        throw ReadyResultOutboxError(ReadyResultOutboxErrorCode::resourceLimit, "the journal is above its size");
    }
    boundary_.writeFileAtomically(std::string_view(text), journalFile(accountRoot, namespaceDirectoryName),
                                  accountRoot);
}

PendingCloudDeliveryJournal::Records
PendingCloudDeliveryJournal::readPendingCloudDeliveries(const Path& accountRoot,
                                                        const std::string& namespaceDirectoryName) {
    return onJournalQueue([&] { return read(accountRoot, namespaceDirectoryName); });
}

void PendingCloudDeliveryJournal::writePendingCloudDeliveries(const Records& records, const Path& accountRoot,
                                                              const std::string& namespaceDirectoryName) {
    onJournalQueue([&] { write(records, accountRoot, namespaceDirectoryName); });
}

void PendingCloudDeliveryJournal::upsertPendingCloudDelivery(const CloudDictationPendingRecord& record,
                                                             const Path& accountRoot,
                                                             const std::string& namespaceDirectoryName) {
    onJournalQueue([&] {
        // This read passes through the same expiry filter, so the write below also drops expired
        // records of every request.
        Records records = read(accountRoot, namespaceDirectoryName);
        Records stored;
        std::copy_if(records.begin(), records.end(), std::back_inserter(stored),
                     [&](const CloudDictationPendingRecord& each) { return each.requestID == record.requestID; });
        // The merge looks only at the first stored record of the ID; all of them are then replaced
        // by the one merged record at the end of the list.
        const CloudDictationPendingRecord result = merged(record, stored);
        removeRecordsOf(records, record.requestID);
        records.push_back(result);
        write(records, accountRoot, namespaceDirectoryName);
    });
}

void PendingCloudDeliveryJournal::removePendingCloudDelivery(const platform::Uuid& requestID, const Path& accountRoot,
                                                             const std::string& namespaceDirectoryName) {
    onJournalQueue([&] {
        // Writes even when nothing matched, which also purges expired records from the file.
        Records records = read(accountRoot, namespaceDirectoryName);
        removeRecordsOf(records, requestID);
        write(records, accountRoot, namespaceDirectoryName);
    });
}

void PendingCloudDeliveryJournal::markPendingCloudDeliveriesDiscardRequested(
    const std::set<platform::Uuid>& requestIDs, const Path& accountRoot, const std::string& namespaceDirectoryName) {
    onJournalQueue([&] {
        Records records = read(accountRoot, namespaceDirectoryName);
        bool matched = false;
        for (CloudDictationPendingRecord& record : records) {
            if (requestIDs.contains(record.requestID)) {
                record.discardRequested = true;
                matched = true;
            }
        }
        // With no match there is no write, so expired records stay in the file until some other
        // change.
        if (matched) {
            write(records, accountRoot, namespaceDirectoryName);
        }
    });
}

// Example: the stored record has reference R and no receipt, and the incoming one has no reference
// and a later expiry, so the result is the stored record with R. If the incoming record carries
// reference S instead, it wins as a whole. If the stored record selected a receipt of version 3
// and has no durable version, an incoming durable version 3 is kept, while 2 is cleared.
CloudDictationPendingRecord PendingCloudDeliveryJournal::merged(const CloudDictationPendingRecord& incoming,
                                                                const Records& stored) {
    CloudDictationPendingRecord result = incoming;
    if (!stored.empty()) {
        const CloudDictationPendingRecord& first = stored.front();
        // A record without a reference never displaces one with; between two without, the earlier expiry stays.
        if (!incoming.reference && (first.reference || first.expiresAt < incoming.expiresAt)) {
            result = first;
        }
        // Without a selected receipt, the stored reference only fills a missing reference in the
        // result; an incoming reference is left as it is.
        if (!first.selectedReceipt) {
            if (!result.reference) {
                result.reference = first.reference;
            }
        } else {
            // A receipt once selected is what the backend will be asked about; its reference wins.
            const CloudDictationReceipt& receipt = *first.selectedReceipt;
            result.selectedReceipt = receipt;
            result.reference = receipt.reference;
            // A stored durable version wins; otherwise an incoming one survives only when it
            // equals the receipt's version, so the result never pairs the receipt with a different
            // version.
            if (first.durableVersion) {
                result.durableVersion = first.durableVersion;
            } else if (incoming.durableVersion == receipt.version) {
                result.durableVersion = incoming.durableVersion;
            } else {
                result.durableVersion.reset();
            }
        }
    }
    // A discard once requested is never taken back, whichever record asked for it.
    const bool discard = incoming.discardRequested.value_or(false) ||
                         std::any_of(stored.begin(), stored.end(),
                                     [](const auto& each) { return each.discardRequested.value_or(false); });
    // When no record asks for a discard, the result keeps the flag of whichever record it was
    // copied from, unset or false.
    if (discard) {
        result.discardRequested = true;
    }
    return result;
}

} // namespace orvane
