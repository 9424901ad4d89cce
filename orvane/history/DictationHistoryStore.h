#pragma once

#include "concurrency/Continuation.h"
#include "concurrency/ObjectWillChange.h"
#include "concurrency/Published.h"
#include "concurrency/Spawn.h"
#include "concurrency/Task.h"
#include "orvane/foundation/FileHandle.h"
#include "orvane/history/AcceptedHistorySave.h"
#include "orvane/history/HistoryAccountNamespace.h"
#include "orvane/history/HistoryArchiveIndex.h"
#include "orvane/history/HistoryEntryMetadata.h"
#include "orvane/history/HistoryInitialLoad.h"
#include "orvane/history/HistoryPage.h"
#include "orvane/history/HistoryPolicyIntent.h"
#include "orvane/history/HistoryPolicyManifest.h"
#include "orvane/history/HistoryPolicyPreview.h"
#include "orvane/history/HistorySaveFiles.h"
#include "orvane/history/HistorySaveResults.h"
#include "orvane/history/HistoryStoragePolicyStore.h"
#include "orvane/history/HistoryStorageSummary.h"
#include "orvane/history/HistoryWriteAvailability.h"
#include "orvane/history/LegacyHistoryMigration.h"
#include "orvane/history/OwnedReadyResult.h"
#include "orvane/history/PendingCloudDeliveries.h"
#include "orvane/history/VolatileReadyResultSummary.h"
#include "orvane/records/HistoryEntryPresence.h"
#include "orvane/records/HistoryWriteLease.h"
#include "platform/Log.h"
#include "platform/audio/AudioPlayer.h"
#include "shared/AppChannel.h"

#include <chrono>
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
class HistoryCaptureRecoveryProbe;
class HistoryCaptureSpool;
class PrivateFileBoundary;
class ReadyResultOutboxServices;
namespace concurrency {
class MainExecutor;
class Runtime;
class SerialQueue;
class ServiceScope;
} // namespace concurrency
namespace platform {
class Crypto;
} // namespace platform

// What the history window, the settings and the session coordinator observe of the store. Only the store changes
// these, always on the main thread; observers read them and subscribe.
struct HistoryStorePublishedState {
    concurrency::Published<std::vector<DictationHistoryEntry>> entries;
    concurrency::Published<std::optional<platform::Uuid>> playingEntryID;
    // While `playingEntryID` is set: true until its audio reaches the output (the file is checked and the output
    // connected off the main thread), false once it plays.
    concurrency::Published<bool> playbackStarting{false};
    // The entry whose last playback failed (refused, or broken off by the sound server or the stream); cleared by the
    // next press of play and by a stop.
    concurrency::Published<std::optional<platform::Uuid>> playbackFailedEntryID;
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

    // One will-change for the whole state: before any of its values changes.
    concurrency::Subscription onObjectWillChange(std::function<void()> observer) const {
        return concurrency::onAnyWillChange(std::move(observer), entries, playingEntryID, playbackStarting,
                                            playbackFailedEntryID, retentionPolicy, storageLimit, storagePolicyV2,
                                            policyOperationFailed, storagePolicyIssue, storageChoiceRequired,
                                            archiveCleanupPending, archiveAccountingIncomplete, storageSummary,
                                            writeAvailability, volatileReadyResults, historyRevision);
    }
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
    // Page builds run here, off the main thread and never behind file writes.
    static constexpr std::string_view kPageQueueLabel = "com.varnel.dictation.history.page";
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
        // The build channel, which partitions the namespaces derived from access tokens.
        AppChannel channel = AppChannel::dev;
        // The capture spool's view and operations; null when this build keeps no spool (then there is no recovery
        // root either).
        const HistoryCaptureRecoveryProbe* recoveryProbe = nullptr;
        HistoryCaptureSpool* captureSpool = nullptr;
        // Sees the points between the file changes of a policy change; only tests pass one.
        HistoryPolicyChangeStepHook policyChangeStepHook;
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
    // `players` makes the players of audio playback.
    DictationHistoryStore(concurrency::Runtime& runtime, ReadyResultOutboxServices& outbox,
                          const PrivateFileBoundary& boundary, platform::Crypto& crypto,
                          platform::PreferencesSuite& retentionDefaults, platform::Logger cloudLogger,
                          platform::AudioPlayerFactory& players, Configuration configuration);
    DictationHistoryStore(const DictationHistoryStore&) = delete;
    DictationHistoryStore& operator=(const DictationHistoryStore&) = delete;
    ~DictationHistoryStore();

