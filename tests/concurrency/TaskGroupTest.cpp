/*
 * Tests the combinators race and whenAny, whenAll, TaskGroup, withDeadline and SharedTask on a
 * VirtualTime, where sleeps end only when the test advances time. Recorder::work logs whether each
 * child finished or was cancelled. Comparing that log with the caller's own entries shows both the
 * result and that losing or surplus children were cancelled and awaited before the combinator
 * resumed its caller.
 */
#include "concurrency/TaskGroup.h"
#include "concurrency/SharedTask.h"
#include "concurrency/Sleep.h"
#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace orvane::concurrency;
using namespace std::chrono_literals;

namespace {

// Collects the outcome of every child task in the order the outcomes happen.
struct Recorder {
    std::vector<std::string> events;

    // Sleeps for `d`, then logs "finished" and returns its name; if the sleep is cancelled it logs
    // "cancelled" and rethrows.
    Task<std::string> work(std::string name, Duration d) {
        try {
            co_await sleepFor(d);
        } catch (const CancellationError&) {
            events.push_back(name + " cancelled");
            // Rethrowing keeps a cancelled child from looking as if it had returned a value.
            throw;
        }
        events.push_back(name + " finished");
        co_return name;
    }
};

} // namespace

TEST(Race, FirstResultWinsAndLosersAreCancelledAndAwaitedBeforeItReturns) {
    VirtualTime time;
    Recorder recorder;
    auto racer = [&]() -> Task<std::string> {
        std::vector<Task<std::string>> tasks;
        tasks.push_back(recorder.work("slow", 50ms));
        tasks.push_back(recorder.work("fast", 10ms));
        tasks.push_back(recorder.work("slower", 90ms));
        auto winner = co_await race(std::move(tasks));
        recorder.events.push_back("race returned " + winner);
        co_return winner;
    };
    // Advancing exactly 10 ms wakes "fast"; the other two are cancelled within the same advance,
    // which is why nothing is pending afterwards.
    auto handle = spawn(time.main(), racer());
    time.advance(10ms);
    EXPECT_EQ(handle.get(), "fast");
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"fast finished", "slow cancelled", "slower cancelled", "race returned fast"}));
    EXPECT_EQ(time.pendingCount(), 0u);
}

TEST(Race, AnErrorThatFinishesFirstIsWhatTheRaceThrows) {
    VirtualTime time;
    Recorder recorder;
    // Throws after 5 ms, well before the 100 ms request can finish.
    auto failing = []() -> Task<std::string> {
        co_await sleepFor(5ms);
        throw std::runtime_error("timed out");
    };
    auto racer = [&]() -> Task<std::string> {
        std::vector<Task<std::string>> tasks;
        tasks.push_back(recorder.work("request", 100ms));
        tasks.push_back(failing());
        // With whenAny too, the first child to end decides the outcome even when that end is an
        // exception.
        co_return co_await whenAny(std::move(tasks));
    };
    auto handle = spawn(time.main(), racer());
    time.advance(5ms);
    EXPECT_THROW(handle.get(), std::runtime_error);
    // The log holds only the cancellation, so the request was stopped rather than left to finish.
    EXPECT_EQ(recorder.events, std::vector<std::string>{"request cancelled"});
}

TEST(Race, WithoutTasksIsRefused) {
    VirtualTime time;
    // An empty task list is reported through the handle as invalid_argument once the task runs,
    // rather than at spawn.
    auto handle = spawn(time.main(), race(std::vector<Task<int>>{}));
    time.runUntilIdle();
    EXPECT_THROW(handle.get(), std::invalid_argument);
}

TEST(WhenAll, ReturnsValuesInTaskOrderWhateverTheCompletionOrder) {
    VirtualTime time;
    Recorder recorder;
    auto all = [&]() -> Task<std::vector<std::string>> {
        std::vector<Task<std::string>> tasks;
        tasks.push_back(recorder.work("a", 30ms));
        tasks.push_back(recorder.work("b", 10ms));
        tasks.push_back(recorder.work("c", 20ms));
        co_return co_await whenAll(std::move(tasks));
    };
    auto handle = spawn(time.main(), all());
    // 30 ms covers all three children: b ends at 10, c at 20 and a at 30.
    time.advance(30ms);
    // Results follow task order a, b, c even though the log shows they finished in the order b, c,
    // a.
    EXPECT_EQ(handle.get(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"b finished", "c finished", "a finished"}));
}

