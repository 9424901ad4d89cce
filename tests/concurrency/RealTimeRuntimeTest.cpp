#include "concurrency/RealTimeRuntime.h"
#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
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

// The poster must be done with a queue once its work can run: the queue's owner may drop it as soon as that work ran.
// The main loop never waits for a cancelled timer: the next time it looks for its wake-up (here, when another timer
// is set) the cancelled one leaves, and the loop drops its work and captures when it next runs.
TEST(RealTimeRuntime, ACancelledMainLoopTimerLeavesWhenTheNextWakeUpIsChosen) {
    RealTimeRuntime runtime;
    auto capture = std::make_shared<int>(1);
    const std::weak_ptr<int> watch = capture;
    auto timer = runtime.main().scheduleRepeating(1h, [capture = std::move(capture)] {});
    timer.cancel();
    auto later = runtime.main().postAfter(2h, [] {});
    runtime.main().post([&] { runtime.main().stop(); });
    runtime.main().run();
    EXPECT_TRUE(watch.expired());
    later.cancel();
}

// A service that re-arms a far timer (a retention expiry days away) cancels the old one each time, behind a live timer
// due earlier: the cancelled ones must not pile up with their captures until their own deadlines, on the main loop
// nor on a serial queue's timer thread.
TEST(RealTimeRuntime, CancelledFarTimersBehindALiveOneLetGoOfTheirCapturesAsMoreAreSet) {
    RealTimeRuntime runtime;
    auto queue = runtime.makeSerialQueue("re-armed");
    std::vector<std::weak_ptr<int>> watched;
    auto onMain = runtime.main().postAfter(1h, [] {});
    auto onQueue = queue->asyncAfter(1h, [] {});
    for (int i = 0; i < 300; ++i) {
        auto mainCapture = std::make_shared<int>(i);
        auto queueCapture = std::make_shared<int>(i);
        watched.push_back(mainCapture);
        watched.push_back(queueCapture);
        runtime.main().postAfter(720h, [capture = std::move(mainCapture)] {}).cancel();
        queue->asyncAfter(720h, [capture = std::move(queueCapture)] {}).cancel();
    }
    runtime.main().post([&] { runtime.main().stop(); });
    runtime.main().run();
    const auto kept = std::ranges::count_if(watched, [](const auto& watch) { return !watch.expired(); });
    // Whatever was set since the last sweep may still be there; never most of them.
    EXPECT_LT(kept, 200) << "cancelled timers kept with their captures";
    onMain.cancel();
    onQueue.cancel();
}

TEST(RealTimeRuntime, AQueueDroppedRightAfterItsWorkRanIsNotTouchedAgainByThePoster) {
    RealTimeRuntime runtime;
    for (int i = 0; i < 10; ++i) {
        auto queue = runtime.makeSerialQueue("short-lived");
        std::promise<void> ran;
        std::thread poster([target = queue.get(), &ran] { target->async([&ran] { ran.set_value(); }); });
        ran.get_future().wait();
        queue.reset();
        poster.join();
    }
}

TEST(RealTimeRuntime, ARuntimeDroppedRightAfterItsMainLoopStoppedIsNotTouchedAgainByThePoster) {
    for (int i = 0; i < 10; ++i) {
        auto runtime = std::make_unique<RealTimeRuntime>();
        MainExecutor* main = &runtime->main();
        std::thread poster([main] { main->post([main] { main->stop(); }); });
        main->run();
        runtime.reset();
        poster.join();
    }
}

namespace {

std::size_t processThreadCount() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

} // namespace

