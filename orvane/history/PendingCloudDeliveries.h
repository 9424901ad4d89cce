#pragma once

#include "concurrency/SerialQueue.h"
#include "concurrency/Task.h"
#include "orvane/history/PendingCloudDeliveryJournal.h"
#include "orvane/records/HistoryWriteLease.h"
#include "platform/Log.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

namespace orvane {
namespace concurrency {
class MainExecutor;
} // namespace concurrency

// The history store's mount as the journal operations need to see it at one instant.
struct PendingCloudDeliveryMount {
    std::optional<HistoryWriteLease> currentWriteLease;
    std::optional<std::string> namespaceDirectoryName;
    std::optional<std::filesystem::path> accountRootDirectory;
    bool isDeletionInProgress = false;
};

// The history store's side of the pending cloud-delivery journal, confined to the main thread: it records, clears and
// loads the mounted account's journalled records for the session, keeps the request IDs it knows to be journalled
// (which history deletes must spare) and counts the fire-and-forget updates still queued. Journal work runs on the
// journal queue; every operation names the write lease it was started under and is refused (staleAccountLease) when
// that is not the current one before the work, and again after it for record, clear and load: the file may then have
// changed, but nothing of the new mount is touched.
class PendingCloudDeliveries {
public:
    using Records = PendingCloudDeliveryJournal::Records;
    using MountState = std::function<PendingCloudDeliveryMount()>;

    // `mountState` reads the store's mount; `onCleared` runs after a clear under a lease still current (the store
    // restarts its audio retention then, since the entry is no longer protected); `logger` notes updates that failed.
    PendingCloudDeliveries(concurrency::MainExecutor& main, PendingCloudDeliveryJournal& journal, MountState mountState,
                           std::function<void()> onCleared, platform::Logger logger);

    concurrency::Task<void> recordPendingCloudDelivery(CloudDictationPendingRecord record, HistoryWriteLease lease);
    concurrency::Task<void> clearPendingCloudDelivery(platform::Uuid requestID, HistoryWriteLease lease);
    // The unexpired records of the mounted account.
    concurrency::Task<Records> loadPendingCloudDeliveries(HistoryWriteLease lease);
    // Queues an upsert and returns at once. A failed gate does nothing; a failed update keeps the journal's previous
    // record and is only logged.
    void enqueuePendingCloudDeliveryUpdate(CloudDictationPendingRecord record, HistoryWriteLease lease);

    // Runs `body` on the journal queue and resumes the caller on its own executor with the result or the error.
    template <class Body>
    concurrency::Task<std::invoke_result_t<Body&>> performCloudJournalIO(Body body) {
        co_await concurrency::hopTo(journal_.queue());
        co_return body();
    }

    // True from the moment an update is queued until its completion has run here, even when the update failed.
    bool hasPendingJournalWrites() const;
    int pendingCloudJournalWrites() const;

    const std::set<platform::Uuid>& pendingCloudIDs() const { return pendingCloudIDs_; }
    // The mount's journalled IDs, as its initial load read them.
    void addPendingCloudIDs(const std::set<platform::Uuid>& requestIDs);
    // At unmount.
    void forgetPendingCloudIDs() { pendingCloudIDs_.clear(); }

private:
    struct Target {
        std::string namespaceDirectoryName;
        std::filesystem::path accountRoot;
    };
    struct Counter {
        int pendingWrites = 0;
    };

    std::optional<Target> gate(const HistoryWriteLease& lease) const;
    bool isCurrent(const HistoryWriteLease& lease) const;
    void assertOnMain() const;

    concurrency::MainExecutor& main_;
    PendingCloudDeliveryJournal& journal_;
    MountState mountState_;
    std::function<void()> onCleared_;
    platform::Logger logger_;
    std::set<platform::Uuid> pendingCloudIDs_;
    std::shared_ptr<Counter> counter_ = std::make_shared<Counter>();
};

} // namespace orvane