TEST(WhenAll, TheFirstErrorCancelsTheRestAndIsRethrownAfterAllFinish) {
    VirtualTime time;
    Recorder recorder;
    auto failing = []() -> Task<std::string> {
        co_await sleepFor(5ms);
        throw std::invalid_argument("bad chunk");
    };
    auto all = [&]() -> Task<std::vector<std::string>> {
        std::vector<Task<std::string>> tasks;
        tasks.push_back(recorder.work("upload", 100ms));
        tasks.push_back(failing());
        co_return co_await whenAll(std::move(tasks));
    };
    auto handle = spawn(time.main(), all());
    time.advance(5ms);
    EXPECT_THROW(handle.get(), std::invalid_argument);
    // The 5 ms failure cancelled the 100 ms upload, and get() rethrows that failure, not the
    // cancellation.
    EXPECT_EQ(recorder.events, std::vector<std::string>{"upload cancelled"});
}

TEST(TaskGroup, AcceptsChildrenWhileOthersRunAndDeliversInCompletionOrder) {
    VirtualTime time;
    Recorder recorder;
    std::vector<std::string> delivered;
    auto parent = [&]() -> Task<void> {
        TaskGroup<std::string> group;
        group.add(recorder.work("first", 20ms));
        // next() yields an optional; the group keeps taking children after delivering a result.
        auto value = co_await group.next();
        delivered.push_back(*value);
        group.add(recorder.work("second", 5ms));
        group.add(recorder.work("third", 1ms));
        // The loop ends when next() returns empty; the 1 ms third child is delivered before the 5
        // ms second one.
        while (auto next = co_await group.next())
            delivered.push_back(*next);
    };
    auto handle = spawn(time.main(), parent());
    time.advance(100ms);
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(delivered, (std::vector<std::string>{"first", "third", "second"}));
}

TEST(WithDeadline, CancelsTheWorkAndThrowsWhenTheDeadlinePasses) {
    VirtualTime time;
    Recorder recorder;
    auto bounded = [&](Duration work, Duration budget) -> Task<std::string> {
        // The deadline is an absolute point on the continuous clock, taken when the bounded task
        // starts.
        co_return co_await withDeadline(recorder.work("upload", work), time.continuousNow() + budget);
    };
    // Both are spawned at the same instant; this one needs 200 ms against a 50 ms budget.
    auto late = spawn(time.main(), bounded(200ms, 50ms));
    auto inTime = spawn(time.main(), bounded(20ms, 50ms));
    time.advance(50ms);
    EXPECT_EQ(inTime.get(), "upload");
    EXPECT_THROW(late.get(), DeadlineExceededError);
    // The in-time upload finishes at 20 ms and the late one is cancelled at 50 ms, hence this
    // order.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"upload finished", "upload cancelled"}));
    EXPECT_EQ(time.pendingCount(), 0u);
}

TEST(WithDeadline, ADeadlineAlreadyPastNeverStartsTheWork) {
    VirtualTime time;
    Recorder recorder;
    auto bounded = [&]() -> Task<std::string> {
        // The deadline is already 1 ms in the past when withDeadline is called.
        co_return co_await withDeadline(recorder.work("never", 1ms), time.continuousNow() - 1ms);
    };
    auto handle = spawn(time.main(), bounded());
    time.advance(10ms);
    EXPECT_THROW(handle.get(), DeadlineExceededError);
    // An empty log shows the work never ran: a started child would have logged either "finished"
    // or "cancelled".
    EXPECT_TRUE(recorder.events.empty());
}

TEST(SharedTask, RunsOnceForManyAwaitersEarlyAndLate) {
    VirtualTime time;
    int runs = 0;
    auto load = [&]() -> Task<std::string> {
        ++runs;
        co_await sleepFor(10ms);
        co_return "config";
    };
    // Building the SharedTask does not start `load`; it starts only when first awaited.
    SharedTask<std::string> shared(time.main(), load());
    EXPECT_FALSE(shared.hasStarted());
    auto awaiter = [&]() -> Task<std::string> { co_return co_await shared; };
    auto first = spawn(time.main(), awaiter());
    auto second = spawn(time.main(), awaiter());
    time.advance(5ms);
    // Cancelling one of the two awaiters at 5 ms leaves the shared load running for the other.
    first.cancel(); // one awaiter going away does not stop the shared work
    time.advance(5ms);
    // Awaits only after the load completed at 10 ms and receives the stored result.
    auto late = spawn(time.main(), awaiter());
    time.runUntilIdle();
    // One run in all, despite three awaiters and one cancellation.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(second.get(), "config");
    EXPECT_EQ(late.get(), "config");
}
