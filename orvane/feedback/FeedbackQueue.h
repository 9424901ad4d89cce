#pragma once

#include "concurrency/Task.h"
#include "orvane/feedback/FeedbackQueueStorage.h"
#include "orvane/records/FeedbackPrincipal.h"
#include "orvane/records/FeedbackSubmission.h"
#include "platform/Log.h"
#include "shared/AppChannel.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace orvane {
class DiagnosticHistoryAttachmentDeletionFence;
class FeedbackClient;
namespace platform {
class Crypto;
}

// Where and as whom the queue sends right now; the status menu's cloud deletion takes its url and token.
struct FeedbackQueueEndpoint {
    std::string url;
    std::string token;
    FeedbackPrincipal principal;
    std::string credentialFingerprint;
};

// Every piece of feedback goes through this queue: written to disk first, then sent with the credentials of the
// account that enqueued it, and kept, blocked or dropped by a fixed table when that fails; queued items are retried
// once per launch by `flush`. A deletion of an account's data pauses the queue: nothing is enqueued or sent for
// anyone, the account's items are purged, in-flight sends are awaited, and a send that returns afterwards changes
// nothing on disk (the deletion generation tells). One instance per process, made only when the feature is on;
// main thread. It must outlive the operations it runs.
class FeedbackQueue {
public:
    enum class SendOutcome { sent, queued, failed };

    using EndpointProvider = std::function<concurrency::Task<std::optional<FeedbackQueueEndpoint>>()>;
    using PrincipalProvider = std::function<concurrency::Task<std::optional<FeedbackPrincipal>>()>;
    // Delivers one submission; returns on acceptance, throws otherwise (FeedbackSendError server with the status, or
    // anything else for a transient failure).
    using Sender = std::function<concurrency::Task<void>(FeedbackSubmission, std::optional<std::filesystem::path>,
                                                         FeedbackQueueEndpoint)>;

    static constexpr concurrency::Duration kDeletionPollInterval = std::chrono::milliseconds(50);

    struct Dependencies {
        const PrivateFileBoundary& files;
        std::filesystem::path directory;
        EndpointProvider endpointProvider;
        PrincipalProvider principalProvider;
        Sender sender;
        std::function<concurrency::WallInstant()> now;
        DiagnosticHistoryAttachmentDeletionFence& fence;
        platform::Crypto& crypto;
        // The running build's channel; none when its bundle identifier has no channel contract.
        std::optional<AppChannel> channel;
        platform::Logger logger;
    };

    explicit FeedbackQueue(Dependencies dependencies);
    // The sender the runtime installs: the lenient delivery of the feedback client to the endpoint's address with its
    // token (audio attached when it can be).
    static Sender clientSender(std::shared_ptr<const FeedbackClient> client);
    FeedbackQueue(const FeedbackQueue&) = delete;
    FeedbackQueue& operator=(const FeedbackQueue&) = delete;

    // Writes the submission as a new item owned by the current principal and tries to send it at once. With an
    // expected account namespace (the composer's), the current principal must be the signed-in account of that
    // namespace, else nothing is written and the outcome is failed.
    concurrency::Task<SendOutcome> enqueue(FeedbackSubmission submission, std::optional<std::filesystem::path> audio,
                                           std::optional<std::string> expectedNamespace);
    // Tries every queued item once, one after another; the launch task runs it after the preload.
    concurrency::Task<void> flush();
    // The one decision procedure behind enqueue and flush. `written`: the item's file exists. `generation`: the
    // deletion generation the caller saw before it began.
    concurrency::Task<SendOutcome> attemptSend(QueuedFeedback item, std::string id, bool written,
                                               std::uint64_t generation);

    // Pause the queue and purge the owner's items before the status menu deletes that account's data. Throws
    // PrivateFileBoundaryError(missingParent) without pausing when the queue has no directory; other errors leave
    // the queue paused. Every begin is followed by one endDeletion; deletions may overlap (a history clearing while the
    // cloud data goes), and the queue stays paused until the last one ends.
    concurrency::Task<void> beginLocalHistoryDeletion(FeedbackPrincipal owner);
    concurrency::Task<void> beginCloudDataDeletion(FeedbackPrincipal owner);
    void endDeletion();

    FeedbackQueueStorage& storage() { return storage_; }
    bool isPaused() const { return pausedForCloudDeletion_; }
    std::uint64_t deletionGeneration() const { return deletionGeneration_; }
    const std::set<std::string>& activeSendIDs() const { return activeSendIDs_; }

private:
    concurrency::Task<void> beginDeletion(FeedbackPrincipal owner);
    SendOutcome keep(bool written) const { return written ? SendOutcome::queued : SendOutcome::failed; }
    bool matchesNamespace(const std::optional<FeedbackPrincipal>& principal, const std::string& expected) const;

    Dependencies deps_;
    FeedbackQueueStorage storage_;
    std::set<std::string> activeSendIDs_;
    bool pausedForCloudDeletion_ = false;
    std::optional<FeedbackPrincipal> deletionOwner_;
    // Deletions begun (the fence entered) and not yet ended: the pause lasts until the last of them ends.
    std::size_t activeDeletions_ = 0;
    std::uint64_t deletionGeneration_ = 0;
};

} // namespace orvane
