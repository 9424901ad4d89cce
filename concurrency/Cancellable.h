#pragma once

#include <atomic>
#include <memory>

namespace orvane::concurrency {

// A handle to scheduled work (a delayed post, a timer). Copies share one state; cancelling is idempotent and
// thread-safe. Dropping the handle does not cancel: use ScopedCancellable for that.
class Cancellable {
public:
    Cancellable() = default;
    static Cancellable make() { return Cancellable(std::make_shared<std::atomic<bool>>(false)); }

    void cancel() const {
        if (flag_)
            flag_->store(true, std::memory_order_release);
    }
    bool isCancelled() const { return flag_ && flag_->load(std::memory_order_acquire); }
    bool isValid() const { return flag_ != nullptr; }

private:
    explicit Cancellable(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<std::atomic<bool>> flag_;
};

// Cancels its work when destroyed or reassigned.
class ScopedCancellable {
public:
    ScopedCancellable() = default;
    ScopedCancellable(Cancellable handle) : handle_(std::move(handle)) {}
    ScopedCancellable(ScopedCancellable&&) = default;
    ScopedCancellable& operator=(ScopedCancellable&& other) noexcept {
        if (this != &other) {
            handle_.cancel();
            handle_ = std::move(other.handle_);
            other.handle_ = Cancellable();
        }
        return *this;
    }
    ~ScopedCancellable() { handle_.cancel(); }

    void cancel() const { handle_.cancel(); }
    const Cancellable& handle() const { return handle_; }

private:
    Cancellable handle_;
};

} // namespace orvane::concurrency
