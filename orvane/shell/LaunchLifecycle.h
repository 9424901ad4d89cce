#pragma once

#include "concurrency/Clocks.h"

#include <string_view>

namespace orvane {

// Why a launch is being ended, as the lifecycle record of the launch keeps it.
enum class LaunchEndReason { userQuit, memoryController, duplicateInstance, launchReadinessTimeout, redirect };

std::string_view rawValue(LaunchEndReason reason);

// What the launch state machine tells the record of the current launch: its start, why it is being ended, and its
// end. Implementations never fail visibly.
class LaunchLifecycle {
public:
    virtual ~LaunchLifecycle() = default;
    virtual void recordLaunchStart(concurrency::WallInstant time) = 0;
    virtual void recordRequestedReason(LaunchEndReason reason) = 0;
    virtual void markEnded(concurrency::WallInstant time) = 0;
};

} // namespace orvane
