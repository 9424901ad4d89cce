// The queue's attempts, flush and deletion pause with a scripted sender on virtual time, on a real directory.
#include "orvane/account/AccessTokenIdentity.h"
#include "orvane/history/HistoryAccountNamespace.h"
#include "tests/orvane/feedback/FeedbackQueueFixture.h"

#include <cerrno>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Outcome = FeedbackQueue::SendOutcome;
using testsupport::kQueueOwnerA;
using testsupport::kQueueOwnerB;

// Wraps the queue's calls so each one runs to completion on virtual time. Assertions therefore see
// files and logs after all scheduled work has settled.
class FeedbackQueueDeliveryTest : public testsupport::FeedbackQueueFixture {
protected:
    // Enqueues a fixture submission with no audio. The optional namespace is the composer's
    // account namespace, which the queue checks against the signed-in account before anything else
    // happens.
    Outcome enqueue(const std::string& id, std::optional<std::string> expectedNamespace = std::nullopt) {
        return runToEnd(queue().enqueue(submission(id), std::nullopt, std::move(expectedNamespace)));
    }
    void flush() { runToEnd(queue().flush()); }
    // Reads the item back from its file, so assertions check what was persisted rather than
    // in-memory state. Use it only for ids still expected on disk.
    QueuedFeedback stored(const std::string& id) {
        return QueuedFeedback::decode(testsupport::readFile(fileOf(id))).value();
    }
    // Computes the directory name for an owner on the dev channel with the fixture's crypto. This
    // is the namespace a composer signed in as that owner would pass.
    std::string namespaceOf(const FeedbackPrincipal& owner) {
        return HistoryAccountNamespace::fromSubject(owner.identifier, AppChannel::dev, crypto)->directoryName();
    }
};

// With no scripted answer the sender succeeds. The first enqueue therefore sends at once with the
// current endpoint's token and removes the file.
TEST_F(FeedbackQueueDeliveryTest, AnAcceptedItemLeavesTheQueue) {
    EXPECT_EQ(enqueue("f1"), Outcome::sent);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].feedbackID, "f1");
    EXPECT_EQ(calls[0].token, "token-a");
    EXPECT_FALSE(exists("f1"));
    EXPECT_EQ(logged("feedback sent + dequeued"), 1u);
}

