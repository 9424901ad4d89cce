#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Error.h"
#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/ReadyResultOutboxError.h"
#include "orvane/session/rules/CloudDeliveryRecords.h"
#include "orvane/transcription/TranscriptionManager.h"
#include "platform/network/NetworkPathMonitor.h"

#include <algorithm>

namespace orvane {

namespace {

constexpr std::string_view kCloudDeliveryNetworkQueueLabel = "tavrin.delivery.network";

} // namespace

void DictationSessionCoordinator::setCloudDeliveryNetworkPathMonitors(
    std::shared_ptr<platform::NetworkPathMonitorFactory> factory) {
    assertOnMain();
    cloudDeliveryNetworkPathMonitors_ = std::move(factory);
}

void DictationSessionCoordinator::setCaptureRecoveryPrivacyDiscards(
    std::shared_ptr<CaptureRecoveryPrivacyDiscards> discards) {
    assertOnMain();
    captureRecoveryPrivacyDiscards_ = std::move(discards);
}

// Nobody waits for the journal write of a record prepared without its backend reference: a failure only means the next
// replay writes the record again.
concurrency::Task<void> DictationSessionCoordinator::writePreparedCloudRecordInBackground(
    std::weak_ptr<DictationSessionCoordinator> weak, CloudDictationPendingRecord record, HistoryWriteLease lease) {
    auto coordinator = weak.lock();
    if (!coordinator) {
        co_return;
    }
    auto& journal = coordinator->historyStore_.pendingCloudDeliveries();
    const platform::Logger logger = coordinator->logger_;
    coordinator.reset();
    try {
        co_await journal.recordPendingCloudDelivery(std::move(record), std::move(lease));
    } catch (const std::exception& error) {
        logger.notice("cloud_delivery_journal_write_deferred", {{"error", std::string(error.what())}});
    }
}

void DictationSessionCoordinator::installCloudDeliveryHooks() {
    const std::weak_ptr<DictationSessionCoordinator> weak = weak_from_this();
    auto callbacks = historyStore_.coordinatorCallbacks();
    callbacks.onReadyResultDurablyStaged = [weak](const platform::Uuid& requestID, const HistoryWriteLease& lease) {
        if (const auto coordinator = weak.lock()) {
            coordinator->handleReadyResultDurablyStaged(requestID, lease);
        }
    };
    callbacks.onCloudResultsWillDelete = [weak](const std::set<platform::Uuid>& requestIDs,
                                                const HistoryWriteLease& lease) {
        if (const auto coordinator = weak.lock()) {
            coordinator->handleCloudResultsWillDelete(requestIDs, lease);
        }
    };
    callbacks.onCloudResultsDeletionFinished = [weak] {
        if (const auto coordinator = weak.lock()) {
            coordinator->handleCloudResultsDeletionFinished();
        }
    };
    historyStore_.installCoordinatorCallbacks(std::move(callbacks));
    if (transcriptionManager_) {
        transcriptionManager_->setOnCloudDictationPrepared(
            [weak](CloudDictationPendingRecord record, std::string namespaceDirectoryName) {
                return recordPreparedCloudDictationWeakly(weak, std::move(record), std::move(namespaceDirectoryName));
            });
    }
}

concurrency::Task<void>
DictationSessionCoordinator::recordPreparedCloudDictationWeakly(std::weak_ptr<DictationSessionCoordinator> weak,
                                                                CloudDictationPendingRecord record,
                                                                std::string namespaceDirectoryName) {
    // Held for the journal write only, which the transcription manager waits for anyway.
    const auto coordinator = weak.lock();
    if (!coordinator) {
        throw concurrency::CancellationError();
    }
    co_await coordinator->recordPreparedCloudDictation(std::move(record), std::move(namespaceDirectoryName));
}

concurrency::Task<void> DictationSessionCoordinator::recordPreparedCloudDictation(CloudDictationPendingRecord record,
                                                                                  std::string namespaceDirectoryName) {
    assertOnMain();
    const auto lease = historyStore_.currentWriteLease();
    if (!lease || lease->namespaceDirectoryName != namespaceDirectoryName || historyClearInProgress_) {
        throw concurrency::CancellationError();
    }
    const auto now = ReferenceDate::fromWall(runtime_.clocks().wallNow());
    const auto merged = admitPreparedCloudRecord(cloudDeliveryRecords_, cloudDeliveryReceipts_, record, now);
    if (!merged) {
        if (merged.error() == CloudRecordRefusal::overCapacity) {
            throw ReadyResultOutboxError(ReadyResultOutboxError::Code::resourceLimit,
                                         "four cloud dictations are still unsettled");
        }
        throw concurrency::CancellationError();
    }
    if (!record.reference) {
        (void)concurrency::spawn(runtime_.main(),
                                 writePreparedCloudRecordInBackground(weak_from_this(), *merged, *lease));
        co_return;
    }
    // The backend reference must be on disk before the dictation goes on: a crash after the upload could otherwise
    // lose the only way to find its result again.
    co_await historyStore_.pendingCloudDeliveries().recordPendingCloudDelivery(*merged, *lease);
    if (concurrency::isCancelled() || historyStore_.currentWriteLease() != lease) {
        throw concurrency::CancellationError();
    }
}

void DictationSessionCoordinator::recordCloudDeliveryReceipt(const platform::Uuid& requestID,
                                                             CloudDictationReceipt receipt, CloudResultOwner owner) {
    assertOnMain();
    cloudDeliveryReceipts_.insert_or_assign(requestID, CloudDeliveryReceiptEntry{std::move(receipt), owner});
}

void DictationSessionCoordinator::handleReadyResultDurablyStaged(const platform::Uuid& requestID,
                                                                 const HistoryWriteLease& lease) {
    assertOnMain();
    const auto receipt = cloudDeliveryReceipts_.find(requestID);
    if (historyStore_.currentWriteLease() != lease || receipt == cloudDeliveryReceipts_.end()) {
        return;
    }
    receipt->second.owner = CloudResultOwner::durable;
    scheduleCloudDeliveryReplay();
}

void DictationSessionCoordinator::handleCloudResultsWillDelete(const std::set<platform::Uuid>& requestIDs,
                                                               const HistoryWriteLease& lease) {
    assertOnMain();
    if (requestIDs.empty() || historyStore_.currentWriteLease() != lease) {
        return;
    }
    cloudDeliveryGeneration_ = makeUuid_();
    stopCloudDeliveryReplayTask();
    for (const auto& requestID : requestIDs) {
        if (transcriptionManager_) {
            transcriptionManager_->cancelEarlyCloudCapture(requestID);
        }
        if (const auto record = cloudDeliveryRecords_.find(requestID); record != cloudDeliveryRecords_.end()) {
            record->second.discardRequested = true;
        }
        cloudDeliveryReceipts_.erase(requestID);
    }
    publishLateCloudCopyTargetsWithout(requestIDs);
}

void DictationSessionCoordinator::publishLateCloudCopyTargetsWithout(const std::set<platform::Uuid>& requestIDs) {
    auto targets = published_.lateCloudCopyTargets.get();
    const auto removed = std::erase_if(
        targets, [&](const LateCloudCopyTarget& target) { return requestIDs.contains(target.requestID); });
    if (removed > 0) {
        published_.lateCloudCopyTargets = std::move(targets);
    }
}

void DictationSessionCoordinator::handleCloudResultsDeletionFinished() {
    assertOnMain();
    scheduleCloudDeliveryReplay();
}

void DictationSessionCoordinator::scheduleCloudDeliveryReplay() {
    assertOnMain();
    if (historyClearInProgress_) {
        return;
    }
    const auto lease = historyStore_.currentWriteLease();
    if (!lease) {
        return;
    }
    if (cloudDeliveryReplayTask_) {
        cloudDeliveryReplayAgain_ = true;
        return;
    }
    cloudDeliveryReplayTask_ =
        concurrency::spawn(runtime_.main(), runCloudDeliveryReplay(weak_from_this(), cloudDeliveryGeneration_, *lease));
}

void DictationSessionCoordinator::requestCloudDeliveryReplay() {
    scheduleCloudDeliveryReplay();
}

void DictationSessionCoordinator::startCloudDeliveryNetworkMonitor() {
    assertOnMain();
    if (cloudDeliveryNetworkMonitor_ || !cloudDeliveryNetworkPathMonitors_) {
        return;
    }
    cloudDeliveryNetworkMonitor_ = cloudDeliveryNetworkPathMonitors_->makeMonitor();
    cloudDeliveryNetworkQueue_ = runtime_.makeSerialQueue(std::string(kCloudDeliveryNetworkQueueLabel));
    cloudDeliveryNetworkMonitor_->start(*cloudDeliveryNetworkQueue_, [weak = weak_from_this(), &main = runtime_.main()](
                                                                         const platform::NetworkPath& path) {
        handleCloudDeliveryPathUpdate(weak, main, path);
    });
}

void DictationSessionCoordinator::handleCloudDeliveryPathUpdate(std::weak_ptr<DictationSessionCoordinator> weak,
                                                                concurrency::MainExecutor& main,
                                                                const platform::NetworkPath& path) {
    if (path.status != platform::NetworkPathStatus::satisfied) {
        return;
    }
    main.post([weak = std::move(weak)] {
        if (const auto coordinator = weak.lock()) {
            coordinator->scheduleCloudDeliveryReplay();
        }
    });
}

void DictationSessionCoordinator::resetCloudDeliveryState() {
    assertOnMain();
    if (transcriptionManager_) {
        transcriptionManager_->cancelEarlyCloudCaptures();
    }
    cloudDeliveryGeneration_ = makeUuid_();
    stopCloudDeliveryReplayTask();
    cloudDeliveryLease_.reset();
    if (cloudDeliveryNetworkMonitor_) {
        cloudDeliveryNetworkMonitor_->cancel();
        cloudDeliveryNetworkMonitor_.reset();
    }
    cloudDeliveryRecords_.clear();
    cloudDeliveryReceipts_.clear();
    published_.lateCloudCopyTargets = std::vector<LateCloudCopyTarget>{};
}

void DictationSessionCoordinator::stopCloudDeliveryReplayTask() {
    if (cloudDeliveryReplayTask_) {
        cloudDeliveryReplayTask_->cancel();
        cloudDeliveryReplayTask_.reset();
    }
    cloudDeliveryReplayAgain_ = false;
}

void DictationSessionCoordinator::settleCloudDelivery(platform::Uuid requestID) {
    assertOnMain();
    if (transcriptionManager_) {
        transcriptionManager_->cancelEarlyCloudCapture(requestID);
    }
    const auto record = cloudDeliveryRecords_.find(requestID);
    if (record == cloudDeliveryRecords_.end()) {
        return;
    }
    record->second.discardRequested = true;
    cloudDeliveryReceipts_.erase(requestID);
    if (const auto lease = historyStore_.currentWriteLease()) {
        historyStore_.pendingCloudDeliveries().enqueuePendingCloudDeliveryUpdate(record->second, *lease);
    }
    scheduleCloudDeliveryReplay();
}

void DictationSessionCoordinator::removeLateCloudCopyTarget(const platform::Uuid& requestID) {
    assertOnMain();
    publishLateCloudCopyTargetsWithout({requestID});
    scheduleCloudDeliveryReplay();
}

} // namespace orvane
