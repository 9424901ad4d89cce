/*
 * Turns reference-date instants into the history list's texts and day arithmetic through ICU. Each
 * call first converts its instant to ICU milliseconds, then builds a fresh formatter or calendar
 * and gives it a zone made from `timeZoneID`. Day starts are found by zeroing the clock fields of
 * a calendar set in that zone. `daysBetween` compares those day starts, `wholeDaysElapsed`
 * compares the raw instants, and `dayLabel` uses both to choose its text. An ICU failure gives an
 * empty string, zero days, or the instant itself as a day start.
 */
#include "orvane/history/HistoryDayCalendar.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace orvane {
namespace {

constexpr double kHistoryMillisecondsPerSecond = 1000.0;

// ICU counts milliseconds from the Unix epoch, so the seconds are shifted by the epoch offset
// before scaling; for example, 0 seconds since the reference date becomes
// kUnixSecondsAtReferenceDate × 1000.
UDate historyUDate(ReferenceDate date) {
    return (date.secondsSinceReferenceDate + ReferenceDate::kUnixSecondsAtReferenceDate) *
           kHistoryMillisecondsPerSecond;
}

// A new zone object is made on every call; an id ICU does not know gives its unknown zone, which
// behaves as GMT, rather than an error.
std::unique_ptr<icu::TimeZone> historyZone(const std::string& id) {
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
}

std::string historyUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string historyFormat(icu::DateFormat& format, const std::string& zoneID, ReferenceDate date) {
    // adoptTimeZone takes ownership, so the zone is released from its unique_ptr into the
    // formatter before formatting.
    format.adoptTimeZone(historyZone(zoneID).release());
    icu::UnicodeString text;
    format.format(historyUDate(date), text);
    return historyUtf8(text);
}

// The day's start in the zone, as ICU milliseconds; a date ICU cannot place falls back to the instant itself.
UDate historyDayStart(const std::string& zoneID, ReferenceDate date) {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar uses ru_RU whatever `localeName` holds, and the caller owns it through the
    // unique_ptr while the calendar owns the zone.
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(historyZone(zoneID).release(), icu::Locale("ru_RU"), status));
    if (U_FAILURE(status)) {
        return historyUDate(date);
    }
    // The status of setTime is not checked here, because ICU calls do nothing once status holds a
    // failure, and getTime below reports it.
    calendar->setTime(historyUDate(date), status);
    // Zeroing the clock fields keeps the zone's local date, so 15:30 Moscow time becomes 00:00 of
    // the same Moscow date.
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    const UDate start = calendar->getTime(status);
    return U_FAILURE(status) ? historyUDate(date) : start;
}

} // namespace

// The locale always comes from ICU's default, but the zone is replaced only when the host reports
// a non-empty id, so an undetectable host zone keeps Europe/Moscow.
HistoryDayCalendar HistoryDayCalendar::user() {
    HistoryDayCalendar calendar;
    calendar.localeName = icu::Locale::getDefault().getName();
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone && zone->getID(id).length() > 0) {
        calendar.timeZoneID = historyUtf8(id);
    }
    return calendar;
}

std::string HistoryDayCalendar::timeText(ReferenceDate date) const {
    UErrorCode status = U_ZERO_ERROR;
    // A fixed pattern, so the hour is two digits on a 24-hour clock in any locale; a formatter
    // that fails to build gives an empty string.
    icu::SimpleDateFormat format(icu::UnicodeString("HH:mm"), icu::Locale(localeName.c_str()), status);
    if (U_FAILURE(status)) {
        return {};
    }
    return historyFormat(format, timeZoneID, date);
}

std::string HistoryDayCalendar::abbreviatedDateTimeText(ReferenceDate date) const {
    // This factory signals failure by returning null instead of setting a status, hence the null
    // check.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale(localeName.c_str())));
    if (!format) {
        return {};
    }
    return historyFormat(*format, timeZoneID, date);
}

double HistoryDayCalendar::startOfDay(ReferenceDate date) const {
    // This is the inverse of historyUDate: milliseconds back to seconds, then the Unix offset is
    // removed.
    return historyDayStart(timeZoneID, date) / kHistoryMillisecondsPerSecond -
           ReferenceDate::kUnixSecondsAtReferenceDate;
}

// Both ends are moved to their day starts first, so 23:59 and 00:01 of the next day count as 1.
// The calendar is set to the earlier start and counted forward, and the sign is restored
// afterwards.
std::int64_t HistoryDayCalendar::daysBetween(ReferenceDate from, ReferenceDate to) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(historyZone(timeZoneID).release(), icu::Locale("ru_RU"), status));
    if (U_FAILURE(status)) {
        return 0;
    }
    const UDate start = historyDayStart(timeZoneID, from);
    const UDate end = historyDayStart(timeZoneID, to);
    const bool forward = end >= start;
    calendar->setTime(forward ? start : end, status);
    // fieldDifference advances the calendar and returns the number of whole UCAL_DATE steps that
    // do not pass the end.
    const std::int64_t days = calendar->fieldDifference(forward ? end : start, UCAL_DATE, status);
    if (U_FAILURE(status)) {
        return 0;
    }
    return forward ? days : -days;
}

// Unlike daysBetween, the raw instants are compared, so 23:59 to 00:01 of the next day gives 0,
// while 10:00 to 10:00 of the next day gives 1, even across a clock change.
std::int64_t HistoryDayCalendar::wholeDaysElapsed(ReferenceDate from, ReferenceDate to) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(historyZone(timeZoneID).release(), icu::Locale("ru_RU"), status));
    if (U_FAILURE(status)) {
        return 0;
    }
    const bool forward = to >= from;
    calendar->setTime(historyUDate(forward ? from : to), status);
    const std::int64_t days = calendar->fieldDifference(historyUDate(forward ? to : from), UCAL_DATE, status);
    if (U_FAILURE(status)) {
        return 0;
    }
    return forward ? days : -days;
}

std::string HistoryDayCalendar::dayLabel(ReferenceDate date, ReferenceDate now) const {
    // Calendar days decide "today" and "yesterday"; the later choice uses elapsed days, so a date
    // at 20:00 seven calendar days back, seen at 10:00, still shows its weekday.
    const std::int64_t calendarDays = daysBetween(date, now);
    if (calendarDays == 0) {
        return "Сегодня";
    }
    if (calendarDays == 1) {
        return "Вчера";
    }
    const std::int64_t days = wholeDaysElapsed(date, now);
    const icu::Locale russian("ru_RU");
    UErrorCode status = U_ZERO_ERROR;
    // A date after `now` gives zero or negative days and also lands here, showing its weekday.
    if (days <= 6) {
        icu::SimpleDateFormat weekday(icu::UnicodeString("EEEE"), russian, status);
        if (U_SUCCESS(status)) {
            return historyFormat(weekday, timeZoneID, date);
        }
        return {};
    }
    // Like the weekday, the long date is always Russian, whatever `localeName` holds.
    std::unique_ptr<icu::DateFormat> longDate(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, russian));
    if (!longDate) {
        return {};
    }
    return historyFormat(*longDate, timeZoneID, date);
}

} // namespace orvane
