/*
 * Writes each lifecycle step as one log line: start and end carry their wall time in whole seconds
 * since the clock's epoch, the end request its reason's case name, all marked public.
 */
#include "orvane/shell/LoggedLaunchLifecycle.h"

#include <chrono>

namespace orvane {

namespace {

// duration_cast truncates toward zero, so 12.9 s logs as 12.
long long lifecycleEpochSeconds(concurrency::WallInstant time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

} // namespace

void LoggedLaunchLifecycle::recordLaunchStart(concurrency::WallInstant time) {
    logger_.info("launch_lifecycle_started", {{"at", lifecycleEpochSeconds(time), platform::Privacy::publicValue}});
}

void LoggedLaunchLifecycle::recordRequestedReason(LaunchEndReason reason) {
    logger_.notice("launch_end_requested", {{"reason", caseName(reason), platform::Privacy::publicValue}});
}

void LoggedLaunchLifecycle::markEnded(concurrency::WallInstant time) {
    logger_.info("launch_lifecycle_ended", {{"at", lifecycleEpochSeconds(time), platform::Privacy::publicValue}});
}

} // namespace orvane
