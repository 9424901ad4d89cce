#pragma once

#include "concurrency/Clocks.h"

#include <optional>
#include <string_view>

namespace orvane {

// Why the application itself asked to end a launch, as the launch's lifecycle record keeps it. `redirect` is never
// recorded by this application; a stored record that carries it is read like any other.
enum class LaunchEndReason { userQuit, memoryController, duplicateInstance, launchReadinessTimeout, redirect };

// The record's wire value: "user_quit", "memory_controller", "duplicate_instance", "launch_readiness_timeout",
// "redirect".
std::string_view rawValue(LaunchEndReason reason);
// Exact, case-sensitive; none for any other text.
std::optional<LaunchEndReason> launchEndReasonFromRaw(std::string_view raw);
// The case name ("userQuit", ...), for log lines.
std::string_view caseName(LaunchEndReason reason);

// What the launch state machine and the shell's exit paths tell the record of the current launch: its start, why it
// is being ended, and its end. Implementations never fail visibly. Main thread only.
class LaunchLifecycle {
public:
    virtual ~LaunchLifecycle() = default;
    virtual void recordLaunchStart(concurrency::WallInstant time) = 0;
    virtual void recordRequestedReason(LaunchEndReason reason) = 0;
    virtual void markEnded(concurrency::WallInstant time) = 0;
};

} // namespace orvane
