/*
 * Exercises AsyncChannel under virtual time. The tests cover in-order delivery and draining after
 * finish, and a bounded channel that suspends senders until a consumer makes room. They also check
 * what a waiting sender or consumer gets when the channel finishes, when a deadline passes or when
 * its task is cancelled. The last test checks how a TaskLocal value reaches synchronous code,
 * awaited children and detached tasks.
 */
#include "concurrency/AsyncChannel.h"
#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"
#include "concurrency/TaskGroup.h"
#include "concurrency/TaskLocal.h"
#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace orvane::concurrency;
using namespace std::chrono_literals;

TEST(AsyncChannel, DeliversInOrderThenDrainsAfterFinish) {
    VirtualTime time;
    AsyncChannel<int> channel;
    std::vector<int> received;
    auto consumer = [&]() -> Task<void> {
        // next yields an empty optional once the channel is finished and drained, which ends the
        // loop.
        while (auto value = co_await channel.next())
            received.push_back(*value);
    };
    auto handle = spawn(time.main(), consumer());
    // The consumer runs up to its first next and waits there before anything is sent.
    time.runUntilIdle();
    EXPECT_TRUE(channel.trySend(1));
    EXPECT_TRUE(channel.trySend(2));
    time.runUntilIdle();
    EXPECT_TRUE(channel.trySend(3));
    channel.finish();
    // After finish, trySend refuses new values, yet the buffered 3 is still delivered.
    EXPECT_FALSE(channel.trySend(4));
    time.runUntilIdle();
    EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(handle.isDone());
}

// Trace with capacity 2: 0 and 1 fill the buffer and send(2) suspends. The consumer takes 0 at 0
// ms, which lets 2 in, takes 1 at 10 ms, which lets 3 in, then takes 2 and 3 at 20 and 30 ms.
TEST(AsyncChannel, ABoundedChannelMakesTheSenderWaitForRoom) {
    VirtualTime time;
    AsyncChannel<int> channel(2);
    std::vector<std::string> log;
    auto producer = [&]() -> Task<void> {
        for (int i = 0; i < 4; ++i) {
            bool accepted = co_await channel.send(i);
            log.push_back("sent " + std::to_string(i) + (accepted ? "" : " refused"));
        }
        channel.finish();
    };
    auto consumer = [&]() -> Task<void> {
        while (auto value = co_await channel.next()) {
            log.push_back("got " + std::to_string(*value));
            co_await sleepFor(10ms);
        }
    };
    spawn(time.main(), producer());
    time.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"sent 0", "sent 1"}));
    // trySend reports a full buffer by returning false rather than waiting.
    EXPECT_FALSE(channel.trySend(99)) << "full";
    spawn(time.main(), consumer());
    time.advance(100ms);
    EXPECT_EQ(log,
              (std::vector<std::string>{"sent 0", "sent 1", "got 0", "sent 2", "got 1", "sent 3", "got 2", "got 3"}));
}

// With capacity 1, value 1 is buffered (true), send(2) waits, and finish releases it with false.
TEST(AsyncChannel, FinishReleasesAWaitingSenderWithRefusal) {
    VirtualTime time;
    AsyncChannel<int> channel(1);
    std::vector<bool> results;
    auto producer = [&]() -> Task<void> {
        results.push_back(co_await channel.send(1));
        results.push_back(co_await channel.send(2));
    };
    spawn(time.main(), producer());
    time.runUntilIdle();
    channel.finish();
    time.runUntilIdle();
    EXPECT_EQ(results, (std::vector<bool>{true, false}));
}

