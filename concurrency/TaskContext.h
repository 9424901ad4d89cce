#pragma once

// Internals shared by every coroutine type of the runtime: the per-task context (executor, cancellation, task-locals),
// the "current task" of a thread, and the awaiter wrapper that restores it after every resumption.

#include "concurrency/Cancellation.h"
#include "concurrency/Executor.h"

#include <coroutine>
#include <memory>
#include <source_location>
#include <type_traits>
#include <utility>

namespace orvane::concurrency::detail {

// An immutable chain of task-local bindings; children share their parent's chain and prepend to it.
struct LocalBinding {
    const void* key;
    std::shared_ptr<const void> value;
    std::shared_ptr<const LocalBinding> next;
};
using LocalsChain = std::shared_ptr<const LocalBinding>;

// The part of every coroutine promise that the runtime reads. A coroutine always runs on `executor`.
struct TaskContext {
    Executor* executor = nullptr;
    std::shared_ptr<CancellationState> cancellation;
    LocalsChain locals;
};

// A suspended coroutine and the executor it must be resumed on.
struct Waiter {
    std::coroutine_handle<> handle;
    Executor* executor = nullptr;
};

TaskContext* currentTask() noexcept;
void setCurrentTask(TaskContext* task) noexcept;

// Resumes `handle` on the calling thread, restoring the thread's current task afterwards.
void resumeHandle(std::coroutine_handle<> handle);
// Resumes `handle` as a new work item on `executor`.
inline void resumeOn(Executor& executor, std::coroutine_handle<> handle,
                     std::source_location where = std::source_location::current()) {
    executor.post([handle] { resumeHandle(handle); }, where);
}

template <class A>
decltype(auto) getAwaiter(A&& awaitable) {
    if constexpr (requires { std::forward<A>(awaitable).operator co_await(); })
        return std::forward<A>(awaitable).operator co_await();
    else if constexpr (requires { operator co_await(std::forward<A>(awaitable)); })
        return operator co_await(std::forward<A>(awaitable));
    else
        return std::forward<A>(awaitable);
}

// Wraps any awaiter so that, whichever thread or path resumes the coroutine, the thread's current task is the
// resumed coroutine's own context when it continues.
template <class Awaiter>
struct ContextRestoringAwaiter {
    Awaiter inner;
    TaskContext* context;

    bool await_ready() { return inner.await_ready(); }
    template <class Promise>
    auto await_suspend(std::coroutine_handle<Promise> handle) {
        return inner.await_suspend(handle);
    }
    decltype(auto) await_resume() {
        setCurrentTask(context);
        return inner.await_resume();
    }
};

template <class A>
auto wrapAwaiter(A&& awaitable, TaskContext* context) {
    using AwaiterType = std::remove_cvref_t<decltype(getAwaiter(std::forward<A>(awaitable)))>;
    return ContextRestoringAwaiter<AwaiterType>{getAwaiter(std::forward<A>(awaitable)), context};
}

// The first resumption of a lazily started coroutine makes it the current task.
struct InitialAwaiter {
    TaskContext* context;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept { setCurrentTask(context); }
};

} // namespace orvane::concurrency::detail
