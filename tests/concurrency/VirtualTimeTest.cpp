/*
 * Tests VirtualTime: main() and serial queues post work at once, after a delay or repeatedly, and
 * nothing runs until runUntilIdle runs work already due or advance moves time forward and runs
 * what falls due. The tests cover run order, cancelling and the release of cancelled work,
 * repeating timers keeping to a grid, and sync on a queue. They also show how advance,
 * sleepMachine, blockingSleep and stepWallClock each move the continuous, wall and uptime clocks,
 * and that pendingWork and describePendingWork list what is left and where it was posted from.
 */
#include "concurrency/VirtualTime.h"
#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

using namespace orvane::concurrency;
using namespace std::chrono_literals;

TEST(VirtualTime, RunsDueWorkInDeadlineOrderAndFifoWithinADeadline) {
    VirtualTime time;
    auto queue = time.makeSerialQueue("io");
    std::vector<std::string> order;
    // Posted out of deadline order, so the results show ordering by deadline rather than by
    // posting.
    time.main().postAfter(20ms, [&] { order.push_back("main+20"); });
    queue->asyncAfter(10ms, [&] { order.push_back("queue+10"); });
    time.main().postAfter(10ms, [&] { order.push_back("main+10"); });
    time.main().post([&] { order.push_back("main now"); });
    queue->async([&] { order.push_back("queue now"); });

    // runUntilIdle returns how many items ran: only the two immediate posts, as the delayed ones
    // are not yet due.
    EXPECT_EQ(time.runUntilIdle(), 2u);
    EXPECT_EQ(order, (std::vector<std::string>{"main now", "queue now"}));
    time.advance(15ms);
    // Both are due at 10 ms; "queue+10" was posted first, so it runs ahead of "main+10" even
    // though they are on different executors.
    EXPECT_EQ(order, (std::vector<std::string>{"main now", "queue now", "queue+10", "main+10"}));
    time.advance(5ms);
    EXPECT_EQ(order.back(), "main+20");
    // Elapsed time is the sum of the advances: 15 + 5 ms.
    EXPECT_EQ(time.elapsed(), 20ms);
}

// A service that re-arms a far timer cancels the old one each time: the cancelled ones must not pile up with their
// captures until their own deadlines, and the live timers still run when due.
TEST(VirtualTime, CancelledFarTimersLetGoOfTheirCapturesAsMoreAreSet) {
    VirtualTime time;
    auto queue = time.makeSerialQueue("re-armed");
    std::vector<std::string> ran;
    time.main().postAfter(1h, [&] { ran.push_back("main"); });
    queue->asyncAfter(2h, [&] { ran.push_back("queue"); });
    std::vector<std::weak_ptr<int>> watched;
    for (int i = 0; i < 300; ++i) {
        auto capture = std::make_shared<int>(i);
        watched.push_back(capture);
        // Each timer is cancelled at once, and its lambda holds the only other reference to
        // `capture`, so an expired weak_ptr means the cancelled work was released.
        time.main().postAfter(720h, [capture = std::move(capture)] {}).cancel();
    }
    const auto kept = std::ranges::count_if(watched, [](const auto& watch) { return !watch.expired(); });
    // The bound of under 100 out of 300 allows some cancelled work to be kept for a while, but not
    // all of it.
    EXPECT_LT(kept, 100) << "cancelled timers kept with their captures";
    // Only the two live timers remain pending.
    EXPECT_EQ(time.pendingCount(), 2u);
    time.advance(2h);
    EXPECT_EQ(ran, (std::vector<std::string>{"main", "queue"}));
}

TEST(VirtualTime, ClocksMoveOnlyWhenDrivenAndUptimeStopsWhileTheMachineSleeps) {
    VirtualTime time;
    auto wall = time.wallNow();
    auto uptime = time.uptime();
    ContinuousInstant seenAtTimer;
    time.main().postAfter(250ms, [&] { seenAtTimer = time.continuousNow(); });
    // Zero, because the 250 ms timer is not due and runUntilIdle never moves time.
    EXPECT_EQ(time.runUntilIdle(), 0u);
    time.advance(1s);
    // The start is continuousNow() minus the 1 s advanced, so the difference is the 250 ms delay.
    EXPECT_EQ(seenAtTimer - (time.continuousNow() - 1s), 250ms);
    time.sleepMachine(10s);
    time.blockingSleep(2s);
    // The wall clock moved 1 + 10 + 2 = 13 s, while uptime counted only 1 + 2 = 3 s, skipping the
    // machine sleep.
    EXPECT_EQ(time.wallNow() - wall, 13s);
    EXPECT_EQ(time.uptime() - uptime, 3s);
}

