#pragma once

// Detached tasks: spawn(executor, task) starts a task with its own cancellation state and no task-locals (nothing is
// inherited from the spawning code) and returns a TaskHandle to cancel it or await its completion.

#include "concurrency/Error.h"
#include "concurrency/Task.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orvane::concurrency {

namespace detail {

// A self-destroying coroutine that runs one task body to its end; its frame goes away at the final suspension.
struct DetachedTask {
    struct promise_type : TaskPromiseBase {
        DetachedTask get_return_object() {
            return DetachedTask{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); } // bodies catch everything themselves
    };
    std::coroutine_handle<promise_type> handle;

    void start(Executor& executor, std::shared_ptr<CancellationState> cancellation, LocalsChain locals,
               std::source_location where) {
        auto& promise = handle.promise();
        promise.executor = &executor;
        promise.cancellation = std::move(cancellation);
        promise.locals = std::move(locals);
        resumeOn(executor, handle, where);
    }
};

// The completion of a spawned task, shared by its handles and its runner.
template <class T>
struct HandleState {
    std::mutex mutex;
    TaskResult<T> result;
    bool done = false;
    std::vector<Waiter> waiters;
    std::shared_ptr<CancellationState> cancellation = CancellationState::make();

    template <class Fill>
    void finish(Fill&& fill) {
        std::vector<Waiter> toWake;
        {
            std::lock_guard lock(mutex);
            fill(result);
            done = true;
            toWake.swap(waiters);
        }
        for (auto& waiter : toWake)
            resumeOn(*waiter.executor, waiter.handle);
    }

    // Registers a waiter unless already done; returns false when the caller should not suspend.
    bool addWaiter(std::coroutine_handle<> handle, Executor* executor) {
        std::lock_guard lock(mutex);
        if (done)
            return false;
        waiters.push_back({handle, executor});
        return true;
    }
};

template <class T>
DetachedTask runToCompletion(Task<T> task, std::shared_ptr<HandleState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->finish([](TaskResult<T>& result) { result.setValue(); });
        } else {
            auto value = co_await std::move(task);
            state->finish([&](TaskResult<T>& result) { result.setValue(std::move(value)); });
        }
    } catch (...) {
        auto error = std::current_exception();
        state->finish([&](TaskResult<T>& result) { result.setException(error); });
    }
}

} // namespace detail

template <class T = void>
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::HandleState<T>> state) : state_(std::move(state)) {}

    bool isValid() const { return state_ != nullptr; }
    void cancel() const {
        if (state_)
            state_->cancellation->cancel();
    }
    bool isCancelled() const { return state_ && state_->cancellation->isCancelled(); }
    bool isDone() const {
        if (!state_)
            return false;
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }
    // True when the task ended by throwing (CancellationError included).
    bool failed() const {
        if (!state_)
            return false;
        std::lock_guard lock(state_->mutex);
        return state_->result.hasException();
    }
    std::exception_ptr error() const {
        std::lock_guard lock(state_->mutex);
        return state_->result.exception();
    }

    // The result of a finished task (rethrows its error). Reading it earlier is a logic error.
    decltype(auto) get() const {
        std::lock_guard lock(state_->mutex);
        if (!state_->done)
            throw std::logic_error("TaskHandle::get before the task finished");
        if (auto error = state_->result.exception())
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>)
            return state_->result.value();
    }

    // `co_await handle` yields a copy of the value or rethrows the task's error.
    struct ValueAwaiter {
        std::shared_ptr<detail::HandleState<T>> state;
        bool await_ready() const noexcept { return false; }
        template <class Promise>
        bool await_suspend(std::coroutine_handle<Promise> handle) {
            return state->addWaiter(handle, handle.promise().executor);
        }
        T await_resume() {
            std::lock_guard lock(state->mutex);
            if (auto error = state->result.exception())
                std::rethrow_exception(error);
            if constexpr (!std::is_void_v<T>)
                return state->result.value();
        }
    };
    ValueAwaiter operator co_await() const { return ValueAwaiter{state_}; }

    // Completes when the task has finished, however it finished (also when cancelled); never throws.
    struct FinishedAwaiter {
        std::shared_ptr<detail::HandleState<T>> state;
        bool await_ready() const noexcept { return false; }
        template <class Promise>
        bool await_suspend(std::coroutine_handle<Promise> handle) {
            return state->addWaiter(handle, handle.promise().executor);
        }
        void await_resume() const noexcept {}
    };
    FinishedAwaiter finished() const { return FinishedAwaiter{state_}; }

private:
    std::shared_ptr<detail::HandleState<T>> state_;
};

template <class T>
TaskHandle<T> spawn(Executor& executor, Task<T> task, std::source_location where = std::source_location::current()) {
    auto state = std::make_shared<detail::HandleState<T>>();
    auto cancellation = state->cancellation;
    detail::runToCompletion<T>(std::move(task), state).start(executor, std::move(cancellation), nullptr, where);
    return TaskHandle<T>(std::move(state));
}

// A member coroutine's task holds a bare `this`: started through this, its object lives until the task ends, whoever
// else lets go of it meanwhile.
template <class Owner, class T>
Task<T> keepingAlive(std::shared_ptr<Owner> owner, Task<T> task) {
    const auto kept = std::move(owner);
    co_return co_await std::move(task);
}

// A task for an object that may go away first: does nothing (and ends as cancelled) when `owner` is already gone when
// the task starts; otherwise keeps the owner alive while the body runs.
template <class Owner, class Body>
auto spawnWeak(std::weak_ptr<Owner> owner, Executor& executor, Body body,
               std::source_location where = std::source_location::current()) {
    using BodyTask = std::invoke_result_t<Body, std::shared_ptr<Owner>>;
    using T = typename BodyTask::value_type;
    auto run = [](std::weak_ptr<Owner> weakOwner, Body body) -> Task<T> {
        auto strong = weakOwner.lock();
        if (!strong)
            throw CancellationError();
        co_return co_await body(std::move(strong));
    };
    return spawn<T>(executor, run(std::move(owner), std::move(body)), where);
}

} // namespace orvane::concurrency
