#pragma once

#include "concurrency/Runtime.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

namespace orvane::concurrency {

// Deterministic time for tests and the desktop simulator. One scheduler drives the main executor, every serial
// queue, every sleep and timer, and the three clocks. Nothing runs until the driving thread (the one that created
// it, the test body) calls runUntilIdle/advance/advanceTo; due work then runs in deadline order, FIFO within one
// deadline, on the driving thread. While no work runs, the driving thread counts as the main thread.
class VirtualTime final : public Runtime, public Clocks {
public:
    // The wall clock starts at `wallStart`; the continuous clock and uptime start at one hour after zero so that
    // "an instant in the past" is always representable.
    explicit VirtualTime(WallInstant wallStart = defaultWallStart());
    ~VirtualTime() override;
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    static WallInstant defaultWallStart();

    // Runtime
    Clocks& clocks() override { return *this; }
    MainExecutor& main() override;
    std::shared_ptr<SerialQueue> makeSerialQueue(std::string label) override;
    ServiceScope& scope() override { return *scope_; }

    // Clocks
    ContinuousInstant continuousNow() const override;
    UptimeInstant uptime() const override;
    WallInstant wallNow() const override;
    // Advances the clocks without running anything: the caller "blocked" for that long.
    void blockingSleep(Duration duration) override;

    // Runs everything that is due now, including work that due work posts. Returns how many items ran.
    std::size_t runUntilIdle();
    // Moves time forward by `d`, running each item when its deadline comes; ends at now + d.
    void advance(Duration d);
    void advanceTo(ContinuousInstant instant);
    // Continuous and wall time pass but uptime does not, as when the machine sleeps.
    void sleepMachine(Duration d);
    // The wall clock alone is set forward (or back, for a negative `d`), as when the user or the network changes the
    // date; continuous time and uptime do not move and nothing runs.
    void stepWallClock(Duration d);

    ContinuousInstant now() const { return continuousNow(); }
    Duration elapsed() const;
    std::optional<ContinuousInstant> nextDeadline() const;
    std::size_t pendingCount() const;

    // Work still waiting, in the order it would run, and where it was posted from: what a test that never finishes
    // is still waiting for. Cancelled timers are not pending.
    struct PendingWork {
        ContinuousInstant due;
        std::string executor; // "main" or the queue's label
        std::source_location postedFrom;
    };
    std::vector<PendingWork> pendingWork() const;
    // The same, one line per item: "in 10 ms on main, posted from File.cpp:42 (function)".
    std::string describePendingWork() const;

private:
    class VirtualExecutor;
    class VirtualMain;
    class VirtualQueue;
    friend class VirtualExecutor;
    friend class VirtualMain;
    friend class VirtualQueue;

    struct Entry {
        VirtualExecutor* target;
        Work work;
        Cancellable handle;
        std::source_location where;
    };
    using Key = std::pair<ContinuousInstant, std::uint64_t>;

    void enqueue(VirtualExecutor* target, ContinuousInstant due, Work work, Cancellable handle,
                 std::source_location where);
    void forget(VirtualExecutor* target);
    bool runOneDue(ContinuousInstant limit);
    void runInline(VirtualExecutor* target, Work& work);
    void drainDueFor(VirtualExecutor* target);
    bool isDriverThreadIdle() const;

    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
    // The queue's size at which the cancelled entries are swept out (see enqueue).
    std::size_t sweepAt_ = kFirstSweep;
    static constexpr std::size_t kFirstSweep = 64;
    std::uint64_t nextSequence_ = 0;
    ContinuousInstant continuous_;
    Duration machineSleep_{0};
    Duration wallStep_{0};
    const ContinuousInstant start_;
    const WallInstant wallStart_;
    VirtualExecutor* running_ = nullptr;
    const std::thread::id driver_;
    std::unique_ptr<VirtualMain> main_;
    // Tasks of services built on the bare runtime (tests build them so); cancelled before the executors go.
    std::unique_ptr<ServiceScope> scope_;
};

} // namespace orvane::concurrency
