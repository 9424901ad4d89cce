#pragma once

#include <cstdint>
#include <optional>

namespace orvane {

// What the helper knows of the application's heartbeats. Ordinals start at 1 and run without gaps or repeats, and
// their times (the application's uptime in nanoseconds, on the same clock as the helper's) strictly increase; a
// heartbeat out of order is refused and changes nothing.
struct MemorySupervisorHeartbeatState {
    std::optional<std::uint64_t> boundAtNanoseconds;
    std::uint64_t lastOrdinal = 0;
    std::uint64_t lastMonotonicNanoseconds = 0;

    // A fresh state for a bind at `nanoseconds`.
    static MemorySupervisorHeartbeatState bound(std::uint64_t nanoseconds);

    // True when the heartbeat is the next one in order (and then recorded).
    bool recordHeartbeat(std::uint64_t ordinal, std::uint64_t monotonicNanoseconds);
    // The last accepted heartbeat's time, else the bind's, else none: where heartbeat staleness is measured from.
    std::optional<std::uint64_t> lastEvidenceNanoseconds() const;

    friend bool operator==(const MemorySupervisorHeartbeatState&, const MemorySupervisorHeartbeatState&) = default;
};

} // namespace orvane
