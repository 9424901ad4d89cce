/*
 * Tests withContinuation, which hands a Continuation to a start callback and suspends the awaiting
 * Task until that continuation is resumed with a value, resumed with an error, or dropped. The
 * VirtualTime tests drive the main executor by hand with runUntilIdle, so each step of the
 * resumption can be checked. The RealTimeRuntime tests resume from other threads and check that
 * each task comes back on the executor it was spawned on. Further tests cover a double resume,
 * which aborts, and how long the captures of a named start callback live.
 */
#include "concurrency/Continuation.h"
#include "concurrency/RealTimeRuntime.h"
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace orvane::concurrency;
using namespace std::chrono_literals;

TEST(Continuation, ResumesTheTaskOnItsExecutorWithTheValueOrError) {
    VirtualTime time;
    std::function<void(int)> deliver;
    auto waiter = [&]() -> Task<int> {
        // The start callback keeps a copy of the continuation inside deliver, so the task stays
        // suspended until the test calls deliver.
        co_return co_await withContinuation<int>([&](Continuation<int> c) { deliver = [c](int v) { c.resume(v); }; });
    };
    auto handle = spawn(time.main(), waiter());
    // This runs the task up to its suspension, and nothing resumes it yet.
    time.runUntilIdle();
    EXPECT_FALSE(handle.isDone());
    deliver(5);
    EXPECT_FALSE(handle.isDone()) << "resumption is posted, not run inline";
    // Draining the queue runs the posted resumption, so the task finishes with the delivered 5.
    time.runUntilIdle();
    EXPECT_EQ(handle.get(), 5);

    auto failing = [&]() -> Task<void> {
        co_await withContinuation<void>(
            [](Continuation<void> c) { c.resumeThrowing(std::runtime_error("device gone")); });
    };
    auto failed = spawn(time.main(), failing());
    time.runUntilIdle();
    // The error given to resumeThrowing is rethrown by get.
    EXPECT_THROW(failed.get(), std::runtime_error);
}

TEST(Continuation, DroppedWithoutResumeEndsTheWaitWithAnError) {
    VirtualTime time;
    // The start callback ignores its continuation, which is destroyed without being resumed.
    auto waiter = [&]() -> Task<int> { co_return co_await withContinuation<int>([](Continuation<int>) {}); };
    auto handle = spawn(time.main(), waiter());
    time.runUntilIdle();
    EXPECT_THROW(handle.get(), ContinuationLeakedError);
}

TEST(ContinuationDeathTest, ResumingTwiceIsCaught) {
    // The threadsafe death-test style runs the death statement in a freshly started copy of the
    // test binary, not in a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            VirtualTime time;
            auto waiter = [&]() -> Task<int> {
                co_return co_await withContinuation<int>([](Continuation<int> c) {
                    c.resume(1);
                    // The second resume must abort the process with a message matching the pattern
                    // below.
                    c.resume(2);
                });
            };
            auto handle = spawn(time.main(), waiter());
            time.runUntilIdle();
        },
        "resumed more than once");
}

TEST(Continuation, ResumesAcrossThreadsOntoTheRealMainLoop) {
    RealTimeRuntime runtime;
    std::thread worker;
    bool resumedOnMain = false;
    auto waiter = [&]() -> Task<int> {
        int value =
            co_await withContinuation<int>([&](Continuation<int> c) { worker = std::thread([c] { c.resume(99); }); });
        resumedOnMain = runtime.main().isCurrent();
        // Stopping from inside the task lets run() below return once the task has finished on the
        // main loop.
        runtime.main().stop();
        co_return value;
    };
    auto handle = spawn(runtime.main(), waiter());
    runtime.main().run();
    worker.join();
    EXPECT_TRUE(resumedOnMain);
    EXPECT_EQ(handle.get(), 99);
}

TEST(Continuation, ManyTasksOnAQueueResumedFromManyThreads) {
    RealTimeRuntime runtime;
    auto queue = runtime.makeSerialQueue("resumptions");
    constexpr int kTasks = 64;
    std::vector<std::thread> threads;
    std::mutex threadsMutex;
    std::atomic<int> sum{0};
    std::vector<TaskHandle<void>> handles;
    // Coroutine lambdas keep their captures in the closure, so the closure must outlive every task.
    auto waiter = [&](int i) -> Task<void> {
        // i is captured by value because the loop variable moves on, and threads is shared by
        // every start callback, hence the mutex.
        int v = co_await withContinuation<int>([&, i](Continuation<int> c) {
            std::lock_guard lock(threadsMutex);
            threads.emplace_back([c, i] { c.resume(i); });
        });
        EXPECT_TRUE(queue->isCurrent());
        sum += v;
    };
    for (int i = 0; i < kTasks; ++i)
        handles.push_back(spawn(*queue, waiter(i)));
    for (auto& handle : handles) {
        while (!handle.isDone())
            std::this_thread::yield();
    }
    // The lock keeps any start callback from appending while the threads are joined.
    std::lock_guard lock(threadsMutex);
    for (auto& thread : threads)
        thread.join();
    // Each task adds its own index, so the sum is 0 + 1 + ... + 63 = 64 * 63 / 2 = 2016.
    EXPECT_EQ(sum.load(), kTasks * (kTasks - 1) / 2);
}

TEST(Continuation, ANamedCallbackKeepsItsCapturesAliveForExactlyTheWait) {
    VirtualTime time;
    auto resource = std::make_shared<int>(7);
    std::weak_ptr<int> watch = resource;
    auto waiter = [&]() -> Task<int> {
        auto start = [resource](Continuation<int> c) { c.resume(*resource); };
        // start is a named local in the coroutine frame and is passed as an lvalue.
        int value = co_await withContinuation<int>(start);
        co_return value + static_cast<int>(watch.use_count());
    };
    auto handle = spawn(time.main(), waiter());
    time.runUntilIdle();
    // While the task ran, the test's copy and the named callback's copy were alive: 7 + 2.
    EXPECT_EQ(handle.get(), 9);
    // The task's frame, and start with it, is gone by now, so only the test's copy was left.
    resource.reset();
    EXPECT_TRUE(watch.expired()) << "no copy may leak or be destroyed twice";
}
