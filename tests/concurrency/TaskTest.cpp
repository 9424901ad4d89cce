/*
 * Tests basic Task behaviour on a VirtualTime: a task runs only once spawned and the executor
 * runs, values and exceptions pass through co_await, many synchronous completions in a loop still
 * finish, and sleeps wake by deadline. It also covers hopping executors with hopTo and on(), and
 * spawnWeak skipping its body once the owner is gone. The small coroutines answer, addAfter and
 * fail are composed by the tests.
 */
#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace orvane::concurrency;
using namespace std::chrono_literals;

namespace {

// Completes without suspending, giving the loop test its synchronous completions.
Task<int> answer() {
    co_return 42;
}

Task<int> addAfter(Duration delay, int a, int b) {
    co_await sleepFor(delay);
    co_return a + b;
}

// Throws only after a 1 ms sleep, so the error surfaces from a resumed coroutine.
Task<void> fail(std::string message) {
    co_await sleepFor(1ms);
    throw std::runtime_error(message);
}

} // namespace

TEST(Task, IsLazyAndRunsOnlyWhenSpawnedAndTheExecutorRuns) {
    VirtualTime time;
    bool started = false;
    auto body = [&]() -> Task<void> {
        started = true;
        co_return;
    };
    auto task = body();
    // Calling the lambda creates the task but runs none of its body.
    EXPECT_FALSE(started);
    auto handle = spawn(time.main(), std::move(task));
    // Spawning only queues the task on main; runUntilIdle is what runs it.
    EXPECT_FALSE(started);
    time.runUntilIdle();
    EXPECT_TRUE(started);
    EXPECT_TRUE(handle.isDone());
}

TEST(Task, AwaitedChildrenReturnValuesAndPropagateExceptions) {
    VirtualTime time;
    auto parent = [&]() -> Task<std::string> {
        // answer() gives 42, then addAfter sleeps 10 ms and returns 42 + 1 = 43.
        int sum = co_await addAfter(10ms, co_await answer(), 1);
        try {
            co_await fail("boom");
        } catch (const std::runtime_error& e) {
            co_return std::to_string(sum) + " " + e.what();
        }
        co_return "not reached";
    };
    auto handle = spawn(time.main(), parent());
    // At 5 ms the parent is still inside addAfter's 10 ms sleep.
    time.advance(5ms);
    EXPECT_FALSE(handle.isDone());
    // At 15 ms addAfter ended at 10 ms and fail's 1 ms sleep ended at 11 ms, so the parent is
    // done.
    time.advance(10ms);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.get(), "43 boom");
}

TEST(Task, AnUncaughtErrorEndsTheSpawnedTaskAndIsRethrownToItsAwaiters) {
    VirtualTime time;
    auto failing = spawn(time.main(), fail("lost upload"));
    auto watcher = [&]() -> Task<std::string> {
        try {
            // Awaiting a spawned handle rethrows the error it ended with.
            co_await failing;
        } catch (const std::runtime_error& e) {
            co_return e.what();
        }
        co_return "";
    };
    auto watched = spawn(time.main(), watcher());
    time.advance(1ms);
    EXPECT_TRUE(failing.failed());
    EXPECT_THROW(failing.get(), std::runtime_error);
    EXPECT_EQ(watched.get(), "lost upload");
}

TEST(Task, ALongLoopOfSynchronouslyCompletingChildrenDoesNotGrowTheStack) {
    VirtualTime time;
    auto loop = [&]() -> Task<int> {
        int total = 0;
        // Each iteration adds 42 - 41 = 1, so a total of 200000 confirms every iteration ran to
        // the end.
        for (int i = 0; i < 200000; ++i)
            total += co_await answer() - 41;
        co_return total;
    };
    auto handle = spawn(time.main(), loop());
    time.runUntilIdle();
    EXPECT_EQ(handle.get(), 200000);
}

