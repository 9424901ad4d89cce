/*
 * Tests a coordinator that runs at most one synchronisation at a time, one per credential
 * generation. It merges repeats of the running generation and keeps only the newest waiting one.
 * It also postpones reruns of a just-completed generation under a growing interval and suppresses
 * requests for stale generations. The fixture drives everything on virtual time: the operation
 * records its generation, sleeps for `operationTime_`, then may throw according to `endings_`. The
 * scheduler records each postponement delay and posts the work on the main queue, `uptime` reports
 * virtual seconds since the start, and `currentGeneration_` stands for the credential's present
 * generation. Milestones, failures and activity counters are collected for the checks.
 */
#include "orvane/shell/runtime/AuthDrivenSynchronizationCoordinator.h"

#include "concurrency/ServiceScope.h"
#include "concurrency/Sleep.h"
#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane {
namespace {

using Milestone = AuthDrivenSynchronizationCoordinator::Milestone;
using std::chrono::milliseconds;

// Each synchronisation takes one second of virtual time; uptime is virtual time since the test began.
class AuthSyncCoordinatorTest : public ::testing::Test {
protected:
    // Every hook captures `this`; `coordinator_` is the last member, so it is destroyed before the
    // members those hooks use.
    AuthSyncCoordinatorTest() {
        coordinator_ = AuthDrivenSynchronizationCoordinator::make({
            .main = time_.main(),
            .scope = scope_,
            .operation = [this](std::uint64_t generation) -> concurrency::Task<void> {
                runs_.push_back(generation);
                // Suspends on virtual time, so an operation ends only when the test advances the
                // clock by operationTime_.
                co_await concurrency::sleepFor(operationTime_);
                // A generation without an entry finishes normally. `cancelled` throws
                // CancellationError, which the tests expect to produce no failure report. Any
                // other ending throws a runtime_error whose message reaches failureHandler.
                if (const auto ending = endings_.find(generation); ending != endings_.end()) {
                    if (ending->second == Ending::cancelled)
                        throw concurrency::CancellationError();
                    throw std::runtime_error("synchronisation failed");
                }
            },
            .milestoneHandler =
                [this](Milestone milestone, std::uint32_t count) {
                    milestones_.push_back({milestone, count});
                },
            .failureHandler = [this](std::string_view error) { failures_.emplace_back(error); },
            .activity = &activity_,
            .uptime = [this] { return uptime(); },
            .scheduler =
                [this](std::function<void()> work, double delay) {
                    // The delay is in seconds as a double and is converted to the queue's Duration
                    // for postAfter.
                    delays_.push_back(delay);
                    auto item = time_.main().postAfter(
                        std::chrono::duration_cast<concurrency::Duration>(std::chrono::duration<double>(delay)),
                        std::move(work));
                    // The returned function cancels the posted item, so the coordinator can
                    // withdraw a postponed rerun.
                    return std::function<void()>([item] { item.cancel(); });
                },
            .currentGeneration = [this] { return currentGeneration_; },
        });
    }
    ~AuthSyncCoordinatorTest() override {
        // Every synchronisation and postponed rerun still under way ends first.
        time_.advance(std::chrono::minutes(10));
        // Reset before the final drain, so whatever the coordinator left queued runs while the
        // other fixture members are still alive.
        coordinator_.reset();
        time_.runUntilIdle();
    }

    double uptime() const { return std::chrono::duration<double>(time_.elapsed()).count(); }
    // Moves virtual time to `seconds` after the start.
    void advanceTo(double seconds) {
        // Moves by the difference from now, so the target must not lie before the current elapsed
        // time.
        time_.advance(std::chrono::duration_cast<concurrency::Duration>(std::chrono::duration<double>(seconds)) -
                      time_.elapsed());
    }
    AuthDrivenSynchronizationCoordinator& coordinator() { return *coordinator_; }
    std::vector<std::uint32_t> countsOf(Milestone milestone) const {
        std::vector<std::uint32_t> counts;
        for (const auto& [m, count] : milestones_)
            if (m == milestone)
                counts.push_back(count);
        return counts;
    }
    // Runs generation `g` to its end at `seconds`, so that it completed then.
    void completeAt(std::uint64_t g, double seconds) {
        // With the default one-second operation, requesting one second early ends the run exactly
        // at the target; completeAt(5, 100.0) requests at 99.0 and finishes at 100.0.
        advanceTo(seconds - 1);
        coordinator().request(g);
        advanceTo(seconds);
        ASSERT_FALSE(coordinator().activeGeneration());
    }

