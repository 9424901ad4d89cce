/*
 * Turns an uptime reading into an unsigned tick count and into seconds, stopping the process on a
 * negative count rather than letting the cast wrap.
 */
#include "shared/MemorySupervisorTimeBase.h"

#include "shared/ProgrammingError.h"

namespace orvane {

std::uint64_t uptimeNanoseconds(concurrency::UptimeInstant instant) {
    const auto count = instant.time_since_epoch().count();
    if (count < 0)
        abortOnProgrammingError("an uptime reading lies before the clock's zero");
    return static_cast<std::uint64_t>(count);
}

double uptimeSeconds(concurrency::UptimeInstant instant) {
    // Goes through uptimeNanoseconds, so the same negative check applies here.
    return static_cast<double>(uptimeNanoseconds(instant)) / 1e9;
}

} // namespace orvane