TEST(VirtualTime, AWallClockStepMovesOnlyTheWallClockAndRunsNothing) {
    VirtualTime time;
    const auto wall = time.wallNow();
    const auto continuous = time.continuousNow();
    const auto uptime = time.uptime();
    bool ran = false;
    time.main().postAfter(1ms, [&] { ran = true; });
    // Stepping the wall clock back an hour leaves the continuous clock and uptime alone and does
    // not run the 1 ms timer.
    time.stepWallClock(-1h);
    EXPECT_EQ(time.wallNow() - wall, -1h);
    EXPECT_EQ(time.continuousNow(), continuous);
    EXPECT_EQ(time.uptime(), uptime);
    EXPECT_FALSE(ran);
    time.advance(5ms);
    EXPECT_TRUE(ran);
    // The later advance moves the wall clock on from its stepped value.
    EXPECT_EQ(time.wallNow() - wall, -1h + 5ms);
}

TEST(VirtualTime, CancelledTimersNeverRunAndRepeatingTimersStopOnCancel) {
    VirtualTime time;
    int once = 0;
    int ticks = 0;
    auto handle = time.main().postAfter(10ms, [&] { ++once; });
    // Fires at 100, 200 and 300 ms within the 350 ms advance, giving 3 ticks.
    auto repeating = time.main().scheduleRepeating(100ms, [&] { ++ticks; });
    handle.cancel();
    time.advance(350ms);
    EXPECT_EQ(once, 0);
    EXPECT_EQ(ticks, 3);
    repeating.cancel();
    time.advance(1s);
    EXPECT_EQ(ticks, 3);
}

// A cancelled timer leaves nothing behind: its pending firing goes with the cancel instead of running once more.
TEST(VirtualTime, ACancelledRepeatingTimerLeavesNoPendingFiring) {
    VirtualTime time;
    auto queue = time.makeSerialQueue("ticker");
    int ticks = 0;
    auto repeating = queue->makeTimer(1s, 250ms, [&] { ++ticks; });
    time.advance(1s);
    ASSERT_EQ(ticks, 1);
    // After the first tick, the timer's next firing is the one pending item; cancel must remove
    // it.
    ASSERT_EQ(time.pendingWork().size(), 1u) << time.describePendingWork();
    repeating.cancel();
    EXPECT_TRUE(time.pendingWork().empty()) << time.describePendingWork();
    time.advance(5s);
    EXPECT_EQ(ticks, 1);
}

// Ticks keep to the grid of the interval however long a tick takes; a tick late by whole intervals skips the ticks it
// missed instead of firing them in a burst.
TEST(VirtualTime, RepeatingTimersKeepToTheirGrid) {
    struct Case {
        const char* name;
        Duration firstTickTakes;
        std::vector<Duration> expectedTicks;
    };
    // With a 1 s interval the first tick at 1 s blocks: ending at 1.3 s the next tick is at 2 s;
    // ending exactly at 2 s that grid point is skipped; ending at 3.5 s the 2 s and 3 s points are
    // skipped.
    const std::vector<Case> cases{
        {"a short tick", 300ms, {1s, 2s, 3s, 4s}},
        {"a tick as long as the interval", 1s, {1s, 3s, 4s}},
        {"a tick longer than two intervals", 2500ms, {1s, 4s}},
    };
    for (const auto& c : cases) {
        VirtualTime time;
        const auto start = time.continuousNow();
        std::vector<Duration> ticks;
        auto repeating = time.main().scheduleRepeating(1s, [&] {
            ticks.push_back(time.continuousNow() - start);
            if (ticks.size() == 1)
                time.blockingSleep(c.firstTickTakes);
        });
        // 4.5 s covers the grid points from 1 s to 4 s.
        time.advance(4500ms);
        EXPECT_EQ(ticks, c.expectedTicks) << c.name;
        repeating.cancel();
    }
}

