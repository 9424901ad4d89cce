#pragma once

#include "concurrency/Published.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Spawn.h"
#include "concurrency/Task.h"
#include "orvane/records/CloudDictationRecords.h"
#include "orvane/records/HistoryWriteLease.h"
#include "orvane/session/rules/CloudDeliveryRecords.h"
#include "orvane/session/rules/CloudResultOwner.h"
#include "orvane/session/rules/DictationSessionPublishedState.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {
namespace concurrency {
class Runtime;
class MainExecutor;
class SerialQueue;
} // namespace concurrency
namespace platform {
struct NetworkPath;
class NetworkPathMonitor;
class NetworkPathMonitorFactory;
} // namespace platform

class DictationHistoryStore;
class OpenAITranscriptionClient;
class TranscriptionManager;

// What the ledger reads of the dictation session, and nothing more: whether history is being cleared (nothing is
// recorded or replayed meanwhile) and whether the session itself is still delivering a request (its result is then not
// fetched behind its back).
class CloudDeliverySessionView {
public:
    virtual ~CloudDeliverySessionView() = default;
    virtual bool isHistoryClearInProgress() const = 0;
    // The live session is finalizing or injecting this request, or an undo transcription delivers it.
    virtual bool isDeliveringRequest(const platform::Uuid& requestID) const = 0;
};

// The session's account of unsettled cloud dictations: the records the transcription manager prepares (mirrored in the
// account's pending cloud-delivery journal), the receipts of results already received with the owner of each local
// copy, and the replay passes that settle them with the backend (acknowledge, discard or fetch). While history is off,
// fetched results wait in the late-copy list the status menu offers; the ledger is the only writer of that list.
//
// Main-thread confined. Held by a shared pointer; its tasks and hooks hold it weakly and do nothing once it is gone,
// and look it up again after every wait.
class CloudDeliveryLedger : public std::enable_shared_from_this<CloudDeliveryLedger> {
public:
    struct Dependencies {
        concurrency::Runtime& runtime;
        platform::Logger logger;
        std::function<platform::Uuid()> makeUuid;
        DictationHistoryStore& historyStore;
        std::shared_ptr<TranscriptionManager> transcriptionManager; // none: nothing is prepared or replayed
        std::weak_ptr<const CloudDeliverySessionView> session;      // gone: as if idle and not clearing
        concurrency::Published<std::vector<LateCloudCopyTarget>>& lateCloudCopyTargets;
    };

    // Builds the ledger and installs its hooks on the history store and the transcription manager.
    static std::shared_ptr<CloudDeliveryLedger> make(Dependencies dependencies);
    ~CloudDeliveryLedger();
    CloudDeliveryLedger(const CloudDeliveryLedger&) = delete;
    CloudDeliveryLedger& operator=(const CloudDeliveryLedger&) = delete;

    // Wakes the replay on a usable network (none given: no monitor is ever started).
    void setNetworkPathMonitors(std::shared_ptr<platform::NetworkPathMonitorFactory> factory);

    // Records a cloud dictation prepared for the account `namespaceDirectoryName`, first without and then with its
    // backend reference; with a reference the journal has it before this returns. Throws CancellationError without
    // that account mounted, while history is cleared, for an abandoned dictation or when the account changed during
    // the write; ReadyResultOutboxError(resourceLimit) for a fifth unsettled dictation; the journal's error when its
    // write fails (the record stays for the replay to write again).
    concurrency::Task<void> recordPreparedCloudDictation(CloudDictationPendingRecord record,
                                                         std::string namespaceDirectoryName);
    // A received cloud result and who holds its local copy (`ram` schedules nothing by itself).
    void recordReceipt(const platform::Uuid& requestID, CloudDictationReceipt receipt, CloudResultOwner owner);
    // The history store's notices: a result staged on disk, results about to be deleted, the deletion done.
    void handleReadyResultDurablyStaged(const platform::Uuid& requestID, const HistoryWriteLease& lease);
    void handleCloudResultsWillDelete(const std::set<platform::Uuid>& requestIDs, const HistoryWriteLease& lease);
    void handleCloudResultsDeletionFinished();
    // The session abandoned the request: its dictation is marked for discard (journalled) and the replay settles it.
    void settle(const platform::Uuid& requestID);
    // Starts the replay task, or asks the running one for one more pass.
    void scheduleReplay();
    // An account was mounted: a new write lease starts the network monitor and a replay.
    void adoptMountedLease();
    // History was cleared (or failed to): the ledger follows the store's lease now, absent when nothing is mounted,
    // and watches the network again. No replay: the clear left nothing to settle until a new dictation arrives.
    void adoptLeaseAfterHistoryClear();
    void startNetworkMonitor();
    // Forgets every unsettled dictation in memory (the journal stays) and stops the replay and the monitor.
    void reset();
    // The status menu copied that late result.
    void removeLateCopyTarget(const platform::Uuid& requestID);

