#pragma once

#include "concurrency/Executor.h"
#include "concurrency/RealTimeRuntime.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace orvane::testsupport {

// An executor on real clocks whose work runs on the test's own thread, while the test waits for it. A Linux port that
// delivers from threads of its own then reaches the test exactly as a simulated port does on virtual time: one item at
// a time, on the thread that asserts, so handlers record what they see without locks.
class TestThreadExecutor final : public concurrency::Executor {
public:
    void post(concurrency::Work work, std::source_location where = std::source_location::current()) override;
    concurrency::Cancellable postAfter(concurrency::Duration delay, concurrency::Work work,
                                       std::source_location where = std::source_location::current()) override;
    bool isCurrent() const override;
    concurrency::Clocks& clocks() override { return clocks_; }

    // Runs work as it falls due until `done` holds or `limit` has passed; answers `done()`.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
    // Waits (at most `limit`) until some work is due, without running it.
    bool waitForDueWork(std::chrono::milliseconds limit);
    // Runs what is due now, without waiting; answers how many items ran.
    std::size_t runDueWork();

private:
    struct Item {
        concurrency::Work work;
        concurrency::Cancellable handle;
    };
    using Key = std::pair<concurrency::ContinuousInstant, std::uint64_t>;

    bool hasDueWorkLocked() const;
    // How long the caller may sleep before the earliest item falls due (or until `limit`, when nothing is waiting).
    concurrency::Duration idleWaitLocked(concurrency::Duration limit) const;

    concurrency::RealClocks clocks_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::map<Key, Item> items_;
    std::uint64_t nextSequence_ = 0;
    std::thread::id runningOn_;
};

} // namespace orvane::testsupport