TEST(VirtualTime, SyncRunsInlineAfterWorkAlreadyQueuedOnThatQueue) {
    VirtualTime time;
    auto queue = time.makeSerialQueue("history");
    auto other = time.makeSerialQueue("trace");
    std::vector<std::string> order;
    queue->async([&] { order.push_back("queued"); });
    other->async([&] { order.push_back("other"); });
    queue->asyncAfter(1s, [&] { order.push_back("later"); });
    // sync first runs the work already queued on this queue, then runs inline; the other queue's
    // work and the delayed work wait.
    queue->sync([&] {
        EXPECT_TRUE(queue->isCurrent());
        order.push_back("sync");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"queued", "sync"}));
    time.runUntilIdle();
    // The 1 s work is not due, so the other queue's item is the last to run.
    EXPECT_EQ(order.back(), "other");
}

TEST(VirtualTime, IsCurrentReflectsWhichExecutorRuns) {
    VirtualTime time;
    auto queue = time.makeSerialQueue("audio");
    EXPECT_TRUE(time.main().isCurrent()); // the idle test body acts as the main thread
    EXPECT_FALSE(queue->isCurrent());
    // Each starts opposite to its expected value, so the checks fail if the lambda never ran.
    bool mainSeenFromQueue = true;
    bool queueSeenFromQueue = false;
    queue->async([&] {
        mainSeenFromQueue = time.main().isCurrent();
        queueSeenFromQueue = queue->isCurrent();
    });
    time.runUntilIdle();
    EXPECT_FALSE(mainSeenFromQueue);
    EXPECT_TRUE(queueSeenFromQueue);
}

TEST(VirtualTime, DestroyingAQueueDropsItsPendingWork) {
    VirtualTime time;
    int ran = 0;
    {
        auto queue = time.makeSerialQueue("short-lived");
        // The queue is destroyed at the end of the block while this work is still pending.
        queue->asyncAfter(1s, [&] { ++ran; });
    }
    time.advance(2s);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(time.pendingCount(), 0u);
}

TEST(VirtualTime, ListsPendingWorkInRunOrderWithWhereItWasPostedFrom) {
    VirtualTime time;
    auto queue = time.makeSerialQueue("disk");
    // Expected lines are offsets from here: disk's asyncAfter is 2 lines down and the sleeper's
    // sleepFor 4 lines down.
    const auto line = std::source_location::current().line();
    time.main().post([] {});
    queue->asyncAfter(10ms, [] {});
    auto cancelled = time.main().postAfter(5ms, [] {});
    auto sleeper = []() -> Task<void> { co_await sleepFor(20ms); };
    cancelled.cancel();
    auto handle = spawn(time.main(), sleeper());
    time.advance(1ms); // runs the first post and starts the sleeper: its wake-up is what remains of it

    struct Expected {
        Duration dueIn;
        std::string executor;
        std::uint_least32_t line;
    };
    // Disk work due at 10 ms less the 1 ms advanced gives 9 ms; the sleeper started at 1 ms with
    // 20 ms, so it is due in 19 ms; the cancelled timer is not listed.
    const std::vector<Expected> expected{{9ms, "disk", line + 2}, {19ms, "main", line + 4}};
    auto pending = time.pendingWork();
    ASSERT_EQ(pending.size(), expected.size()) << time.describePendingWork();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(pending[i].due - time.now(), expected[i].dueIn) << i;
        EXPECT_EQ(pending[i].executor, expected[i].executor) << i;
        EXPECT_EQ(pending[i].postedFrom.line(), expected[i].line) << i;
        EXPECT_TRUE(std::string_view(pending[i].postedFrom.file_name()).ends_with("VirtualTimeTest.cpp")) << i;
    }
    EXPECT_NE(time.describePendingWork().find("in 9 ms on disk, posted from "), std::string::npos)
        << time.describePendingWork();
    EXPECT_NE(time.describePendingWork().find("VirtualTimeTest.cpp:" + std::to_string(line + 4)), std::string::npos)
        << time.describePendingWork();
    time.advance(20ms);
    EXPECT_TRUE(handle.isDone());
    // Once nothing is pending the description is an empty string.
    EXPECT_EQ(time.describePendingWork(), "");
}
