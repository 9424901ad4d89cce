/*
 * Tests AppGraph's foundation and its stop, with the graph built on virtual time over a simulated
 * desktop whose file system is rooted in a temporary directory. stopGraph spawns graph.stop() on
 * the main executor, drains virtual time, and requires the stop to finish without failing. The
 * tests show that stop cancels the scope's sleeping tasks without letting the clock reach their
 * deadlines. Stop also runs serial-queue work that was already posted, waits for tasks spawned
 * while others wind down, and cancels tasks spawned after it has finished. A further test shows
 * the scope stops tracking tasks that have finished.
 */
#include "orvane/shell/AppGraph.h"

#include "concurrency/Sleep.h"
#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace orvane;
using namespace std::chrono_literals;
using concurrency::Task;

class AppGraphTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    orvane::testsupport::TemporaryDirectory base;
    // Rooting the simulated file system in the temporary directory is what lets the foundation
    // test expect the private root under base.path().
    platform::sim::SimDesktop desktop{time, {.fileSystemRoot = base.path()}};
    AppGraph graph{time, desktop.platform()};

    // runUntilIdle lets virtual time reach any pending deadline, so a stop that waits on a timer
    // still finishes within this call. If the ASSERT fails, it only returns from this helper.
    void stopGraph() {
        auto stopping = concurrency::spawn(time.main(), graph.stop());
        time.runUntilIdle();
        ASSERT_TRUE(stopping.isDone());
        EXPECT_FALSE(stopping.failed());
    }
};

Task<void> sleepForAnHour() {
    co_await concurrency::sleepFor(1h);
}

TEST_F(AppGraphTest, BuildsTheFoundationForTheChannelOfTheBundle) {
    EXPECT_EQ(graph.foundation().channelContract->channel, AppChannel::prod);
    EXPECT_TRUE(graph.foundation().privateFiles->privateRoot().string().starts_with(base.path().string()));
}

TEST_F(AppGraphTest, AStartedGraphStopsWithoutWaitingForAnything) {
    graph.start();
    time.runUntilIdle();
    // The sweep and the warm-up have ended; nothing the stop waits for needs time to pass.
    stopGraph();
}

TEST_F(AppGraphTest, StopCancelsTheGraphsTasksWithoutWaitingForTheirDeadlines) {
    // The task belongs to the graph's scope, so stop cancels it. Its hour-long sleep would
    // otherwise keep it alive.
    auto sleeper = graph.scope().spawn(time.main(), sleepForAnHour());
    time.runUntilIdle();
    const auto before = time.continuousNow();

    stopGraph();
    EXPECT_TRUE(sleeper.isDone());
    EXPECT_TRUE(sleeper.isCancelled());
    // The clock did not move, so cancellation ended the sleeper and its one-hour deadline was
    // never reached.
    EXPECT_EQ(time.continuousNow(), before);
}

TEST_F(AppGraphTest, StopRunsEverythingAlreadyQueuedBeforeItFinishes) {
    auto queue = graph.scope().makeSerialQueue("history.io");
    std::vector<std::string> ran;
    for (int i = 0; i < 3; ++i)
        queue->async([&ran, i] { ran.push_back("write " + std::to_string(i)); });

    auto stopping = concurrency::spawn(time.main(), graph.stop());
    // Work posted after stop has begun still runs before the stop completes, because the stop
    // drains the queue instead of closing it first.
    queue->async([&ran] { ran.push_back("posted after stop began"); });
    // Neither spawn nor async runs anything on the spot; all of it happens in runUntilIdle below.
    EXPECT_TRUE(ran.empty());
    time.runUntilIdle();
    ASSERT_TRUE(stopping.isDone());
    EXPECT_EQ(ran, (std::vector<std::string>{"write 0", "write 1", "write 2", "posted after stop began"}));
}

Task<void> spawnsAnotherWhileWindingDown(concurrency::ServiceScope& scope, concurrency::Executor& main,
                                         bool& childFinished) {
    // On cancellation the task starts a child in the same scope and then rethrows, so the parent
    // still ends as cancelled.
    try {
        co_await concurrency::sleepFor(1h);
    } catch (const concurrency::CancellationError&) {
        auto child = [](bool& finished) -> Task<void> {
            // This sleep ignores cancellation, so the child runs its full 5 s even though the
            // scope is already stopping.
            co_await concurrency::sleepForIgnoringCancellation(5s);
            finished = true;
        };
        scope.spawn(main, child(childFinished));
        throw;
    }
}

TEST_F(AppGraphTest, StopAlsoWaitsForTasksStartedWhileOthersWindDown) {
    bool childFinished = false;
    graph.scope().spawn(time.main(), spawnsAnotherWhileWindingDown(graph.scope(), time.main(), childFinished));
    time.runUntilIdle();

    auto stopping = concurrency::spawn(time.main(), graph.stop());
    time.runUntilIdle();
    ASSERT_TRUE(stopping.isDone());
    // The late child was cancelled at once; its sleep ignores cancellation, so stop waited the 5 s with it.
    EXPECT_TRUE(childFinished);
}

TEST_F(AppGraphTest, TasksSpawnedAfterStopAreCancelledAtOnce) {
    stopGraph();
    // The scope has already stopped, so a task spawned now is cancelled without its hour passing.
    auto late = graph.scope().spawn(time.main(), sleepForAnHour());
    time.runUntilIdle();
    EXPECT_TRUE(late.isDone());
    EXPECT_TRUE(late.isCancelled());
}

TEST_F(AppGraphTest, FinishedTasksAreForgottenAsNewOnesArrive) {
    auto quick = []() -> Task<void> { co_return; };
    // Each task is drained before the next one is spawned. Tracking finished tasks would grow to
    // 100 entries, while the check allows at most 1.
    for (int i = 0; i < 100; ++i) {
        graph.scope().spawn(time.main(), quick());
        time.runUntilIdle();
    }
    EXPECT_LE(graph.scope().trackedTaskCount(), 1u);
}

} // namespace
