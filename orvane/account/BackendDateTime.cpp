/*
 * Parses and writes the backend's date-time text. Parsing reads the fixed date and time fields at
 * fixed offsets and checks their ranges. It then takes an optional fraction down to microseconds,
 * and either 'Z' or a ±HH:MM offset that is subtracted to give UTC. Formatting always writes UTC
 * with six fractional digits and a 'Z'.
 */
#include "orvane/account/BackendDateTime.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace orvane {
namespace {

using BackendTimePoint = std::chrono::system_clock::time_point;

// Reads exactly `count` characters starting at `at` as one int; it fails when the text is too
// short or when from_chars stops before the last of them.
bool readDateDigits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + count, out);
    return error == std::errc() && end == text.data() + at + count;
}

} // namespace

std::optional<BackendTimePoint> parseBackendDateTime(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Twenty characters is the shortest accepted form, for example "2026-12-14T08:30:00Z"; this
    // length also makes index 19 readable below.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':' || !readDateDigits(text, 0, 4, year) || !readDateDigits(text, 5, 2, month) ||
        !readDateDigits(text, 8, 2, day) || !readDateDigits(text, 11, 2, hour) ||
        !readDateDigits(text, 14, 2, minute) || !readDateDigits(text, 17, 2, second)) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // date.ok() rejects days such as February 30. Seconds up to 60 are let through, so a
    // leap-second stamp parses.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::size_t at = 19;
    std::chrono::microseconds fraction{0};
    // Each fraction digit is weighted from 100 000 µs downward: ".25" gives 200 000 + 50 000 = 250
    // 000 µs. From the seventh digit on the scale is 0, so the extra digits are read but add
    // nothing.
    if (text[at] == '.') {
        std::int64_t scale = 100'000;
        ++at;
        const std::size_t digitsStart = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += std::chrono::microseconds((text[at] - '0') * scale);
            scale /= 10;
            ++at;
        }
        // A dot with no digits after it, such as "08:30:00.Z", is rejected.
        if (at == digitsStart) {
            return std::nullopt;
        }
    }
    std::chrono::minutes offset{0};
    const std::string_view zone = text.substr(at);
    // Anything left after the seconds or fraction must be exactly "Z", "z" or a six-character
    // offset; trailing text fails.
    if (zone != "Z" && zone != "z") {
        int offsetHours = 0, offsetMinutes = 0;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
            !readDateDigits(zone, 1, 2, offsetHours) || !readDateDigits(zone, 4, 2, offsetMinutes) ||
            offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        offset = std::chrono::hours(offsetHours) + std::chrono::minutes(offsetMinutes);
        if (zone[0] == '-') {
            offset = -offset;
        }
    }
    const auto local = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
                       std::chrono::seconds(second) + fraction;
    // The offset is subtracted to reach UTC, so "10:00:00+02:00" gives 08:00:00 UTC and "-05:30"
    // adds 5 h 30 min.
    return std::chrono::time_point_cast<BackendTimePoint::duration>(local - offset);
}

std::string formatBackendDateTime(BackendTimePoint time) {
    const auto micros = std::chrono::time_point_cast<std::chrono::microseconds>(time);
    // Flooring to days keeps the time of day non-negative for instants before the epoch as well,
    // so hh_mm_ss gets a value within one day.
    const auto days = std::chrono::floor<std::chrono::days>(micros);
    const std::chrono::year_month_day date{days};
    const std::chrono::hh_mm_ss clock{micros - days};
    // Forty bytes hold the 27-character result of a four-digit year with room to spare.
    char out[40];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d.%06lldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<long long>(clock.subseconds().count()));
    return out;
}

} // namespace orvane