// Table of sender answers. 400, 413 and 422 drop the item. 500 and a non-HTTP failure keep it
// without a block. 401 and 403 keep it with an auth block. Each case has its own id, so the kept
// files are still there for the checks after the loop.
TEST_F(FeedbackQueueDeliveryTest, TheAttemptTable) {
    struct Case {
        const char* name;
        SenderAnswer answer;
        Outcome outcome;
        bool fileStays;
        const char* line;
    };
    const Case cases[] = {
        {"400", {.status = 400}, Outcome::failed, false, "feedback dropped (permanent rejection)"},
        {"413", {.status = 413}, Outcome::failed, false, "feedback dropped (permanent rejection)"},
        {"422", {.status = 422}, Outcome::failed, false, "feedback dropped (permanent rejection)"},
        {"500", {.status = 500}, Outcome::queued, true, "feedback send failed, kept in queue"},
        {"transient", {.transient = true}, Outcome::queued, true, "feedback send failed, kept in queue"},
        {"401", {.status = 401}, Outcome::queued, true, "feedback auth-blocked after HTTP"},
        {"403", {.status = 403}, Outcome::queued, true, "feedback auth-blocked after HTTP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so each expected log line is counted once for that case alone.
        log.clear();
        answers.push_back(c.answer);
        const std::string id = std::string("item-") + c.name;
        EXPECT_EQ(enqueue(id), c.outcome);
        EXPECT_EQ(exists(id), c.fileStays);
        EXPECT_EQ(logged(c.line), 1u);
    }
    // A 401 block records the refused credential's fingerprint, while a 403 block records none.
    // Both record the current time.
    EXPECT_EQ(stored("item-401").authBlock, (FeedbackAuthBlock{401, "fp-token-a", ReferenceDate::fromWall(now)}));
    EXPECT_EQ(stored("item-403").authBlock, (FeedbackAuthBlock{403, std::nullopt, ReferenceDate::fromWall(now)}));
    EXPECT_FALSE(stored("item-500").authBlock);
}

// A flush skips a 401-blocked item while the endpoint's fingerprint matches the one recorded, and
// resumes it once the credential changes. It never resumes a 403-blocked item.
TEST_F(FeedbackQueueDeliveryTest, A401BlocksOnlyTheRefusedCredentialAndA403ForGood) {
    answers.push_back({.status = 401});
    EXPECT_EQ(enqueue("blocked-401"), Outcome::queued);
    answers.push_back({.status = 403});
    EXPECT_EQ(enqueue("blocked-403"), Outcome::queued);
    // Cleared so later size checks count only the flush's sends.
    calls.clear();

    flush(); // same credential: both skipped
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(logged("feedback auth-blocked — waiting for a refreshed credential"), 1u);
    EXPECT_EQ(logged("feedback auth-blocked — prior 403 is terminal for this item"), 1u);

    // The new token gives "fp-token-a2", which no longer matches the recorded "fp-token-a". The
    // held answer keeps the send open so the file can be inspected mid-flight.
    endpoint = endpointFor(kQueueOwnerA, "token-a2");
    answers.push_back({.hold = true});
    auto flushing = concurrency::spawn(time.main(), queue().flush());
    time.runUntilIdle();
    ASSERT_EQ(calls.size(), 1u) << "a refreshed credential lifts the 401 block, never the 403";
    EXPECT_EQ(calls[0].feedbackID, "blocked-401");
    EXPECT_FALSE(stored("blocked-401").authBlock) << "the block is cleared on disk before the send";
    releaseHeld();
    time.runUntilIdle();
    EXPECT_TRUE(flushing.isDone());
    EXPECT_FALSE(exists("blocked-401"));
    EXPECT_TRUE(exists("blocked-403"));
}

// Walks items through a missing principal, a missing endpoint and a mismatched owner, each of
// which leaves them queued. It then delivers with the owner's credentials.
TEST_F(FeedbackQueueDeliveryTest, ItemsGoOnlyWithTheirOwnersCredentials) {
    // With no principal and no expected namespace, the item is stored without an owner and
    // quarantined instead of sent.
    principal.reset();
    EXPECT_EQ(enqueue("ownerless"), Outcome::queued) << "no expected namespace: a missing principal is allowed";
    EXPECT_FALSE(stored("ownerless").ownerPrincipal);
    EXPECT_EQ(logged("feedback quarantined — owner subject is unavailable"), 1u);

    principal = kQueueOwnerA;
    // Principal present but no endpoint: the item waits in the queue with owner A recorded.
    endpoint.reset();
    EXPECT_EQ(enqueue("a-item"), Outcome::queued);
    EXPECT_EQ(logged("feedback queued — no active backend endpoint yet"), 1u);

    // The endpoint belongs to owner B while the item is A's, so the flush sends nothing.
    endpoint = endpointFor(kQueueOwnerB, "token-b");
    flush();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(logged("feedback quarantined — current auth subject differs from queued owner"), 1u);

    endpoint = endpointFor(kQueueOwnerA, "token-a");
    flush();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].feedbackID, "a-item");
    EXPECT_FALSE(exists("a-item"));
    EXPECT_TRUE(exists("ownerless")) << "quarantined until it expires";

    // 2,592,000 seconds is 30 days, the age at which an item counts as expired. The current
    // generation is passed so the attempt is not refused as stale, leaving expiry as the only
    // reason it fails.
    now += 2'592'000s;
    EXPECT_EQ(runToEnd(queue().attemptSend(stored("ownerless"), "ownerless", true, queue().deletionGeneration())),
              Outcome::failed);
    EXPECT_FALSE(exists("ownerless"));
    EXPECT_EQ(logged("feedback expired + dequeued"), 1u);
}

