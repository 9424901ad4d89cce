#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane::concurrency {

// The cancellation state of one task. Cancelling is idempotent and thread-safe; handlers run exactly once, on the
// cancelling thread, or at once on registration when the state is already cancelled. A child state (of a task-group
// child) is cancelled together with its parent but can also be cancelled alone.
class CancellationState : public std::enable_shared_from_this<CancellationState> {
public:
    using HandlerId = std::uint64_t;
    static constexpr HandlerId kNoHandler = 0;

    static std::shared_ptr<CancellationState> make() { return std::make_shared<CancellationState>(); }
    static std::shared_ptr<CancellationState> makeChild(const std::shared_ptr<CancellationState>& parent);

    CancellationState() = default;
    ~CancellationState();
    CancellationState(const CancellationState&) = delete;
    CancellationState& operator=(const CancellationState&) = delete;

    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    void cancel();

    // Returns kNoHandler when the state was already cancelled and the handler has run.
    HandlerId addHandler(std::function<void()> handler);
    void removeHandler(HandlerId id);

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::vector<std::pair<HandlerId, std::function<void()>>> handlers_;
    HandlerId nextId_ = 1;
    std::weak_ptr<CancellationState> parent_;
    HandlerId parentHandler_ = kNoHandler;
};

// True when the task running on this thread has been cancelled (false outside any task).
bool isCancelled();
// Throws CancellationError when the current task has been cancelled.
void throwIfCancelled();

// Runs `handler` once if the current task is cancelled while this object lives (at once if it already is).
// Outside a task it never runs.
class CancellationHandlerScope {
public:
    explicit CancellationHandlerScope(std::function<void()> handler);
    ~CancellationHandlerScope();
    CancellationHandlerScope(const CancellationHandlerScope&) = delete;
    CancellationHandlerScope& operator=(const CancellationHandlerScope&) = delete;

private:
    std::shared_ptr<CancellationState> state_;
    CancellationState::HandlerId id_ = CancellationState::kNoHandler;
};

} // namespace orvane::concurrency
