#include "concurrency/RealTimeRuntime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace orvane::concurrency;
using namespace std::chrono_literals;

// These tests use real threads on purpose (they also run under ThreadSanitizer); each is bounded well under a second.

TEST(RealTimeRuntime, PostsFromManyThreadsAllRunOnTheMainLoopInPerThreadOrder) {
    RealTimeRuntime runtime;
    constexpr int kThreads = 8;
    constexpr int kPosts = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> total{0};
    bool allOnMain = true;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                runtime.main().post([&, t, i] {
                    allOnMain = allOnMain && runtime.main().isCurrent();
                    seen[t].push_back(i);
                    if (++total == kThreads * kPosts)
                        runtime.main().stop();
                });
            }
        });
    }
    runtime.main().run();
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(allOnMain);
    for (auto& perThread : seen) {
        ASSERT_EQ(perThread.size(), static_cast<size_t>(kPosts));
        EXPECT_TRUE(std::is_sorted(perThread.begin(), perThread.end()));
    }
}

TEST(RealTimeRuntime, SyncIsABarrierAfterQueuedWork) {
    RealTimeRuntime runtime;
    auto queue = runtime.makeSerialQueue("disk");
    int counter = 0; // touched only on the queue, read after the barrier
    for (int i = 0; i < 1000; ++i)
        queue->async([&] { ++counter; });
    int observed = -1;
    queue->sync([&] { observed = counter; });
    EXPECT_EQ(observed, 1000);
    bool inlineOnItself = false;
    queue->sync([&] { queue->sync([&] { inlineOnItself = queue->isCurrent(); }); });
    EXPECT_TRUE(inlineOnItself);
}

TEST(RealTimeRuntime, DelayedWorkFiresAfterItsDelayAndCancelledWorkDoesNot) {
    RealTimeRuntime runtime;
    auto start = runtime.clocks().continuousNow();
    std::atomic<bool> cancelledRan{false};
    auto handle = runtime.main().postAfter(5ms, [&] { cancelledRan = true; });
    handle.cancel();
    Duration waited{};
    runtime.main().postAfter(20ms, [&] {
        waited = runtime.clocks().continuousNow() - start;
        runtime.main().stop();
    });
    runtime.main().run();
    EXPECT_GE(waited, 20ms);
    EXPECT_FALSE(cancelledRan);
}
