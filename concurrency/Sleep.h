/*
 * A sleep is a SleepAwaiter that posts a timer and, when the task has a cancellation state, also
 * registers a cancellation handler. Both share one SleepState, whose resumed flag lets only the
 * first of them to fire resume the coroutine. The cancelled flag is read after resumption, where
 * the handler is removed and sleepFor and sleepUntil throw. The cancelled flag is set either by
 * that handler or because the task was already cancelled.
 */
#pragma once

// Sleeps on the current task's executor clock (virtual time in tests). sleepFor throws CancellationError when the
// task is or becomes cancelled; sleepForIgnoringCancellation returns early instead and lets the caller decide.

#include "concurrency/Error.h"
#include "concurrency/TaskContext.h"

#include <atomic>
#include <memory>
#include <optional>

namespace orvane::concurrency {

namespace detail {

// Held through a shared_ptr that the timer callback and the cancellation handler capture by value,
// so they can still reach it after the awaiter is gone.
struct SleepState {
    std::atomic<bool> resumed{false};
    std::atomic<bool> cancelled{false};
    Cancellable timer;
    std::shared_ptr<CancellationState> cancellation;
    CancellationState::HandlerId handler = CancellationState::kNoHandler;
};

class SleepAwaiter {
public:
    SleepAwaiter(std::optional<Duration> delay, std::optional<ContinuousInstant> deadline, bool throwOnCancel,
                 std::source_location where)
        : delay_(delay), deadline_(deadline), throwOnCancel_(throwOnCancel), where_(where),
          state_(std::make_shared<SleepState>()) {}

    bool await_ready() const noexcept { return false; }

    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        TaskContext& task = handle.promise();
        // Already cancelled: returning false continues at once with no timer or handler, and
        // await_resume then throws or returns early.
        if (task.cancellation && task.cancellation->isCancelled()) {
            state_->cancelled = true;
            return false;
        }
        Executor& executor = *task.executor;
        Duration wait = delay_ ? *delay_ : *deadline_ - executor.clocks().continuousNow();
        auto state = state_;
        // The timer is stored before the handler is registered, so a handler that fires
        // immediately can already cancel it.
        state->timer = executor.postAfter(
            wait,
            [state, handle] {
                // The timer resumes inline on the thread running its callback, while the
                // cancellation path posts the resumption to the executor.
                if (!state->resumed.exchange(true))
                    resumeHandle(handle);
            },
            where_);
        if (task.cancellation) {
            state->cancellation = task.cancellation;
            state->handler = task.cancellation->addHandler([state, handle, &executor, where = where_] {
                // The timer won the race and has resumed or will resume the coroutine, so the
                // handler does nothing.
                if (state->resumed.exchange(true))
                    return;
                state->cancelled = true;
                state->timer.cancel();
                resumeOn(executor, handle, where);
            });
        }
        return true;
    }

    // When the coroutine suspended with a cancellation state, the handler is removed on both
    // paths, timer or cancel. On the already-cancelled path no handler was added and cancellation
    // is still null.
    void await_resume() {
        if (state_->cancellation)
            state_->cancellation->removeHandler(state_->handler);
        if (state_->cancelled && throwOnCancel_)
            throw CancellationError();
    }

private:
    std::optional<Duration> delay_;
    std::optional<ContinuousInstant> deadline_;
    bool throwOnCancel_;
    std::source_location where_;
    std::shared_ptr<SleepState> state_;
};

} // namespace detail

inline detail::SleepAwaiter sleepFor(Duration d, std::source_location where = std::source_location::current()) {
    return {d, std::nullopt, true, where};
}
inline detail::SleepAwaiter sleepUntil(ContinuousInstant deadline,
                                       std::source_location where = std::source_location::current()) {
    return {std::nullopt, deadline, true, where};
}
inline detail::SleepAwaiter sleepForIgnoringCancellation(Duration d,
                                                         std::source_location where = std::source_location::current()) {
    return {d, std::nullopt, false, where};
}

// Lets other work queued on the executor run before continuing.
struct YieldAwaiter {
    std::source_location where;
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> handle) {
        detail::resumeOn(*handle.promise().executor, handle, where);
    }
    void await_resume() const noexcept {}
};
inline YieldAwaiter yieldNow(std::source_location where = std::source_location::current()) {
    return {where};
}

} // namespace orvane::concurrency
