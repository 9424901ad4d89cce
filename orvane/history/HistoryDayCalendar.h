#pragma once

#include "orvane/records/ReferenceDate.h"

#include <cstdint>
#include <string>

namespace orvane {

// The user's calendar as the history list sees it: the locale of "HH:mm" times and the time zone that decides where
// a day starts. Tests pass a fixed zone and their own "now".
struct HistoryDayCalendar {
    std::string localeName = "ru_RU";
    std::string timeZoneID = "Europe/Moscow";

    // The user's calendar: the process's default locale and the host's time zone.
    static HistoryDayCalendar user();

    // The time of day as "HH:mm" on a 24-hour clock, whatever the locale prefers.
    std::string timeText(ReferenceDate date) const;
    // An abbreviated date and a short time in the user's locale, as the unsaved results show their creation.
    std::string abbreviatedDateTimeText(ReferenceDate date) const;
    // Seconds since the reference date at which the day holding `date` starts.
    double startOfDay(ReferenceDate date) const;
    // Whole calendar days from the day of `from` to the day of `to` (negative when `to` is earlier).
    std::int64_t daysBetween(ReferenceDate from, ReferenceDate to) const;
    // Whole 24-hour days elapsed from `from` to `to`, as the calendar counts them across clock changes.
    std::int64_t wholeDaysElapsed(ReferenceDate from, ReferenceDate to) const;
    // The day label of a known date: "Сегодня", "Вчера", the Russian weekday within six elapsed days, else the long
    // date.
    std::string dayLabel(ReferenceDate date, ReferenceDate now) const;
};

} // namespace orvane
