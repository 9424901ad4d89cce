#include "orvane/account/AnonymousBootstrapRace.h"

namespace orvane {

concurrency::Task<bool> AnonymousBootstrapRace::wait() {
    // The racers hold the race; a race released undecided drops the continuation, which ends the wait with an
    // error instead of leaving it suspended.
    auto start = [this](concurrency::Continuation<bool> continuation) {
        std::unique_lock guard(lock_);
        if (result_) {
            const bool decided = *result_;
            guard.unlock();
            continuation.resume(decided);
            return;
        }
        continuation_ = std::move(continuation);
    };
    co_return co_await concurrency::withContinuation<bool>(start);
}

void AnonymousBootstrapRace::finish(bool value) {
    std::optional<concurrency::Continuation<bool>> waiting;
    {
        std::lock_guard guard(lock_);
        if (result_) {
            return;
        }
        result_ = value;
        waiting.swap(continuation_);
    }
    // Resumed outside the lock, exactly once.
    if (waiting) {
        waiting->resume(value);
    }
}

} // namespace orvane