    // How an operation of a generation ends when not by finishing.
    enum class Ending { failed, cancelled };

    concurrency::VirtualTime time_;
    // The coordinator's owner: its stop is the quit.
    concurrency::ServiceScope scope_{time_};
    TavrinIdleActivityCounters activity_;
    std::map<std::uint64_t, Ending> endings_;
    std::vector<std::string> failures_;
    concurrency::Duration operationTime_ = std::chrono::seconds(1);
    // Matches the generation most tests request; raising it makes lower generations stale.
    std::uint64_t currentGeneration_ = 5;
    std::vector<std::uint64_t> runs_;
    std::vector<std::pair<Milestone, std::uint32_t>> milestones_;
    // Every delay given to the scheduler, in seconds.
    std::vector<double> delays_;
    std::shared_ptr<AuthDrivenSynchronizationCoordinator> coordinator_;
};

TEST_F(AuthSyncCoordinatorTest, RepeatsOfTheRunningGenerationMerge) {
    coordinator().request(5);
    coordinator().request(5);
    coordinator().request(5);
    // Two seconds covers the single run; both repeats made while 5 ran are merged, and the
    // coalesced milestone carries the running total 1 then 2.
    time_.advance(std::chrono::seconds(2));
    EXPECT_EQ(runs_, std::vector<std::uint64_t>{5});
    EXPECT_EQ(coordinator().counters().coalesced, 2u);
    EXPECT_EQ(countsOf(Milestone::coalesced), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(coordinator().counters().requests, 3u);
    EXPECT_EQ(activity_.value(TavrinIdleActivityCounters::Counter::authSyncRequests), 3u);
    EXPECT_EQ(activity_.value(TavrinIdleActivityCounters::Counter::authSyncCoalesced), 2u);
    EXPECT_EQ(activity_.value(TavrinIdleActivityCounters::Counter::authSyncCompleted), 1u);
    EXPECT_EQ(countsOf(Milestone::completed), std::vector<std::uint32_t>{1});
}

TEST_F(AuthSyncCoordinatorTest, ANewerGenerationWaitsOnceAndAnOlderOneNeverRunsAfterIt) {
    // 5 starts at once and 6 waits; 7 then replaces 6 as pending, which is the one supersede. The
    // later 6 and 4 are both older than the pending 7, which gives the two stale requests.
    coordinator().request(5);
    coordinator().request(6);
    coordinator().request(7);
    coordinator().request(6);
    coordinator().request(4);
    EXPECT_EQ(coordinator().pendingGeneration(), 7u);
    EXPECT_EQ(coordinator().counters().supersededPending, 1u);
    EXPECT_EQ(coordinator().counters().staleRequests, 2u);
    EXPECT_EQ(countsOf(Milestone::newerGenerationQueued), (std::vector<std::uint32_t>{1, 2}));
    // Five seconds lets 5 and then 7 run; 6 never runs.
    time_.advance(std::chrono::seconds(5));
    EXPECT_EQ(runs_, (std::vector<std::uint64_t>{5, 7}));
    EXPECT_EQ(coordinator().counters().started, 2u);
    EXPECT_EQ(coordinator().rerunInterval(), 2.0);
    // The completed milestone of 5 is reported after 7 started.
    ASSERT_GE(milestones_.size(), 2u);
    // Milestones are compared as (milestone, count) pairs, so {started, 2} is the second start.
    const auto completedAt = std::find(milestones_.begin(), milestones_.end(), std::pair{Milestone::completed, 1u});
    const auto secondStart = std::find(milestones_.begin(), milestones_.end(), std::pair{Milestone::started, 2u});
    EXPECT_LT(secondStart, completedAt);
}

TEST_F(AuthSyncCoordinatorTest, ARerunOfTheGenerationJustCompletedIsPostponedAndMerged) {
    completeAt(5, 100.0);
    advanceTo(101.0);
    // The rerun interval starts at 2 seconds from the completion at 100.0, so at 101.0 the
    // scheduler is given the remaining 1.0.
    coordinator().request(5);
    EXPECT_EQ(coordinator().trailingGeneration(), 5u);
    ASSERT_EQ(delays_.size(), 1u);
    EXPECT_DOUBLE_EQ(delays_.front(), 1.0) << "due at 102.0";
    advanceTo(101.5);
    // A second request for the postponed generation is merged rather than postponed again:
    // coalesced becomes 1 and deferred stays 1.
    coordinator().request(5);
    EXPECT_EQ(coordinator().counters().coalesced, 1u);
    EXPECT_EQ(coordinator().counters().deferred, 1u);
    // At 101.9 the postponed rerun has not started yet.
    advanceTo(101.9);
    EXPECT_EQ(runs_.size(), 1u);
    advanceTo(102.0);
    EXPECT_EQ(runs_, (std::vector<std::uint64_t>{5, 5}));
    EXPECT_EQ(activity_.value(TavrinIdleActivityCounters::Counter::authSyncDeferred), 1u);
}

TEST_F(AuthSyncCoordinatorTest, AHigherGenerationCancelsThePostponedRerunAndALowerOneIsStale) {
    completeAt(5, 100.0);
    // Made right at the completion, so this request is postponed; the following request for 4 is
    // below the current 5 and counted stale.
    coordinator().request(5);
    coordinator().request(4);
    EXPECT_EQ(coordinator().counters().staleRequests, 1u);
    currentGeneration_ = 6;
    // A request for a higher generation withdraws the postponed rerun of 5 and runs at once, so
    // the runs are 5 then 6.
    coordinator().request(6);
    EXPECT_FALSE(coordinator().trailingGeneration());
    advanceTo(110.0);
    EXPECT_EQ(runs_, (std::vector<std::uint64_t>{5, 6}));
}

TEST_F(AuthSyncCoordinatorTest, APostponedRerunForAGenerationTheCredentialLeftIsStale) {
    completeAt(5, 100.0);
    coordinator().request(5);
    // The credential moves on while 5's rerun is still postponed.
    currentGeneration_ = 6;
    // At 102.0 the postponed rerun falls due, finds 5 no longer current, and is suppressed instead
    // of run.
    advanceTo(103.0);
    EXPECT_EQ(runs_, std::vector<std::uint64_t>{5});
    EXPECT_EQ(coordinator().counters().staleRequests, 1u);
    EXPECT_EQ(countsOf(Milestone::staleRequestSuppressed), std::vector<std::uint32_t>{1});
}

TEST_F(AuthSyncCoordinatorTest, BurstsOfRerunsDoubleTheIntervalUpToAMinuteAndQuietOrNewerGenerationsResetIt) {
    // A zero-length operation completes the moment it starts, so each request in the burst arrives
    // right after a completion.
    operationTime_ = concurrency::Duration::zero();
    // Each rerun is asked for right after the previous one completed, so every request is postponed.
    const auto burst = [this](int reruns) {
        std::vector<double> distinct;
        for (int i = 0; i < reruns; ++i) {
            coordinator().request(5);
            if (distinct.empty() || distinct.back() != coordinator().rerunInterval())
                distinct.push_back(coordinator().rerunInterval());
            // Truncates the interval in seconds to whole milliseconds.
            time_.advance(std::chrono::milliseconds(static_cast<int>(coordinator().rerunInterval() * 1000)));
        }
        return distinct;
    };
    // The first run completes at once, so the burst starts right after it.
    coordinator().request(5);
    time_.runUntilIdle();
    // Four postponements stay at 2s; the next thirty double through 4, 8, 16 and 32 and are capped
    // at 60, for 4 + 30 = 34 deferrals in all.
    EXPECT_EQ(burst(4), std::vector<double>{2}) << "four postponements are no burst yet";
    EXPECT_EQ(burst(30), (std::vector<double>{4, 8, 16, 32, 60}));
    EXPECT_EQ(coordinator().counters().deferred, 34u);

    // Quiet for more than a minute since the last postponement: the next rerun starts with the interval reset.
    time_.advance(std::chrono::seconds(61));
    coordinator().request(5);
    // The reset happens at this request, before any further postponement.
    EXPECT_EQ(coordinator().rerunInterval(), 2.0);
    time_.runUntilIdle();
    // Six reruns show 2 and then 4: the first postponements after the reset stay at 2s, and a
    // later one doubles.
    EXPECT_EQ(burst(6), (std::vector<double>{2, 4}));

    currentGeneration_ = 6;
    coordinator().request(6);
    EXPECT_EQ(coordinator().rerunInterval(), 2.0) << "a newer generation resets the backoff";
}

TEST_F(AuthSyncCoordinatorTest, ALateFinishOfAnOlderSynchronisationEndsNothingNewer) {
    // The operation of 5 is slow; its finish comes after 6 already runs.
    operationTime_ = std::chrono::seconds(10);
    coordinator().request(5);
    coordinator().request(6);
    // At 10s the slow 5 finishes and the waiting 6 starts; the check that follows shows that 5's
    // finish left 6 running.
    time_.advance(std::chrono::seconds(10));
    EXPECT_EQ(coordinator().activeGeneration(), 6u);
    time_.advance(std::chrono::seconds(10));
    EXPECT_FALSE(coordinator().activeGeneration());
    EXPECT_EQ(coordinator().counters().completed, 2u);
}

// An operation that throws (a failure, or the cancellation of a task inside it) still finishes its generation: the
// coordinator is free again, the generation waiting behind it runs, and so does the next sign-in's.
TEST_F(AuthSyncCoordinatorTest, AnOperationThatThrowsStillFinishesAndLaterGenerationsRun) {
    // A failure is reported once with its message; a cancellation from inside the operation is not
    // reported.
    struct Case {
        const char* name;
        Ending ending;
        std::vector<std::string> failures;
    };
    for (const Case& c : {Case{"failed", Ending::failed, {"synchronisation failed"}},
                          Case{"cancelled inside", Ending::cancelled, {}}}) {
        SCOPED_TRACE(c.name);
        runs_.clear();
        failures_.clear();
        // Only the first generation of each round throws.
        endings_ = {{currentGeneration_, c.ending}};
        // Each round uses fresh generations. The first round runs 5, 6 and 7 and then raises
        // currentGeneration_ to 8, so the second round starts above everything already run.
        const std::uint64_t first = currentGeneration_;
        coordinator().request(first);
        coordinator().request(first + 1); // a sign-in while the first runs
        time_.advance(std::chrono::seconds(1));
        EXPECT_EQ(failures_, c.failures);
        EXPECT_EQ(coordinator().activeGeneration(), first + 1) << "the waiting generation started at the failure";
        time_.advance(std::chrono::seconds(1));
        EXPECT_FALSE(coordinator().activeGeneration());

        // A later sign-in is followed as ever.
        currentGeneration_ = first + 2;
        coordinator().request(currentGeneration_);
        time_.advance(std::chrono::seconds(1));
        EXPECT_EQ(runs_, (std::vector<std::uint64_t>{first, first + 1, first + 2}));
        EXPECT_FALSE(coordinator().activeGeneration());
        // Keeps the next round's first generation above this round's last.
        currentGeneration_ += 1;
    }
}

// A quit while a synchronisation runs: the owner's stop cancels it and waits for it; the generation waiting behind it
// never starts its operation, and nothing is left tracked or told as a failure.
TEST_F(AuthSyncCoordinatorTest, AQuitDuringASynchronisationEndsItAndStartsNoOther) {
    // Ten seconds keeps 5 running when the stop comes at 1s.
    operationTime_ = std::chrono::seconds(10);
    coordinator().request(5);
    coordinator().request(6);
    time_.advance(std::chrono::seconds(1));
    bool stopped = false;
    // scope.stop is awaited in a coroutine on the main queue; the flag shows that the stop
    // completed once the queue was drained.
    auto stopping = concurrency::spawn(time_.main(),
                                       [](concurrency::ServiceScope& scope, bool& stopped) -> concurrency::Task<void> {
                                           co_await scope.stop();
                                           stopped = true;
                                       }(scope_, stopped));
    time_.runUntilIdle();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(scope_.trackedTaskCount(), 0u);
    EXPECT_FALSE(coordinator().activeGeneration());
    EXPECT_TRUE(failures_.empty());
    // Thirty more seconds show that the waiting 6 never starts after the stop.
    time_.advance(std::chrono::seconds(30));
    EXPECT_EQ(runs_, std::vector<std::uint64_t>{5});
}

// Each milestone maps to a fixed log string.
TEST(AuthSyncMilestones, EachMilestoneHasItsLogLine) {
    EXPECT_EQ(AuthDrivenSynchronizationCoordinator::milestoneLogLine(Milestone::started),
              "auth_authority_sync_started_milestone");
    EXPECT_EQ(AuthDrivenSynchronizationCoordinator::milestoneLogLine(Milestone::rerunDeferred),
              "auth_authority_sync_rerun_deferred_milestone");
    EXPECT_EQ(AuthDrivenSynchronizationCoordinator::milestoneLogLine(Milestone::staleRequestSuppressed),
              "auth_authority_sync_stale_request_suppressed_milestone");
}

} // namespace
} // namespace orvane