// The first enqueue matches and sends. Each later case breaks one condition and must drop the item
// before any send, so exactly one call is made in total.
TEST_F(FeedbackQueueDeliveryTest, TheComposersNamespaceMustBeTheSignedInAccounts) {
    EXPECT_EQ(enqueue("match", namespaceOf(kQueueOwnerA)), Outcome::sent);

    struct Case {
        const char* name;
        std::optional<FeedbackPrincipal> principal;
        std::optional<AppChannel> channel;
    };
    const Case cases[] = {
        {"no principal", std::nullopt, AppChannel::dev},
        {"legacy principal", FeedbackPrincipal{FeedbackPrincipal::Kind::legacyStatic, "legacy-static"},
         AppChannel::dev},
        {"another account", kQueueOwnerB, AppChannel::dev},
        {"no channel contract", kQueueOwnerA, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        principal = c.principal;
        channel = c.channel;
        // Rebuilt so each case runs on a queue constructed with that case's channel and principal.
        makeQueue();
        log.clear();
        EXPECT_EQ(enqueue(std::string("dropped-") + c.name, namespaceOf(kQueueOwnerA)), Outcome::failed);
        EXPECT_FALSE(exists(std::string("dropped-") + c.name));
        EXPECT_EQ(logged("feedback dropped — account namespace changed"), 1u);
    }
    EXPECT_EQ(calls.size(), 1u);
}

// An item whose file cannot be written still gets one send. When that send fails, it is reported
// as failed rather than queued, because nothing is stored to retry.
TEST_F(FeedbackQueueDeliveryTest, AnUnwrittenItemIsStillSentOnceAndNeverCountedAsQueued) {
    // A text the encoder rejects, so persisting this submission fails.
    const FeedbackSubmission unencodable = submission("bad", "\xff");
    EXPECT_EQ(runToEnd(queue().enqueue(unencodable, std::nullopt, std::nullopt)), Outcome::sent);
    EXPECT_EQ(logged("feedback persist failed"), 1u);
    answers.push_back({.status = 500});
    EXPECT_EQ(runToEnd(queue().enqueue(unencodable, std::nullopt, std::nullopt)), Outcome::failed);
    EXPECT_EQ(calls.size(), 2u);
}

// A transient failure keeps the item. The flush retries under the same feedback identifier, and
// the retry succeeds because no further answer is scripted.
TEST_F(FeedbackQueueDeliveryTest, AResendKeepsTheFeedbackIdentifier) {
    answers.push_back({.transient = true});
    EXPECT_EQ(enqueue("same-id"), Outcome::queued);
    flush();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].feedbackID, "same-id");
    EXPECT_EQ(calls[1].feedbackID, "same-id");
    EXPECT_FALSE(exists("same-id"));
}

TEST_F(FeedbackQueueDeliveryTest, ADeletionWaitsForTheInFlightSendWhoseAnswerThenChangesNothing) {
    // Items of two owners. Which one the flush sends first depends on listing order, so the test
    // reads it from the recorded call.
    ASSERT_TRUE(queue().storage().persist(item("x"), "x"));
    ASSERT_TRUE(queue().storage().persist(item("b", kQueueOwnerB), "b"));
    answers.push_back({.hold = true});
    auto flushing = concurrency::spawn(time.main(), queue().flush());
    time.runUntilIdle();
    ASSERT_EQ(calls.size(), 1u);
    const std::string inFlight = calls[0].feedbackID;

    // The same identifier enqueued meanwhile: answered without a second send.
    const auto again = runToEnd(queue().enqueue(submission(inFlight), std::nullopt, std::nullopt));
    // The duplicate of the in-flight id is answered as queued, and the call count proves no second
    // send happened.
    EXPECT_EQ(again, Outcome::queued);
    EXPECT_EQ(calls.size(), 1u);

    // The deletion targets the in-flight item's owner, so it must wait for that send and then
    // purge its file.
    const auto owner = inFlight == "x" ? kQueueOwnerA : kQueueOwnerB;
    auto deleting = concurrency::spawn(time.main(), queue().beginCloudDataDeletion(owner));
    time.runUntilIdle();
    // Even after 500ms of virtual time, the deletion is still pending while the held send stays
    // open.
    time.advance(500ms);
    EXPECT_FALSE(deleting.isDone()) << "the deletion waits for the send in flight";
    EXPECT_TRUE(queue().isPaused());
    // While paused, a new enqueue fails and writes no file.
    EXPECT_EQ(runToEnd(queue().enqueue(submission("during"), std::nullopt, std::nullopt)), Outcome::failed);
    EXPECT_FALSE(exists("during"));

    releaseHeld(); // the backend accepted it, too late to matter
    time.runUntilIdle();
    // Once the send is released, a further 50ms lets the deletion finish.
    time.advance(50ms);
    EXPECT_TRUE(deleting.isDone());
    EXPECT_NO_THROW(deleting.get());
    EXPECT_TRUE(flushing.isDone()) << "the flush stops at the new generation";
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_FALSE(exists(inFlight)) << "purged as the owner's";
    const std::string other = inFlight == "x" ? "b" : "x";
    EXPECT_TRUE(exists(other)) << "another account's item stays";
    // The deletion holds one level of the shared fence until `endDeletion`.
    EXPECT_EQ(fence.deletionDepth(), 1);

    queue().endDeletion();
    EXPECT_FALSE(queue().isPaused());
    EXPECT_EQ(fence.deletionDepth(), 0);
}

