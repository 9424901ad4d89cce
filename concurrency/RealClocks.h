#pragma once

#include "concurrency/Clocks.h"

namespace orvane::concurrency {

// Clocks of the machine: continuous = CLOCK_BOOTTIME, uptime = CLOCK_MONOTONIC, wall = CLOCK_REALTIME.
class RealClocks final : public Clocks {
public:
    ContinuousInstant continuousNow() const override;
    UptimeInstant uptime() const override;
    WallInstant wallNow() const override;
    void blockingSleep(Duration duration) override;
};

} // namespace orvane::concurrency
