/*
 * Checks the Russian texts the history list shows and the day calendar that places entries into
 * days. The text functions are fed tables of inputs and expected strings: entry counts, byte
 * sizes, the storage footer, write-pause notices and search folding. The calendar is built from a
 * locale and a time zone and turns reference dates into clock times, day labels and day starts,
 * measured against a given now.
 */
#include "orvane/history/HistoryListTexts.h"
#include "orvane/history/HistoryDayCalendar.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Plural by the last two digits: ending in 1 but not 11 takes "запись", 2–4 but not 12–14 takes
// "записи", the rest "записей"; -1 is treated like 1.
TEST(HistoryListTextsTest, EntryCountsTakeTheRussianPlural) {
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "0 записей"},    {1, "1 запись"},      {3, "3 записи"},   {5, "5 записей"},  {11, "11 записей"},
        {12, "12 записей"},  {14, "14 записей"},   {21, "21 запись"}, {22, "22 записи"}, {112, "112 записей"},
        {101, "101 запись"}, {111, "111 записей"}, {-1, "-1 запись"},
    };
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(historyEntryCountText(count), text) << count;
    }
}

// Units step by 1000; kilobytes round to whole numbers, megabytes show one decimal and gigabytes
// two, with a comma and no trailing zeros, so 1,050,000 reads "1,1 МБ" and 1,230,000,000 reads
// "1,23 ГБ". Negative sizes read as zero.
TEST(HistoryListTextsTest, ByteCountsUseDecimalUnitsAndACommaWithoutTrailingZeros) {
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {-5, "0 байт"},
        {0, "0 байт"},
        {999, "999 байт"},
        {1'000, "1 КБ"},
        {1'499, "1 КБ"},
        {1'500, "2 КБ"},
        {999'499, "999 КБ"},
        {999'500, "1 МБ"}, // rounds up into the next unit rather than reading "1000 КБ"
        {1'050'000, "1,1 МБ"},
        {262'144'000, "262,1 МБ"},
        {536'870'912, "536,9 МБ"},
        {1'000'000'000, "1 ГБ"},
        {1'230'000'000, "1,23 ГБ"},
        {1'500'000'000, "1,5 ГБ"},
        {2'000'000'000'000, "2 ТБ"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(historyByteCountText(bytes), text) << bytes;
    }
}

// The limit clause is appended only when the limit is not unlimited; the term names the retention.
TEST(HistoryListTextsTest, TheStorageFooterNamesTheTermAndAnInheritedLimitOnly) {
    EXPECT_EQ(
        historyStorageSummaryText({21, 262'144'000}, HistoryRetentionPolicy::sevenDays, HistoryStorageLimit::unlimited),
        "Хранится локально · 21 запись · 262,1 МБ · за 7 дней");
    EXPECT_EQ(historyStorageSummaryText({0, 0}, HistoryRetentionPolicy::forever, HistoryStorageLimit::gigabytes5),
              "Хранится локально · 0 записей · 0 байт · бессрочно · Действует прежний лимит: 5 ГБ");
    const std::vector<std::pair<HistoryRetentionPolicy, std::string>> terms{
        {HistoryRetentionPolicy::latest50, "последние 50"},
        {HistoryRetentionPolicy::oneDay, "за сутки"},
        {HistoryRetentionPolicy::thirtyDays, "за 30 дней"},
        {HistoryRetentionPolicy::oneYear, "за 1 год"}};
    for (const auto& [retention, term] : terms) {
        // Each retention ends in its own term followed by the inherited 250 MB limit.
        EXPECT_TRUE(historyStorageSummaryText({1, 1'000}, retention, HistoryStorageLimit::megabytes250)
                        .ends_with(" · " + term + " · Действует прежний лимит: 250 МБ"))
            << term;
    }
}

TEST(HistoryListTextsTest, EveryWritePauseHasItsNoticeAndWritableHasNone) {
    using A = HistoryWriteAvailability;
    // writable yields no text, so no notice is shown.
    EXPECT_EQ(historyWritePauseNoticeText(A::writable()), std::nullopt);
    // Low disk with -10 free bytes prints "0 байт", the same clamp the byte text applies to
    // negatives; the 536,870,912-byte reserve prints as "536,9 МБ".
    const std::vector<std::pair<A, std::string>> cases{
        {A::pausedLowDisk(-10, 536'870'912),
         "Новые записи History приостановлены: свободно 0 байт. После сохранения записи должен оставаться резерв "
         "536,9 МБ; освободите место. Существующая история не удаляется."},
        {A::pausedCapacityUnavailable(1'000'000'000),
         "Новые записи History приостановлены: не удалось безопасно проверить свободное место. Освободите место или "
         "повторите позже; для записи должен оставаться резерв 1 ГБ. Существующая история не удаляется."},
        {A::PausedInventoryLimit{128}, "History contains more than the in-app safety limit of 128 entries. Existing "
                                       "files were preserved; new saves and retention changes are paused."},
        {A::PausedArchiveBudget{1'000'000'000}, "История ожидает очистки старых записей. Защитный объём — 1 ГБ. "
                                                "Скопируйте доступный несохранённый текст."},
        {A::PausedMemoryBudget{}, "History is waiting for its current disk writes to finish. The recording remains in "
                                  "the current session until the bounded queue has room."},
        {A::PausedArchiveAccounting{},
         "Tavrin сверяет сохранённые записи. Скопируйте доступный текст, пока проверка не завершится."},
    };
    for (const auto& [availability, text] : cases) {
        // caseName labels a failing case with its variant.
        EXPECT_EQ(historyWritePauseNoticeText(availability), text) << availability.caseName();
    }
}

TEST(HistoryListTextsTest, SearchFoldingLowersCaseAndReadsYoAsYe) {
    // Ё and ё both fold to е and capitals are lowered; ß stays as is and the trailing space is
    // kept, so folding does not trim.
    EXPECT_EQ(historySearchFolded("ЁЛКА Ёж ёлка"), "елка еж елка");
    EXPECT_EQ(historySearchFolded("Straße "), "straße ");
    EXPECT_EQ(historySearchFolded(""), "");
}

// Dates of Monday 14 December 2026 and the days before it, in Moscow time (UTC+3).
constexpr double kHistoryMonday0905 = 818'921'100; // 06:05 UTC
constexpr double kHistoryMonday2130 = 818'965'800; // 18:30 UTC
constexpr double kHistorySunday2300 = 818'884'800; // 20:00 UTC on the 13th
constexpr double kHistoryFriday = 818'676'000;     // 11 December, 13:00 Moscow
constexpr double kHistoryMonthAgo = 818'330'400;   // 7 December, 13:00 Moscow
constexpr double kHistoryMondayNoon = 818'942'400; // 15:00 Moscow

// The time zone, not the locale, sets the hour: the same moment reads 09:05 in the Moscow zone
// under either locale and 06:05 in UTC.
TEST(HistoryDayCalendarTest, TimesReadOnATwentyFourHourClockWhateverTheLocale) {
    for (const auto* locale : {"ru_RU", "en_US"}) {
        HistoryDayCalendar calendar{locale, "Europe/Moscow"};
        EXPECT_EQ(calendar.timeText({kHistoryMonday0905}), "09:05") << locale;
        EXPECT_EQ(calendar.timeText({kHistoryMonday2130}), "21:30") << locale;
    }
    EXPECT_EQ((HistoryDayCalendar{"ru_RU", "UTC"}.timeText({kHistoryMonday0905})), "06:05");
}

TEST(HistoryDayCalendarTest, DayLabelsAreTodayYesterdayAWeekdayOrTheLongDate) {
    const HistoryDayCalendar calendar{"en_US", "Europe/Moscow"};
    const ReferenceDate now{kHistoryMondayNoon};
    // Labels come out in Russian even with the en_US locale.
    EXPECT_EQ(calendar.dayLabel({kHistoryMonday0905}, now), "Сегодня");
    // Sunday at 23:00 local is labelled yesterday, though only hours before; Friday within the
    // week gives the weekday name and anything further back gives the long date.
    EXPECT_EQ(calendar.dayLabel({kHistorySunday2300}, now), "Вчера");
    EXPECT_EQ(calendar.dayLabel({kHistoryFriday}, now), "пятница");
    EXPECT_EQ(calendar.dayLabel({kHistoryMonthAgo}, now), "7 декабря 2026\u202fг.");
    // startOfDay is compared for two times on the same local day and for a time on the day before.
    EXPECT_EQ(calendar.startOfDay({kHistoryMonday0905}), calendar.startOfDay({kHistoryMonday2130}));
    EXPECT_NE(calendar.startOfDay({kHistoryMonday0905}), calendar.startOfDay({kHistorySunday2300}));
}

} // namespace
} // namespace orvane