    void installCoordinatorCallbacks(CoordinatorCallbacks callbacks) { callbacks_ = std::move(callbacks); }
    // What is installed, so each part of the coordinator can add its own closures without dropping the others'.
    const CoordinatorCallbacks& coordinatorCallbacks() const { return callbacks_; }

    HistoryStorePublishedState& published() { return published_; }
    const HistoryStorePublishedState& published() const { return published_; }

    bool isMounted() const { return directory_.has_value(); }
    const std::optional<Path>& directory() const { return directory_; }
    const std::optional<std::string>& namespaceDirectoryName() const { return namespaceDirectoryName_; }
    std::uint64_t storageGeneration() const { return storageGeneration_; }
    const platform::Uuid& policyPreviewOwner() const { return policyPreviewOwner_; }
    concurrency::SerialQueue& ioQueue() const { return *ioQueue_; }
    // Where the store's tasks run, and those of the models that work on it (the history page's list, actions and
    // storage controls): the store's owner stops the scope, which awaits them, before the store goes.
    concurrency::ServiceScope& scope() const;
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

    // ---- Mounting. Main thread; the file work of a mount runs synchronously there.

    // Mounts the namespace of the account behind an access token; a token without a usable subject unmounts.
    bool mount(const std::string& accessToken);
    // The namespace `mount` would choose for the token (this build's channel), none without a usable subject.
    std::optional<HistoryAccountNamespace> namespaceOfAccessToken(std::string_view accessToken) const;
    bool mountNamespace(const std::string& namespaceDirectoryName);
    void unmount();
    const std::optional<HistoryAccountNamespace>& mountedNamespace() const { return mountedNamespace_; }
    // Replaces the archive index with a fresh one and starts its initial load.
    void rebuildArchiveIndex();
    bool indexIsReady() const { return indexIsReady_; }
    // Set while the archive holds more entries than the store takes on; saves and policy changes wait.
    bool inventoryLimitExceeded() const { return inventoryLimitExceeded_; }
    const std::vector<HistoryEntryMetadata>& catalog() const { return catalog_; }
    const std::map<platform::Uuid, std::int64_t>& entryDiskUsageBytes() const { return entryDiskUsageBytes_; }
    const std::set<platform::Uuid>& durableReadyIDs() const { return durableReadyIDs_; }
    std::shared_ptr<HistoryArchiveIndex> archiveIndex() const { return archiveIndex_; }

    // ---- Leases and admission.

