#pragma once

#include "orvane/records/CloudDictationRecords.h"
#include "platform/Uuid.h"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
class PrivateFileBoundary;
namespace concurrency {
class Clocks;
class SerialQueue;
} // namespace concurrency

// The per-account journal of cloud dictations whose delivery is not yet durable, so that after a restart the session
// can finish or discard them: ".pending-dictation-delivery.json" in the account's folder, one compact JSON array of at
// most 4 records and 8,192 bytes, replaced atomically on every change and never deleted. Records are unique by
// request ID; a record whose expiry has passed is invisible at once and leaves the file with the next write.
//
// Every read and write of every account's journal runs on the one journal queue of the process, so they never
// interleave; called on that queue (one update reading, then writing) an operation runs inline. One instance serves
// the whole process. Failures of the private file boundary and of decoding are thrown unchanged; the count and size
// limits throw ReadyResultOutboxError::resourceLimit and leave the file as it was.
class PendingCloudDeliveryJournal {
public:
    using Path = std::filesystem::path;
    using Records = std::vector<CloudDictationPendingRecord>;

    static constexpr std::string_view kFileName = ".pending-dictation-delivery.json";
    static constexpr std::string_view kQueueLabel = "com.varnel.dictation.history.cloud-journal";
    static constexpr std::size_t kRecordLimit = 4;
    static constexpr std::size_t kByteLimit = 8'192;

    // `clocks` gives the wall time that expiry is judged against.
    PendingCloudDeliveryJournal(const PrivateFileBoundary& boundary, concurrency::Clocks& clocks,
                                std::shared_ptr<concurrency::SerialQueue> queue);

    concurrency::SerialQueue& queue() const { return *queue_; }

    // The unexpired records in file order; none when there is no file. More than 4 records in the file is
    // resourceLimit, expired ones included. Never rewrites the file.
    Records readPendingCloudDeliveries(const Path& accountRoot, const std::string& namespaceDirectoryName);
    // Replaces the whole journal; an empty list is written as "[]".
    void writePendingCloudDeliveries(const Records& records, const Path& accountRoot,
                                     const std::string& namespaceDirectoryName);
    // Replaces every record of the request by one merged record, appended at the end. A receipt once selected and its
    // reference stay; a record without a reference does not replace one with; a discard once requested, by the stored
    // records or by the new one, stays requested.
    void upsertPendingCloudDelivery(const CloudDictationPendingRecord& record, const Path& accountRoot,
                                    const std::string& namespaceDirectoryName);
    // Writes the journal without the request's records, also when it had none.
    void removePendingCloudDelivery(const platform::Uuid& requestID, const Path& accountRoot,
                                    const std::string& namespaceDirectoryName);
    // Sets the discard request on the records of these requests; writes only when one of them is journalled.
    void markPendingCloudDeliveriesDiscardRequested(const std::set<platform::Uuid>& requestIDs, const Path& accountRoot,
                                                    const std::string& namespaceDirectoryName);

    // The record an upsert of `incoming` stores over the records of its request read from the journal.
    static CloudDictationPendingRecord merged(const CloudDictationPendingRecord& incoming, const Records& stored);

private:
    template <class Body>
    auto onJournalQueue(Body&& body);

    Path journalFile(const Path& accountRoot, const std::string& namespaceDirectoryName) const;
    Records read(const Path& accountRoot, const std::string& namespaceDirectoryName) const;
    void write(const Records& records, const Path& accountRoot, const std::string& namespaceDirectoryName) const;

    const PrivateFileBoundary& boundary_;
    concurrency::Clocks& clocks_;
    std::shared_ptr<concurrency::SerialQueue> queue_;
};

} // namespace orvane
