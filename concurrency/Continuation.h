#pragma once

// Bridges callback code into a coroutine: `co_await withContinuation<T>([](Continuation<T> c) { ... })` suspends the
// task and hands `c` to the callback; `c.resume(value)` or `c.resumeThrowing(error)` — exactly once, from any thread —
// resumes the task on its own executor. Resuming twice is a programming error and stops the process; dropping every
// copy without resuming resumes the task with ContinuationLeakedError rather than leaving it hanging forever.

#include "concurrency/Error.h"
#include "concurrency/Task.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace orvane::concurrency {

namespace detail {

template <class T>
struct ContinuationBox {
    TaskResult<T> result;
};

template <class T>
struct ContinuationCore {
    std::shared_ptr<ContinuationBox<T>> box;
    std::coroutine_handle<> handle;
    Executor* executor;
    std::atomic<bool> resumed{false};

    ~ContinuationCore() {
        if (!resumed.exchange(true)) {
            box->result.setException(std::make_exception_ptr(ContinuationLeakedError()));
            resumeOn(*executor, handle);
        }
    }

    template <class Fill>
    void complete(Fill&& fill) {
        if (resumed.exchange(true)) {
            std::fputs("fatal: a continuation was resumed more than once\n", stderr);
            std::abort();
        }
        fill(box->result);
        resumeOn(*executor, handle);
    }
};

} // namespace detail

template <class T>
class Continuation {
public:
    explicit Continuation(std::shared_ptr<detail::ContinuationCore<T>> core) : core_(std::move(core)) {}

    template <class U = T>
    requires(!std::is_void_v<T>) void resume(U&& value) const {
        core_->complete([&](detail::TaskResult<T>& r) { r.setValue(std::forward<U>(value)); });
    }
    void resume() const requires std::is_void_v<T> {
        core_->complete([](detail::TaskResult<T>& r) { r.setValue(); });
    }
    void resumeThrowing(std::exception_ptr error) const {
        core_->complete([&](detail::TaskResult<T>& r) { r.setException(std::move(error)); });
    }
    template <class E>
    requires std::is_base_of_v<std::exception, E>
    void resumeThrowing(E error) const { resumeThrowing(std::make_exception_ptr(std::move(error))); }

private:
    std::shared_ptr<detail::ContinuationCore<T>> core_;
};

template <class T, class Start>
class ContinuationAwaiter {
public:
    explicit ContinuationAwaiter(Start start)
        : start_(std::move(start)), box_(std::make_shared<detail::ContinuationBox<T>>()) {}

    bool await_ready() const noexcept { return false; }

    // The coroutine may be resumed (on its own executor) as soon as the callback runs; it cannot run before this
    // returns because the executor is serial and we are on it.
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> handle) {
        auto core = std::make_shared<detail::ContinuationCore<T>>();
        core->box = box_;
        core->handle = handle;
        core->executor = handle.promise().executor;
        start_(Continuation<T>(std::move(core)));
    }

    T await_resume() { return box_->result.take(); }

private:
    Start start_;
    std::shared_ptr<detail::ContinuationBox<T>> box_;
};

template <class T, class Start>
ContinuationAwaiter<T, std::decay_t<Start>> withContinuation(Start&& start) {
    return ContinuationAwaiter<T, std::decay_t<Start>>(std::forward<Start>(start));
}

} // namespace orvane::concurrency