    const CloudDeliveryRecordMap& records() const { return records_; }
    const CloudDeliveryReceiptMap& receipts() const { return receipts_; }
    bool isReplayRunning() const { return replayTask_.has_value(); }
    // A pass is running and was asked for one more.
    bool isReplayRerunRequested() const { return replayAgain_; }
    bool hasNetworkMonitor() const { return networkMonitor_ != nullptr; }
    // The write lease the ledger records and replays under; none after a reset until an account is adopted.
    const std::optional<HistoryWriteLease>& lease() const { return lease_; }

private:
    // How a replay pass goes on after one record.
    enum class ReplayOutcome { nextRecord, endPass };
    // What one record's steps of a pass share once the account's credential is known.
    struct ReplayContext {
        std::weak_ptr<CloudDeliveryLedger> weak;
        HistoryWriteLease lease;
        platform::Uuid generation;
        std::shared_ptr<OpenAITranscriptionClient> client;
        std::string bearerToken;
    };

    explicit CloudDeliveryLedger(Dependencies dependencies);
    void installHooks();
    void assertOnMain() const;
    bool isHistoryClearInProgress() const;

    static concurrency::Task<void> recordPreparedWeakly(std::weak_ptr<CloudDeliveryLedger> weak,
                                                        CloudDictationPendingRecord record,
                                                        std::string namespaceDirectoryName);
    static concurrency::Task<void> writePreparedRecordInBackground(std::weak_ptr<CloudDeliveryLedger> weak,
                                                                   CloudDictationPendingRecord record,
                                                                   HistoryWriteLease lease);
    static void handlePathUpdate(std::weak_ptr<CloudDeliveryLedger> weak, concurrency::MainExecutor& main,
                                 const platform::NetworkPath& path);
    void stopReplayTask();
    void publishLateCopyTargetsWithout(const std::set<platform::Uuid>& requestIDs);

    // The replay pass (CloudDeliveryLedgerReplay.cpp).
    bool leaseHolds(const HistoryWriteLease& lease, const platform::Uuid& generation) const;
    void forget(const platform::Uuid& requestID);
    bool isDiscardPending(const platform::Uuid& requestID) const;
    bool allowsFetch(const platform::Uuid& requestID) const;
    void offerLateCopy(const platform::Uuid& requestID, const std::string& text);
    static concurrency::Task<void> runReplay(std::weak_ptr<CloudDeliveryLedger> weak, platform::Uuid generation,
                                             HistoryWriteLease lease);
    static concurrency::Task<void> replayPass(std::weak_ptr<CloudDeliveryLedger> weak, HistoryWriteLease lease,
                                              platform::Uuid generation);
    static concurrency::Task<ReplayOutcome> replayRecord(std::weak_ptr<CloudDeliveryLedger> weak,
                                                         HistoryWriteLease lease, platform::Uuid generation,
                                                         CloudDictationPendingRecord record);
    static concurrency::Task<ReplayOutcome> finishSettled(const ReplayContext& context, platform::Uuid requestID);
    static concurrency::Task<ReplayOutcome> discard(const ReplayContext& context, CloudDictationPendingRecord record);
    static concurrency::Task<ReplayOutcome> acknowledge(const ReplayContext& context,
                                                        CloudDictationPendingRecord record, CloudReceiptChoice choice);
    static concurrency::Task<ReplayOutcome> fetch(const ReplayContext& context, CloudDictationPendingRecord record);

    // In the runtime's scope: its stop cancels the replay and the background writes and waits for them, since they
    // resume on the history store.
    template <class T>
    concurrency::TaskHandle<T> spawnOnMain(concurrency::Task<T> task) {
        return runtime_.scope().spawn(runtime_.main(), std::move(task));
    }

    concurrency::Runtime& runtime_;
    platform::Logger logger_;
    std::function<platform::Uuid()> makeUuid_;
    DictationHistoryStore& historyStore_;
    std::shared_ptr<TranscriptionManager> transcriptionManager_;
    std::weak_ptr<const CloudDeliverySessionView> session_;
    concurrency::Published<std::vector<LateCloudCopyTarget>>& lateCloudCopyTargets_;

    CloudDeliveryRecordMap records_;
    CloudDeliveryReceiptMap receipts_;
    // A new generation makes every pass of an older one end at its next look.
    platform::Uuid generation_;
    std::optional<concurrency::TaskHandle<void>> replayTask_;
    bool replayAgain_ = false;
    std::optional<HistoryWriteLease> lease_;
    std::shared_ptr<platform::NetworkPathMonitorFactory> networkPathMonitors_;
    std::shared_ptr<concurrency::SerialQueue> networkQueue_;
    std::unique_ptr<platform::NetworkPathMonitor> networkMonitor_;
};

} // namespace orvane
