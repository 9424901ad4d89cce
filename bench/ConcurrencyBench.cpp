#include "concurrency/RealTimeRuntime.h"
#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

using namespace orvane::concurrency;
using namespace std::chrono_literals;

namespace {

Task<int> leaf(int v) {
    co_return v + 1;
}

// Spawning a task, running it to its end and reading the result (one executor hop to start it).
void BM_SpawnAndComplete(benchmark::State& state) {
    VirtualTime time;
    for (auto _ : state) {
        auto handle = spawn(time.main(), leaf(1));
        time.runUntilIdle();
        benchmark::DoNotOptimize(handle.get());
    }
}
BENCHMARK(BM_SpawnAndComplete);

// Awaiting a child task that finishes synchronously: the cost of one co_await of a Task.
void BM_AwaitChild(benchmark::State& state) {
    VirtualTime time;
    auto loop = [](std::int64_t n) -> Task<std::int64_t> {
        std::int64_t total = 0;
        for (std::int64_t i = 0; i < n; ++i)
            total += co_await leaf(static_cast<int>(i & 1));
        co_return total;
    };
    for (auto _ : state) {
        auto handle = spawn(time.main(), loop(1000));
        time.runUntilIdle();
        benchmark::DoNotOptimize(handle.get());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_AwaitChild);

// A round trip through the real main loop: post from the loop to itself and run it.
void BM_MainPostRoundTrip(benchmark::State& state) {
    RealTimeRuntime runtime;
    std::int64_t remaining = 0;
    std::function<void()> step = [&] {
        if (--remaining > 0)
            runtime.main().post([&] { step(); });
        else
            runtime.main().stop();
    };
    for (auto _ : state) {
        remaining = 1000;
        runtime.main().post([&] { step(); });
        runtime.main().run();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MainPostRoundTrip);

// A coroutine on the real main loop hopping to a serial queue and back: one item is a round trip main -> queue -> main.
// Compare with BM_ConditionVariablePingPong, the same two wake-ups between two plain threads.
void BM_HopToQueueAndBack(benchmark::State& state) {
    RealTimeRuntime runtime;
    auto queue = runtime.makeSerialQueue("bench");
    auto hops = [&](int n) -> Task<void> {
        for (int i = 0; i < n; ++i) {
            co_await hopTo(*queue);
            co_await hopTo(runtime.main());
        }
        runtime.main().stop();
    };
    for (auto _ : state) {
        auto handle = spawn(runtime.main(), hops(100));
        runtime.main().run();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_HopToQueueAndBack);

// The baseline for a hop: a ball passed to a second thread and back through one mutex and condition variable.
void BM_ConditionVariablePingPong(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable turn;
    std::uint64_t ball = 0; // odd: the partner's turn
    bool done = false;
    std::thread partner([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            turn.wait(lock, [&] { return ball % 2 == 1 || done; });
            if (done)
                return;
            ++ball;
            lock.unlock();
            turn.notify_one();
            lock.lock();
        }
    });
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            std::unique_lock lock(mutex);
            ++ball;
            lock.unlock();
            turn.notify_one();
            lock.lock();
            turn.wait(lock, [&] { return ball % 2 == 0; });
        }
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    turn.notify_one();
    partner.join();
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ConditionVariablePingPong);

std::int64_t processThreadCount() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
}

// Making and dropping a thousand idle queues; `threadsAdded` counts the threads they add to the process (none: queues
// are sequences on the shared pool).
void BM_ThousandIdleQueues(benchmark::State& state) {
    RealTimeRuntime runtime;
    auto first = runtime.makeSerialQueue("first");
    first->sync([] {});
    const auto before = processThreadCount();
    std::int64_t added = 0;
    for (auto _ : state) {
        std::vector<std::shared_ptr<SerialQueue>> queues;
        queues.reserve(1000);
        for (int i = 0; i < 1000; ++i)
            queues.push_back(runtime.makeSerialQueue("idle"));
        added = std::max(added, processThreadCount() - before);
    }
    state.counters["threadsAdded"] = static_cast<double>(added);
    state.counters["threadsBefore"] = static_cast<double>(before);
}
BENCHMARK(BM_ThousandIdleQueues)->Unit(benchmark::kMicrosecond);

// Ten thousand timers scheduled and fired in virtual time.
void BM_TenThousandVirtualTimers(benchmark::State& state) {
    for (auto _ : state) {
        VirtualTime time;
        int fired = 0;
        for (int i = 0; i < 10000; ++i)
            time.main().postAfter(std::chrono::milliseconds(i % 977), [&] { ++fired; });
        time.advance(1s);
        benchmark::DoNotOptimize(fired);
    }
}
BENCHMARK(BM_TenThousandVirtualTimers)->Unit(benchmark::kMillisecond);

// Ten thousand tasks sleeping in virtual time.
void BM_TenThousandVirtualSleeps(benchmark::State& state) {
    auto sleeper = [](int i) -> Task<void> { co_await sleepFor(std::chrono::milliseconds(i % 977)); };
    for (auto _ : state) {
        VirtualTime time;
        for (int i = 0; i < 10000; ++i)
            spawn(time.main(), sleeper(i));
        time.advance(1s);
    }
}
BENCHMARK(BM_TenThousandVirtualSleeps)->Unit(benchmark::kMillisecond);

} // namespace
