/*
 * Turns an earlier uptime reading, in seconds since boot, into whole milliseconds elapsed until
 * now, refusing readings that cannot describe a recent past.
 */
#include "orvane/diagnostics/evidence/ElapsedUptime.h"

#include "concurrency/Clocks.h"

#include <cmath>

namespace orvane {
namespace {

constexpr double kLongestElapsedMilliseconds = 86'400'000;

} // namespace

std::optional<std::uint64_t> elapsedUptimeMilliseconds(const concurrency::Clocks& clocks, double earlierUptimeSeconds) {
    const double now = std::chrono::duration<double>(clocks.uptime().time_since_epoch()).count();
    const double elapsed = (now - earlierUptimeSeconds) * 1000;
    // Rejects a NaN or infinite reading, one ahead of the clock, or one over 24 h old. For
    // example, a reading of 99.5 s at a clock of 100.0 s gives 500.
    if (!std::isfinite(elapsed) || elapsed < 0 || elapsed > kLongestElapsedMilliseconds) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(std::trunc(elapsed));
}

} // namespace orvane
