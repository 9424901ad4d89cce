#pragma once

#include <cstdint>

namespace orvane {

// What the system reports about the application's login item. A raw status this application does not know is
// `unknown`.
enum class LaunchAtLoginStatus { notRegistered, enabled, requiresApproval, notFound, unknown };

// 0 notRegistered, 1 enabled, 2 requiresApproval, 3 notFound, anything else unknown.
LaunchAtLoginStatus launchAtLoginStatusFromRaw(std::int64_t raw);

} // namespace orvane
