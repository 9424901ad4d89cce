/*
 * Exercises the lease that holds a finished spool record. It covers whether dropping the lease
 * deletes the file, and how preservation, phase marking and the explicit, consumed, privacy and
 * identity discards interact. It also covers how failed privacy erasures are retried and reported
 * as settled. The fixture writes an identity spool, reads its record back and leases it against a
 * shared privacy-discards object; while the lease is held, its path sits in the registry's leased
 * set. Most discard work is only queued and happens when the test clock's queue runs, so tests
 * call run() before they look at the disk.
 */
#include "orvane/capture/AudioCaptureRecoveryLease.h"

#include "tests/orvane/capture/CaptureSpoolTestWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testsupport::CaptureSpoolTestWorld;

class AudioCaptureRecoveryLeaseTest : public ::testing::Test {
protected:
    // Overwrites file_ with a fresh spool of the given frame count, so calling it again in one
    // test re-creates the same path.
    std::shared_ptr<AudioCaptureRecoveryLease> leaseOnFile(std::uint64_t frames = 4) {
        file_ = world_.writeIdentitySpool(identity_, frames);
        return AudioCaptureRecoveryLease::make(world_.files().readRecord(file_, world_.directory()), world_.directory(),
                                               discards_);
    }
    bool leasedInRegistry() { return world_.registry().leasedRecordURLs.contains(file_); }
    void run() { world_.time().runUntilIdle(); }
    // An item the erasure cannot truncate stands where the spool file was.
    void blockErasure() {
        std::filesystem::remove(file_);
        std::filesystem::create_directory(file_);
    }
    void unblockErasure() { std::filesystem::remove(file_); }
    // Stays nullopt if the callback never fires during run(); otherwise it holds the reported
    // value.
    std::optional<bool> settled() {
        std::optional<bool> answer;
        discards_->whenPrivacyDiscardsSettled([&](bool value) { answer = value; });
        run();
        return answer;
    }

    CaptureSpoolTestWorld world_;
    // Declared after world_, so by member initialization order the world already exists when the
    // discards object is made from it.
    std::shared_ptr<CaptureRecoveryPrivacyDiscards> discards_ = world_.makePrivacyDiscards();
    // The identity carries a context, so the record has a phase in its header for markPhase to
    // rewrite.
    AudioCaptureRecoveryIdentity identity_ = testsupport::spoolIdentity(CaptureRecoveryContext{});
    std::filesystem::path file_;
};

TEST_F(AudioCaptureRecoveryLeaseTest, ALeaseDroppedUndecidedDeletesItsFile) {
    auto lease = leaseOnFile();
    EXPECT_TRUE(leasedInRegistry());
    // A lease dropped while neither preserved nor discarded deletes the file and leaves the
    // registry.
    lease.reset();
    EXPECT_FALSE(std::filesystem::exists(file_));
    EXPECT_FALSE(leasedInRegistry());
}

TEST_F(AudioCaptureRecoveryLeaseTest, APreservedFileOutlivesTheLeaseAndIsNoLongerHeld) {
    auto lease = leaseOnFile();
    EXPECT_TRUE(lease->preserveForNextLaunch());
    EXPECT_FALSE(leasedInRegistry());
    lease.reset();
    EXPECT_TRUE(std::filesystem::exists(file_));
}

