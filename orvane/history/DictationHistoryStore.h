#pragma once

#include "concurrency/Published.h"
#include "concurrency/Task.h"
#include "orvane/history/HistoryAccountNamespace.h"
#include "orvane/history/HistoryArchiveIndex.h"
#include "orvane/history/HistoryEntryMetadata.h"
#include "orvane/history/HistorySaveResults.h"
#include "orvane/history/HistoryStoragePolicyStore.h"
#include "orvane/history/HistoryStorageSummary.h"
#include "orvane/history/HistoryWriteAvailability.h"
#include "orvane/history/HistoryWriteLease.h"
#include "orvane/history/OwnedReadyResult.h"
#include "orvane/history/PendingCloudDeliveries.h"
#include "orvane/history/VolatileReadyResultSummary.h"
#include "platform/Log.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
class PrivateFileBoundary;
class ReadyResultOutboxServices;
namespace concurrency {
class MainExecutor;
class Runtime;
class SerialQueue;
} // namespace concurrency
namespace platform {
class Crypto;
} // namespace platform

// What the history window, the settings and the session coordinator observe of the store. Only the store changes
// these, always on the main thread; observers read them and subscribe.
struct HistoryStorePublishedState {
    concurrency::Published<std::vector<DictationHistoryEntry>> entries;
    concurrency::Published<std::optional<platform::Uuid>> playingEntryID;
    concurrency::Published<HistoryRetentionPolicy> retentionPolicy;
    concurrency::Published<HistoryStorageLimit> storageLimit;
    concurrency::Published<HistoryStoragePolicyV2> storagePolicyV2;
    concurrency::Published<bool> policyOperationFailed{false};
    concurrency::Published<bool> storagePolicyIssue{false};
    concurrency::Published<bool> storageChoiceRequired{false};
    concurrency::Published<bool> archiveCleanupPending{false};
    concurrency::Published<bool> archiveAccountingIncomplete{false};
    concurrency::Published<HistoryStorageSummary> storageSummary;
    concurrency::Published<HistoryWriteAvailability> writeAvailability;
    concurrency::Published<std::vector<VolatileReadyResultSummary>> volatileReadyResults;
    concurrency::Published<std::uint64_t> historyRevision{0};

    HistoryStorePublishedState(HistoryRetentionPolicy retention, HistoryStorageLimit limit)
        : retentionPolicy(retention), storageLimit(limit) {}
};

// The one object that owns the per-account dictation history: unmounted, or mounted on one account namespace
// (<accountRoot>/<namespace>/, entry files in its "history-v3"). Confined to the main thread: file and index work
// leaves it only through its own serial input/output queue and the process-wide cloud-journal queue, and comes back
// to the main thread with its value or error. Every write is checked against the storage generation, which moves on at
// every unmount, clear and closing of an unproven mount.
class DictationHistoryStore {
public:
    using Path = std::filesystem::path;
    using CapacityProvider = std::function<std::optional<std::int64_t>(const Path&)>;

    static constexpr std::string_view kIOQueueLabel = "com.varnel.dictation.history.io";
    static constexpr std::string_view kHistoryDirectoryName = "history-v3";
    static constexpr std::int64_t kWriteReserveBytes = 536'870'912;
    static constexpr std::int64_t kInventoryEntryLimit = 128;
    static constexpr std::size_t kEntryFileReadLimit = 262'144;

    struct Configuration {
        Path accountRootDirectory;
        std::optional<Path> recoveryRootDirectory;
        HistoryRetentionPolicy defaultRetentionPolicy = HistoryRetentionPolicy::latest50;
        HistoryStorageLimit defaultStorageLimit = HistoryStorageLimit::unlimited;
        // The clock of retention and expiry decisions.
        std::function<ReferenceDate()> nowProvider;
        // Free bytes of the volume holding a path, none when they cannot be learned.
        CapacityProvider availableCapacityProvider;
    };

    // What the session coordinator installs once it exists; each runs on the main thread and the store relies on no
    // result of it.
    struct CoordinatorCallbacks {
        std::function<void(const ReadyResultAcknowledgeResult&)> onLiveReadyResultAcknowledged;
        std::function<void(const platform::Uuid& entryID, const HistoryWriteLease&)> onReadyResultDurablyStaged;
        // Before the store deletes results the cloud delivery still tracks.
        std::function<void(const std::set<platform::Uuid>&, const HistoryWriteLease&)> onCloudResultsWillDelete;
        std::function<void()> onCloudResultsDeletionFinished;
    };

    // `retentionDefaults` is the channel's defaults suite; `cloudLogger` the "cloud" category logger.
    DictationHistoryStore(concurrency::Runtime& runtime, ReadyResultOutboxServices& outbox,
                          const PrivateFileBoundary& boundary, platform::Crypto& crypto,
                          platform::PreferencesSuite& retentionDefaults, platform::Logger cloudLogger,
                          Configuration configuration);
    DictationHistoryStore(const DictationHistoryStore&) = delete;
    DictationHistoryStore& operator=(const DictationHistoryStore&) = delete;
    ~DictationHistoryStore();

