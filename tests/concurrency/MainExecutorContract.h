#pragma once

// The contract of a main executor, as one typed suite for every implementation: the runtime's own loop
// (tests/concurrency) and Qt's event loop (tests/ui/qt). A world gives `main()`, the loop under test, and builds it on
// the calling thread. These tests use real threads and real time on purpose; each is bounded well under a second.

#include "concurrency/MainExecutor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orvane::concurrency::contract {

template <class World>
class MainExecutorContract : public ::testing::Test {
protected:
    MainExecutor& main() { return world->main(); }
    // Stops the loop after `limit` whatever happens, so a broken implementation fails instead of hanging.
    void runWithLimit(std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
        auto guard = main().postAfter(limit, [this] {
            timedOut = true;
            main().stop();
        });
        main().run();
        guard.cancel();
    }

    std::unique_ptr<World> world = std::make_unique<World>();
    bool timedOut = false;
};

TYPED_TEST_SUITE_P(MainExecutorContract);

TYPED_TEST_P(MainExecutorContract, PostsFromManyThreadsAllRunOnTheLoopInPerThreadOrder) {
    constexpr int kThreads = 6;
    constexpr int kPosts = 300;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> total{0};
    std::atomic<bool> currentOnPosters{false};
    bool allOnMain = true;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            if (this->main().isCurrent())
                currentOnPosters = true;
            for (int i = 0; i < kPosts; ++i) {
                this->main().post([&, t, i] {
                    allOnMain = allOnMain && this->main().isCurrent();
                    seen[t].push_back(i);
                    if (++total == kThreads * kPosts)
                        this->main().stop();
                });
            }
        });
    }
    this->runWithLimit();
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(this->timedOut);
    EXPECT_TRUE(allOnMain);
    EXPECT_FALSE(currentOnPosters.load()) << "isCurrent() on another thread";
    for (auto& perThread : seen) {
        ASSERT_EQ(perThread.size(), static_cast<std::size_t>(kPosts));
        EXPECT_TRUE(std::is_sorted(perThread.begin(), perThread.end()));
    }
}

TYPED_TEST_P(MainExecutorContract, WorkPostedByWorkRunsAfterTheWorkAlreadyQueued) {
    std::vector<std::string> order;
    this->main().post([&] {
        order.push_back("first");
        this->main().post([&] {
            order.push_back("posted by first");
            this->main().stop();
        });
    });
    this->main().post([&] { order.push_back("second"); });
    this->runWithLimit();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "posted by first"}));
}

TYPED_TEST_P(MainExecutorContract, DelayedWorkRunsInDeadlineOrderNeverEarlyAndCancelledWorkNever) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    // The loop takes each deadline inside `postAfter`, somewhere between the clock readings just before and just after
    // the call: a test thread held up there moves it. So the order the loop owes is only that no work runs after one
    // whose deadline was certainly later than its own.
    struct Posted {
        int delayMs;
        Clock::time_point earliest;
        Clock::time_point latest;
    };
    std::vector<Posted> posted;
    std::vector<std::pair<int, Clock::time_point>> fired;
    auto postAfter = [&](int delayMs) {
        const auto delay = std::chrono::milliseconds(delayMs);
        const auto before = Clock::now();
        auto handle = this->main().postAfter(delay, [&, delayMs] { fired.emplace_back(delayMs, Clock::now()); });
        posted.push_back({delayMs, before + delay, Clock::now() + delay});
        return handle;
    };
    postAfter(30);
    postAfter(10);
    auto cancelled = postAfter(15);
    postAfter(20);
    postAfter(0);
    this->main().postAfter(40ms, [&] { this->main().stop(); });
    cancelled.cancel();
    this->runWithLimit();
    std::erase_if(posted, [](const Posted& post) { return post.delayMs == 15; });
    const auto postOf = [&](int delayMs) {
        return *std::ranges::find_if(posted, [&](const Posted& post) { return post.delayMs == delayMs; });
    };
    ASSERT_EQ(fired.size(), posted.size());
    for (std::size_t i = 0; i < fired.size(); ++i) {
        const auto ran = postOf(fired[i].first);
        EXPECT_GE(fired[i].second, ran.earliest) << fired[i].first << " ms ran early";
        for (std::size_t j = i + 1; j < fired.size(); ++j)
            EXPECT_GE(postOf(fired[j].first).latest, ran.earliest)
                << fired[j].first << " ms ran after " << fired[i].first << " ms, which was due later";
    }
    const auto delays = [&] {
        std::vector<int> ran;
        for (const auto& [delayMs, at] : fired)
            ran.push_back(delayMs);
        std::ranges::sort(ran);
        return ran;
    }();
    EXPECT_EQ(delays, (std::vector<int>{0, 10, 20, 30})) << "the cancelled work ran, or other work did not";
}

TYPED_TEST_P(MainExecutorContract, ARepeatingTimerTicksUntilCancelled) {
    using namespace std::chrono_literals;
    int ticks = 0;
    Cancellable timer;
    timer = this->main().scheduleRepeating(2ms, [&] {
        if (++ticks == 3) {
            timer.cancel();
            this->main().postAfter(20ms, [&] { this->main().stop(); });
        }
    });
    this->runWithLimit();
    EXPECT_EQ(ticks, 3);
}

