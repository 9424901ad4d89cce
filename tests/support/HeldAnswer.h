#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace orvane::testsupport {

// A server's answer held back until the test lets it go: a late answer becomes a step of the test rather than a time
// that may or may not have passed on a busy machine. The server also tells it when each answer it held has ended
// (written out, or its connection found gone), so the test can wait for that instead of for a time.
class HeldAnswer {
public:
    // Every answer held by this, now and later, goes out.
    void release();
    bool isReleased() const;

    // The server: one answer held by this has ended.
    void noteEnded();
    // Blocks until `count` answers held by this have ended; false when that did not come within `limit` (a guard
    // against a hang, not a measure).
    [[nodiscard]] bool waitUntilEnded(std::size_t count, std::chrono::milliseconds limit) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool released_ = false;
    std::size_t ended_ = 0;
};

} // namespace orvane::testsupport
