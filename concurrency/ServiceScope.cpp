#include "concurrency/ServiceScope.h"

namespace orvane::concurrency {

std::shared_ptr<SerialQueue> ServiceScope::makeSerialQueue(std::string label) {
    auto queue = runtime_.makeSerialQueue(std::move(label));
    std::lock_guard lock(mutex_);
    queues_.push_back(queue);
    return queue;
}

void ServiceScope::track(Tracked tracked) {
    bool cancelNow;
    {
        std::lock_guard lock(mutex_);
        cancelNow = stopping_;
        std::erase_if(tasks_, [](const Tracked& task) { return task.isDone(); });
        tasks_.push_back(tracked);
    }
    if (cancelNow)
        tracked.cancel();
}

void ServiceScope::cancelAll() {
    std::vector<Tracked> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks = tasks_;
    }
    for (auto& task : tasks)
        task.cancel();
}

bool ServiceScope::isStopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

std::size_t ServiceScope::trackedTaskCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

Task<void> ServiceScope::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    Executor& home = runtime_.main();
    // Tasks may spawn more tasks while they wind down, and what the queues still run may start more again: each pass
    // awaits the tasks, then drains the queues, until a pass ends with no task left.
    for (;;) {
        for (;;) {
            std::vector<Tracked> pending;
            {
                std::lock_guard lock(mutex_);
                pending.swap(tasks_);
            }
            if (pending.empty())
                break;
            for (auto& task : pending)
                task.cancel();
            for (auto& task : pending)
                co_await task.finished();
        }
        std::vector<std::weak_ptr<SerialQueue>> queues;
        {
            std::lock_guard lock(mutex_);
            queues = queues_;
        }
        for (auto& weak : queues) {
            auto queue = weak.lock();
            if (!queue)
                continue;
            // Everything posted to the queue before this hop runs before it: FIFO per queue.
            co_await hopTo(*queue);
            co_await hopTo(home);
        }
        std::lock_guard lock(mutex_);
        if (tasks_.empty())
            break;
    }
}

} // namespace orvane::concurrency
