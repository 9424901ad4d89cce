/*
 * Applies the heartbeat ordering rules to the helper's state and reports the time from which
 * staleness is measured.
 */
#include "shared/MemorySupervisorHeartbeatState.h"

#include <limits>

namespace orvane {

MemorySupervisorHeartbeatState MemorySupervisorHeartbeatState::bound(std::uint64_t nanoseconds) {
    return MemorySupervisorHeartbeatState{.boundAtNanoseconds = nanoseconds};
}

bool MemorySupervisorHeartbeatState::recordHeartbeat(std::uint64_t ordinal, std::uint64_t monotonicNanoseconds) {
    if (boundAtNanoseconds && monotonicNanoseconds < *boundAtNanoseconds)
        return false;
    // Refused at the maximum so that lastOrdinal + 1 cannot wrap to 0.
    if (lastOrdinal == std::numeric_limits<std::uint64_t>::max())
        return false;
    if (ordinal != lastOrdinal + 1)
        return false;
    // Because the last time starts at 0, a first heartbeat at time 0 is refused. For example,
    // after heartbeat 4 at 900, only ordinal 5 with a time later than 900 is accepted.
    if (monotonicNanoseconds <= lastMonotonicNanoseconds)
        return false;
    lastOrdinal = ordinal;
    lastMonotonicNanoseconds = monotonicNanoseconds;
    return true;
}

std::optional<std::uint64_t> MemorySupervisorHeartbeatState::lastEvidenceNanoseconds() const {
    if (lastOrdinal != 0)
        return lastMonotonicNanoseconds;
    return boundAtNanoseconds;
}

} // namespace orvane
