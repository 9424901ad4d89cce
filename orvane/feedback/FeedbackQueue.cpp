/*
 * Runs each piece of feedback through a persist-then-send pipeline. Both enqueue and flush hand
 * items to attemptSend, which checks deletion state, expiry, owner, endpoint and earlier auth
 * blocks before it calls the injected sender, then removes, blocks or keeps the item's file
 * according to the result. A deletion bumps a generation counter and sets a pause flag that every
 * suspended coroutine re-reads after each co_await, so a coroutine that resumes after a deletion
 * began writes nothing. activeSendIDs_ stops one id from being sent twice at once and lets
 * beginDeletion wait for in-flight sends to drain.
 */
#include "orvane/feedback/FeedbackQueue.h"

#include "concurrency/Sleep.h"
#include "orvane/diagnostics/report/DiagnosticHistoryAttachmentDeletionFence.h"
#include "orvane/feedback/FeedbackClient.h"
#include "orvane/feedback/FeedbackSendError.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/HistoryAccountNamespace.h"

namespace orvane {

FeedbackQueue::FeedbackQueue(Dependencies dependencies)
    : deps_(std::move(dependencies)), storage_(deps_.files, deps_.directory, deps_.now, deps_.logger) {}

FeedbackQueue::Sender FeedbackQueue::clientSender(std::shared_ptr<const FeedbackClient> client) {
    // The lambda captures the shared client by value, so the client lives as long as the sender is
    // stored; the endpoint's url and token go to the client unchanged.
    return [client](FeedbackSubmission submission, std::optional<std::filesystem::path> audio,
                    FeedbackQueueEndpoint endpoint) -> concurrency::Task<void> {
        co_await client->send(std::move(submission), std::move(audio), endpoint.url, endpoint.token);
    };
}

bool FeedbackQueue::matchesNamespace(const std::optional<FeedbackPrincipal>& principal,
                                     const std::string& expected) const {
    // Only an authenticated subject can match: no principal, a legacy principal, or a build with
    // no channel contract always fails the check.
    if (!principal || principal->kind != FeedbackPrincipal::Kind::authenticatedSubject || !deps_.channel) {
        return false;
    }
    // The namespace is derived from the subject, the build channel and the crypto dependency, then
    // compared by directory name; a derivation that yields nothing counts as a mismatch.
    const auto name = HistoryAccountNamespace::fromSubject(principal->identifier, *deps_.channel, deps_.crypto);
    return name && name->directoryName() == expected;
}

concurrency::Task<FeedbackQueue::SendOutcome> FeedbackQueue::enqueue(FeedbackSubmission submission,
                                                                     std::optional<std::filesystem::path> audio,
                                                                     std::optional<std::string> expectedNamespace) {
    if (!storage_.isAvailable() || pausedForCloudDeletion_) {
        co_return SendOutcome::failed;
    }
    // The generation is captured before the first suspension, so a deletion that begins while the
    // principal provider is awaited is caught when the coroutine resumes.
    const std::uint64_t generation = deletionGeneration_;
    const std::optional<FeedbackPrincipal> principal = co_await deps_.principalProvider();
    if (pausedForCloudDeletion_ || deletionGeneration_ != generation) {
        co_return SendOutcome::failed;
    }
    // This check runs before anything is persisted, so a namespace mismatch leaves no file behind.
    if (expectedNamespace && !matchesNamespace(principal, *expectedNamespace)) {
        deps_.logger.error("feedback dropped — account namespace changed");
        co_return SendOutcome::failed;
    }
    const std::string id = submission.feedbackID();
    QueuedFeedback item{.submission = std::move(submission),
                        .audioFilePath = audio ? std::optional(audio->string()) : std::nullopt,
                        .ownerPrincipal = principal,
                        .createdAt = ReferenceDate::fromWall(deps_.now()),
                        .authBlock = std::nullopt};
    // The item is on disk before any send is tried. When storage refuses the write, written is
    // false and keep() reports failed instead of queued, because no file exists for a later flush.
    const bool written = storage_.persist(item, id);
    co_return co_await attemptSend(std::move(item), id, written, generation);
}

concurrency::Task<void> FeedbackQueue::flush() {
    if (!storage_.isAvailable() || pausedForCloudDeletion_) {
        co_return;
    }
    const std::uint64_t generation = deletionGeneration_;
    std::vector<FeedbackQueueStorage::Item> items;
    try {
        // Any exception from the load abandons the whole flush. Nothing is sent until the next
        // call.
        items = storage_.loadQueue();
    } catch (const std::exception&) {
        deps_.logger.error("feedback flush refused unreadable queue boundary");
        co_return;
    }
    for (auto& [id, item] : items) {
        if (pausedForCloudDeletion_ || deletionGeneration_ != generation) {
            co_return;
        }
        (void)co_await attemptSend(std::move(item), id, true, generation);
    }
}

concurrency::Task<FeedbackQueue::SendOutcome> FeedbackQueue::attemptSend(QueuedFeedback item, std::string id,
                                                                         bool written, std::uint64_t generation) {
    // A changed generation means a deletion began after the caller's snapshot; failed is returned
    // without touching disk, even when the item was written.
    if (deletionGeneration_ != generation) {
        co_return SendOutcome::failed;
    }
    // When the queue is paused but the generation is unchanged, the item is left as it is on disk
    // for a later attempt.
    if (pausedForCloudDeletion_) {
        co_return keep(written);
    }
    if (storage_.isExpired(item)) {
        try {
            storage_.removeItem(id);
        } catch (const PrivateFileBoundaryError&) {
            deps_.logger.error("feedback expiry dequeue failed");
            co_return keep(written);
        }
        deps_.logger.info("feedback expired + dequeued");
        co_return SendOutcome::failed;
    }
    // An item without an owner is never sent and never removed here; it stays quarantined on disk.
    if (!item.ownerPrincipal) {
        deps_.logger.error("feedback quarantined — owner subject is unavailable");
        co_return keep(written);
    }
    const std::optional<FeedbackQueueEndpoint> endpoint = co_await deps_.endpointProvider();
    if (pausedForCloudDeletion_ || deletionGeneration_ != generation) {
        co_return SendOutcome::failed;
    }
    if (!endpoint) {
        deps_.logger.info("feedback queued — no active backend endpoint yet");
        co_return keep(written);
    }
    // Items are sent only as the account that queued them; a different current subject leaves the
    // item waiting.
    if (endpoint->principal != *item.ownerPrincipal) {
        deps_.logger.error("feedback quarantined — current auth subject differs from queued owner");
        co_return keep(written);
    }
    if (item.authBlock) {
        const auto& block = *item.authBlock;
        // A 401 block lifts only when the credential changes. For example, if the block recorded
        // fingerprint A and the endpoint still reports A, the item is kept. If the endpoint
        // reports B, the block is cleared and the send proceeds.
        if (block.statusCode == 401 && block.credentialFingerprint == endpoint->credentialFingerprint) {
            deps_.logger.info("feedback auth-blocked — waiting for a refreshed credential");
            co_return keep(written);
        }
        // Nothing here ever clears a 403 block, so such an item stays on disk until it expires or
        // is purged.
        if (block.statusCode == 403) {
            deps_.logger.info("feedback auth-blocked — prior 403 is terminal for this item");
            co_return keep(written);
        }
        // The cleared block is written back before the send, so a transient failure later does not
        // restore the stale block; the result of this write is ignored.
        item.authBlock.reset();
        (void)storage_.persist(item, id);
    }
    if (activeSendIDs_.contains(id)) {
        // The same item is on its way already (a flush and an enqueue of one identifier): one send is enough.
        co_return keep(written);
    }

    // The id is registered before the sender suspends. It is erased after the sender returns or
    // throws, because the exception is caught and stored first; beginDeletion polls this set.
    activeSendIDs_.insert(id);
    std::exception_ptr failure;
    try {
        const std::optional<std::filesystem::path> audio =
            item.audioFilePath ? std::optional<std::filesystem::path>(*item.audioFilePath) : std::nullopt;
        co_await deps_.sender(item.submission, audio, *endpoint);
    } catch (...) {
        failure = std::current_exception();
    }
    activeSendIDs_.erase(id);
    // This re-check runs after the send. If a deletion began meanwhile, the outcome is failed and
    // neither the removal nor an auth-block rewrite happens, even if the backend accepted the
    // item.
    if (deletionGeneration_ != generation) {
        co_return SendOutcome::failed;
    }

    if (!failure) {
        try {
            // When removal fails after a successful send, the outcome is queued: the file remains,
            // and a later flush may send it again.
            storage_.removeItem(id);
        } catch (const PrivateFileBoundaryError&) {
            deps_.logger.error("feedback sent but local dequeue failed");
            co_return SendOutcome::queued;
        }
        deps_.logger.info("feedback sent + dequeued");
        co_return SendOutcome::sent;
    }
    std::optional<int> status;
    std::string description = "unknown error";
    // The stored exception is rethrown only to classify it. A server FeedbackSendError supplies a
    // status; any other error supplies only a description and, with no status, ends in a transient
    // keep.
    try {
        std::rethrow_exception(failure);
    } catch (const FeedbackSendError& error) {
        if (error.kind() == FeedbackSendError::Kind::server) {
            status = error.status();
        }
        description = error.message();
    } catch (const std::exception& error) {
        description = error.what();
    } catch (...) {
    }
    // Statuses 400, 413 and 422 count as permanent rejections: the item is dropped and failed is
    // returned even if removing its file fails.
    if (status == 400 || status == 413 || status == 422) {
        try {
            storage_.removeItem(id);
        } catch (const PrivateFileBoundaryError&) {
            // The item is dropped all the same: the backend will never take it.
        }
        deps_.logger.error("feedback dropped (permanent rejection)", {{"error", description}});
        co_return SendOutcome::failed;
    }
    if (status == 401 || status == 403) {
        // A 401 records the current credential fingerprint so the block can lift after a refresh;
        // a 403 records none because it never lifts.
        item.authBlock = FeedbackAuthBlock{
            .statusCode = *status,
            .credentialFingerprint = *status == 401 ? std::optional(endpoint->credentialFingerprint) : std::nullopt,
            .blockedAt = ReferenceDate::fromWall(deps_.now())};
        const bool rewritten = storage_.persist(item, id);
        deps_.logger.error("feedback auth-blocked after HTTP", {{"status", *status}});
        // The outcome is queued if either write left a file. For example, an enqueue with written
        // false whose rewrite succeeds returns queued.
        co_return rewritten || written ? SendOutcome::queued : SendOutcome::failed;
    }
    deps_.logger.error("feedback send failed, kept in queue", {{"error", description}});
    co_return keep(written);
}

concurrency::Task<void> FeedbackQueue::beginLocalHistoryDeletion(FeedbackPrincipal owner) {
    co_await beginDeletion(std::move(owner));
}

concurrency::Task<void> FeedbackQueue::beginCloudDataDeletion(FeedbackPrincipal owner) {
    co_await beginDeletion(std::move(owner));
}

concurrency::Task<void> FeedbackQueue::beginDeletion(FeedbackPrincipal owner) {
    if (!storage_.isAvailable()) {
        throw PrivateFileBoundaryError(PrivateFileBoundaryErrorCode::missingParent);
    }
    // The generation bump and the pause happen before the first suspension, so every coroutine
    // that resumes afterwards sees both.
    ++deletionGeneration_;
    pausedForCloudDeletion_ = true;
    deletionOwner_ = owner;
    // The count rises before the fence is awaited, so a later endDeletion has a matching begin to
    // undo even if the fence or a purge throws.
    ++activeDeletions_;
    co_await deps_.fence.beginDeletion(owner);
    // The owner's items are purged once now and again after no send is in flight, so files are
    // checked a second time once those sends have returned.
    storage_.purgeOwnedItems(owner);
    // This loop polls every 50 ms with a sleep that ignores cancellation; a send that never
    // returns keeps the deletion from completing.
    while (!activeSendIDs_.empty()) {
        co_await concurrency::sleepForIgnoringCancellation(kDeletionPollInterval);
    }
    storage_.purgeOwnedItems(owner);
}

void FeedbackQueue::endDeletion() {
    // An end without a begin that entered the fence (the folder was missing) changes nothing.
    if (activeDeletions_ == 0) {
        return;
    }
    --activeDeletions_;
    deps_.fence.endDeletion();
    // Only the last of the overlapping deletions lifts the pause and clears the owner. The
    // generation stays bumped, so sends begun before any deletion stay invalid.
    if (activeDeletions_ == 0) {
        pausedForCloudDeletion_ = false;
        deletionOwner_.reset();
    }
}

} // namespace orvane