    // The lease every writer takes before it writes: the mounted namespace and the storage generation.
    std::optional<HistoryWriteLease> currentWriteLease() const;
    // Runs the gates and budgets of one history write and starts it (or parks it during a retention change). The
    // completion always runs later on the main thread.
    struct SaveRequest {
        platform::Uuid requestID;
        std::string transcript;
        std::optional<std::string> rawTranscript;
        std::optional<DictationStageTexts> dictationStages;
        std::vector<std::uint8_t> audioM4A;
        double durationSeconds = 0.0;
        std::optional<bool> audioRetained;
        std::optional<HistoryRecovery> recovery;
        ReferenceDate createdAt;
        std::optional<bool> createdAtIsKnown;
    };
    void admitAcceptedSave(SaveRequest request, std::optional<HistoryWriteLease> lease,
                           std::function<void(HistorySaveResult)> completion);
    // Takes a finished dictation into memory, shows it as an unsaved row and starts its durable save. False leaves
    // the result with the caller.
    bool admitOwnedReadyResult(ReadyResultOutboxPayload payload, std::optional<HistoryWriteLease> lease,
                               std::shared_ptr<HistoryCaptureRecoveryLease> recoveryLease = nullptr);
    // Holds a result in memory without saving it (when no lease could be had); true when held.
    bool retainVolatileReadyResult(ReadyResultOutboxPayload payload, const std::string& namespaceDirectoryName,
                                   std::shared_ptr<HistoryCaptureRecoveryLease> recoveryLease = nullptr);
    void publishVolatileReadyResults();
    void resumeOwnedReadyResultSaves();
    std::optional<std::string> volatileReadyResultTranscript(const platform::Uuid& id) const;
    // Returns once no load or save publication is pending.
    concurrency::Task<void> waitForPendingHistoryPublications();
    concurrency::Task<ReadyResultAcknowledgeResult> acknowledgeLiveReadyResult(ReadyResultOutboxPayload payload,
                                                                               std::optional<HistoryWriteLease> lease,
                                                                               HistorySaveResult saveResult);
    // The completion that acknowledges a staged result once its save reported.
    std::function<void(HistorySaveResult)>
    acknowledgingCompletion(ReadyResultOutboxPayload payload, std::optional<HistoryWriteLease> lease,
                            std::function<void(HistorySaveResult, ReadyResultAcknowledgeResult)> callback);
    // Restarts archive accounting now when it is incomplete and nothing blocks it.
    void retryArchiveAccounting();
    // Runs the saves parked while a retention change ran.
    void flushDeferredRetentionSaves();
    // Set by the retention-change code for the time it runs.
    void setRetentionChangeInProgress(bool running) { isRetentionChangeInProgress_ = running; }
    bool isDeletionInProgress() const { return isDeletionInProgress_; }
    // True while accepted saves, cloud-journal writes or publications are pending, saves wait for a retention change,
    // or a deletion or retention change runs: ending the process now could lose a result.
    bool hasPendingWrites() const;
    std::int64_t pendingAcceptedSaveCount() const { return pendingAcceptedSaveCount_; }
    std::int64_t pendingHistoryPublicationCount() const { return pendingHistoryPublicationCount_; }
    std::int64_t ownedReadyResultAudioBytes() const { return ownedReadyResultAudioBytes_; }
    std::size_t ownedReadyResultCount() const { return ownedReadyResults_.size(); }
    // Rereads the catalog and the storage summary from the index.
    void refreshCatalog();

    // ---- Replay of results staged before a crash or a quit.
    concurrency::Task<ReadyResultReplayResult> replayReadyResults();

    // ---- Reads.
    concurrency::Task<DictationHistoryEntry> loadEntry(platform::Uuid id, HistoryWriteLease lease);
    concurrency::Task<std::vector<std::uint8_t>> loadAudio(DictationHistoryEntry entry, HistoryWriteLease lease);
    std::optional<std::pair<HistoryWriteLease, std::vector<DictationHistoryEntry>>> recentEntriesForDiagnostics() const;
    // Whether an entry handed out under `lease` (by recentEntriesForDiagnostics, say) is still the user's to send.
    HistoryEntryPresence entryPresence(const platform::Uuid& id, const HistoryWriteLease& lease) const;
    // One page of the history list, newest first, optionally filtered; the newest request wins.
    concurrency::Task<HistoryPage> loadPage(std::string query, std::int64_t offset, HistoryWriteLease lease);

    // ---- Deleting.
    concurrency::Task<void> deleteEntry(DictationHistoryEntry entry, HistoryWriteLease lease);
    concurrency::Task<void> clearAllHistory(HistoryWriteLease lease);

    // ---- Playback.
    void playEntry(const DictationHistoryEntry& entry);
    void stopPlayback();

    // ---- Storage policy changes and retention.
    using PolicyPreviewV2 = HistoryPolicyPreview;

