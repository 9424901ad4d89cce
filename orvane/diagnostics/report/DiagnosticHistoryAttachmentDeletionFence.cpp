/*
 * Keeps the fence's bookkeeping. Registered deliveries sit in a map keyed by operation, and any
 * deletion depth above zero refuses new ones. beginDeletion raises the generation and the depth,
 * then cancels and awaits the deleting owner's deliveries. endDeletion lowers the depth, so each
 * begin needs its matching end before registration reopens.
 */
#include "orvane/diagnostics/report/DiagnosticHistoryAttachmentDeletionFence.h"

#include <cstdlib>
#include <limits>
#include <vector>

namespace orvane {

DiagnosticHistoryAttachmentDeletionFence::DiagnosticHistoryAttachmentDeletionFence(platform::Logger logger,
                                                                                   std::int64_t initialDeletionDepth)
    : logger_(std::move(logger)), deletionDepth_(initialDeletionDepth) {}

bool DiagnosticHistoryAttachmentDeletionFence::registerDelivery(OperationID operation, FeedbackPrincipal owner,
                                                                concurrency::TaskHandle<void> task) {
    // A nonzero initial depth passed to the constructor also refuses registration until enough
    // endDeletion calls bring it back to zero.
    if (active_.size() >= kMaximumActiveDeliveries || deletionDepth_ != 0) {
        return false;
    }
    active_.insert_or_assign(operation, ActiveDelivery{std::move(owner), std::move(task)});
    return true;
}

void DiagnosticHistoryAttachmentDeletionFence::unregisterDelivery(OperationID operation) {
    active_.erase(operation);
}

concurrency::Task<void> DiagnosticHistoryAttachmentDeletionFence::beginDeletion(FeedbackPrincipal owner) {
    ++generation_; // unsigned: wraps at 2^64
    if (deletionDepth_ == std::numeric_limits<std::int64_t>::max()) {
        logger_.fault("history_attachment_deletion_depth_overflow");
        std::abort();
    }
    ++deletionDepth_;
    // The handles are copied out first so that no iteration over active_ spans a co_await, during
    // which unregisterDelivery may erase entries.
    std::vector<concurrency::TaskHandle<void>> owned;
    for (const auto& [operation, delivery] : active_) {
        if (delivery.owner == owner) {
            owned.push_back(delivery.task);
        }
    }
    // Every delivery is cancelled before any is awaited, so they wind down together rather than
    // one after another.
    for (auto& task : owned) {
        task.cancel();
    }
    for (auto& task : owned) {
        try {
            co_await task;
        } catch (...) {
            // A cancelled or failed delivery has ended all the same: that is all the deletion waits for.
        }
    }
}

void DiagnosticHistoryAttachmentDeletionFence::endDeletion() {
    if (deletionDepth_ > 0) {
        --deletionDepth_;
    }
}

} // namespace orvane
