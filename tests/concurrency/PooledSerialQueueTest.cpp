#include "concurrency/RealTimeRuntime.h"
#include "concurrency/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace orvane::concurrency;
using namespace std::chrono_literals;

// Serial queues of the real-time runtime, on real threads on purpose (they also run under ThreadSanitizer). Each test
// is bounded: it waits on the work it posted, never on elapsed time.

namespace {

RealTimeRuntime runtimeWithWorkers(std::size_t count) {
    RealTimeRuntimeOptions options;
    options.workerThreads = count;
    return RealTimeRuntime(std::move(options));
}

} // namespace

TEST(PooledSerialQueue, EachQueueRunsItsWorkInPostingOrderOneItemAtATime) {
    auto runtime = runtimeWithWorkers(3);
    constexpr int kQueues = 12;
    constexpr int kPosters = 4;
    constexpr int kPosts = 150;
    struct Record {
        std::shared_ptr<SerialQueue> queue;
        std::vector<std::vector<int>> seen = std::vector<std::vector<int>>(kPosters); // touched only on the queue
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        std::atomic<bool> offQueue{false};
    };
    std::vector<std::unique_ptr<Record>> records;
    for (int q = 0; q < kQueues; ++q) {
        records.push_back(std::make_unique<Record>());
        records.back()->queue = runtime.makeSerialQueue("queue " + std::to_string(q));
    }
    std::vector<std::thread> posters;
    for (int t = 0; t < kPosters; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                for (auto& record : records) {
                    record->queue->async([r = record.get(), t, i] {
                        if (r->inside.fetch_add(1) != 0)
                            r->overlapped = true;
                        if (!r->queue->isCurrent())
                            r->offQueue = true;
                        r->seen[t].push_back(i);
                        r->inside.fetch_sub(1);
                    });
                }
            }
        });
    }
    for (auto& poster : posters)
        poster.join();
    for (auto& record : records) {
        record->queue->sync([] {});
        EXPECT_FALSE(record->overlapped) << record->queue->label();
        EXPECT_FALSE(record->offQueue) << record->queue->label();
        for (auto& perPoster : record->seen) {
            ASSERT_EQ(perPoster.size(), static_cast<std::size_t>(kPosts)) << record->queue->label();
            EXPECT_TRUE(std::is_sorted(perPoster.begin(), perPoster.end())) << record->queue->label();
        }
    }
}

TEST(PooledSerialQueue, IsCurrentOnlyWhileItsOwnWorkRunsOnTheCallingThread) {
    RealTimeRuntime runtime;
    auto outer = runtime.makeSerialQueue("outer");
    auto inner = runtime.makeSerialQueue("inner");
    struct Seen {
        bool outerInOuter = false, innerInOuter = true, mainInOuter = true;
        bool innerInBarrier = false, outerInBarrier = true, outerAfterBarrier = false;
    } seen;
    outer->sync([&] {
        seen.outerInOuter = outer->isCurrent();
        seen.innerInOuter = inner->isCurrent();
        seen.mainInOuter = runtime.main().isCurrent();
        inner->sync([&] {
            seen.innerInBarrier = inner->isCurrent();
            seen.outerInBarrier = outer->isCurrent();
        });
        seen.outerAfterBarrier = outer->isCurrent();
    });
    EXPECT_TRUE(seen.outerInOuter);
    EXPECT_FALSE(seen.innerInOuter);
    EXPECT_FALSE(seen.mainInOuter);
    EXPECT_TRUE(seen.innerInBarrier);
    EXPECT_FALSE(seen.outerInBarrier);
    EXPECT_TRUE(seen.outerAfterBarrier);
    EXPECT_FALSE(outer->isCurrent());
    EXPECT_TRUE(runtime.main().isCurrent());
}