    // Computes what `target` would delete now (or at `evaluatedAt`) and writes it as a manifest. Refused
    // (changeAlreadyInProgress) while the store is busy or three previews are held; staleAccountLease when the
    // account, its generation or the history revision moved meanwhile.
    concurrency::Task<PolicyPreviewV2> previewPolicyChange(HistoryStoragePolicyV2 target,
                                                           bool allowDuringRetentionChange = false,
                                                           std::optional<ReferenceDate> evaluatedAt = std::nullopt);
    // Applies a confirmed change crash-safely and publishes the new policy and history. `expectedPolicy` is given by
    // the automatic prune only: the published policy it re-applies.
    concurrency::Task<void> applyPolicyChange(HistoryStoragePolicyV2 target, std::optional<PolicyPreviewV2> preview,
                                              HistoryWriteLease lease,
                                              std::optional<HistoryStoragePolicyV2> expectedPolicy = std::nullopt);
    // The first page of entries after a change, read from their files; rows whose file cannot be read or decoded are
    // left out and counted in `unreadable`.
    static std::vector<DictationHistoryEntry> readFirstPageEntries(const PrivateFileBoundary& boundary,
                                                                   HistoryArchiveIndex& index,
                                                                   const Path& historyDirectory,
                                                                   std::int64_t& unreadable);
    // Re-arms the expiry timer: after `delay`, or when the next entry or clip of the published policy expires.
    void scheduleRetentionExpiry(std::optional<std::chrono::duration<double>> delay = std::nullopt);
    // Starts the automatic retention task when nothing blocks it and none runs.
    void startAudioPolicyTask();
    // After a failed policy operation: drops the in-memory index and shown history and rebuilds them from disk.
    void purgeInMemoryArchive();
    bool retentionExpiryArmed() const { return retentionExpiryTask_.isValid(); }
    bool audioPolicyTaskRunning() const { return audioPolicyTaskV2_.isValid(); }
    bool isRetentionChangeInProgress() const { return isRetentionChangeInProgress_; }
    std::size_t livePolicyPreviewCount() const { return livePolicyPreviews_.size(); }
    const HistoryPolicyManifests& policyManifests() const { return policyManifests_; }

    static constexpr std::int64_t kMaximumPendingAcceptedSaves = 2;
    static constexpr std::int64_t kAcceptedSaveAudioLimit = 67'108'864;
    static constexpr std::int64_t kPendingAcceptedAudioLimit = 100'663'296;
    static constexpr std::size_t kTranscriptLimit = 131'072;
    static constexpr std::size_t kMaximumOwnedResults = 8;
    static constexpr std::int64_t kOwnedAudioLimit = 536'870'912;
    static constexpr std::size_t kAudioReadLimit = 25'165'824;
    static constexpr std::size_t kPublishedEntryLimit = 50;
    static constexpr std::size_t kCatalogLimit = 128;
    static constexpr std::int64_t kNewSaveMargin = 65'536;
    static constexpr std::int64_t kArchiveOvershootAllowance = 101'187'584;

private:
    void assertOnMain() const;

    struct PageWaiter {
        platform::Uuid token;
        concurrency::Continuation<bool> continuation;
    };

    std::weak_ptr<int> alive() const { return lifetime_; }
    void setAvailability(const HistoryWriteAvailability& availability);
    void teardownMount();
    bool prepareNamespace(const std::string& name);
    void sweepNamespaceLeftovers(const Path& namespaceDirectory) const;
    void applyLoadOutcome(const HistoryLoadRequest& request, HistoryLoadOutcome outcome);
    void closeUnprovenMount();
    void publishInitialLoad(const HistoryLoadSnapshot& snapshot);
    void deliverSaveResult(std::function<void(HistorySaveResult)> completion, HistorySaveResult result);
    bool leaseIsCurrent(const std::optional<HistoryWriteLease>& lease) const;
    void performSave(AcceptedHistorySave save);
    void applySaveOutcome(const AcceptedHistorySave& save, const HistorySaveIOOutcome& outcome, bool indexed);
    void releaseAcceptedSaveBudget(std::int64_t audioBytes);
    void finishHistoryPublication();
    void markArchiveAccountingIncomplete();
    void scheduleAccountingRetry();
    void saveOwnedReadyResult(OwnedReadyResult result, HistoryWriteLease lease);
    void finishOwnedReadyResultStaging(OwnedReadyResult staged, std::exception_ptr failure, std::uint64_t generation,
                                       HistoryWriteLease lease);
    void markOwnedReadyResultNotSaving(const OwnedReadyResult& result);
    void releaseOwnedReadyResult(const platform::Uuid& id);
    void scheduleVolatileReadyResultRetry();
    ReadyResultOutboxPayload audioFreeIfRequired(ReadyResultOutboxPayload payload,
                                                 const std::string& namespaceDirectoryName) const;
    concurrency::Task<ReadyResultReplayResult> replayCommitted(HistoryWriteLease lease, std::string namespaceName,
                                                               Path accountRoot);
    concurrency::Task<bool> acquirePageReader(platform::Uuid token);
    void releasePageReader(const platform::Uuid& token);
    void cancelPageWaiter(const platform::Uuid& token);
    void closePlayerFile();
    void finishPlayback();
    void clearPlaybackStarting();
    void playbackEnded(const platform::Uuid& entryID, const platform::AudioPlaybackEnding& ending);
    void markPlaybackFailed(const platform::Uuid& entryID, const std::string& reason);

