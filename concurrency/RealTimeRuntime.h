#pragma once

#include "concurrency/Runtime.h"

#include <memory>

namespace orvane::concurrency {

// Clocks of the machine: continuous = CLOCK_BOOTTIME, uptime = CLOCK_MONOTONIC, wall = CLOCK_REALTIME.
class RealClocks final : public Clocks {
public:
    ContinuousInstant continuousNow() const override;
    UptimeInstant uptime() const override;
    WallInstant wallNow() const override;
    void blockingSleep(Duration duration) override;
};

// Threads and real clocks. The main loop runs on whichever thread calls `main().run()`; until then the thread that
// constructed the runtime counts as the main thread. Each serial queue owns one worker thread.
class RealTimeRuntime final : public Runtime {
public:
    RealTimeRuntime();
    ~RealTimeRuntime() override;
    RealTimeRuntime(const RealTimeRuntime&) = delete;
    RealTimeRuntime& operator=(const RealTimeRuntime&) = delete;

    Clocks& clocks() override { return clocks_; }
    MainExecutor& main() override;
    std::shared_ptr<SerialQueue> makeSerialQueue(std::string label) override;

private:
    RealClocks clocks_;
    std::unique_ptr<MainExecutor> main_;
};

} // namespace orvane::concurrency