// The buffer is already full, so send(1) waits until the 10 ms deadline cancels it. It reports
// false and leaves only the original value buffered.
TEST(AsyncChannel, ASenderWaitingForRoomGivesUpWhenItsDeadlinePasses) {
    VirtualTime time;
    AsyncChannel<int> channel(1);
    ASSERT_TRUE(channel.trySend(0));
    std::optional<bool> accepted;
    auto sendOne = [&]() -> Task<void> { accepted = co_await channel.send(1); };
    bool deadlineExceeded = false;
    auto producer = [&]() -> Task<void> {
        try {
            co_await withDeadline(sendOne(), time.now() + 10ms);
        } catch (const DeadlineExceededError&) {
            deadlineExceeded = true;
        }
    };
    auto handle = spawn(time.main(), producer());
    time.advance(20ms);
    EXPECT_TRUE(handle.isDone());
    EXPECT_TRUE(deadlineExceeded);
    EXPECT_EQ(accepted, false);
    EXPECT_EQ(channel.bufferedCount(), 1u);
}

// Values 1 and 2 both wait for room behind the buffered 0. Cancelling sender 1 refuses it at once,
// so 1 never reaches the consumer, while 2 takes the room freed when 0 is consumed.
TEST(AsyncChannel, ACancelledSenderIsRefusedAndItsValueNeverArrives) {
    VirtualTime time;
    AsyncChannel<int> channel(1);
    std::vector<std::string> log;
    auto sender = [&](int value) -> Task<void> {
        bool accepted = co_await channel.send(value);
        log.push_back("send " + std::to_string(value) + (accepted ? " accepted" : " refused"));
    };
    ASSERT_TRUE(channel.trySend(0));
    auto cancelled = spawn(time.main(), sender(1));
    time.runUntilIdle();
    auto waiting = spawn(time.main(), sender(2));
    time.runUntilIdle();
    cancelled.cancel();
    time.runUntilIdle();
    EXPECT_TRUE(cancelled.isDone());
    auto consumer = [&]() -> Task<void> {
        while (auto value = co_await channel.next())
            log.push_back("got " + std::to_string(*value));
    };
    spawn(time.main(), consumer());
    time.runUntilIdle();
    channel.finish();
    time.runUntilIdle();
    // The expected order shows that the consumer took 2 before the resumed sender logged its
    // acceptance.
    EXPECT_EQ(log, (std::vector<std::string>{"send 1 refused", "got 0", "got 2", "send 2 accepted"}));
    EXPECT_TRUE(waiting.isDone());
}

TEST(AsyncChannel, ACancelledConsumerStopsWaiting) {
    VirtualTime time;
    AsyncChannel<std::string> channel;
    bool ended = false;
    auto consumer = [&]() -> Task<void> {
        auto value = co_await channel.next();
        // The test expects a cancelled next to return an empty optional rather than throw.
        ended = !value.has_value();
    };
    auto handle = spawn(time.main(), consumer());
    time.runUntilIdle();
    handle.cancel();
    time.runUntilIdle();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(handle.isDone());
}

// Trace: withValue sets s-1 for inner and its awaited child. The detached task reads the default
// none, and the nested withValue applies only to that child. After the scopes end, the value is
// back to s-1 and then to none.
TEST(TaskLocal, VisibleToSynchronousCodeAndChildrenButNotToDetachedTasks) {
    VirtualTime time;
    TaskLocal<std::string> sessionId("none");
    auto readSynchronously = [&] { return sessionId.get(); };
    std::vector<std::string> seen;
    auto child = [&]() -> Task<void> {
        co_await sleepFor(1ms);
        seen.push_back("child " + readSynchronously());
    };
    auto detachedBody = [&]() -> Task<void> {
        seen.push_back("detached " + readSynchronously());
        co_return;
    };
    auto inner = [&]() -> Task<void> {
        seen.push_back("inner " + readSynchronously());
        co_await child();
        spawn(time.main(), detachedBody());
        co_await sessionId.withValue("nested", child());
        seen.push_back("inner again " + readSynchronously());
    };
    auto outer = [&]() -> Task<void> {
        co_await sessionId.withValue("s-1", inner());
        seen.push_back("outer " + readSynchronously());
    };
    spawn(time.main(), outer());
    time.advance(10ms);
    EXPECT_EQ(seen, (std::vector<std::string>{"inner s-1", "child s-1", "detached none", "child nested",
                                              "inner again s-1", "outer none"}));
    EXPECT_EQ(sessionId.get(), "none");
}
