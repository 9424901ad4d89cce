#pragma once

// Task<T>: a lazy, move-only coroutine. `co_await task` starts it on the awaiting task's executor (or on the executor
// it hops to) and resumes the awaiter on the awaiter's own executor; exceptions propagate through `co_await`.
// A child task awaited this way shares its parent's cancellation and task-locals.
//
// Actors: a class that owns a SerialQueue begins its coroutine methods with `co_await hopTo(*queue_)`. From then on
// the coroutine runs on the queue, releases it at every suspension and resumes on it, so other work for the actor may
// run in between (actors are reentrant). Never hold a mutex across `co_await`: the resumption may come on another
// thread, and other work of the same actor runs while this coroutine is suspended.
//
// Two GCC 12 faults with temporaries inside a co_await operand destroy objects twice:
// - an aggregate with owning members (`co_await Awaiter{ptr}` frees `ptr` twice): give awaiters a constructor, or
//   build them in a function; the runtime's own awaiters do;
// - a lambda temporary with by-value captures of class type (`co_await withContinuation<T>([p](auto c) {...})`):
//   name the lambda first (`auto start = [p](auto c) {...}; co_await withContinuation<T>(start);`).

#include "concurrency/TaskContext.h"

#include <atomic>
#include <cassert>
#include <exception>
#include <utility>
#include <variant>

namespace orvane::concurrency {

template <class T = void>
class Task;

namespace detail {

// The outcome of a finished coroutine: a value (or nothing for void) or an exception.
template <class T>
class TaskResult {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    template <class... Args>
    void setValue(Args&&... args) {
        state_.template emplace<1>(std::forward<Args>(args)...);
    }
    void setException(std::exception_ptr error) { state_.template emplace<2>(std::move(error)); }
    bool hasValue() const { return state_.index() == 1; }
    bool hasException() const { return state_.index() == 2; }
    std::exception_ptr exception() const { return hasException() ? std::get<2>(state_) : nullptr; }
    // The stored value, left in place (for results read by several awaiters).
    const Stored& value() const { return std::get<1>(state_); }

    T take() {
        if (state_.index() == 2)
            std::rethrow_exception(std::get<2>(state_));
        assert(state_.index() == 1 && "task result read before the task finished");
        if constexpr (!std::is_void_v<T>)
            return std::move(std::get<1>(state_));
    }

private:
    std::variant<std::monostate, Stored, std::exception_ptr> state_;
};

struct TaskPromiseBase : TaskContext {
    std::coroutine_handle<> continuation;
    Executor* continuationExecutor = nullptr;

    InitialAwaiter initial_suspend() noexcept { return {this}; }

    // Set by whichever of the awaiter's suspension and this task's completion comes second; it tells that side to
    // resume the awaiter. A child that finishes before its awaiter has suspended lets the awaiter simply continue,
    // so long loops over synchronously finishing children never nest stack frames.
    std::atomic<bool> ready{false};

    // Hands control back to the awaiter: directly when both run on the same executor, else by posting to the
    // awaiter's executor. Nothing of this frame is touched after the post.
    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> handle) noexcept {
            TaskPromiseBase& promise = handle.promise();
            std::coroutine_handle<> next = promise.continuation;
            Executor* target = promise.continuationExecutor;
            if (!next || !promise.ready.exchange(true, std::memory_order_acq_rel))
                return std::noop_coroutine();
            if (target == nullptr || target == promise.executor)
                return next;
            resumeOn(*target, next);
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }

    template <class A>
    auto await_transform(A&& awaitable) {
        return wrapAwaiter(std::forward<A>(awaitable), this);
    }
};

template <class T>
struct TaskPromise : TaskPromiseBase {
    TaskResult<T> result;
    Task<T> get_return_object();
    template <class U>
    void return_value(U&& value) {
        result.setValue(std::forward<U>(value));
    }
    void unhandled_exception() { result.setException(std::current_exception()); }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
    TaskResult<void> result;
    Task<void> get_return_object();
    void return_void() { result.setValue(); }
    void unhandled_exception() { result.setException(std::current_exception()); }
};

// Starts a lazily created child under `parent`. Returns true when the parent must suspend (the child is still
// running), false when the child already finished and the parent just continues.
template <class Promise>
bool startChild(std::coroutine_handle<Promise> child, std::coroutine_handle<> parentHandle, TaskContext& parent) {
    auto& promise = child.promise();
    promise.continuation = parentHandle;
    promise.continuationExecutor = parent.executor;
    if (!promise.executor)
        promise.executor = parent.executor;
    if (!promise.cancellation)
        promise.cancellation = parent.cancellation;
    promise.locals = parent.locals;
    if (promise.executor == parent.executor)
        child.resume();
    else
        resumeOn(*promise.executor, child);
    return !promise.ready.exchange(true, std::memory_order_acq_rel);
}

} // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;
    using value_type = T;

    Task() = default;
    explicit Task(Handle handle) : handle_(handle) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_)
                handle_.destroy();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_)
            handle_.destroy();
    }

    bool isValid() const { return static_cast<bool>(handle_); }

    // Makes the task start on `executor` instead of its awaiter's (a hop onto an actor for the whole call).
    Task&& on(Executor& executor) && {
        assert(handle_);
        handle_.promise().executor = &executor;
        return std::move(*this);
    }

    // Owns the coroutine frame from here on, so `co_await makeTask()` works on temporaries.
    class Awaiter {
    public:
        explicit Awaiter(Handle handle) : handle_(handle) {}
        Awaiter(Awaiter&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
        Awaiter(const Awaiter&) = delete;
        ~Awaiter() {
            if (handle_)
                handle_.destroy();
        }
        bool await_ready() const noexcept { return false; }
        template <class Promise>
        bool await_suspend(std::coroutine_handle<Promise> parent) {
            return detail::startChild(handle_, parent, parent.promise());
        }
        T await_resume() { return handle_.promise().result.take(); }

    private:
        Handle handle_;
    };

    Awaiter operator co_await() && {
        assert(handle_ && "awaiting an empty or already awaited task");
        return Awaiter(std::exchange(handle_, nullptr));
    }

    // For the runtime's launchers: gives up ownership of the frame.
    Handle release() { return std::exchange(handle_, nullptr); }

private:
    Handle handle_;
};

namespace detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}
} // namespace detail

// Moves the rest of the current coroutine onto `executor` (an actor's queue, or back to main). Already there: no hop.
struct HopAwaiter {
    Executor* target;
    std::source_location where;
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        auto& promise = handle.promise();
        if (promise.executor == target && target->isCurrent())
            return false;
        promise.executor = target;
        detail::resumeOn(*target, handle, where);
        return true;
    }
    void await_resume() const noexcept {}
};
inline HopAwaiter hopTo(Executor& executor, std::source_location where = std::source_location::current()) {
    return HopAwaiter{&executor, where};
}

// The executor the current coroutine runs on (null outside any task).
inline Executor* currentExecutor() {
    auto* task = detail::currentTask();
    return task ? task->executor : nullptr;
}

} // namespace orvane::concurrency
