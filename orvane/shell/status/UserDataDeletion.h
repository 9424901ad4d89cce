#pragma once

#include "concurrency/Task.h"
#include "orvane/feedback/UserDataClient.h"
#include "orvane/records/FeedbackPrincipal.h"
#include "orvane/shell/runtime/RuntimeEndpointProviders.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {
class DiagnosticHistoryAttachmentDeletionFence;
class FeedbackQueue;

// What the status menu's "clear local history" and "delete cloud data" flows need of feedback, in one place. Around a
// deletion, nothing of the deleted account may leave the machine: with the feedback queue (feedback switched on at
// launch) its deletion modes pause it, purge the account's items and await its sends and the report attachments;
// without it the attachments' fence is entered and the account's items are purged from the queue's folder directly
// (a launch with feedback on may have left them there, and a later one would send them). Every begin, thrown or not,
// is followed by one `endDeletion`.
// The cloud deletion itself is the user-data client's request to the user-data endpoint. Main thread.
class UserDataDeletion {
public:
    using EndpointProvider = std::function<concurrency::Task<std::optional<PrincipalEndpoint>>()>;

    struct Dependencies {
        // None when feedback is off.
        std::shared_ptr<FeedbackQueue> queue;
        // Without a queue: removes the owner's items from the queue's folder, throwing when they cannot be shown gone.
        // A deletion without a queue and without this fails.
        std::function<void(const FeedbackPrincipal&)> purgeQueuedFeedback;
        DiagnosticHistoryAttachmentDeletionFence& fence;
        UserDataClient client;
        // Signed in only: the account's freshly resolved token, its principal and the feedback address.
        EndpointProvider endpoint;
    };

    explicit UserDataDeletion(Dependencies dependencies) : deps_(std::move(dependencies)) {}
    UserDataDeletion(const UserDataDeletion&) = delete;
    UserDataDeletion& operator=(const UserDataDeletion&) = delete;

    // Before the owner's local history goes. The queue's refusal (PrivateFileBoundaryError when it has no folder), or
    // without a queue the purge's failure, is thrown on.
    concurrency::Task<void> beginLocalHistoryDeletion(FeedbackPrincipal owner);
    // Before the owner's cloud data is deleted; as above.
    concurrency::Task<void> beginCloudDataDeletion(FeedbackPrincipal owner);
    // Ends the deletion begun last; one without a begin changes nothing.
    void endDeletion();

    // The endpoint and principal of the signed-in account to delete for; none when signed out or unreachable.
    concurrency::Task<std::optional<PrincipalEndpoint>> endpoint() const { return deps_.endpoint(); }
    // DELETE "/v1/me/data" on the endpoint's host; throws UserDataDeleteError.
    concurrency::Task<void> deleteUserData(std::string endpointURL, std::string token) const {
        return deps_.client.deleteUserData(std::move(endpointURL), std::move(token));
    }

    bool hasFeedbackQueue() const { return deps_.queue != nullptr; }

private:
    concurrency::Task<void> begin(FeedbackPrincipal owner, bool cloud);

    Dependencies deps_;
    // Fence deletions begun without a queue and not yet ended.
    std::size_t fenceDeletions_ = 0;
};

} // namespace orvane