    struct WeakPolicyPreview {
        std::weak_ptr<HistoryPolicyManifest> value;
        std::uint64_t revision = 0;
        std::string namespaceDirectoryName;
    };
    struct PreviewSnapshot;
    struct BuiltPreview {
        std::shared_ptr<HistoryPolicyManifest> manifest;
        std::set<platform::Uuid> outboxResidueIDs;
    };
    BuiltPreview buildPolicyPreview(const PreviewSnapshot& snapshot) const;
    std::vector<DictationHistoryEntry> commitPolicyPreview(const PolicyPreviewV2& preview,
                                                           const HistoryPolicyChangePlaces& places,
                                                           std::shared_ptr<HistoryArchiveIndex> index) const;
    void publishPolicyChange(const HistoryStoragePolicyV2& target, const HistoryWriteLease& lease,
                             std::vector<DictationHistoryEntry> firstPage);
    void failPolicyChange(const HistoryWriteLease& lease, bool automatic);
    void finishRetentionChange(const HistoryWriteLease& lease);
    concurrency::Task<void> runAudioPolicyTask(std::shared_ptr<HistoryArchiveIndex> index, HistoryWriteLease lease);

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
    // Every entry whose deletion began in this run; a replay never saves one of them again.
    std::set<platform::Uuid> deletionRequestedIDs_;
    std::uint64_t storageGeneration_ = 0;
    bool inventoryLimitExceeded_ = false;
    std::shared_ptr<concurrency::SerialQueue> ioQueue_;
    PendingCloudDeliveries pendingCloudDeliveries_;
    concurrency::Runtime& runtime_;
    platform::Crypto& crypto_;
    platform::AudioPlayerFactory& players_;
    LegacyHistoryMigration migration_;
    HistoryPolicyIntentJournal policyIntents_;
    HistoryPolicyManifests policyManifests_;
    HistoryInitialLoad initialLoad_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    std::map<platform::Uuid, std::int64_t> entryDiskUsageBytes_;
    std::int64_t ownedReadyResultAudioBytes_ = 0;
    bool accountingRebuildScheduled_ = false;
    std::int64_t activeReadyResultReplays_ = 0;
    concurrency::TaskHandle<void> accountingRetryTask_;
    concurrency::TaskHandle<void> volatileReadyResultRetryTask_;
    bool isDeletionInProgress_ = false;
    bool isRetentionChangeInProgress_ = false;
    std::vector<AcceptedHistorySave> deferredRetentionSaves_;
    std::int64_t pendingAcceptedSaveCount_ = 0;
    std::int64_t pendingAcceptedSaveBytes_ = 0;
    std::int64_t pendingHistoryPublicationCount_ = 0;
    std::vector<concurrency::Continuation<void>> pendingHistoryPublicationWaiters_;
    std::unique_ptr<platform::AudioPlayer> player_;
    std::optional<FileHandle> playerFileHandle_;
    std::shared_ptr<concurrency::SerialQueue> pageQueue_;
    concurrency::TaskHandle<HistoryPage> pageWorker_;
    std::optional<platform::Uuid> pageWorkerToken_;
    std::optional<PageWaiter> pageWaiter_;
    std::vector<WeakPolicyPreview> livePolicyPreviews_;
    int pendingPolicyPreviews_ = 0;
    concurrency::TaskHandle<void> retentionExpiryTask_;
    concurrency::TaskHandle<void> audioPolicyTaskV2_;
};

} // namespace orvane
