/*
 * Tests the ready-result replay scheduler alone on the session fixture's history store. A request
 * or an acknowledgement starts a replay run for the mounted account, and each run is counted in
 * the idle-activity counters and traced by event name. A run that finds the outbox unreadable
 * leaves leftovers and arms retries. A series of runs belongs to one account's write lease, so a
 * new mount, a reset or a stop of the runtime's scope ends its waiting retry. Tests make the
 * outbox unreadable by writing bytes into its lock file, then drive virtual time to check when
 * runs happen and which phase is reported.
 */
#include "orvane/session/components/ReadyResultReplayScheduler.h"

#include "concurrency/ServiceScope.h"
#include "orvane/foundation/TavrinIdleActivityCounters.h"
#include "orvane/history/DictationHistoryStore.h"
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSchedulerAccount = testsupport::kSessionFixtureAccountNamespace;
// A second account namespace, 64 'b' characters, used to start a series for a different account.
const std::string kSchedulerOtherAccount(64, 'b');

// The scheduler on the session fixture's history store, without the coordinator.
class ReadyResultReplaySchedulerTest : public testsupport::SessionCoordinatorFixture {
protected:
    void SetUp() override {
        buildWorld();
        scheduler = ReadyResultReplayScheduler::make(
            time, historyStore(), [this](std::string_view event, std::string) { events.emplace_back(event); });
        // Runs are counted through these counters rather than through the trace.
        scheduler->countIdleActivityIn(&counters);
    }

    // An outbox whose lock file holds bytes cannot be trusted, so the store cannot read it; an empty one can.
    void setOutboxReadable(const std::string& account, bool readable) {
        // The outbox sits in the account's directory under the fixture's account root; the account
        // directory and the outbox get mode 0700 and the lock gets 0600 before the store reads
        // them.
        const auto directory = accountRoot() / account / "ready-outbox-v2";
        std::filesystem::create_directories(directory);
        ::chmod(directory.parent_path().c_str(), 0700);
        ::chmod(directory.c_str(), 0700);
        const auto lock = directory / ".outbox.lock";
        testsupport::writeFile(lock, readable ? std::string() : std::string("held"));
        ::chmod(lock.c_str(), 0600);
    }
    void mountAndRequest(const std::string& account) {
        // Unmounting first lets the same helper switch accounts, and running to idle lets the run
        // finish before the test checks it.
        historyStore().unmount();
        ASSERT_TRUE(historyStore().mountNamespace(account));
        scheduler->request(ReadyResultReplayTrigger::mount);
        time.runUntilIdle();
    }
    std::uint64_t runs() const { return counters.value(TavrinIdleActivityCounters::Counter::readyReplayRuns); }

    TavrinIdleActivityCounters counters;
    std::vector<std::string> events;
    std::shared_ptr<ReadyResultReplayScheduler> scheduler;
};

TEST_F(ReadyResultReplaySchedulerTest, NothingRunsWithoutAMountedAccount) {
    scheduler->request(ReadyResultReplayTrigger::mount);
    time.runUntilIdle();
    EXPECT_EQ(runs(), 0u);
    // With no account mounted the request ends settled and no run is counted.
    EXPECT_EQ(scheduler->phase(), ReadyResultReplayPhase::settled);
}

TEST_F(ReadyResultReplaySchedulerTest, AnUnreadableOutboxIsRetriedAfterThirtyHundredTwentyAndSixHundredSeconds) {
    setOutboxReadable(kSchedulerAccount, false);
    mountAndRequest(kSchedulerAccount);
    ASSERT_EQ(runs(), 1u);
    EXPECT_EQ(scheduler->phase(), ReadyResultReplayPhase::retryScheduled);
    EXPECT_TRUE(scheduler->hasLeftovers());
    EXPECT_TRUE(scheduler->isRetryScheduled());

    // Each pair is a further wait and the run count expected after it. Retries land 30, 120 and
    // 600 s after the previous run: 29 s leaves 1 run and one more second makes 2; 119 + 1 s makes
    // 3; 599 + 1 s makes 4. A further hour adds none, so the series ends after three retries.
    const std::pair<std::chrono::seconds, std::uint64_t> retries[] = {{29s, 1},  {1s, 2}, {119s, 2}, {1s, 3},
                                                                      {599s, 3}, {1s, 4}, {3600s, 4}};
    for (const auto& [wait, expected] : retries) {
        time.advance(wait);
        time.runUntilIdle();
        EXPECT_EQ(runs(), expected) << "after another " << wait.count() << " s";
    }
    EXPECT_EQ(scheduler->phase(), ReadyResultReplayPhase::settled);
    EXPECT_TRUE(scheduler->hasLeftovers());
    EXPECT_FALSE(events.empty()) << "every run is traced";

    // Results remain, so even a clean acknowledgement starts a new series at once, with its first retry armed.
    scheduler->handleLiveReadyResultAcknowledged(ReadyResultAcknowledgeResult::removed());
    time.runUntilIdle();
    // The acknowledgement makes the fifth run at once and, since leftovers remain, arms retry
    // attempt 1 again.
    EXPECT_EQ(runs(), 5u);
    EXPECT_EQ(scheduler->retryAttempt(), 1);
    EXPECT_EQ(scheduler->phase(), ReadyResultReplayPhase::retryScheduled);
}

