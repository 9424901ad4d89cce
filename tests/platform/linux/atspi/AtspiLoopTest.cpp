/*
 * Checks AtspiLoop, which runs work on a thread of its own: call hands work over and waits for its
 * result until a deadline, while a poster queues work without waiting. The tests cover which
 * thread runs the work, what a passed deadline does to the caller and the work, and the order of
 * work posted from within the loop.
 */
#include "platform/linux/atspi/AtspiLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

namespace orvane::platform::linux_host {
namespace {

using namespace std::chrono_literals;

// Deadlines are counted on the loop's own clock, from now.
AtspiLoop::Clock::time_point loopTestDeadline(std::chrono::milliseconds after) {
    return AtspiLoop::Clock::now() + after;
}

TEST(AtspiLoop, WorkRunsOnTheLoopsThreadAndItsResultComesBack) {
    AtspiLoop loop;
    auto ran = loop.call<std::thread::id>([](auto) { return std::this_thread::get_id(); }, loopTestDeadline(5s));
    ASSERT_TRUE(ran);
    EXPECT_NE(*ran, std::this_thread::get_id());
    auto onLoop = loop.call<bool>([&loop](auto) { return loop.isCurrent(); }, loopTestDeadline(5s));
    EXPECT_EQ(onLoop, true);
    EXPECT_FALSE(loop.isCurrent());
}

TEST(AtspiLoop, ACallerStopsWaitingAtItsDeadlineAndWorkNobodyWaitsForIsSkipped) {
    AtspiLoop loop;
    std::promise<void> release;
    auto released = release.get_future().share();
    // The posted work blocks the loop's thread until release is set, so the call below cannot
    // start before its 100 ms deadline.
    loop.poster().post([released] { released.wait(); }); // the loop is busy, as behind a silent application
    std::atomic<bool> ran{false};
    const auto start = AtspiLoop::Clock::now();
    auto answer = loop.call<int>(
        [&ran](auto) {
            ran = true;
            return 1;
        },
        loopTestDeadline(100ms));
    EXPECT_FALSE(answer);
    EXPECT_LT(AtspiLoop::Clock::now() - start, 3s);
    release.set_value();
    EXPECT_EQ(loop.call<int>([](auto) { return 2; }, loopTestDeadline(5s)), 2);
    // The call that timed out was dropped, not run later once the loop was free: the call for 2
    // came back after it would have run.
    EXPECT_FALSE(ran);
}

TEST(AtspiLoop, WorkPostedFromTheLoopRunsAfterTheWorkThatPostedIt) {
    AtspiLoop loop;
    std::vector<int> order;
    auto posted = loop.call<bool>(
        [&](auto) {
            loop.poster().post([&order] { order.push_back(2); });
            order.push_back(1);
            return true;
        },
        loopTestDeadline(5s));
    ASSERT_EQ(posted, true);
    // A call queued after the posted work finds it done.
    auto seen = loop.call<std::vector<int>>([&order](auto) { return order; }, loopTestDeadline(5s));
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(AtspiLoop, WorkHandedOverAfterTheLoopStoppedIsDroppedUnrun) {
    std::optional<AtspiPoster> poster;
    {
        AtspiLoop loop;
        poster = loop.poster();
    }
    bool ran = false;
    auto witness = std::make_shared<int>(0);
    // The poster outlived its loop, so this post neither runs nor keeps the lambda's captures
    // alive.
    poster->post([&ran, witness] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(witness.use_count(), 1); // the work and what it held are gone
}

} // namespace
} // namespace orvane::platform::linux_host
