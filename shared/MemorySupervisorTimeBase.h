#pragma once

#include "concurrency/Clocks.h"

#include <cstdint>

namespace orvane {

// Both executables measure heartbeats and graces on the uptime clock: seconds as a double for graces, whole
// nanoseconds for heartbeats. An uptime reading before the clock's zero cannot come from a real clock; converting it
// would wrap around, so it is treated as a programming error and stops the process.
std::uint64_t uptimeNanoseconds(concurrency::UptimeInstant instant);
double uptimeSeconds(concurrency::UptimeInstant instant);

} // namespace orvane