// Every worker is inside some queue's work and calls sync on one more queue at the same moment. A barrier that waited
// for a free worker would wait forever.
TEST(PooledSerialQueue, SyncFromEveryWorkerAtOnceNeedsNoFreeWorker) {
    constexpr int kWorkers = 2;
    auto runtime = runtimeWithWorkers(kWorkers);
    auto target = runtime.makeSerialQueue("target");
    int count = 0; // the target's state, touched only on the target
    target->async([&] { ++count; });
    std::latch everyWorkerBusy(kWorkers);
    std::vector<int> observed(kWorkers, 0);
    std::atomic<int> passed{0};
    std::promise<void> allPassed;
    std::vector<std::shared_ptr<SerialQueue>> callers;
    for (int i = 0; i < kWorkers; ++i) {
        callers.push_back(runtime.makeSerialQueue("caller " + std::to_string(i)));
        callers.back()->async([&, i] {
            everyWorkerBusy.arrive_and_wait();
            target->sync([&] { observed[i] = ++count; });
            if (++passed == kWorkers)
                allPassed.set_value();
        });
    }
    if (allPassed.get_future().wait_for(30s) != std::future_status::ready) {
        std::fputs("deadlock: pool workers wait for a queue that needs a worker\n", stderr);
        std::abort(); // the stuck workers would also block the runtime's destruction
    }
    std::sort(observed.begin(), observed.end());
    EXPECT_EQ(observed, (std::vector<int>{2, 3}));
}

TEST(PooledSerialQueue, AnErrorThrownBySyncWorkReachesTheCaller) {
    RealTimeRuntime runtime;
    auto queue = runtime.makeSerialQueue("failing");
    auto caller = runtime.makeSerialQueue("caller");
    auto fail = [] { throw std::runtime_error("disk full"); };
    EXPECT_THROW(queue->sync(fail), std::runtime_error) << "from the main thread";
    bool caughtOnQueue = false;
    caller->sync([&] {
        try {
            queue->sync(fail);
        } catch (const std::runtime_error&) {
            caughtOnQueue = true;
        }
    });
    EXPECT_TRUE(caughtOnQueue) << "from another queue's work";
    int ranAfter = 0;
    queue->sync([&] { ++ranAfter; });
    EXPECT_EQ(ranAfter, 1) << "the queue goes on after a failed barrier";
}

TEST(PooledSerialQueue, AQueueMayBeDroppedByItsOwnWork) {
    RealTimeRuntime runtime;
    auto queue = runtime.makeSerialQueue("self-owned");
    std::promise<void> dropped;
    SerialQueue* raw = queue.get();
    raw->async([owned = std::move(queue), &dropped]() mutable {
        owned.reset();
        dropped.set_value();
    });
    EXPECT_EQ(dropped.get_future().wait_for(30s), std::future_status::ready);
}

// Each timer is set no earlier and for no shorter than the one before, so their deadlines are in posting order
// however slowly this thread runs.
TEST(PooledSerialQueue, DelayedWorkRunsOnTheQueueInDeadlineOrderAndCancelledWorkDoesNot) {
    RealTimeRuntime runtime;
    auto queue = runtime.makeSerialQueue("timers");
    auto start = runtime.clocks().continuousNow();
    std::vector<int> order; // touched only on the queue
    bool onQueue = true;
    // The queue stays busy until the cancel has happened, so a slow test thread cannot let the work run first.
    std::promise<void> cancelMade;
    queue->async([made = cancelMade.get_future().share()] { made.wait(); });
    auto cancelled = queue->asyncAfter(2ms, [&] { order.push_back(-1); });
    cancelled.cancel();
    cancelMade.set_value();
    queue->asyncAfter(3ms, [&] {
        order.push_back(1);
        onQueue = queue->isCurrent();
    });
    queue->asyncAfter(3ms, [&] { order.push_back(2); });
    std::promise<Duration> last;
    queue->asyncAfter(6ms, [&] {
        order.push_back(3);
        last.set_value(runtime.clocks().continuousNow() - start);
    });
    EXPECT_GE(last.get_future().get(), 6ms);
    queue->sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(onQueue);
}

