#pragma once

#include "orvane/shell/LaunchLifecycle.h"
#include "platform/Log.h"

namespace orvane {

// The launch's lifecycle as log lines: its start, why it is being ended and its end.
class LoggedLaunchLifecycle final : public LaunchLifecycle {
public:
    explicit LoggedLaunchLifecycle(platform::Logger logger) : logger_(std::move(logger)) {}

    void recordLaunchStart(concurrency::WallInstant time) override;
    void recordRequestedReason(LaunchEndReason reason) override;
    void markEnded(concurrency::WallInstant time) override;

private:
    platform::Logger logger_;
};

} // namespace orvane