TEST(Task, SleepsInterleaveByDeadlineAcrossTasks) {
    VirtualTime time;
    std::vector<std::string> order;
    auto sleeper = [&](std::string name, Duration d) -> Task<void> {
        co_await sleepFor(d);
        order.push_back(name);
    };
    // The handles are discarded; the results in `order` show these tasks still run.
    spawn(time.main(), sleeper("slow", 30ms));
    spawn(time.main(), sleeper("fast", 10ms));
    spawn(time.main(), sleeper("tie-first", 20ms));
    spawn(time.main(), sleeper("tie-second", 20ms));
    // At 25 ms the 10 ms and both 20 ms sleepers have woken; the tie keeps spawn order.
    time.advance(25ms);
    EXPECT_EQ(order, (std::vector<std::string>{"fast", "tie-first", "tie-second"}));
    time.advance(5ms);
    EXPECT_EQ(order.back(), "slow");
}

TEST(Task, ActorMethodsRunOnTheirQueueAndResumeTheCallerOnMain) {
    VirtualTime time;
    auto queue = time.makeSerialQueue("actor");
    std::vector<std::string> trace;
    auto actorWork = [&]() -> Task<int> {
        // Moves the rest of this coroutine onto the serial queue.
        co_await hopTo(*queue);
        trace.push_back(queue->isCurrent() ? "on queue" : "off queue");
        co_await sleepFor(5ms); // releases the queue
        trace.push_back(queue->isCurrent() ? "back on queue" : "lost the queue");
        co_return 7;
    };
    auto caller = [&]() -> Task<int> {
        int value = co_await actorWork();
        trace.push_back(time.main().isCurrent() && !queue->isCurrent() ? "caller on main" : "caller elsewhere");
        co_return value;
    };
    auto handle = spawn(time.main(), caller());
    time.runUntilIdle();
    // Posted while actorWork sleeps; it runs before actorWork resumes, which shows the queue was
    // free.
    queue->async([&] { trace.push_back("other queue work while suspended"); });
    // The 5 ms advance wakes actorWork back on the queue, and its caller then resumes on main.
    time.advance(5ms);
    EXPECT_EQ(handle.get(), 7);
    EXPECT_EQ(trace, (std::vector<std::string>{"on queue", "other queue work while suspended", "back on queue",
                                               "caller on main"}));
}

TEST(Task, OnBindsAWholeTaskToAnExecutor) {
    VirtualTime time;
    auto queue = time.makeSerialQueue("bound");
    auto probe = [&]() -> Task<bool> { co_return queue->isCurrent(); };
    auto caller = [&]() -> Task<std::pair<bool, bool>> {
        // on() runs probe on the queue; after the await the caller is back on main, so both values
        // are true.
        bool onQueue = co_await probe().on(*queue);
        co_return std::pair{onQueue, time.main().isCurrent()};
    };
    auto handle = spawn(time.main(), caller());
    time.runUntilIdle();
    EXPECT_EQ(handle.get(), (std::pair{true, true}));
}

TEST(Task, SpawnWeakDoesNothingOnceTheOwnerIsGone) {
    VirtualTime time;
    struct Owner {
        int calls = 0;
    };
    auto owner = std::make_shared<Owner>();
    // The body receives a strong pointer, so it runs only while the owner is alive.
    auto body = [](std::shared_ptr<Owner> self) -> Task<void> {
        ++self->calls;
        co_return;
    };
    auto live = spawnWeak(std::weak_ptr(owner), time.main(), body);
    time.runUntilIdle();
    EXPECT_EQ(owner->calls, 1);

    std::weak_ptr<Owner> weak = owner;
    auto gone = spawnWeak(weak, time.main(), body);
    // The owner is released before the executor runs, so the body is skipped and the handle ends
    // with CancellationError.
    owner.reset();
    time.runUntilIdle();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(gone.isDone());
    EXPECT_THROW(gone.get(), CancellationError);
}