// A timer's tick runs on the thread that noticed its deadline when the queue is idle (no worker is woken to run it),
// still as the queue's own work; behind work already queued it waits its turn on a worker.
TEST(PooledSerialQueue, TimerTicksRunWhereTheDeadlineWasNoticedUnlessTheQueueIsBusy) {
    RealTimeRuntime runtime;
    auto queue = runtime.makeSerialQueue("ticks");
    struct Seen {
        bool onQueue = false;
        bool onWorker = false;
    };
    const auto tickOnce = [&](Duration delay) {
        std::promise<Seen> seen;
        auto timer = queue->makeTimer(delay, Duration::zero(), [&, done = false]() mutable {
            if (std::exchange(done, true))
                return;
            seen.set_value(Seen{queue->isCurrent(), WorkerPool::isWorkerThread()});
        });
        auto result = seen.get_future().get();
        timer.cancel();
        return result;
    };
    const auto idle = tickOnce(1ms);
    EXPECT_TRUE(idle.onQueue);
    EXPECT_FALSE(idle.onWorker);

    // The queue stays busy until a second timer, due no earlier and fired after this one by the same thread, lets it
    // go: by then the first tick has been handed to the queue behind the busy work.
    std::promise<void> release;
    std::vector<int> order; // touched only on the queue
    queue->async([&, released = release.get_future().share()] {
        released.wait();
        order.push_back(1);
    });
    std::promise<Seen> seen;
    auto timer = queue->makeTimer(1ms, Duration::zero(), [&, done = false]() mutable {
        if (std::exchange(done, true))
            return;
        order.push_back(2);
        seen.set_value(Seen{queue->isCurrent(), WorkerPool::isWorkerThread()});
    });
    auto other = runtime.makeSerialQueue("releaser");
    auto releaser = other->makeTimer(1ms, Duration::zero(), [&, done = false]() mutable {
        if (!std::exchange(done, true))
            release.set_value();
    });
    const auto busy = seen.get_future().get();
    timer.cancel();
    releaser.cancel();
    queue->sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(busy.onQueue);
    EXPECT_TRUE(busy.onWorker);
}

// Timers whose windows overlap share one wake-up: one with leeway waits for the deadline of a later one without, and
// they fire in deadline order.
TEST(PooledSerialQueue, ATimerWithLeewayFiresWithALaterTimerInsideItsWindow) {
    RealTimeRuntime runtime;
    auto first = runtime.makeSerialQueue("lenient");
    auto second = runtime.makeSerialQueue("exact");
    const auto start = runtime.clocks().continuousNow();
    std::mutex mutex;
    std::vector<std::pair<std::string, Duration>> fired;
    std::latch both(2);
    const auto note = [&](std::string name) {
        return [&, name, done = false]() mutable {
            if (std::exchange(done, true))
                return;
            std::lock_guard lock(mutex);
            fired.emplace_back(name, runtime.clocks().continuousNow() - start);
            both.count_down();
        };
    };
    auto lenient = first->makeTimer(20ms, 10s, note("lenient"));
    auto exact = second->makeTimer(60ms, Duration::zero(), note("exact"));
    both.wait();
    lenient.cancel();
    exact.cancel();
    std::lock_guard lock(mutex);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].first, "lenient");
    EXPECT_EQ(fired[1].first, "exact");
    EXPECT_GE(fired[0].second, 60ms) << "the lenient timer woke on its own";
}

// A cancelled timer is never waited for: the next time the runtime looks for its next wake-up (here, when another
// timer is set) the cancelled one leaves, with its work and captures, instead of waking the timer thread an hour later.
// Which thread lets go of the captures depends on whether the timer thread was still looking when the timer was
// cancelled, so the test waits for the captures' release rather than checking at a fixed point.
TEST(PooledSerialQueue, ACancelledTimerLeavesWhenTheNextWakeUpIsChosen) {
    std::promise<void> released; // outlives the runtime, which may still hold the captures if the test fails
    auto gone = released.get_future();
    RealTimeRuntime runtime;
    auto queue = runtime.makeSerialQueue("cancelled");
    auto capture = std::shared_ptr<int>(new int(1), [&released](int* value) {
        delete value;
        released.set_value();
    });
    auto timer = queue->makeTimer(1h, 1s, [capture = std::move(capture)] {});
    timer.cancel();
    auto later = queue->makeTimer(2h, 1s, [] {});
    // A guard only: released at once, or never before the hour is up.
    EXPECT_EQ(gone.wait_for(60s), std::future_status::ready) << "the cancelled timer kept its captures";
    later.cancel();
}
