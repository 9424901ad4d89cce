#pragma once

#include "concurrency/Executor.h"
#include "concurrency/RealClocks.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace orvane::platform::sim {

// A real thread that runs posted work one item at a time, on real time: the simulated stand-in for a thread that the
// platform owns (the connection threads of an IPC system). Destroying it drops the work not yet run.
class SimForeignThread final : public concurrency::Executor {
public:
    SimForeignThread();
    ~SimForeignThread() override;
    SimForeignThread(const SimForeignThread&) = delete;
    SimForeignThread& operator=(const SimForeignThread&) = delete;

    void post(concurrency::Work work, std::source_location where = std::source_location::current()) override;
    concurrency::Cancellable postAfter(concurrency::Duration delay, concurrency::Work work,
                                       std::source_location where = std::source_location::current()) override;
    bool isCurrent() const override { return std::this_thread::get_id() == thread_.get_id(); }
    concurrency::Clocks& clocks() override { return clocks_; }

    // Returns once nothing is running and nothing is due (work due later is left waiting).
    void waitUntilIdle();

private:
    struct Item {
        concurrency::Work work;
        concurrency::Cancellable handle;
    };
    using Key = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;

    void run();

    concurrency::RealClocks clocks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Key, Item> items_;
    std::uint64_t nextSequence_ = 0;
    bool stopping_ = false;
    bool running_ = false;
    std::condition_variable idle_;
    std::thread thread_;
};

} // namespace orvane::platform::sim