TEST_F(ReadyResultReplaySchedulerTest, AnAcknowledgementDuringARunAsksForExactlyOneRerun) {
    ASSERT_TRUE(historyStore().mountNamespace(kSchedulerAccount));
    scheduler->request(ReadyResultReplayTrigger::mount);
    // Right after the request, before the clock runs, the run is under way, so both
    // acknowledgements below arrive during it.
    ASSERT_EQ(scheduler->phase(), ReadyResultReplayPhase::running);
    scheduler->handleLiveReadyResultAcknowledged(ReadyResultAcknowledgeResult::historyNotCommitted());
    scheduler->handleLiveReadyResultAcknowledged(ReadyResultAcknowledgeResult::historyNotCommitted());
    time.runUntilIdle();
    // The initial run plus a single rerun: two acknowledgements during one run are merged.
    EXPECT_EQ(runs(), 2u);
    EXPECT_EQ(scheduler->phase(), ReadyResultReplayPhase::settled);

    // Settled without leftovers, a clean acknowledgement needs no run; any other answer does.
    scheduler->handleLiveReadyResultAcknowledged(ReadyResultAcknowledgeResult::removed());
    time.runUntilIdle();
    EXPECT_EQ(runs(), 2u);
    scheduler->handleLiveReadyResultAcknowledged(ReadyResultAcknowledgeResult::staleAccount());
    time.runUntilIdle();
    EXPECT_EQ(runs(), 3u);
}

// A retry armed for one account never replays once another account's series has begun, and a reset (the unmount)
// cancels it outright.
TEST_F(ReadyResultReplaySchedulerTest, ARetryOfASeriesThatEndedNeverReplays) {
    setOutboxReadable(kSchedulerAccount, false);
    mountAndRequest(kSchedulerAccount);
    ASSERT_TRUE(scheduler->isRetryScheduled());
    // Mounting the other account runs once for it and makes its lease the series lease; 600 s
    // later, well past the first account's 30 s retry, no run follows.
    mountAndRequest(kSchedulerOtherAccount);
    EXPECT_EQ(runs(), 2u);
    EXPECT_EQ(scheduler->seriesLease(), historyStore().currentWriteLease());
    time.advance(600s);
    time.runUntilIdle();
    EXPECT_EQ(runs(), 2u) << "the first account's retry was cancelled with its series";

    mountAndRequest(kSchedulerAccount);
    ASSERT_TRUE(scheduler->isRetryScheduled());
    // This is the scheduler's own reset, which drops the series lease and the armed retry, unlike
    // the shared pointer's reset used in the quit tests.
    scheduler->reset();
    EXPECT_FALSE(scheduler->isRetryScheduled());
    EXPECT_FALSE(scheduler->seriesLease());
    EXPECT_EQ(scheduler->phase(), ReadyResultReplayPhase::settled);
    time.advance(600s);
    time.runUntilIdle();
    // Only the remount's run, the third, is counted; the cancelled retry never fires.
    EXPECT_EQ(runs(), 3u);
}

// A run that ends after its account was unmounted changes nothing; the next request starts afresh.
TEST_F(ReadyResultReplaySchedulerTest, ARunOfAnAccountNoLongerMountedChangesNothing) {
    setOutboxReadable(kSchedulerAccount, false);
    ASSERT_TRUE(historyStore().mountNamespace(kSchedulerAccount));
    scheduler->request(ReadyResultReplayTrigger::mount);
    ASSERT_EQ(scheduler->phase(), ReadyResultReplayPhase::running);
    // The account is unmounted while its run is still under way; when the run completes it neither
    // traces nor arms a retry.
    historyStore().unmount();
    time.runUntilIdle();
    EXPECT_FALSE(scheduler->isRetryScheduled());
    EXPECT_TRUE(events.empty());
}

// The runtime's stop (a quit) ends a run under way: it neither traces nor retries afterwards, and no task of the
// scheduler is left.
TEST_F(ReadyResultReplaySchedulerTest, AQuitDuringARunReplaysNothingMore) {
    // Spawns the stop of the runtime's scope on the main executor, runs the clock until that stop
    // completes, then requires that no task of the scope remains.
    const auto quit = [this] {
        auto stopping = concurrency::spawn(time.main(), time.scope().stop());
        time.runUntilIdle();
        ASSERT_TRUE(stopping.isDone());
        EXPECT_EQ(time.scope().trackedTaskCount(), 0u);
    };
    setOutboxReadable(kSchedulerAccount, false);
    ASSERT_TRUE(historyStore().mountNamespace(kSchedulerAccount));
    scheduler->request(ReadyResultReplayTrigger::mount);
    ASSERT_EQ(scheduler->phase(), ReadyResultReplayPhase::running);
    quit();
    EXPECT_TRUE(events.empty()) << "the run under way found its end unseen";
    EXPECT_FALSE(scheduler->isRetryScheduled());
    time.advance(3600s);
    // This releases the test's shared pointer, not the scheduler's own reset; an hour after the
    // quit, the single run from the mount is still the only one.
    scheduler.reset();
    time.runUntilIdle();
    EXPECT_EQ(runs(), 1u);
    EXPECT_TRUE(events.empty());
}

TEST_F(ReadyResultReplaySchedulerTest, AQuitWhileARetryWaitsEndsTheRetry) {
    setOutboxReadable(kSchedulerAccount, false);
    mountAndRequest(kSchedulerAccount);
    ASSERT_TRUE(scheduler->isRetryScheduled());
    const auto traced = events.size();
    // Stopping the scope while a retry is armed cancels the wait, so advancing past every retry
    // delay below runs nothing and traces nothing more.
    auto stopping = concurrency::spawn(time.main(), time.scope().stop());
    time.runUntilIdle();
    ASSERT_TRUE(stopping.isDone());
    EXPECT_EQ(time.scope().trackedTaskCount(), 0u);
    time.advance(3600s);
    scheduler.reset();
    time.runUntilIdle();
    EXPECT_EQ(runs(), 1u) << "the retry never ran";
    EXPECT_EQ(events.size(), traced);
}

} // namespace
} // namespace orvane
