#pragma once

#include "concurrency/Clocks.h"

#include <compare>

namespace orvane {

// A wall-clock instant as the platform's dates hold it: a double of seconds since 2001-01-01 00:00:00 UTC. Records
// keep this form so that a date written to JSON and read back is exactly the same date.
struct ReferenceDate {
    double secondsSinceReferenceDate = 0.0;

    // 2001-01-01 00:00:00 UTC in seconds since 1970-01-01.
    static constexpr double kUnixSecondsAtReferenceDate = 978'307'200.0;

    static ReferenceDate fromWall(concurrency::WallInstant instant);
    concurrency::WallInstant toWall() const;
    ReferenceDate advanced(double seconds) const { return {secondsSinceReferenceDate + seconds}; }

    friend bool operator==(const ReferenceDate&, const ReferenceDate&) = default;
    friend auto operator<=>(const ReferenceDate&, const ReferenceDate&) = default;
};

inline ReferenceDate ReferenceDate::fromWall(concurrency::WallInstant instant) {
    const double unixSeconds = std::chrono::duration<double>(instant.time_since_epoch()).count();
    return {unixSeconds - kUnixSecondsAtReferenceDate};
}

inline concurrency::WallInstant ReferenceDate::toWall() const {
    const std::chrono::duration<double> unixSeconds(secondsSinceReferenceDate + kUnixSecondsAtReferenceDate);
    return concurrency::WallInstant(std::chrono::duration_cast<concurrency::WallInstant::duration>(unixSeconds));
}

} // namespace orvane
