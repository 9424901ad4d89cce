/*
 * Implements the main-thread side of the pending cloud-delivery journal. Each awaited operation
 * reads the mount through the supplied callback and turns the write lease into an account target.
 * It then hops to the journal queue for the file work and checks the lease again on return, before
 * it touches the in-memory set of journalled request IDs. The fire-and-forget update instead posts
 * its completion back to the main executor, which lowers a shared counter reached only through a
 * weak reference.
 */
#include "orvane/history/PendingCloudDeliveries.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/SerialQueue.h"
#include "orvane/history/HistoryDeletionError.h"

#include <algorithm>
#include <cassert>

namespace orvane {
namespace {

// Every refusal of a lease that is no longer current, whether before or after the journal work,
// uses this one error code.
[[noreturn]] void staleLease() {
    throw HistoryDeletionError(HistoryDeletionErrorCode::staleAccountLease);
}

} // namespace

PendingCloudDeliveries::PendingCloudDeliveries(concurrency::MainExecutor& main, PendingCloudDeliveryJournal& journal,
                                               MountState mountState, std::function<void()> onCleared,
                                               platform::Logger logger)
    : main_(main), journal_(journal), mountState_(std::move(mountState)), onCleared_(std::move(onCleared)),
      logger_(std::move(logger)) {}

void PendingCloudDeliveries::assertOnMain() const {
    assert(main_.isCurrent() && "the pending cloud deliveries belong to the main thread");
}

// Yields the account target only while the lease is the current one, both directory values are
// known and no deletion is running; if any one of these fails, the operation is refused.
std::optional<PendingCloudDeliveries::Target> PendingCloudDeliveries::gate(const HistoryWriteLease& lease) const {
    const PendingCloudDeliveryMount mount = mountState_();
    if (!mount.currentWriteLease || *mount.currentWriteLease != lease || !mount.namespaceDirectoryName ||
        !mount.accountRootDirectory || mount.isDeletionInProgress) {
        return std::nullopt;
    }
    return Target{*mount.namespaceDirectoryName, *mount.accountRootDirectory};
}

// Compares the lease alone and skips the other conditions of gate, so the target used for the work
// stays the one fixed before it.
bool PendingCloudDeliveries::isCurrent(const HistoryWriteLease& lease) const {
    const auto current = mountState_().currentWriteLease;
    return current && *current == lease;
}

concurrency::Task<void> PendingCloudDeliveries::recordPendingCloudDelivery(CloudDictationPendingRecord record,
                                                                           HistoryWriteLease lease) {
    assertOnMain();
    const auto target = gate(lease);
    if (!target) {
        staleLease();
    }
    // The lambda holds references into this coroutine's frame, which stays alive across the await
    // below.
    auto work = [this, &record, &target] {
        journal_.upsertPendingCloudDelivery(record, target->accountRoot, target->namespaceDirectoryName);
    };
    co_await performCloudJournalIO(work);
    if (!isCurrent(lease)) {
        staleLease();
    }
    // Reached only while the lease is still current, so an ID is never added to the set of a mount
    // that replaced the one written to.
    pendingCloudIDs_.insert(record.requestID);
}

concurrency::Task<void> PendingCloudDeliveries::clearPendingCloudDelivery(platform::Uuid requestID,
                                                                          HistoryWriteLease lease) {
    assertOnMain();
    const auto target = gate(lease);
    if (!target) {
        staleLease();
    }
    auto work = [this, &requestID, &target] {
        journal_.removePendingCloudDelivery(requestID, target->accountRoot, target->namespaceDirectoryName);
    };
    co_await performCloudJournalIO(work);
    if (!isCurrent(lease)) {
        staleLease();
    }
    pendingCloudIDs_.erase(requestID);
    if (onCleared_) {
        onCleared_();
    }
}

concurrency::Task<PendingCloudDeliveries::Records>
PendingCloudDeliveries::loadPendingCloudDeliveries(HistoryWriteLease lease) {
    assertOnMain();
    const auto target = gate(lease);
    if (!target) {
        staleLease();
    }
    auto work = [this, &target] {
        return journal_.readPendingCloudDeliveries(target->accountRoot, target->namespaceDirectoryName);
    };
    Records records = co_await performCloudJournalIO(work);
    if (!isCurrent(lease)) {
        staleLease();
    }
    co_return records;
}

void PendingCloudDeliveries::enqueuePendingCloudDeliveryUpdate(CloudDictationPendingRecord record,
                                                               HistoryWriteLease lease) {
    assertOnMain();
    const auto target = gate(lease);
    if (!target) {
        return;
    }
    // Raised here on the main thread and lowered only by the completion posted back below, so the
    // count covers both the write and its hop back.
    ++counter_->pendingWrites;
    std::weak_ptr<Counter> counter = counter_;
    // The journal and the main loop live as long as the process; this object may not, so the work holds neither it
    // nor more than a weak reference to its counter.
    journal_.queue().async(
        [&journal = journal_, &main = main_, logger = logger_, record = std::move(record), target = *target, counter] {
            try {
                journal.upsertPendingCloudDelivery(record, target.accountRoot, target.namespaceDirectoryName);
            } catch (const std::exception& error) {
                logger.error("pending_cloud_delivery_update_failed", {{"error", error.what()}});
            }
            // Posted whether the upsert succeeded or threw. If this object is gone by then, the
            // lock fails and nothing is touched; the clamp keeps the count from dropping below
            // zero.
            main.post([counter] {
                if (const auto alive = counter.lock()) {
                    alive->pendingWrites = std::max(0, alive->pendingWrites - 1);
                }
            });
        });
}

bool PendingCloudDeliveries::hasPendingJournalWrites() const {
    return counter_->pendingWrites > 0;
}

int PendingCloudDeliveries::pendingCloudJournalWrites() const {
    return counter_->pendingWrites;
}

void PendingCloudDeliveries::addPendingCloudIDs(const std::set<platform::Uuid>& requestIDs) {
    pendingCloudIDs_.insert(requestIDs.begin(), requestIDs.end());
}

} // namespace orvane
