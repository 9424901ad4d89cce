/*
 * Turns clock readings into the numbers and texts a trace event carries. Each wall-clock form goes
 * through localParts, which shifts the instant by the given offset and splits it into a calendar
 * date and a time of day. The result is then printed through a small fixed buffer. deviceUtcOffset
 * supplies the offset from the C library's local time.
 */
#include "orvane/diagnostics/trace/TraceTimestamps.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace orvane::tracetime {
namespace {

using std::chrono::floor;
using Milliseconds = std::chrono::milliseconds;
using Seconds = std::chrono::seconds;

struct LocalParts {
    std::chrono::year_month_day date;
    std::chrono::hh_mm_ss<Milliseconds> time;
};

// Milliseconds are floored before the shift, which is what cuts them rather than rounding them;
// flooring to days keeps the time of day between 0 and 24 hours even before 1970.
LocalParts localParts(concurrency::WallInstant instant, Seconds offset) {
    const auto local = floor<Milliseconds>(instant) + offset;
    const auto day = floor<std::chrono::days>(local);
    return {std::chrono::year_month_day(day), std::chrono::hh_mm_ss<Milliseconds>(local - day)};
}

int hours(const LocalParts& parts) {
    return static_cast<int>(parts.time.hours().count());
}
int minutes(const LocalParts& parts) {
    return static_cast<int>(parts.time.minutes().count());
}
int seconds(const LocalParts& parts) {
    return static_cast<int>(parts.time.seconds().count());
}

template <class... Args>
std::string formatted(const char* format, Args... args) {
    char buffer[32];
    // A negative length, which signals an encoding error, gives an empty text; a result longer
    // than 31 characters is clamped to what fits.
    const int length = std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer, length > 0 ? std::min(static_cast<std::size_t>(length), sizeof buffer - 1) : 0);
}

} // namespace

std::int64_t uptimeMillis(concurrency::Duration sinceBoot) {
    const std::int64_t nanoseconds = sinceBoot.count();
    constexpr std::int64_t kPerMillisecond = 1'000'000;
    constexpr std::int64_t kHalf = kPerMillisecond / 2;
    // Negative values are rounded on their magnitude so halves go away from zero: 1,500,000 ns
    // gives 2, -1,500,000 ns gives -2, and 1,499,999 ns gives 1.
    return nanoseconds >= 0 ? (nanoseconds + kHalf) / kPerMillisecond : -((-nanoseconds + kHalf) / kPerMillisecond);
}

std::int64_t uptimeMillis(concurrency::UptimeInstant uptime) {
    return uptimeMillis(uptime.time_since_epoch());
}

std::string wallClockDisplay(concurrency::WallInstant instant, Seconds utcOffset) {
    const auto parts = localParts(instant, utcOffset);
    return formatted("%02d:%02d:%02d.%03d", hours(parts), minutes(parts), seconds(parts),
                     static_cast<int>(parts.time.subseconds().count()));
}

std::string occurredAt(concurrency::WallInstant instant) {
    const auto parts = localParts(instant, Seconds(0));
    return formatted("%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(parts.date.year()),
                     static_cast<unsigned>(parts.date.month()), static_cast<unsigned>(parts.date.day()), hours(parts),
                     minutes(parts), seconds(parts));
}

std::string archiveStamp(concurrency::WallInstant instant, Seconds utcOffset) {
    const auto parts = localParts(instant, utcOffset);
    return formatted("%04d%02u%02u-%02d%02d%02d", static_cast<int>(parts.date.year()),
                     static_cast<unsigned>(parts.date.month()), static_cast<unsigned>(parts.date.day()), hours(parts),
                     minutes(parts), seconds(parts));
}

Seconds deviceUtcOffset(concurrency::WallInstant instant) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
    std::tm local{};
    // If localtime_r fails, the offset falls back to zero, that is UTC; tm_gmtoff holds the zone's
    // offset in seconds east of UTC, daylight saving included.
    if (!::localtime_r(&seconds, &local)) {
        return Seconds(0);
    }
    return Seconds(local.tm_gmtoff);
}

} // namespace orvane::tracetime
