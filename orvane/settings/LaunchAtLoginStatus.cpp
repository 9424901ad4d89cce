/*
 * Converts the system's raw login-item code to the enum: the four known codes map one to one, and
 * every other value, negative ones included, becomes unknown.
 */
#include "orvane/settings/LaunchAtLoginStatus.h"

namespace orvane {

LaunchAtLoginStatus launchAtLoginStatusFromRaw(std::int64_t raw) {
    switch (raw) {
    case 0:
        return LaunchAtLoginStatus::notRegistered;
    case 1:
        return LaunchAtLoginStatus::enabled;
    case 2:
        return LaunchAtLoginStatus::requiresApproval;
    case 3:
        return LaunchAtLoginStatus::notFound;
    default:
        return LaunchAtLoginStatus::unknown;
    }
}

} // namespace orvane