// A repeating timer with leeway does not wake the loop on its own deadline: once due it ticks with whatever wakes the
// loop next, a later timer without leeway (after it, in deadline order) or work posted from another thread (before
// it).
TYPED_TEST_P(MainExecutorContract, ATimerWithLeewayTicksWithTheNextWakeUpOnceDue) {
    using namespace std::chrono_literals;
    std::chrono::steady_clock::time_point start;
    std::vector<std::pair<std::string, Duration>> fired;
    auto note = [&](std::string name) {
        return [&, name] { fired.emplace_back(name, std::chrono::steady_clock::now() - start); };
    };
    Cancellable lenient;
    Cancellable lenientAfter;
    auto tickOnce = [&](std::string name, Cancellable& self) {
        return [&, name, record = note(name)] {
            self.cancel();
            record();
        };
    };
    std::thread poster;
    // Set from the running loop, so that nothing but these wakes it in between, however slowly the test starts.
    this->main().post([&] {
        start = std::chrono::steady_clock::now();
        lenient = this->main().scheduleRepeating(10ms, tickOnce("lenient", lenient), 1h);
        this->main().postAfter(60ms, note("exact"));
        lenientAfter = this->main().scheduleRepeating(80ms, tickOnce("lenient after", lenientAfter), 1h);
        this->main().postAfter(250ms, [&] { this->main().stop(); });
        poster = std::thread([&, at = start + 150ms] {
            std::this_thread::sleep_until(at); // another thread's event, at a time of its own
            this->main().post(note("posted"));
        });
    });
    this->runWithLimit();
    poster.join();
    EXPECT_FALSE(this->timedOut);
    ASSERT_EQ(fired.size(), 4u);
    const auto indexOf = [&](std::string_view name) {
        return std::ranges::find(fired, name, &std::pair<std::string, Duration>::first) - fired.begin();
    };
    const auto timeOf = [&](std::string_view name) { return fired[static_cast<std::size_t>(indexOf(name))].second; };
    // Due timers tick in deadline order in the wake that finds them due; the first wake is the exact timer's.
    EXPECT_LT(indexOf("lenient"), indexOf("exact"));
    EXPECT_GE(timeOf("lenient"), 60ms) << "the lenient timer woke the loop on its own";
    EXPECT_LT(indexOf("exact"), indexOf("lenient after"));
    // A busy machine may wake the loop for the exact timer only after the second lenient one was due, which then ticks
    // with it; otherwise the next wake is the other thread's post.
    if (timeOf("exact") < 80ms) {
        EXPECT_LT(indexOf("posted"), indexOf("lenient after"));
        EXPECT_GE(timeOf("lenient after"), 150ms) << "the lenient timer woke the loop on its own";
    }
}

TYPED_TEST_P(MainExecutorContract, StopEndsTheRunAfterTheCurrentWorkAndQueuedWorkWaitsForTheNextRun) {
    std::vector<std::string> order;
    this->main().post([&] {
        order.push_back("stops");
        this->main().stop();
        order.push_back("finishes");
    });
    this->main().post([&] { order.push_back("queued"); });
    this->runWithLimit();
    EXPECT_EQ(order, (std::vector<std::string>{"stops", "finishes"}));
    this->main().post([&] {
        order.push_back("later");
        this->main().stop();
    });
    this->runWithLimit();
    EXPECT_EQ(order, (std::vector<std::string>{"stops", "finishes", "queued", "later"}));
}

TYPED_TEST_P(MainExecutorContract, StopFromAnotherThreadEndsTheRun) {
    std::atomic<bool> running{false};
    this->main().post([&] { running = true; });
    std::thread stopper([&] {
        while (!running.load())
            std::this_thread::yield();
        this->main().stop();
    });
    this->runWithLimit();
    stopper.join();
    EXPECT_FALSE(this->timedOut);
}

TYPED_TEST_P(MainExecutorContract, ALoopDestroyedRightAfterItStoppedIsNotTouchedAgainByItsPoster) {
    for (int i = 0; i < 10; ++i) {
        MainExecutor* main = &this->main();
        std::thread poster([main] { main->post([main] { main->stop(); }); });
        main->run();
        this->world.reset();
        poster.join();
        this->world = std::make_unique<TypeParam>();
    }
}

// A service that re-arms a far timer (a retention expiry days away) cancels the old one each time, behind a live timer
// due earlier: the cancelled ones must not pile up with their captures until their own deadlines.
TYPED_TEST_P(MainExecutorContract, CancelledFarTimersBehindALiveOneLetGoOfTheirCapturesAsMoreAreSet) {
    using namespace std::chrono_literals;
    auto live = this->main().postAfter(1h, [] {});
    std::vector<std::weak_ptr<int>> watched;
    for (int i = 0; i < 300; ++i) {
        auto capture = std::make_shared<int>(i);
        watched.push_back(capture);
        this->main().postAfter(720h, [capture = std::move(capture)] {}).cancel();
    }
    // A loop may let go of swept work on its own thread: give it one turn.
    this->main().post([this] { this->main().stop(); });
    this->runWithLimit();
    const auto kept = std::ranges::count_if(watched, [](const auto& watch) { return !watch.expired(); });
    // Whatever was set since the last sweep may still be there; never most of them.
    EXPECT_LT(kept, 150) << "cancelled timers kept with their captures";
    live.cancel();
}

REGISTER_TYPED_TEST_SUITE_P(MainExecutorContract, PostsFromManyThreadsAllRunOnTheLoopInPerThreadOrder,
                            WorkPostedByWorkRunsAfterTheWorkAlreadyQueued,
                            DelayedWorkRunsInDeadlineOrderNeverEarlyAndCancelledWorkNever,
                            ARepeatingTimerTicksUntilCancelled, ATimerWithLeewayTicksWithTheNextWakeUpOnceDue,
                            StopEndsTheRunAfterTheCurrentWorkAndQueuedWorkWaitsForTheNextRun,
                            StopFromAnotherThreadEndsTheRun,
                            ALoopDestroyedRightAfterItStoppedIsNotTouchedAgainByItsPoster,
                            CancelledFarTimersBehindALiveOneLetGoOfTheirCapturesAsMoreAreSet);

} // namespace orvane::concurrency::contract
