#include "concurrency/ServiceScope.h"

#include "concurrency/Error.h"
#include "concurrency/Sleep.h"
#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orvane::concurrency {
namespace {

using namespace std::chrono_literals;

// Waits an hour; however the wait ends, `ended` is set and `onEnd` runs (when given).
Task<void> scopeTestWaitThenMark(bool& ended, std::function<void()> onEnd) {
    try {
        co_await sleepFor(1h);
    } catch (const CancellationError&) {
    }
    ended = true;
    if (onEnd)
        onEnd();
}

// What the stop found when it ended: whether each task had ended, and how many it still tracked.
struct StopEnd {
    bool done = false;
    bool firstEnded = false;
    bool secondEnded = false;
    std::size_t tracked = 0;
};

Task<void> scopeTestStopAndLook(ServiceScope& scope, const bool& first, const bool& second, StopEnd& end) {
    co_await scope.stop();
    end = {.done = true, .firstEnded = first, .secondEnded = second, .tracked = scope.trackedTaskCount()};
}

TEST(ServiceScopeTest, TheStopCancelsAndAwaitsItsTasks) {
    VirtualTime time;
    ServiceScope scope(time);
    bool first = false;
    bool second = false;
    static_cast<void>(scope.spawn(time.main(), scopeTestWaitThenMark(first, {})));
    static_cast<void>(scope.spawn(time.main(), scopeTestWaitThenMark(second, {})));
    time.runUntilIdle();
    ASSERT_FALSE(first || second);
    const auto before = time.now();

    StopEnd end;
    static_cast<void>(spawn(time.main(), scopeTestStopAndLook(scope, first, second, end)));
    time.runUntilIdle();
    ASSERT_TRUE(end.done);
    EXPECT_TRUE(end.firstEnded);
    EXPECT_TRUE(end.secondEnded);
    EXPECT_EQ(end.tracked, 0u);
    EXPECT_EQ(time.now(), before) << "nothing waited out its hour";
}

// A task that, as it winds down, leaves work on one of the scope's queues, and that work starts another task of the
// scope (a completion posted back to the main thread): the stop awaits that one too before it ends.
TEST(ServiceScopeTest, ATaskStartedByQueueWorkDuringTheStopIsAwaitedBeforeTheStopEnds) {
    VirtualTime time;
    ServiceScope scope(time);
    const auto queue = scope.makeSerialQueue("service-scope-test");
    bool first = false;
    bool second = false;
    static_cast<void>(scope.spawn(time.main(), scopeTestWaitThenMark(first, [&] {
                                      queue->async([&] {
                                          time.main().post([&] {
                                              static_cast<void>(
                                                  scope.spawn(time.main(), scopeTestWaitThenMark(second, {})));
                                          });
                                      });
                                  })));
    time.runUntilIdle();

    StopEnd end;
    static_cast<void>(spawn(time.main(), scopeTestStopAndLook(scope, first, second, end)));
    time.runUntilIdle();
    ASSERT_TRUE(end.done);
    EXPECT_TRUE(end.firstEnded);
    EXPECT_TRUE(end.secondEnded) << "the stop ended while a task of its scope had not";
    EXPECT_EQ(end.tracked, 0u);
}

} // namespace
} // namespace orvane::concurrency
