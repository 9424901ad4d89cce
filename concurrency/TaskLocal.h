#pragma once

// A value bound for the extent of a task: `co_await local.withValue(v, work())` runs `work` — and the synchronous code
// it calls, and its child tasks — seeing `v` from `local.get()`. Detached tasks start without bindings.

#include "concurrency/Task.h"

#include <memory>

namespace orvane::concurrency {

namespace detail {
class BindLocalAwaiter {
public:
    BindLocalAwaiter(const void* key, std::shared_ptr<const void> value) : key(key), value(std::move(value)) {}
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        auto& task = handle.promise();
        task.locals = std::make_shared<const LocalBinding>(LocalBinding{key, std::move(value), task.locals});
        return false; // binds without suspending
    }
    void await_resume() const noexcept {}

private:
    const void* key;
    std::shared_ptr<const void> value;
};
} // namespace detail

template <class T>
class TaskLocal {
public:
    explicit TaskLocal(T defaultValue = T{}) : default_(std::move(defaultValue)) {}
    TaskLocal(const TaskLocal&) = delete;
    TaskLocal& operator=(const TaskLocal&) = delete;

    const T& get() const {
        auto* task = detail::currentTask();
        for (auto* binding = task ? task->locals.get() : nullptr; binding; binding = binding->next.get())
            if (binding->key == this)
                return *static_cast<const T*>(binding->value.get());
        return default_;
    }

    template <class R>
    Task<R> withValue(T value, Task<R> task) const {
        std::shared_ptr<const void> bound = std::make_shared<const T>(std::move(value));
        co_await detail::BindLocalAwaiter(this, std::move(bound));
        co_return co_await std::move(task);
    }

private:
    T default_;
};

} // namespace orvane::concurrency