TEST(RealTimeRuntime, AThousandQueuesAddNoThreadsBeyondThePoolsMaximum) {
    RealTimeRuntimeOptions options;
    options.workerThreads = 2;
    RealTimeRuntime runtime(std::move(options));
    auto first = runtime.makeSerialQueue("first");
    first->asyncAfter(std::chrono::hours(1), [] {}).cancel(); // starts the timer thread too
    first->sync([] {});
    const auto before = processThreadCount();
    std::vector<std::shared_ptr<SerialQueue>> queues;
    for (int i = 0; i < 1000; ++i)
        queues.push_back(runtime.makeSerialQueue("idle " + std::to_string(i)));
    EXPECT_EQ(processThreadCount(), before) << "while idle";
    std::atomic<int> ran{0};
    for (auto& queue : queues)
        queue->async([&] { ++ran; });
    for (auto& queue : queues)
        queue->sync([] {});
    EXPECT_EQ(ran.load(), 1000);
    // The first queue's work started one worker; the pool may start its second, and no more.
    EXPECT_LE(processThreadCount(), before + 1) << "after each ran work";
}

namespace {

// Another toolkit's event loop standing in for the runtime's own: its FIFO and timers, run by the thread calling run().
class ForeignLoop final : public MainExecutor {
public:
    void post(Work work, std::source_location = std::source_location::current()) override {
        std::lock_guard lock(mutex_);
        ++posts;
        items_.push_back({std::chrono::steady_clock::now(), std::move(work), {}});
        wake_.notify_one();
    }
    Cancellable postAfter(Duration delay, Work work, std::source_location = std::source_location::current()) override {
        auto handle = Cancellable::make();
        std::lock_guard lock(mutex_);
        ++delayedPosts;
        items_.push_back({std::chrono::steady_clock::now() + delay, std::move(work), handle});
        wake_.notify_one();
        return handle;
    }
    bool isCurrent() const override { return std::this_thread::get_id() == thread_; }
    Clocks& clocks() override { return clocks_; }
    void run() override {
        thread_ = std::this_thread::get_id();
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            auto due = std::min_element(items_.begin(), items_.end(),
                                        [](const Item& a, const Item& b) { return a.due < b.due; });
            if (due == items_.end()) {
                wake_.wait(lock);
            } else if (due->due > std::chrono::steady_clock::now()) {
                wake_.wait_until(lock, due->due);
            } else {
                Item item = std::move(*due);
                items_.erase(due);
                lock.unlock();
                if (!item.handle.isCancelled())
                    item.work();
                item = {};
                lock.lock();
            }
        }
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_one();
    }

    int posts = 0;        // read after run() returns
    int delayedPosts = 0; // read after run() returns

private:
    struct Item {
        std::chrono::steady_clock::time_point due;
        Work work;
        Cancellable handle;
    };
    RealClocks clocks_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Item> items_;
    bool stopping_ = false;
    std::thread::id thread_ = std::this_thread::get_id();
};

} // namespace

TEST(RealTimeRuntime, AnInjectedMainExecutorCarriesEveryReturnToMain) {
    auto loop = std::make_unique<ForeignLoop>();
    ForeignLoop* foreign = loop.get();
    RealTimeRuntimeOptions options;
    options.main = std::move(loop);
    RealTimeRuntime runtime(std::move(options));
    ASSERT_EQ(&runtime.main(), foreign);
    auto queue = runtime.makeSerialQueue("worker");
    std::vector<std::string> where;
    auto trip = [&]() -> Task<void> {
        co_await hopTo(*queue);
        where.push_back(queue->isCurrent() ? "queue" : "elsewhere");
        co_await hopTo(runtime.main());
        where.push_back(foreign->isCurrent() ? "main" : "elsewhere");
        co_await sleepFor(1ms);
        where.push_back(foreign->isCurrent() ? "main" : "elsewhere");
        runtime.main().stop();
    };
    auto handle = spawn(runtime.main(), trip());
    runtime.main().run();
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(where, (std::vector<std::string>{"queue", "main", "main"}));
    EXPECT_GE(foreign->posts, 2) << "the task's start and its return from the queue";
    EXPECT_EQ(foreign->delayedPosts, 1) << "the sleep";
}
