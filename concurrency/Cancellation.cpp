/*
 * Implements the cancellation states: cancel() takes the handler list under the lock and runs it
 * outside, addHandler runs a handler at once once cancelled, and a child state hangs a handler on
 * its parent that cancels it. The free functions and the handler scope act on the current task's
 * state and do nothing outside a task.
 */
#include "concurrency/Cancellation.h"

#include "concurrency/Error.h"
#include "concurrency/TaskContext.h"

namespace orvane::concurrency {

std::shared_ptr<CancellationState> CancellationState::makeChild(const std::shared_ptr<CancellationState>& parent) {
    auto child = make();
    if (!parent)
        return child;
    child->parent_ = parent;
    // The parent holds only a weak reference, so it never keeps the child alive, and a destroyed
    // child is skipped.
    std::weak_ptr<CancellationState> weakChild = child;
    child->parentHandler_ = parent->addHandler([weakChild] {
        if (auto strong = weakChild.lock())
            strong->cancel();
    });
    return child;
}

CancellationState::~CancellationState() {
    // Unhooks from a still-living parent so its list does not keep this child's handler.
    if (parentHandler_ != kNoHandler)
        if (auto parent = parent_.lock())
            parent->removeHandler(parentHandler_);
}

void CancellationState::cancel() {
    std::vector<std::pair<HandlerId, std::function<void()>>> toRun;
    {
        std::lock_guard lock(mutex_);
        // Only the first cancel runs the handlers; any later call returns here.
        if (cancelled_.exchange(true, std::memory_order_acq_rel))
            return;
        toRun.swap(handlers_);
    }
    // Runs outside the lock, so a handler may add or remove handlers without deadlocking on the
    // mutex.
    for (auto& [id, handler] : toRun)
        handler();
}

CancellationState::HandlerId CancellationState::addHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        // Checked under the same lock that cancel() sets the flag and swaps under, so each handler
        // is either taken by cancel() or run below.
        if (!cancelled_.load(std::memory_order_acquire)) {
            HandlerId id = nextId_++;
            handlers_.emplace_back(id, std::move(handler));
            return id;
        }
    }
    handler();
    return kNoHandler;
}

void CancellationState::removeHandler(HandlerId id) {
    if (id == kNoHandler)
        return;
    std::function<void()> removed; // destroyed outside the lock
    std::lock_guard lock(mutex_);
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
        if (it->first == id) {
            removed = std::move(it->second);
            handlers_.erase(it);
            return;
        }
    }
}

bool isCancelled() {
    auto* task = detail::currentTask();
    return task && task->cancellation && task->cancellation->isCancelled();
}

void throwIfCancelled() {
    if (isCancelled())
        throw CancellationError();
}

CancellationHandlerScope::CancellationHandlerScope(std::function<void()> handler) {
    auto* task = detail::currentTask();
    if (!task || !task->cancellation)
        return;
    state_ = task->cancellation;
    id_ = state_->addHandler(std::move(handler));
}

CancellationHandlerScope::~CancellationHandlerScope() {
    if (state_)
        state_->removeHandler(id_);
}

} // namespace orvane::concurrency
