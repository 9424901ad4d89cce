/*
 * Checks the two races that bound a network operation on virtual time. performWithTimeout fails
 * with an HttpError of code timedOut when its timer fires first, and
 * CloudDictationWire::raceDeadline fails with CloudDictationDeadlineExceeded when an absolute
 * deadline passes. In both, the first child to end decides the result, and the other child is
 * cancelled and awaited before the race returns. No timer is left pending. The helpers model
 * operations that answer, fail or take time to stop once cancelled, and Trace records what
 * happened to them.
 */
#include "concurrency/Error.h"
#include "concurrency/Sleep.h"
#include "orvane/transcription/CloudDictationWire.h"
#include "orvane/transcription/PerformWithTimeout.h"
#include "platform/network/HttpError.h"
#include "tests/orvane/transcription/WireTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::wiretest;
using namespace std::chrono_literals;
using concurrency::Duration;
using platform::HttpDataResponse;

namespace {

// What happened to a race's operation.
struct Trace {
    // Set when the operation's sleep is cancelled.
    bool cancelled = false;
    // Set once the operation has finished, whether it answered or stopped after cancellation, so a
    // test can tell that the race waited for it.
    bool ended = false;
};

// The cleanup work spawned by answerAfter; it runs as a separate task, so the operation's
// cancellation does not cut it short.
concurrency::Task<void> pause(Duration delay) {
    co_await concurrency::sleepFor(delay);
}

// An exchange that answers after `delay`. Once cancelled it needs `cleanup` before it ends, like a transfer that
// takes a moment to stop; the cleanup runs as its own task, which the cancellation does not reach.
template <class T>
concurrency::Task<T> answerAfter(Duration delay, T value, std::shared_ptr<Trace> trace, Duration cleanup = 0s) {
    // The cancellation is caught rather than let through, so the operation can still spend its
    // cleanup time before rethrowing.
    try {
        co_await concurrency::sleepFor(delay);
    } catch (const concurrency::CancellationError&) {
        trace->cancelled = true;
    }
    if (trace->cancelled) {
        // Awaiting the spawned task's finish keeps the operation running for the cleanup time;
        // with cleanup 0s it ends at the same instant.
        co_await concurrency::spawn(*concurrency::currentExecutor(), pause(cleanup)).finished();
        trace->ended = true;
        throw concurrency::CancellationError();
    }
    trace->ended = true;
    co_return value;
}

// Fails with the given HttpError after delay; with 0s it fails as soon as it runs.
template <class T>
concurrency::Task<T> failAfterDelay(Duration delay, platform::HttpError error) {
    co_await concurrency::sleepFor(delay);
    throw error;
}

// Completes without suspending, so it is already done when a race first looks at it.
template <class T>
concurrency::Task<T> answerAtOnce(T value) {
    co_return value;
}

HttpDataResponse answer(std::string body) {
    HttpDataResponse response;
    response.response.statusCode = 200;
    response.body = std::move(body);
    return response;
}

// None when the error is not an HttpError, which is why some tests assert on it before reading the
// code.
std::optional<platform::HttpError> httpError(const std::exception_ptr& error) {
    return errorAs<platform::HttpError>(error);
}

TEST(PerformWithTimeout, AnAnswerBeforeTheTimerWinsAndTheTimerIsCancelled) {
    concurrency::VirtualTime time;
    auto trace = std::make_shared<Trace>();
    // The answer is due at 2.9 s and the timer at 3 s.
    auto handle = concurrency::spawn(time.main(), performWithTimeout(3s, answerAfter(2'900ms, answer("ok"), trace)));
    time.advance(2'899ms);
    EXPECT_FALSE(handle.isDone());
    time.advance(1ms);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.get().body, "ok");
    EXPECT_EQ(time.pendingCount(), 0u); // no timer left behind
}

TEST(PerformWithTimeout, TheTimerWinsWithTheTimedOutErrorAndTheExchangeIsCancelled) {
    concurrency::VirtualTime time;
    auto trace = std::make_shared<Trace>();
    // The exchange would answer at 3.1 s, so the 3 s timer wins; the exchange is cancelled and,
    // with no cleanup, ends at once.
    auto handle = concurrency::spawn(time.main(), performWithTimeout(3s, answerAfter(3'100ms, answer("late"), trace)));
    time.advance(3s);
    ASSERT_TRUE(handle.isDone());
    auto error = httpError(handle.error());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), platform::HttpErrorCode::timedOut);
    EXPECT_TRUE(trace->cancelled);
    EXPECT_TRUE(trace->ended);
}

TEST(PerformWithTimeout, TheTimerCountsWholeMillisecondsTruncated) {
    concurrency::VirtualTime time;
    auto trace = std::make_shared<Trace>();
    // 2,999,999 µs truncates to a 2,999 ms timer, which fires before the answer due at 2,999.5 ms.
    auto handle = concurrency::spawn(
        time.main(), performWithTimeout(Duration(2'999'999us), answerAfter(Duration(2'999'500us), answer(""), trace)));
    time.advance(2'999ms);
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(httpError(handle.error())->isTimedOut());
}

TEST(PerformWithTimeout, AnExchangeThatFailsAtOnceEndsTheRaceWithItsOwnError) {
    concurrency::VirtualTime time;
    // The failure comes at once and passes through unchanged rather than becoming a timeout, and
    // the timer is cancelled.
    auto handle = concurrency::spawn(
        time.main(), performWithTimeout(3s, failAfterDelay<HttpDataResponse>(
                                                0s, platform::HttpError::urlLoading(
                                                        platform::HttpErrorCode::cannotConnectToHost, "refused"))));
    time.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(httpError(handle.error())->code(), platform::HttpErrorCode::cannotConnectToHost);
    EXPECT_EQ(time.pendingCount(), 0u);
}

TEST(PerformWithTimeout, TheRaceReturnsOnlyOnceTheLoserHasEnded) {
    concurrency::VirtualTime time;
    auto trace = std::make_shared<Trace>();
    auto handle =
        concurrency::spawn(time.main(), performWithTimeout(3s, answerAfter(10s, answer(""), trace, /*cleanup=*/100ms)));
    // The exchange needs 100 ms to stop after cancellation, so the timed-out result waits from 3 s
    // until 3.1 s.
    time.advance(3s);
    EXPECT_TRUE(trace->cancelled);
    EXPECT_FALSE(handle.isDone());
    time.advance(100ms);
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(trace->ended);
    EXPECT_TRUE(httpError(handle.error())->isTimedOut());
}

TEST(PerformWithTimeout, CancellingTheCallerCancelsBothChildren) {
    concurrency::VirtualTime time;
    auto trace = std::make_shared<Trace>();
    // Cancelling the caller at 1 s reaches both the exchange and the timer: the result is a
    // CancellationError, the exchange has ended and nothing stays scheduled.
    auto handle = concurrency::spawn(time.main(), performWithTimeout(3s, answerAfter(10s, answer(""), trace)));
    time.advance(1s);
    handle.cancel();
    time.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(errorAs<concurrency::CancellationError>(handle.error()));
    EXPECT_TRUE(trace->ended);
    EXPECT_EQ(time.pendingCount(), 0u);
}

TEST(CloudDictationWire, RaceDeadlineEndsWithDeadlineExceededWhenTheDeadlinePassesFirst) {
    concurrency::VirtualTime time;
    auto trace = std::make_shared<Trace>();
    // The deadline falls 20 s ahead, and the operation would answer at 30 s.
    const auto deadline = deadlineIn(time, 20s);
    auto handle = concurrency::spawn(time.main(),
                                     CloudDictationWire::raceDeadline(deadline, answerAfter(30s, answer(""), trace)));
    // The race ends only at exactly 20 s, not a millisecond before.
    time.advance(19'999ms);
    EXPECT_FALSE(handle.isDone());
    time.advance(1ms);
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(errorAs<CloudDictationDeadlineExceeded>(handle.error()));
    EXPECT_TRUE(trace->ended);
}

TEST(CloudDictationWire, RaceDeadlinePassesOnTheOperationsErrorAndCancelsTheTimer) {
    concurrency::VirtualTime time;
    // The operation fails at 2 s, well before the 20 s deadline; its own error comes through and
    // the deadline timer is cancelled.
    auto handle = concurrency::spawn(
        time.main(), CloudDictationWire::raceDeadline(
                         deadlineIn(time, 20s),
                         failAfterDelay<CloudDictationWire::Completed>(
                             2s, platform::HttpError::urlLoading(platform::HttpErrorCode::networkConnectionLost, ""))));
    time.advance(2s);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(httpError(handle.error())->code(), platform::HttpErrorCode::networkConnectionLost);
    EXPECT_EQ(time.pendingCount(), 0u);
}

TEST(CloudDictationWire, RaceDeadlineReturnsTheDeliveryWhenItEndsFirst) {
    concurrency::VirtualTime time;
    auto trace = std::make_shared<Trace>();
    // The race must return the operation's value as it is, checked with Completed's equality.
    CloudDictationWire::Completed completed;
    completed.data = "transcript";
    completed.relayUsed = true;
    auto handle = concurrency::spawn(
        time.main(), CloudDictationWire::raceDeadline(deadlineIn(time, 20s), answerAfter(5s, completed, trace)));
    time.advance(5s);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.get(), completed);
}

TEST(CloudDictationWire, RaceDeadlineWithAPassedDeadlineEndsAtOnceUnlessTheOperationIsAlreadyDone) {
    concurrency::VirtualTime time;
    // The deadline has already passed by a second when either race starts.
    const auto deadline = deadlineIn(time, 1s);
    time.advance(2s);

    auto trace = std::make_shared<Trace>();
    // Even an operation due in 1 ms loses to a deadline that has already passed, and it is
    // cancelled.
    auto late = concurrency::spawn(time.main(),
                                   CloudDictationWire::raceDeadline(deadline, answerAfter(1ms, answer(""), trace)));
    time.runUntilIdle();
    ASSERT_TRUE(late.isDone());
    EXPECT_TRUE(errorAs<CloudDictationDeadlineExceeded>(late.error()));
    EXPECT_TRUE(trace->cancelled);

    // An operation that is already done when the race begins still returns its answer despite the
    // passed deadline.
    auto done = concurrency::spawn(time.main(), CloudDictationWire::raceDeadline(deadline, answerAtOnce(answer("x"))));
    time.runUntilIdle();
    ASSERT_TRUE(done.isDone());
    EXPECT_EQ(done.get().body, "x");
}

} // namespace
