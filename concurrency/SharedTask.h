#pragma once

// Single flight: the first `co_await` starts the task (detached, on the executor given here, so one awaiter's
// cancellation does not stop the work others wait for); every awaiter, early or late, gets a copy of the one result.

#include "concurrency/Spawn.h"

#include <mutex>
#include <optional>

namespace orvane::concurrency {

template <class T>
class SharedTask {
public:
    SharedTask(Executor& executor, Task<T> task) : state_(std::make_shared<State>(executor, std::move(task))) {}

    bool hasStarted() const {
        std::lock_guard lock(state_->mutex);
        return state_->handle.isValid();
    }

    // The handle of the one run, starting it if nobody has yet.
    TaskHandle<T> start() const {
        std::lock_guard lock(state_->mutex);
        if (!state_->handle.isValid())
            state_->handle = spawn<T>(state_->executor, std::move(state_->pending));
        return state_->handle;
    }

    auto operator co_await() const { return start().operator co_await(); }

private:
    struct State {
        State(Executor& e, Task<T> t) : executor(e), pending(std::move(t)) {}
        std::mutex mutex;
        Executor& executor;
        Task<T> pending;
        TaskHandle<T> handle;
    };
    std::shared_ptr<State> state_;
};

} // namespace orvane::concurrency