    void installCoordinatorCallbacks(CoordinatorCallbacks callbacks) { callbacks_ = std::move(callbacks); }

    HistoryStorePublishedState& published() { return published_; }
    const HistoryStorePublishedState& published() const { return published_; }

    bool isMounted() const { return directory_.has_value(); }
    const std::optional<Path>& directory() const { return directory_; }
    const std::optional<std::string>& namespaceDirectoryName() const { return namespaceDirectoryName_; }
    std::uint64_t storageGeneration() const { return storageGeneration_; }
    const platform::Uuid& policyPreviewOwner() const { return policyPreviewOwner_; }
    concurrency::SerialQueue& ioQueue() const { return *ioQueue_; }
    concurrency::SerialQueue& cloudJournalQueue() const;
    PendingCloudDeliveries& pendingCloudDeliveries() { return pendingCloudDeliveries_; }

    // The records retention and accounting must not delete: staged, journalled, and held for the mounted namespace.
    std::set<platform::Uuid> protectedRecordIDs() const;
    // The rule behind protectedRecordIDs, over the state it reads.
    static std::set<platform::Uuid> protectedRecordIDsOf(const std::set<platform::Uuid>& durableReadyIDs,
                                                         const std::set<platform::Uuid>& pendingCloudIDs,
                                                         const std::map<platform::Uuid, OwnedReadyResult>& owned,
                                                         const std::optional<std::string>& mountedNamespace);

    // The effective storage policy of a namespace; never fails.
    HistoryStoragePolicyV2 storagePolicy(const std::string& namespaceDirectoryName) const;
    [[nodiscard]] std::expected<void, platform::PreferencesError>
    writeLegacyRetentionKey(HistoryRetentionPolicy policy, const std::string& namespaceDirectoryName);
    [[nodiscard]] std::expected<void, platform::PreferencesError>
    writeLegacyStorageLimitKey(HistoryStorageLimit limit, const std::string& namespaceDirectoryName);

    // Runs `work` on the input/output queue and hands its value or error back to the awaiting task, on that task's
    // executor. The work always runs to its end: cancelling the caller does not stop it.
    template <class Work>
    concurrency::Task<std::invoke_result_t<Work&>> performIO(Work work) {
        co_await concurrency::hopTo(*ioQueue_);
        co_return work();
    }
    // The same on the cloud-journal queue.
    template <class Work>
    concurrency::Task<std::invoke_result_t<Work&>> performCloudJournalIO(Work work) {
        return pendingCloudDeliveries_.performCloudJournalIO(std::move(work));
    }
    // Waits, on the main thread, for everything queued on the cloud-journal queue and then on the input/output queue.
    void drainQueues();

    // Publishes the write availability that the free space of the mounted volume calls for; nothing while unmounted.
    void refreshWriteAvailability();
    // The availability a free-space answer calls for.
    static HistoryWriteAvailability writeAvailabilityFor(std::optional<std::int64_t> availableBytes,
                                                         bool inventoryLimitExceeded);

    // Whether the catalog (the index's first rows as last read) holds the id.
    bool catalogContains(const platform::Uuid& id) const;

    // Reads an entry file on the input/output queue: the index's view of a recovery still processing wins over the
    // file's, an entry whose id is not the requested one is refused (resourceLimit), and an entry the index says has
    // lost its audio is handed out without it.
    static DictationHistoryEntry readEntryFile(const PrivateFileBoundary& boundary,
                                               const HistoryEntryMetadata& metadata, const Path& historyDirectory,
                                               const platform::Uuid& requestedID);
    // Names a clear removes: ".json" and ".m4a" files (case-sensitive) and atomic-write leftovers.
    static bool isHistoryFileName(std::string_view name);

private:
    void assertOnMain() const;

    concurrency::MainExecutor& main_;
    ReadyResultOutboxServices& outbox_;
    const PrivateFileBoundary& boundary_;
    platform::Logger logger_;
    Configuration configuration_;
    HistoryStoragePolicyStore policies_;
    HistoryStorePublishedState published_;
    CoordinatorCallbacks callbacks_;

    std::vector<HistoryEntryMetadata> catalog_;
    std::shared_ptr<HistoryArchiveIndex> archiveIndex_;
    bool indexIsReady_ = false;
    std::optional<Path> directory_;
    std::optional<std::string> namespaceDirectoryName_;
    std::optional<HistoryAccountNamespace> mountedNamespace_;
    platform::Uuid policyPreviewOwner_;
    std::map<platform::Uuid, OwnedReadyResult> ownedReadyResults_;
    std::set<platform::Uuid> durableReadyIDs_;
    std::uint64_t storageGeneration_ = 0;
    bool inventoryLimitExceeded_ = false;
    std::shared_ptr<concurrency::SerialQueue> ioQueue_;
    PendingCloudDeliveries pendingCloudDeliveries_;
};

} // namespace orvane
