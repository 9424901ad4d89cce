#pragma once

#include <cstdint>
#include <optional>

namespace orvane {
namespace concurrency {
class Clocks;
} // namespace concurrency

// The whole milliseconds from an earlier uptime reading (seconds since boot) to now; none when the reading lies in the
// future, is not a number, or is more than 24 hours old.
std::optional<std::uint64_t> elapsedUptimeMilliseconds(const concurrency::Clocks& clocks, double earlierUptimeSeconds);

} // namespace orvane
