/*
 * Tests a repeating poll on a virtual clock. Start arms a one-second timer with a deadline window,
 * each tick calls the given callback, and stop, a restart or destruction ends the timer. The
 * fixture starts the poll from the main executor and records the virtual second of each tick, so
 * tests can compare exact times after advancing the clock. The last test checks the static rule a
 * tick uses to decide whether to stop.
 */
#include "orvane/session/components/PermissionPolling.h"

#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;

class PermissionPollingTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    PermissionPolling polling{time.main()};
    // Virtual seconds since the uptime epoch at which each tick ran, filled by the callback that
    // startPolling gives the poll.
    std::vector<double> tickSeconds;

    // Starts from the main executor, as the coordinator does, and notes the virtual second of every tick.
    void startPolling(double windowSeconds) {
        time.main().post(
            [this, windowSeconds] { polling.start(windowSeconds, [this] { tickSeconds.push_back(secondsNow()); }); });
        // Runs the posted start before returning, so the poll is already running when a test
        // advances time.
        time.runUntilIdle();
    }

    // Uptime converted to fractional seconds; the first test reads it before starting so that
    // ticks compare as start + n.
    double secondsNow() const { return std::chrono::duration<double>(time.uptime().time_since_epoch()).count(); }
};

TEST_F(PermissionPollingTest, TicksEverySecondFromOneSecondOnUntilStopped) {
    const double start = secondsNow();
    startPolling(30.0);
    ASSERT_TRUE(polling.isRunning());
    ASSERT_TRUE(polling.deadline());
    EXPECT_EQ(*polling.deadline(), time.wallNow() + 30s);

    time.advance(3500ms);
    // At 3.5 s the ticks at 1, 2 and 3 s have run and the one at 4 s has not; no tick fires at the
    // start itself.
    EXPECT_EQ(tickSeconds, (std::vector<double>{start + 1, start + 2, start + 3}));

    polling.stop();
    EXPECT_FALSE(polling.isRunning());
    EXPECT_FALSE(polling.deadline());
    time.advance(5s);
    EXPECT_EQ(tickSeconds.size(), 3u) << "a stopped poll never ticks again";
}

TEST_F(PermissionPollingTest, ExpiresAtTheDeadlineAndCountsAsExpiredWithoutOne) {
    EXPECT_TRUE(polling.isExpired()) << "no poll: nothing left to wait for";
    startPolling(30.0);
    // At 29 999 ms the 30 s window is still open; one more millisecond reaches the deadline
    // exactly.
    time.advance(29999ms);
    EXPECT_FALSE(polling.isExpired());
    time.advance(1ms);
    EXPECT_TRUE(polling.isExpired()) << "the deadline itself is expired";
    EXPECT_TRUE(polling.isRunning()) << "the tick decides to stop, not the deadline";
}

TEST_F(PermissionPollingTest, ASecondStartReplacesTheTimerAndRestartsTheWindow) {
    startPolling(30.0);
    time.advance(20500ms);
    const auto ticksBefore = tickSeconds.size();
    // Restarting at 20.5 s moves the deadline to the new wall time plus 30 s; exactly two ticks in
    // the next 2 s show the first timer no longer fires.
    startPolling(30.0);
    EXPECT_EQ(*polling.deadline(), time.wallNow() + 30s);
    time.advance(2s);
    EXPECT_EQ(tickSeconds.size(), ticksBefore + 2) << "one timer only: no double ticks";
    time.advance(27s);
    EXPECT_FALSE(polling.isExpired()) << "49.5 s after the first start, 29 s after the second";
}

TEST_F(PermissionPollingTest, AWindowThatIsNotAPositiveNumberEndsAtOnce) {
    // The same fixture poll is restarted on each pass; zero, negative and NaN windows all leave it
    // running with its deadline already reached.
    for (const double window : {0.0, -5.0, std::nan("")}) {
        startPolling(window);
        EXPECT_TRUE(polling.isRunning());
        EXPECT_TRUE(polling.isExpired()) << window;
    }
}

TEST_F(PermissionPollingTest, DestroyingThePollStopsItsTimer) {
    auto owned = std::make_unique<PermissionPolling>(time.main());
    int ticks = 0;
    time.main().post([&] { owned->start(30.0, [&] { ++ticks; }); });
    time.runUntilIdle();
    time.advance(1s);
    // One tick has run at 1 s, then the poll is destroyed; five more seconds bring no tick, so
    // destruction cancelled the timer.
    owned.reset();
    time.advance(5s);
    EXPECT_EQ(ticks, 1);
}

TEST_F(PermissionPollingTest, StopsOnceBothPermissionsArePresentAndTheShortcutIsRegisteredOrAtTheDeadline) {
    struct Case {
        bool expired;
        bool present;
        bool registrationFailed;
        bool stop;
    };
    // The eight rows cover every combination of the three flags: an expired poll stops in every
    // case, and otherwise it stops only when permissions are present and registration did not
    // fail.
    const Case cases[] = {
        {false, true, false, true},   {false, true, true, false},  {true, true, true, true},
        {false, false, false, false}, {false, false, true, false}, {true, false, false, true},
        {true, false, true, true},    {true, true, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PermissionPolling::shouldStopAfterTick(c.expired, c.present, c.registrationFailed), c.stop)
            << c.expired << c.present << c.registrationFailed;
    }
}

} // namespace
} // namespace orvane
