/*
 * Tests cancellation on virtual time. A cancelled sleep wakes at once with CancellationError,
 * while sleepForIgnoringCancellation returns early without throwing. Awaited children share their
 * parent's cancellation but spawned tasks do not. Cancellation handler scopes run once, run at
 * once when registered after cancellation, and never run after they end. Task group children can
 * be cancelled alone or along with their parent.
 */
#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"
#include "concurrency/TaskGroup.h"
#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane::concurrency;
using namespace std::chrono_literals;

TEST(Cancellation, CancellingASleepingTaskWakesItAtOnceWithCancellationError) {
    VirtualTime time;
    std::string outcome;
    auto sleeper = [&]() -> Task<void> {
        try {
            co_await sleepFor(10s);
            outcome = "slept";
        } catch (const CancellationError&) {
            // toMilliseconds gives a floating value, which std::to_string prints with six
            // decimals, so 30 ms becomes "30.000000".
            outcome = "cancelled after " + std::to_string(toMilliseconds(time.elapsed())) + " ms";
        }
    };
    auto handle = spawn(time.main(), sleeper());
    time.advance(30ms);
    handle.cancel();
    time.runUntilIdle();
    EXPECT_EQ(outcome, "cancelled after 30.000000 ms");
    EXPECT_TRUE(handle.isDone());
    // A cancelled sleep must remove its timer, or the pending count would stay at one.
    EXPECT_EQ(time.pendingCount(), 0u) << "the sleep's timer must not linger";
}

TEST(Cancellation, SleepIgnoringCancellationReturnsEarlyWithoutThrowing) {
    VirtualTime time;
    Duration slept{};
    bool sawCancellation = false;
    auto sleeper = [&]() -> Task<void> {
        auto start = time.continuousNow();
        // Cancelled at 250 ms, this sleep returns then instead of at 1 s, and isCancelled still
        // reports the cancellation.
        co_await sleepForIgnoringCancellation(1s);
        slept = time.continuousNow() - start;
        sawCancellation = isCancelled();
    };
    auto handle = spawn(time.main(), sleeper());
    time.advance(250ms);
    handle.cancel();
    time.runUntilIdle();
    EXPECT_EQ(slept, 250ms);
    EXPECT_TRUE(sawCancellation);
}

TEST(Cancellation, ChecksAndSleepsThrowAtEverySuspensionPointOnceCancelled) {
    VirtualTime time;
    std::vector<std::string> reached;
    auto worker = [&]() -> Task<void> {
        reached.push_back("start");
        co_await sleepFor(10ms);
        reached.push_back("after first sleep");
        throwIfCancelled();
        reached.push_back("after check");
        co_await sleepFor(10ms);
        reached.push_back("after second sleep");
    };
    // Cancelled before it even starts: the first sleep throws without suspending.
    auto early = spawn(time.main(), worker());
    // The worker has only pushed "start" when the cancellation lands, and its first sleep throws.
    early.cancel();
    time.runUntilIdle();
    EXPECT_EQ(reached, std::vector<std::string>{"start"});
    EXPECT_THROW(early.get(), CancellationError);

    // Cancelled while in the second sleep.
    reached.clear();
    auto late = spawn(time.main(), worker());
    // The first sleep ends at 10 ms and the second runs from 10 to 20 ms, so 15 ms falls inside
    // the second.
    time.advance(15ms);
    late.cancel();
    time.runUntilIdle();
    EXPECT_EQ(reached, (std::vector<std::string>{"start", "after first sleep", "after check"}));
    EXPECT_THROW(late.get(), CancellationError);
}

TEST(Cancellation, AwaitedChildrenShareTheParentsCancellationButSpawnedTasksDoNot) {
    VirtualTime time;
    bool childCancelled = false;
    // Declared outside the parent so the test can still reach the spawned task after the parent is
    // cancelled.
    TaskHandle<int> detached;
    auto child = [&]() -> Task<void> {
        try {
            co_await sleepFor(1s);
        } catch (const CancellationError&) {
            childCancelled = true;
            throw;
        }
    };
    auto independent = [&]() -> Task<int> {
        co_await sleepFor(2s);
        co_return 1;
    };
    auto parent = [&]() -> Task<void> {
        detached = spawn(time.main(), independent());
        co_await child();
    };
    auto handle = spawn(time.main(), parent());
    time.advance(100ms);
    handle.cancel();
    time.runUntilIdle();
    EXPECT_TRUE(childCancelled);
    EXPECT_THROW(handle.get(), CancellationError);
    EXPECT_FALSE(detached.isCancelled());
    // The independent task started at 0 ms and sleeps 2 s, so after 100 ms plus 2 s it has
    // finished with 1.
    time.advance(2s);
    EXPECT_EQ(detached.get(), 1);
}

TEST(Cancellation, HandlersRunOnceAndImmediatelyWhenAlreadyCancelled) {
    VirtualTime time;
    int handlerRuns = 0;
    int lateHandlerRuns = 0;
    auto worker = [&]() -> Task<void> {
        CancellationHandlerScope scope([&] { ++handlerRuns; });
        co_await sleepForIgnoringCancellation(1s);
        // The task is already cancelled here, so this scope's handler runs during construction,
        // which is what the EXPECT right below checks.
        CancellationHandlerScope late([&] { ++lateHandlerRuns; });
        EXPECT_EQ(lateHandlerRuns, 1);
    };
    auto handle = spawn(time.main(), worker());
    time.advance(10ms);
    handle.cancel();
    // A second cancel does not run the first handler again.
    handle.cancel();
    time.runUntilIdle();
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_EQ(lateHandlerRuns, 1);
    EXPECT_TRUE(handle.isDone());
}

TEST(Cancellation, AHandlerScopeThatEndedNeverRuns) {
    VirtualTime time;
    int runs = 0;
    auto worker = [&]() -> Task<void> {
        {
            // The scope ends here, so the later cancellation finds no handler to run.
            CancellationHandlerScope scope([&] { ++runs; });
        }
        co_await sleepForIgnoringCancellation(1s);
    };
    auto handle = spawn(time.main(), worker());
    time.advance(1ms);
    handle.cancel();
    time.runUntilIdle();
    EXPECT_EQ(runs, 0);
}

TEST(Cancellation, GroupChildrenFollowTheParentYetCanBeCancelledAlone) {
    VirtualTime time;
    std::vector<std::string> results;
    auto child = [&](std::string name) -> Task<void> {
        try {
            co_await sleepFor(1s);
            results.push_back(name + " done");
        } catch (const CancellationError&) {
            results.push_back(name + " cancelled");
            throw;
        }
    };
    // Starts true so the check passes only if the parent actually reached the isCancelled read and
    // found itself not cancelled.
    bool parentCancelledByGroup = true;
    auto parent = [&]() -> Task<void> {
        {
            TaskGroup<void> group;
            group.add(child("a"));
            // cancelAll cancels only the group's children; the parent keeps running and reads
            // false below.
            group.cancelAll();
            try {
                co_await group.waitAll();
            } catch (const CancellationError&) {
            }
        }
        parentCancelledByGroup = isCancelled();
        TaskGroup<void> second;
        second.add(child("b"));
        co_await second.waitAll();
    };
    auto handle = spawn(time.main(), parent());
    time.advance(10ms);
    EXPECT_FALSE(parentCancelledByGroup);
    // Cancelling the parent reaches child b through the second group, even though that group never
    // called cancelAll.
    handle.cancel();
    time.runUntilIdle();
    EXPECT_EQ(results, (std::vector<std::string>{"a cancelled", "b cancelled"}));
}
