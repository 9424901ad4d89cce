/*
 * Keeps the cloud delivery ledger's bookkeeping on the main thread. It admits prepared cloud
 * dictations into records_ and the pending-delivery journal, tracks receipts and their owners,
 * reacts to the history store's staging and deletion notices, and schedules replay passes. The
 * store and transcription-manager hooks, the network monitor callback and the spawned tasks all
 * hold the ledger weakly and lock it before acting. generation_ and the store's current write
 * lease guard all of this work: a deletion or reset replaces the generation and stops the replay,
 * and work under a lease that is no longer current is dropped or cancelled. At most one replay
 * task exists; requests made while it runs set replayAgain_.
 */
#include "orvane/session/components/CloudDeliveryLedger.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Error.h"
#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/ReadyResultOutboxError.h"
#include "orvane/transcription/TranscriptionManager.h"
#include "platform/network/NetworkPathMonitor.h"

#include <algorithm>
#include <cassert>

namespace orvane {

namespace {

constexpr std::string_view kCloudDeliveryNetworkQueueLabel = "tavrin.delivery.network";

} // namespace

std::shared_ptr<CloudDeliveryLedger> CloudDeliveryLedger::make(Dependencies dependencies) {
    // Construction goes through make because installHooks calls weak_from_this, which needs an
    // owning shared_ptr that does not yet exist inside the constructor.
    std::shared_ptr<CloudDeliveryLedger> ledger(new CloudDeliveryLedger(std::move(dependencies)));
    ledger->installHooks();
    return ledger;
}

// generation_ is declared after makeUuid_, so makeUuid_ is already set when generation_ is
// initialized from it.
CloudDeliveryLedger::CloudDeliveryLedger(Dependencies dependencies)
    : runtime_(dependencies.runtime), logger_(std::move(dependencies.logger)),
      makeUuid_(std::move(dependencies.makeUuid)), historyStore_(dependencies.historyStore),
      transcriptionManager_(std::move(dependencies.transcriptionManager)), session_(std::move(dependencies.session)),
      lateCloudCopyTargets_(dependencies.lateCloudCopyTargets), generation_(makeUuid_()) {}

CloudDeliveryLedger::~CloudDeliveryLedger() {
    // The pass holds the ledger weakly and would end at its next look; cancelling lets a waiting one end now.
    if (replayTask_) {
        replayTask_->cancel();
    }
    if (networkMonitor_) {
        networkMonitor_->cancel();
    }
}

void CloudDeliveryLedger::assertOnMain() const {
    assert(runtime_.main().isCurrent() && "the cloud delivery ledger belongs to the main thread");
}

bool CloudDeliveryLedger::isHistoryClearInProgress() const {
    const auto session = session_.lock();
    // A session view that is gone counts as not clearing.
    return session && session->isHistoryClearInProgress();
}

void CloudDeliveryLedger::installHooks() {
    const std::weak_ptr<CloudDeliveryLedger> weak = weak_from_this();
    // The store's current callbacks are copied, these three replaced, and the whole set installed
    // back, so any other callbacks in the set stay.
    auto callbacks = historyStore_.coordinatorCallbacks();
    callbacks.onReadyResultDurablyStaged = [weak](const platform::Uuid& requestID, const HistoryWriteLease& lease) {
        if (const auto ledger = weak.lock()) {
            ledger->handleReadyResultDurablyStaged(requestID, lease);
        }
    };
    callbacks.onCloudResultsWillDelete = [weak](const std::set<platform::Uuid>& requestIDs,
                                                const HistoryWriteLease& lease) {
        if (const auto ledger = weak.lock()) {
            ledger->handleCloudResultsWillDelete(requestIDs, lease);
        }
    };
    callbacks.onCloudResultsDeletionFinished = [weak] {
        if (const auto ledger = weak.lock()) {
            ledger->handleCloudResultsDeletionFinished();
        }
    };
    historyStore_.installCoordinatorCallbacks(std::move(callbacks));
    if (transcriptionManager_) {
        transcriptionManager_->setOnCloudDictationPrepared(
            [weak](CloudDictationPendingRecord record, std::string namespaceDirectoryName) {
                return recordPreparedWeakly(weak, std::move(record), std::move(namespaceDirectoryName));
            });
    }
}

void CloudDeliveryLedger::setNetworkPathMonitors(std::shared_ptr<platform::NetworkPathMonitorFactory> factory) {
    assertOnMain();
    networkPathMonitors_ = std::move(factory);
}

// Nobody waits for the journal write of a record prepared without its backend reference: a failure only means the next
// replay writes the record again.
concurrency::Task<void> CloudDeliveryLedger::writePreparedRecordInBackground(std::weak_ptr<CloudDeliveryLedger> weak,
                                                                             CloudDictationPendingRecord record,
                                                                             HistoryWriteLease lease) {
    // The ledger is locked only to take the journal reference and a logger copy, then released, so
    // a long write does not keep it alive; the journal belongs to the history store.
    auto ledger = weak.lock();
    if (!ledger) {
        co_return;
    }
    auto& journal = ledger->historyStore_.pendingCloudDeliveries();
    const platform::Logger logger = ledger->logger_;
    ledger.reset();
    try {
        co_await journal.recordPendingCloudDelivery(std::move(record), std::move(lease));
    } catch (const std::exception& error) {
        // A failed write is only logged; the record stays in records_ for a later replay to write.
        logger.notice("cloud_delivery_journal_write_deferred", {{"error", std::string(error.what())}});
    }
}

concurrency::Task<void> CloudDeliveryLedger::recordPreparedWeakly(std::weak_ptr<CloudDeliveryLedger> weak,
                                                                  CloudDictationPendingRecord record,
                                                                  std::string namespaceDirectoryName) {
    // Held for the journal write only, which the transcription manager waits for anyway.
    const auto ledger = weak.lock();
    if (!ledger) {
        // A ledger that is gone reports the prepared dictation as cancelled to the waiting
        // transcription manager.
        throw concurrency::CancellationError();
    }
    co_await ledger->recordPreparedCloudDictation(std::move(record), std::move(namespaceDirectoryName));
}

concurrency::Task<void> CloudDeliveryLedger::recordPreparedCloudDictation(CloudDictationPendingRecord record,
                                                                          std::string namespaceDirectoryName) {
    assertOnMain();
    const auto lease = historyStore_.currentWriteLease();
    // The record is refused with no mounted lease, a lease for another account, or a history clear
    // in progress.
    if (!lease || lease->namespaceDirectoryName != namespaceDirectoryName || isHistoryClearInProgress()) {
        throw concurrency::CancellationError();
    }
    const auto now = ReferenceDate::fromWall(runtime_.clocks().wallNow());
    const auto merged = admitPreparedCloudRecord(records_, receipts_, record, now);
    if (!merged) {
        // Only the capacity refusal becomes a resource-limit error; every other refusal reads as
        // cancellation.
        if (merged.error() == CloudRecordRefusal::overCapacity) {
            throw ReadyResultOutboxError(ReadyResultOutboxError::Code::resourceLimit,
                                         "four cloud dictations are still unsettled");
        }
        throw concurrency::CancellationError();
    }
    if (!record.reference) {
        (void)spawnOnMain(writePreparedRecordInBackground(weak_from_this(), *merged, *lease));
        co_return;
    }
    // The backend reference must be on disk before the dictation goes on: a crash after the upload could otherwise
    // lose the only way to find its result again.
    co_await historyStore_.pendingCloudDeliveries().recordPendingCloudDelivery(*merged, *lease);
    // Checked again after the write: a cancelled task, or a lease replaced during it, means the
    // caller must not go on.
    if (concurrency::isCancelled() || historyStore_.currentWriteLease() != lease) {
        throw concurrency::CancellationError();
    }
}

void CloudDeliveryLedger::recordReceipt(const platform::Uuid& requestID, CloudDictationReceipt receipt,
                                        CloudResultOwner owner) {
    assertOnMain();
    // A second receipt for the same request replaces the first.
    receipts_.insert_or_assign(requestID, CloudDeliveryReceiptEntry{std::move(receipt), owner});
}

void CloudDeliveryLedger::handleReadyResultDurablyStaged(const platform::Uuid& requestID,
                                                         const HistoryWriteLease& lease) {
    assertOnMain();
    const auto receipt = receipts_.find(requestID);
    // Notices under a stale lease or for a request with no receipt are ignored.
    if (historyStore_.currentWriteLease() != lease || receipt == receipts_.end()) {
        return;
    }
    receipt->second.owner = CloudResultOwner::durable;
    scheduleReplay();
}

void CloudDeliveryLedger::handleCloudResultsWillDelete(const std::set<platform::Uuid>& requestIDs,
                                                       const HistoryWriteLease& lease) {
    assertOnMain();
    if (requestIDs.empty() || historyStore_.currentWriteLease() != lease) {
        return;
    }
    // The generation is replaced before the replay is stopped, so a pass still running ends at its
    // next look instead of acting on doomed records.
    generation_ = makeUuid_();
    stopReplayTask();
    for (const auto& requestID : requestIDs) {
        const auto record = records_.find(requestID);
        if (transcriptionManager_) {
            // The replay after the deletion discards a recorded request; the capture only one never recorded.
            transcriptionManager_->cancelEarlyCloudCapture(
                requestID, record == records_.end() ? TranscriptionManager::EarlyCaptureDiscard::byCapture
                                                    : TranscriptionManager::EarlyCaptureDiscard::byLedger);
        }
        if (record != records_.end()) {
            // Known records are marked rather than removed, so the replay can settle their discard
            // with the backend.
            record->second.discardRequested = true;
        }
        receipts_.erase(requestID);
    }
    publishLateCopyTargetsWithout(requestIDs);
}

void CloudDeliveryLedger::publishLateCopyTargetsWithout(const std::set<platform::Uuid>& requestIDs) {
    auto targets = lateCloudCopyTargets_.get();
    const auto removed = std::erase_if(
        targets, [&](const LateCloudCopyTarget& target) { return requestIDs.contains(target.requestID); });
    // The published list is assigned only when something was actually removed.
    if (removed > 0) {
        lateCloudCopyTargets_ = std::move(targets);
    }
}

void CloudDeliveryLedger::handleCloudResultsDeletionFinished() {
    assertOnMain();
    scheduleReplay();
}

void CloudDeliveryLedger::scheduleReplay() {
    assertOnMain();
    if (isHistoryClearInProgress()) {
        return;
    }
    const auto lease = historyStore_.currentWriteLease();
    if (!lease) {
        return;
    }
    // A request made while a pass runs is folded into replayAgain_ instead of starting a second
    // task.
    if (replayTask_) {
        replayAgain_ = true;
        return;
    }
    // The task carries the generation and lease of this moment, so a later reset or lease change
    // stops it.
    replayTask_ = spawnOnMain(runReplay(weak_from_this(), generation_, *lease));
}

void CloudDeliveryLedger::adoptMountedLease() {
    assertOnMain();
    // The same lease again does nothing, so a repeated mount notice does not restart the monitor
    // or replay.
    if (lease_ == historyStore_.currentWriteLease()) {
        return;
    }
    lease_ = historyStore_.currentWriteLease();
    startNetworkMonitor();
    scheduleReplay();
}

void CloudDeliveryLedger::adoptLeaseAfterHistoryClear() {
    assertOnMain();
    // The lease may be empty here when the clear left nothing mounted.
    lease_ = historyStore_.currentWriteLease();
    startNetworkMonitor();
}

void CloudDeliveryLedger::startNetworkMonitor() {
    assertOnMain();
    // A running monitor is kept, and without a factory none is ever made.
    if (networkMonitor_ || !networkPathMonitors_) {
        return;
    }
    networkMonitor_ = networkPathMonitors_->makeMonitor();
    // Path updates arrive on this serial queue, off the main thread, and handlePathUpdate moves
    // the work back to main.
    networkQueue_ = runtime_.makeSerialQueue(std::string(kCloudDeliveryNetworkQueueLabel));
    networkMonitor_->start(*networkQueue_,
                           [weak = weak_from_this(), &main = runtime_.main()](const platform::NetworkPath& path) {
                               handlePathUpdate(weak, main, path);
                           });
}

void CloudDeliveryLedger::handlePathUpdate(std::weak_ptr<CloudDeliveryLedger> weak, concurrency::MainExecutor& main,
                                           const platform::NetworkPath& path) {
    // Only a satisfied path wakes the replay; losing the network schedules nothing.
    if (path.status != platform::NetworkPathStatus::satisfied) {
        return;
    }
    main.post([weak = std::move(weak)] {
        if (const auto ledger = weak.lock()) {
            ledger->scheduleReplay();
        }
    });
}

void CloudDeliveryLedger::reset() {
    assertOnMain();
    if (transcriptionManager_) {
        transcriptionManager_->cancelEarlyCloudCaptures();
    }
    // As in a deletion, the generation changes before the replay stops, so any older pass still
    // running ends at its next look.
    generation_ = makeUuid_();
    stopReplayTask();
    lease_.reset();
    if (networkMonitor_) {
        networkMonitor_->cancel();
        networkMonitor_.reset();
    }
    records_.clear();
    receipts_.clear();
    // Publishes an empty list rather than leaving offers of forgotten results in the menu.
    lateCloudCopyTargets_ = std::vector<LateCloudCopyTarget>{};
}

void CloudDeliveryLedger::stopReplayTask() {
    if (replayTask_) {
        replayTask_->cancel();
        replayTask_.reset();
    }
    // Cleared so that a stopped pass leaves no request for another pass.
    replayAgain_ = false;
}

void CloudDeliveryLedger::removeLateCopyTarget(const platform::Uuid& requestID) {
    assertOnMain();
    publishLateCopyTargetsWithout({requestID});
    // A replay is scheduled after the late result is dropped from the list.
    scheduleReplay();
}

} // namespace orvane
