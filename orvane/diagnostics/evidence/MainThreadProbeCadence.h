#pragma once

#include "concurrency/Clocks.h"

#include <chrono>

namespace orvane {

// The main thread wakes every 2 s for the runtime evidence's responsiveness probe, whatever else it does. The other
// periodic duties of the main thread (the supervisor heartbeat, the memory sample) take one probe interval as their
// leeway: each then runs in the first probe wake at or after its due time, so an idle process wakes for the probe
// alone. Their intervals stay theirs on average; a single tick is at most one probe interval late.
inline constexpr concurrency::Duration kMainThreadProbeInterval = std::chrono::seconds(2);
inline constexpr concurrency::Duration kRideOnTheProbeLeeway = kMainThreadProbeInterval;

} // namespace orvane
