/*
 * Tests a one-shot watchdog that runs its handler on a given serial queue once a delay has passed.
 * Virtual time pins the exact firing moment, and a real-time runtime shows that it fires while the
 * calling thread is blocked. The fixture's `arm` helper counts every handler run in `fired`. The
 * tests check three things: disarming or dropping the returned pointer stops the fire, the handler
 * can call back into the watchdog, and zero or negative delays still wait for the queue's next
 * turn.
 */
#include "orvane/shell/runtime/AppLaunchDeadlineWatchdog.h"

#include "concurrency/RealTimeRuntime.h"
#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

#include <future>

namespace orvane {
namespace {

using namespace std::chrono_literals;

class AppLaunchDeadlineWatchdogTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    std::shared_ptr<concurrency::SerialQueue> queue = time.makeSerialQueue("watchdog");
    // Handler runs summed over every watchdog armed through the fixture.
    int fired = 0;

    // The handler captures `this`, so the fixture must outlive any watchdog that has not yet
    // fired.
    std::shared_ptr<AppLaunchDeadlineWatchdog> arm(concurrency::Duration delay) {
        return AppLaunchDeadlineWatchdog::arm(
            *queue, [this] { ++fired; }, delay);
    }
};

TEST_F(AppLaunchDeadlineWatchdogTest, FiresOnceWhenTheDelayHasPassed) {
    auto watchdog = arm(5s);
    EXPECT_TRUE(watchdog->isArmed());
    // 4999ms is one millisecond short of the 5s deadline, so the following 1ms lands exactly on
    // it.
    time.advance(4999ms);
    EXPECT_EQ(fired, 0);
    time.advance(1ms);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(watchdog->isArmed());
    time.advance(1h);
    // Disarming after the fire must not run the handler again.
    watchdog->disarm();
    EXPECT_EQ(fired, 1);
}

TEST_F(AppLaunchDeadlineWatchdogTest, ADisarmedOrReleasedWatchdogNeverFires) {
    auto disarmed = arm(5s);
    auto released = arm(5s);
    time.advance(4s);
    disarmed->disarm();
    // Dropping the only shared_ptr without calling disarm must also stop the fire.
    released.reset();
    time.advance(1h);
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(disarmed->isArmed());
}

TEST_F(AppLaunchDeadlineWatchdogTest, ZeroOrNegativeDelaysFireOnTheQueuesNextTurn) {
    auto zero = arm(0s);
    auto negative = arm(-3s);
    EXPECT_EQ(fired, 0);
    // Both handlers run only when the queue is drained, and no virtual time passes, so elapsed
    // stays at zero.
    time.runUntilIdle();
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(time.elapsed(), 0s);
}

TEST_F(AppLaunchDeadlineWatchdogTest, TheHandlerRunsOnTheGivenQueueOutsideTheLock) {
    // Declared before arming so the handler can reach the watchdog by reference; it is assigned
    // well before the 1s deadline.
    std::shared_ptr<AppLaunchDeadlineWatchdog> watchdog;
    bool onQueue = false;
    bool armedInside = true;
    watchdog = AppLaunchDeadlineWatchdog::arm(
        *queue,
        [&] {
            // The handler reads isArmed and calls disarm on its own watchdog; the expected false
            // shows the watchdog counts as disarmed before its handler runs.
            onQueue = queue->isCurrent();
            // Would deadlock if the handler ran under the watchdog's lock.
            armedInside = watchdog->isArmed();
            watchdog->disarm();
        },
        1s);
    time.advance(1s);
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(armedInside);
}

// The reason it lives off the main thread: with the main thread stuck, it still fires on real time.
TEST(AppLaunchDeadlineWatchdogRealTime, FiresWhileTheMainThreadIsBlocked) {
    concurrency::RealTimeRuntime runtime;
    auto queue = runtime.makeSerialQueue("watchdog");
    // Set from the queue's thread; the test thread only waits on its future, for up to 30s.
    std::promise<void> fired;
    auto watchdog = AppLaunchDeadlineWatchdog::arm(
        *queue, [&] { fired.set_value(); }, 20ms);
    // This thread blocks and never turns the main loop.
    EXPECT_EQ(fired.get_future().wait_for(30s), std::future_status::ready);
}

} // namespace
} // namespace orvane
