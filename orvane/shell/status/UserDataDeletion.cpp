#include "orvane/shell/status/UserDataDeletion.h"

#include "orvane/diagnostics/report/DiagnosticHistoryAttachmentDeletionFence.h"
#include "orvane/feedback/FeedbackQueue.h"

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
    co_await deps_.fence.beginDeletion(std::move(owner));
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
