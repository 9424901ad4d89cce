#pragma once

#include "concurrency/Runtime.h"
#include "concurrency/Spawn.h"
#include "concurrency/Task.h"

#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <vector>

namespace orvane::concurrency {

// Everything long-lived that a graph of services starts: its detached tasks and its serial queues. `stop()` cancels
// the tasks, waits until each has finished and then drains every queue, and does so again while the queues' work left
// tasks behind, so that when the services are destroyed no task of theirs still runs and nothing they posted is still
// waiting to run. A task spawned after `stop()` began is cancelled at once, and the stop awaits it too.
class ServiceScope {
public:
    explicit ServiceScope(Runtime& runtime) : runtime_(runtime) {}
    ServiceScope(const ServiceScope&) = delete;
    ServiceScope& operator=(const ServiceScope&) = delete;
    // A scope destroyed without `stop()` still cancels its tasks; it cannot wait for them.
    ~ServiceScope() { cancelAll(); }

    std::shared_ptr<SerialQueue> makeSerialQueue(std::string label);

    Runtime& runtime() const { return runtime_; }

    // The one way a service starts a task of its own: tracked here, so the owner's stop cancels and awaits it.
    template <class T>
    TaskHandle<T> spawn(Executor& executor, Task<T> task,
                        std::source_location where = std::source_location::current()) {
        auto handle = concurrency::spawn(executor, std::move(task), where);
        trackHandle(handle);
        return handle;
    }

    // `concurrency::spawnWeak` in this scope: nothing runs once the owner is gone, and the stop still awaits it.
    template <class Owner, class Body>
    auto spawnWeak(std::weak_ptr<Owner> owner, Executor& executor, Body body,
                   std::source_location where = std::source_location::current()) {
        auto handle = concurrency::spawnWeak(std::move(owner), executor, std::move(body), where);
        trackHandle(handle);
        return handle;
    }

    // Awaited on the main executor; it hops through each queue and returns to main.
    Task<void> stop();
    bool isStopping() const;
    // Tasks not yet seen finished; finished ones are forgotten as new ones arrive.
    std::size_t trackedTaskCount() const;

private:
    struct Tracked {
        std::function<void()> cancel;
        std::function<bool()> isDone;
        std::function<Task<void>()> finished;
    };

    template <class T>
    static Task<void> awaitFinished(TaskHandle<T> handle) {
        co_await handle.finished();
    }

    template <class T>
    void trackHandle(const TaskHandle<T>& handle) {
        track({.cancel = [handle] { handle.cancel(); },
               .isDone = [handle] { return handle.isDone(); },
               .finished = [handle] { return awaitFinished(handle); }});
    }

    void track(Tracked tracked);
    void cancelAll();

    Runtime& runtime_;
    mutable std::mutex mutex_;
    std::vector<Tracked> tasks_;
    std::vector<std::weak_ptr<SerialQueue>> queues_;
    bool stopping_ = false;
};

} // namespace orvane::concurrency
