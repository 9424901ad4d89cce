#pragma once

#include "concurrency/Clocks.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace orvane::tracetime {

// The texts and clock values a trace event carries. The wall-clock forms take the offset of the device's time zone at
// that instant, so tests can pin any zone.

// Uptime in whole milliseconds, halves rounded away from zero.
std::int64_t uptimeMillis(concurrency::Duration sinceBoot);
std::int64_t uptimeMillis(concurrency::UptimeInstant uptime);

// "HH:mm:ss.SSS" in local time; the milliseconds are cut, not rounded.
std::string wallClockDisplay(concurrency::WallInstant instant, std::chrono::seconds utcOffset);
// "2026-03-05T11:03:27Z": UTC, whole seconds.
std::string occurredAt(concurrency::WallInstant instant);
// "yyyyMMdd-HHmmss" in local time: the stamp of an archive name.
std::string archiveStamp(concurrency::WallInstant instant, std::chrono::seconds utcOffset);

// The offset of the machine's time zone from UTC at `instant`.
std::chrono::seconds deviceUtcOffset(concurrency::WallInstant instant);

} // namespace orvane::tracetime
