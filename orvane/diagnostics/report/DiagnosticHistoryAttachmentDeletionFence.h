#pragma once

#include "concurrency/Spawn.h"
#include "concurrency/Task.h"
#include "orvane/records/FeedbackPrincipal.h"
#include "platform/Log.h"

#include <cstddef>
#include <cstdint>
#include <map>

namespace orvane {

// What keeps deleted history from leaving the machine as technical-report attachments. One instance, made by the
// composition root and shared by every attachment uploader and by the deletion flows (the feedback queue's and the
// status menu's). A deletion advances the generation, so any selection frozen before it can never be sent; while one
// runs no delivery may register; and its start cancels and awaits the running deliveries of the account being
// deleted, leaving other accounts' deliveries alone. Main thread.
class DiagnosticHistoryAttachmentDeletionFence {
public:
    using OperationID = std::uint64_t;
    // At most this many deliveries run at once, process-wide.
    static constexpr std::size_t kMaximumActiveDeliveries = 4;

    explicit DiagnosticHistoryAttachmentDeletionFence(platform::Logger logger, std::int64_t initialDeletionDepth = 0);
    DiagnosticHistoryAttachmentDeletionFence(const DiagnosticHistoryAttachmentDeletionFence&) = delete;
    DiagnosticHistoryAttachmentDeletionFence& operator=(const DiagnosticHistoryAttachmentDeletionFence&) = delete;

    // A fresh identifier for a delivery to register under.
    OperationID makeOperationID() { return ++operationCounter_; }
    // False while four deliveries are registered or a deletion runs; otherwise the delivery is kept until it
    // unregisters.
    [[nodiscard]] bool registerDelivery(OperationID operation, FeedbackPrincipal owner,
                                        concurrency::TaskHandle<void> task);
    void unregisterDelivery(OperationID operation);

    // Advances the generation (wrapping), counts the deletion in, cancels the owner's running deliveries and waits for
    // each of them to end. The count cannot overflow: at its maximum the process logs and stops.
    concurrency::Task<void> beginDeletion(FeedbackPrincipal owner);
    // Counts a deletion out, never below zero.
    void endDeletion();

    std::uint64_t generation() const { return generation_; }
    std::int64_t deletionDepth() const { return deletionDepth_; }
    std::size_t activeCount() const { return active_.size(); }

private:
    struct ActiveDelivery {
        FeedbackPrincipal owner;
        concurrency::TaskHandle<void> task;
    };

    platform::Logger logger_;
    std::uint64_t generation_ = 0;
    std::int64_t deletionDepth_;
    std::map<OperationID, ActiveDelivery> active_;
    OperationID operationCounter_ = 0;
};

} // namespace orvane