// A deletion advances the generation. An attempt carrying the earlier value fails without sending
// or touching the file. The same item with the current value sends.
TEST_F(FeedbackQueueDeliveryTest, AnAttemptOfAnOlderGenerationChangesNothing) {
    ASSERT_TRUE(queue().storage().persist(item("old"), "old"));
    const std::uint64_t before = queue().deletionGeneration();
    // Owner B's deletion leaves A's "old" file in place, so its survival reflects only the stale
    // generation.
    runToEnd(queue().beginLocalHistoryDeletion(kQueueOwnerB));
    queue().endDeletion();
    EXPECT_EQ(runToEnd(queue().attemptSend(item("old"), "old", true, before)), Outcome::failed);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(exists("old"));
    EXPECT_EQ(runToEnd(queue().attemptSend(item("old"), "old", true, queue().deletionGeneration())), Outcome::sent);
}

// A linked marker leaves storage unavailable, so the deletion throws `missingParent`. It must do
// so before pausing the queue or taking a fence level.
TEST_F(FeedbackQueueDeliveryTest, ADeletionWithoutADirectoryThrowsAndDoesNotPause) {
    const auto marker = directory() / ".metadata_never_index";
    std::filesystem::remove(marker);
    std::filesystem::create_symlink(temporary.path() / "elsewhere", marker);
    makeQueue();
    // Another deletion already holds the fence at depth 1. The failing deletion must not add a
    // level, and the stray `endDeletion` below must not remove that one.
    runToEnd(fence.beginDeletion(kQueueOwnerB)); // someone else's deletion holds the fence
    try {
        runToEnd(queue().beginCloudDataDeletion(kQueueOwnerA));
        ADD_FAILURE() << "no error";
    } catch (const PrivateFileBoundaryError& error) {
        EXPECT_EQ(error.code(), PrivateFileBoundaryErrorCode::missingParent);
    }
    EXPECT_FALSE(queue().isPaused());
    queue().endDeletion();
    EXPECT_EQ(fence.deletionDepth(), 1) << "no owner was recorded: the fence is not touched";
}

TEST_F(FeedbackQueueDeliveryTest, ADeletionWhosePurgeFailsStaysPausedUntilItsEnd) {
    // An entry no read accepts, which cannot even be set aside: whose it is cannot be told, so the purge fails.
    std::filesystem::create_directory(directory() / "folder.json");
    // The next rename fails with EIO, so the folder cannot be moved aside either.
    fileSystem.failNextRename(EIO);
    // The purge throws, but the pause and the fence level taken before it remain, so a flush sends
    // nothing until `endDeletion`.
    EXPECT_THROW(runToEnd(queue().beginLocalHistoryDeletion(kQueueOwnerA)), PrivateFileBoundaryError);
    EXPECT_TRUE(queue().isPaused());
    EXPECT_EQ(fence.deletionDepth(), 1);
    flush();
    EXPECT_TRUE(calls.empty());
    queue().endDeletion();
    EXPECT_FALSE(queue().isPaused());
    EXPECT_EQ(fence.deletionDepth(), 0);
    // An end with no deletion left keeps the depth at zero.
    queue().endDeletion();
    EXPECT_EQ(fence.deletionDepth(), 0);
}

// Two deletions nest. The queue stays paused and the fence depth drops by one per end until both
// have ended.
TEST_F(FeedbackQueueDeliveryTest, OverlappingDeletionsKeepTheQueuePausedUntilTheLastEnds) {
    ASSERT_TRUE(queue().storage().persist(item("a"), "a"));
    runToEnd(queue().beginLocalHistoryDeletion(kQueueOwnerA));
    runToEnd(queue().beginCloudDataDeletion(kQueueOwnerA));
    EXPECT_EQ(fence.deletionDepth(), 2);

    queue().endDeletion();
    EXPECT_TRUE(queue().isPaused()) << "the cloud deletion still runs";
    EXPECT_EQ(fence.deletionDepth(), 1);
    EXPECT_EQ(runToEnd(queue().enqueue(submission("during"), std::nullopt, std::nullopt)), Outcome::failed);

    queue().endDeletion();
    EXPECT_FALSE(queue().isPaused());
    EXPECT_EQ(fence.deletionDepth(), 0);
    // A stray end counts nothing out.
    queue().endDeletion();
    EXPECT_EQ(fence.deletionDepth(), 0);
    EXPECT_EQ(runToEnd(queue().enqueue(submission("after"), std::nullopt, std::nullopt)), Outcome::sent);
}

} // namespace
} // namespace orvane
