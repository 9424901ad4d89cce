/*
 * Keeps a released flag and a count of ended answers under one mutex; release and noteEnded change
 * them under the lock and notify after unlocking, so threads in waitUntilEnded wake to recheck the
 * count.
 */
#include "tests/support/HeldAnswer.h"

namespace orvane::testsupport {

void HeldAnswer::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

bool HeldAnswer::isReleased() const {
    std::lock_guard lock(mutex_);
    return released_;
}

void HeldAnswer::noteEnded() {
    {
        std::lock_guard lock(mutex_);
        ++ended_;
    }
    changed_.notify_all();
}

bool HeldAnswer::waitUntilEnded(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The predicate is rechecked after every wakeup, so spurious wakeups are harmless, and the
    // result is true whenever the count was reached, even at the limit.
    return changed_.wait_for(lock, limit, [&] { return ended_ >= count; });
}

} // namespace orvane::testsupport
