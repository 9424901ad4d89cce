/*
 * Reads and writes the whole-second internet date-time form. Parsing checks each character at a
 * fixed position, validates the calendar date and clock ranges, and folds any offset into UTC;
 * formatting hands the instant to tracetime::occurredAt.
 */
#include "orvane/diagnostics/trace/InternetDateTime.h"

#include "orvane/diagnostics/trace/TraceTimestamps.h"

#include <charconv>

namespace orvane {
namespace {

// Reads exactly `digits` characters at `at`, refusing a short text or any non-digit, so a minus
// sign, which from_chars accepts for an int, never reaches it.
bool readNumber(std::string_view text, std::size_t at, std::size_t digits, int& value) {
    if (at + digits > text.size()) {
        return false;
    }
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return std::from_chars(text.data() + at, text.data() + at + digits, value).ec == std::errc();
}

} // namespace

std::optional<std::chrono::system_clock::time_point> parseInternetDateTime(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The fixed layout puts the zone at index 19, so the text is exactly 20 characters with "Z"
    // and 25 with an offset. A fraction such as ".5Z" leaves a zone that is neither, and the text
    // is refused.
    if (text.size() < 20 || !readNumber(text, 0, 4, year) || text[4] != '-' || !readNumber(text, 5, 2, month) ||
        text[7] != '-' || !readNumber(text, 8, 2, day) || text[10] != 'T' || !readNumber(text, 11, 2, hour) ||
        text[13] != ':' || !readNumber(text, 14, 2, minute) || text[16] != ':' || !readNumber(text, 17, 2, second)) {
        return std::nullopt;
    }
    int offsetMinutes = 0;
    const std::string_view zone = text.substr(19);
    if (zone != "Z") {
        int offsetHours = 0;
        int offsetRest = 0;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !readNumber(zone, 1, 2, offsetHours) ||
            zone[3] != ':' || !readNumber(zone, 4, 2, offsetRest) || offsetHours > 23 || offsetRest > 59) {
            return std::nullopt;
        }
        // The offset is subtracted to reach UTC: 12:03:27+01:00 gives 12 h plus (3 - 60) min, that
        // is 11:03:27Z.
        offsetMinutes = (zone[0] == '-' ? -1 : 1) * (offsetHours * 60 + offsetRest);
    }
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // year_month_day::ok refuses a day past its month's end. A second of 60 is let through and
    // rolls into the next minute.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute - offsetMinutes) +
           std::chrono::seconds(second);
}

std::string formatInternetDateTime(std::chrono::system_clock::time_point instant) {
    return tracetime::occurredAt(instant);
}

} // namespace orvane
