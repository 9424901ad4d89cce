#include "orvane/shell/status/UserDataDeletion.h"

#include "orvane/diagnostics/report/DiagnosticHistoryAttachmentDeletionFence.h"
#include "orvane/feedback/FeedbackQueue.h"
#include "orvane/feedback/FeedbackQueueStorage.h"

namespace orvane {

concurrency::Task<void> UserDataDeletion::beginLocalHistoryDeletion(FeedbackPrincipal owner) {
    co_await begin(std::move(owner), false);
}

concurrency::Task<void> UserDataDeletion::beginCloudDataDeletion(FeedbackPrincipal owner) {
    co_await begin(std::move(owner), true);
}

concurrency::Task<void> UserDataDeletion::begin(FeedbackPrincipal owner, bool cloud) {
    if (deps_.queue) {
        if (cloud)
            co_await deps_.queue->beginCloudDataDeletion(std::move(owner));
        else
            co_await deps_.queue->beginLocalHistoryDeletion(std::move(owner));
        co_return;
    }
    // Counted before the wait: the fence counts the deletion in at once, and an end may come while it waits.
    ++fenceDeletions_;
    co_await deps_.fence.beginDeletion(owner);
    // No queue to pause, but what a launch with feedback on queued for the account is still on disk: it goes now,
    // or the deletion fails and says so.
    if (!deps_.purgeQueuedFeedback)
        throw FeedbackQueueStorageError(FeedbackQueueStorageErrorCode::unavailable);
    deps_.purgeQueuedFeedback(owner);
}

void UserDataDeletion::endDeletion() {
    if (deps_.queue) {
        deps_.queue->endDeletion();
        return;
    }
    if (fenceDeletions_ == 0)
        return;
    --fenceDeletions_;
    deps_.fence.endDeletion();
}

} // namespace orvane
