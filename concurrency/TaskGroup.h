#pragma once

// Structured children of the current task. A TaskGroup starts children on the current task's executor with the
// task's locals and a cancellation state of their own that follows the parent's; children may be added while others
// run. whenAll, race (whenAny) and withDeadline are built on it.

#include "concurrency/Error.h"
#include "concurrency/Spawn.h"

#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orvane::concurrency {

template <class T>
struct ChildOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::size_t index = 0;
    std::optional<Value> value;
    std::exception_ptr error;

    Value take() {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

namespace detail {

template <class T>
struct GroupState {
    std::mutex mutex;
    std::deque<ChildOutcome<T>> finished;
    std::size_t running = 0;
    std::optional<Waiter> waiter;

    void finish(ChildOutcome<T> outcome) {
        std::optional<Waiter> toWake;
        {
            std::lock_guard lock(mutex);
            finished.push_back(std::move(outcome));
            --running;
            toWake.swap(waiter);
        }
        if (toWake)
            resumeOn(*toWake->executor, toWake->handle);
    }
};

template <class T>
DetachedTask runChild(Task<T> task, std::shared_ptr<GroupState<T>> state, std::size_t index) {
    ChildOutcome<T> outcome;
    outcome.index = index;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome.value.emplace();
        } else {
            outcome.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    state->finish(std::move(outcome));
}

} // namespace detail

template <class T>
class TaskGroup {
public:
    using Value = typename ChildOutcome<T>::Value;

    // Must be created inside a task: its children follow that task's cancellation.
    TaskGroup() {
        auto* task = detail::currentTask();
        assert(task && "TaskGroup used outside a task");
        parent_ = task;
        cancellation_ = CancellationState::makeChild(task->cancellation);
    }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    // Children still running are cancelled; they finish on their own.
    ~TaskGroup() { cancellation_->cancel(); }

    void add(Task<T> task, std::source_location where = std::source_location::current()) {
        std::size_t index;
        {
            std::lock_guard lock(state_->mutex);
            ++state_->running;
            index = added_++;
        }
        detail::runChild<T>(std::move(task), state_, index)
            .start(*parent_->executor, cancellation_, parent_->locals, where);
    }

    void cancelAll() { cancellation_->cancel(); }
    bool isCancelled() const { return cancellation_->isCancelled(); }
    std::size_t runningCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->running;
    }

    // The next child to finish, in completion order, with its value or error; nullopt once none is left.
    struct NextAwaiter {
        std::shared_ptr<detail::GroupState<T>> state;
        bool await_ready() {
            std::lock_guard lock(state->mutex);
            return !state->finished.empty() || state->running == 0;
        }
        template <class Promise>
        bool await_suspend(std::coroutine_handle<Promise> handle) {
            std::lock_guard lock(state->mutex);
            if (!state->finished.empty() || state->running == 0)
                return false;
            state->waiter = detail::Waiter{handle, handle.promise().executor};
            return true;
        }
        std::optional<ChildOutcome<T>> await_resume() {
            std::lock_guard lock(state->mutex);
            if (state->finished.empty())
                return std::nullopt;
            auto outcome = std::move(state->finished.front());
            state->finished.pop_front();
            return outcome;
        }
    };
    NextAwaiter nextOutcome() { return NextAwaiter{state_}; }

    // The next child's value (rethrowing its error); nullopt once none is left.
    Task<std::optional<Value>> next() {
        auto outcome = co_await nextOutcome();
        if (!outcome)
            co_return std::nullopt;
        co_return outcome->take();
    }

    // Waits for every child; rethrows the first error once all have finished.
    Task<void> waitAll() {
        std::exception_ptr firstError;
        while (auto outcome = co_await nextOutcome())
            if (outcome->error && !firstError)
                firstError = outcome->error;
        if (firstError)
            std::rethrow_exception(firstError);
    }

private:
    detail::TaskContext* parent_;
    std::shared_ptr<CancellationState> cancellation_;
    std::shared_ptr<detail::GroupState<T>> state_ = std::make_shared<detail::GroupState<T>>();
    std::size_t added_ = 0;
};

namespace detail {
template <class T>
T unwrap(ChildOutcome<T>& outcome) {
    if constexpr (std::is_void_v<T>)
        outcome.take();
    else
        return outcome.take();
}
} // namespace detail

// The first child to finish decides the result (its value or its error); the others are cancelled and awaited before
// this returns, so nothing of theirs outlives the call.
template <class T>
Task<T> race(std::vector<Task<T>> tasks) {
    if (tasks.empty())
        throw std::invalid_argument("race needs at least one task");
    TaskGroup<T> group;
    for (auto& task : tasks)
        group.add(std::move(task));
    auto first = co_await group.nextOutcome();
    group.cancelAll();
    while (co_await group.nextOutcome()) {
    }
    co_return detail::unwrap<T>(*first);
}

template <class T>
Task<T> whenAny(std::vector<Task<T>> tasks) {
    return race<T>(std::move(tasks));
}

// Every value in the order the tasks were given. The first error cancels the rest; it is rethrown once all finished.
template <class T>
Task<std::conditional_t<std::is_void_v<T>, void, std::vector<T>>> whenAll(std::vector<Task<T>> tasks) {
    TaskGroup<T> group;
    const std::size_t count = tasks.size();
    for (auto& task : tasks)
        group.add(std::move(task));
    std::vector<std::optional<typename TaskGroup<T>::Value>> values(count);
    std::exception_ptr firstError;
    while (auto outcome = co_await group.nextOutcome()) {
        if (outcome->error) {
            if (!firstError) {
                firstError = outcome->error;
                group.cancelAll();
            }
        } else {
            values[outcome->index] = std::move(outcome->value);
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
    if constexpr (!std::is_void_v<T>) {
        std::vector<T> result;
        result.reserve(count);
        for (auto& value : values)
            result.push_back(std::move(*value));
        co_return result;
    }
}

// Runs `task`; if it has not finished by `deadline` it is cancelled, awaited, and DeadlineExceededError is thrown.
template <class T>
Task<T> withDeadline(Task<T> task, ContinuousInstant deadline,
                     std::source_location where = std::source_location::current()) {
    Executor& executor = *detail::currentTask()->executor;
    if (executor.clocks().continuousNow() >= deadline)
        throw DeadlineExceededError();
    TaskGroup<T> group;
    group.add(std::move(task));
    auto expired = std::make_shared<std::atomic<bool>>(false);
    auto timer = executor.postAfter(
        deadline - executor.clocks().continuousNow(),
        [expired, &group] {
            expired->store(true);
            group.cancelAll();
        },
        where);
    auto outcome = co_await group.nextOutcome();
    timer.cancel();
    if (expired->load())
        throw DeadlineExceededError();
    co_return detail::unwrap<T>(*outcome);
}

} // namespace orvane::concurrency