TEST_F(AudioCaptureRecoveryLeaseTest, AFileKeptWhenDroppedOutlivesTheLeaseUnlessDiscarded) {
    auto kept = leaseOnFile();
    // keepFileWhenDropped does not release the registry entry; it only stops the drop from
    // deleting.
    kept->keepFileWhenDropped();
    EXPECT_TRUE(leasedInRegistry());
    kept.reset();
    EXPECT_TRUE(std::filesystem::exists(file_));

    // A second lease on the same path: an explicit discard still removes the file, even though the
    // file was to be kept when dropped.
    auto discarded = leaseOnFile();
    discarded->keepFileWhenDropped();
    discarded->discardExplicitly();
    run();
    discarded.reset();
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(AudioCaptureRecoveryLeaseTest, MarkingThePhaseRewritesTheHeaderAndFailsForAFileThatIsGone) {
    auto lease = leaseOnFile();
    lease->markPhase(CaptureRecoveryContext::Phase::submissionStarted);
    const auto reread = world_.files().readRecord(file_, world_.directory());
    ASSERT_TRUE(reread.context);
    EXPECT_EQ(reread.context->phase, CaptureRecoveryContext::Phase::submissionStarted);

    std::filesystem::remove(file_);
    // Once the file is gone, the rewrite throws Error instead of doing nothing.
    EXPECT_THROW(lease->markPhase(CaptureRecoveryContext::Phase::submissionStarted), Error);
}

TEST_F(AudioCaptureRecoveryLeaseTest, PreservationIsRefusedForAChangedFileOrAfterAnyDiscard) {
    {
        auto lease = leaseOnFile(4);
        // Rewriting the path with five frames makes the file differ from the four-frame record the
        // lease holds.
        world_.writeIdentitySpool(identity_, 5);
        EXPECT_FALSE(lease->preserveForNextLaunch());
    }
    const struct {
        const char* why;
        std::function<void(AudioCaptureRecoveryLease&)> discard;
    } cases[] = {
        {"explicit", [](AudioCaptureRecoveryLease& lease) { lease.discardExplicitly(); }},
        {"consumed", [](AudioCaptureRecoveryLease& lease) { lease.discardConsumed(); }},
        {"privacy", [](AudioCaptureRecoveryLease& lease) { lease.discardForPrivacy({}, {}); }},
    };
    // Each kind of discard, tried on a fresh lease, must forbid preservation. run() lets its
    // queued work finish before the next lease rewrites the path.
    for (const auto& c : cases) {
        auto lease = leaseOnFile();
        c.discard(*lease);
        EXPECT_FALSE(lease->preserveForNextLaunch()) << c.why;
        run();
    }
}

TEST_F(AudioCaptureRecoveryLeaseTest, AnExplicitDiscardRemovesTheFileOnceAndASecondCallQueuesNothing) {
    auto lease = leaseOnFile();
    lease->discardExplicitly();
    EXPECT_TRUE(std::filesystem::exists(file_)); // the work runs on the discard queue
    run();
    EXPECT_FALSE(std::filesystem::exists(file_));
    EXPECT_FALSE(leasedInRegistry());

    // The path is re-created after the first discard. A repeat discard queues no erasure, and
    // because the lease is already decided, dropping it does not delete the file either.
    world_.writeIdentitySpool(identity_, 4);
    lease->discardExplicitly();
    run();
    lease.reset();
    EXPECT_TRUE(std::filesystem::exists(file_));
}

TEST_F(AudioCaptureRecoveryLeaseTest, AConsumedDiscardKeepsAFileWhosePhaseCannotBeWritten) {
    auto lease = leaseOnFile(4);
    world_.writeIdentitySpool(identity_, 6); // no longer the lease's record: the phase rewrite refuses it
    lease->discardConsumed();
    run();
    EXPECT_TRUE(std::filesystem::exists(file_));
    // The lease leaves the registry even though its file stays.
    EXPECT_FALSE(leasedInRegistry());
    lease.reset();
    EXPECT_TRUE(std::filesystem::exists(file_)); // left for the sweep, not deleted by the lease
}

TEST_F(AudioCaptureRecoveryLeaseTest, AfterAPrivacyErasureOnlyAnExplicitDiscardStillQueues) {
    auto lease = leaseOnFile();
    // The erasure fails against the directory, which leaves a failed privacy discard pending.
    blockErasure();
    lease->discardForPrivacy({}, {});
    run();
    unblockErasure();
    world_.writeIdentitySpool(identity_, 4);

    // Once a privacy erasure has been attempted, a consumed discard queues nothing, so the
    // re-created file survives.
    lease->discardConsumed();
    run();
    EXPECT_TRUE(std::filesystem::exists(file_));

    lease->discardExplicitly();
    run();
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(AudioCaptureRecoveryLeaseTest, IdentityDiscardRemovesOnlyTheLeasesOwnRequest) {
    auto lease = leaseOnFile();
    const auto otherRequest = testsupport::spoolRequest("00000000-0000-4000-8000-000000000009");
    // A wrong request, a wrong namespace and a malformed namespace all return false and touch
    // nothing.
    EXPECT_FALSE(lease->discardIfIdentityMatches(testsupport::kSpoolNamespace, otherRequest));
    EXPECT_FALSE(lease->discardIfIdentityMatches(testsupport::kOtherSpoolNamespace, testsupport::spoolRequest()));
    EXPECT_FALSE(lease->discardIfIdentityMatches("not a namespace", testsupport::spoolRequest()));
    EXPECT_TRUE(std::filesystem::exists(file_));

    // A match removes the file at once, with no run() needed, and ends the lease.
    EXPECT_TRUE(lease->discardIfIdentityMatches(testsupport::kSpoolNamespace, testsupport::spoolRequest()));
    EXPECT_FALSE(std::filesystem::exists(file_));
    EXPECT_FALSE(leasedInRegistry());
}

TEST_F(AudioCaptureRecoveryLeaseTest, APrivacyErasureTruncatesAndRemovesTheFile) {
    auto lease = leaseOnFile();
    int failures = 0;
    lease->discardForPrivacy([&] { ++failures; }, {});
    // The erasure is only queued, so the discards object is unsettled until the queue runs.
    EXPECT_FALSE(discards_->isSettledNow()); // pending until the queue ran
    run();
    EXPECT_FALSE(std::filesystem::exists(file_));
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(discards_->isSettledNow());
}

TEST_F(AudioCaptureRecoveryLeaseTest, AFailedErasureIsRetriedOnMemoryPressureAtMostEveryFiveSeconds) {
    auto lease = leaseOnFile();
    int failures = 0;
    int recoveries = 0;
    blockErasure();
    lease->discardForPrivacy([&] { ++failures; }, [&] { ++recoveries; });
    run();
    // The first callback runs on each failed erasure; the second waits for a later retry that
    // succeeds.
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(discards_->isSettledNow());

    // This retry, still blocked, starts the throttle window. Four seconds later no retry is
    // queued; at five seconds one is queued, succeeds, and calls the recovery callback once
    // without another failure.
    discards_->retryFailedPrivacyDiscardsAfterMemoryPressure(); // still blocked: stays failed
    run();
    unblockErasure();
    world_.time().advance(4s);
    discards_->retryFailedPrivacyDiscardsAfterMemoryPressure(); // within 5 s of the last retry: none queued
    run();
    EXPECT_EQ(recoveries, 0);

    world_.time().advance(1s);
    discards_->retryFailedPrivacyDiscardsAfterMemoryPressure();
    run();
    EXPECT_EQ(recoveries, 1);
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(discards_->isSettledNow());
}

TEST_F(AudioCaptureRecoveryLeaseTest, TheSettleCheckRetriesFailuresAndReportsWhetherAnyRemain) {
    // With nothing pending, the callback reports true.
    EXPECT_EQ(settled(), true);

    auto lease = leaseOnFile();
    int recoveries = 0;
    blockErasure();
    lease->discardForPrivacy({}, [&] { ++recoveries; });
    run();
    EXPECT_EQ(settled(), false);

    unblockErasure();
    // The settle check retries the failed erasure itself, and with no time advanced since the
    // previous check it still retries. This time the retry succeeds, so it reports true and calls
    // the recovery callback.
    EXPECT_EQ(settled(), true);
    EXPECT_EQ(recoveries, 1);
}

} // namespace
} // namespace orvane
