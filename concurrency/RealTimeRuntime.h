#pragma once

#include "concurrency/RealClocks.h"
#include "concurrency/Runtime.h"

#include <cstddef>
#include <memory>
#include <mutex>

namespace orvane::concurrency {

class TimerThread;
class WorkerPool;

struct RealTimeRuntimeOptions {
    // Another event loop's "post to main" (a desktop host that owns the main thread); null: the runtime's own loop.
    std::unique_ptr<MainExecutor> main;
    // The most threads shared by every serial queue, each started when work finds no other free; 0: one per hardware
    // thread, at least two.
    std::size_t workerThreads = 0;
};

// Threads and real clocks. With its own loop, the main loop runs on whichever thread calls `main().run()`; until then
// the thread that constructed the runtime counts as the main thread. Serial queues are sequences on one worker pool,
// made with the first queue and growing its threads only as work needs them, and their delayed work waits on one timer
// thread: a queue costs no thread of its own.
class RealTimeRuntime final : public Runtime {
public:
    RealTimeRuntime();
    explicit RealTimeRuntime(RealTimeRuntimeOptions options);
    // Stops the timer thread and the pool (running items finish, pending work is dropped), then the main loop.
    ~RealTimeRuntime() override;
    RealTimeRuntime(const RealTimeRuntime&) = delete;
    RealTimeRuntime& operator=(const RealTimeRuntime&) = delete;

    Clocks& clocks() override { return clocks_; }
    MainExecutor& main() override;
    std::shared_ptr<SerialQueue> makeSerialQueue(std::string label) override;
    ServiceScope& scope() override { return *scope_; }

private:
    RealClocks clocks_;
    std::unique_ptr<MainExecutor> main_;
    const std::size_t workerThreads_;
    std::shared_ptr<TimerThread> timers_;
    std::mutex poolMutex_;
    std::shared_ptr<WorkerPool> pool_;
    std::unique_ptr<ServiceScope> scope_;
};

} // namespace orvane::concurrency
