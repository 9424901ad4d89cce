/*
 * Turns history counts, byte sizes, policy values and write-pause states into the Russian wording
 * the history page shows. Entry counts pick a plural form from their last one or two digits. Byte
 * counts step through a fixed unit table, rounding within each unit and moving up a unit once the
 * rounded value reaches a thousand, then print with a decimal comma. The footer joins the count
 * and size texts with a retention term and, when there is one, the storage limit title. The pause
 * notice gives one message for each paused alternative of the availability variant. Search folding
 * forwards to the page builder, so the list and the builder fold text the same way.
 */
#include "orvane/history/HistoryListTexts.h"

#include "orvane/history/HistoryPageBuilder.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <variant>

namespace orvane {
namespace {

// One decimal unit: its label, the number of bytes in one unit, and the most fraction digits shown
// in it.
struct HistoryByteUnit {
    std::string_view name;
    double scale;
    int fractionDigits;
};

// Ordered smallest to largest, because historyByteCountText walks this order to move up a unit.
// The last unit (ТБ) is never skipped, so it takes any larger value.
constexpr std::array<HistoryByteUnit, 4> kHistoryByteUnits{{
    {"КБ", 1e3, 0},
    {"МБ", 1e6, 1},
    {"ГБ", 1e9, 2},
    {"ТБ", 1e12, 2},
}};

// The value rounded to `digits` fraction digits, trailing zeros dropped, with a decimal comma.
std::string historyDecimalText(double value, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    std::string text(buffer);
    // With 0 digits there is no point, so the text is returned as printed: 262 stays "262".
    if (const auto point = text.find('.'); point != std::string::npos) {
        // Zeros are stripped only after a point has been found, so whole numbers such as "100"
        // keep theirs. For example, "1.50" becomes "1.5" and "2.00" becomes "2.".
        while (text.back() == '0') {
            text.pop_back();
        }
        // A bare point left after stripping means the value was whole, so "2." becomes "2".
        // Otherwise the point becomes a comma, so "1.5" becomes "1,5".
        if (text.back() == '.') {
            text.pop_back();
        } else {
            text[point] = ',';
        }
    }
    return text;
}

// Rounds half away from zero at `digits` places. For example, 262.144 with 1 digit gives
// round(2621.44)/10 = 262.1. Callers test the 1000 threshold on the value as it will be shown.
double historyRounded(double value, int digits) {
    const double factor = std::pow(10.0, digits);
    return std::round(value * factor) / factor;
}

} // namespace

// Endings 11–14 in the last two digits always take "записей". Otherwise a last digit of 1 takes
// "запись", 2–4 take "записи", and all others take "записей". So 21 gives "21 запись", 112 gives
// "112 записей", and 23 gives "23 записи". The sign stays in the printed number but does not
// affect the word.
std::string historyEntryCountText(std::int64_t count) {
    const std::int64_t magnitude = count < 0 ? -count : count;
    const std::int64_t lastTwo = magnitude % 100;
    const std::int64_t last = magnitude % 10;
    std::string_view word = "записей";
    // The default is already "записей"; this branch only keeps 11–14 out of the 1 and 2–4 cases.
    if (lastTwo >= 11 && lastTwo <= 14) {
        word = "записей";
    } else if (last == 1) {
        word = "запись";
    } else if (last >= 2 && last <= 4) {
        word = "записи";
    }
    return std::to_string(count) + " " + std::string(word);
}

// Below 1000 the exact count is shown in байт. From 1000 up, each unit in turn is tried. For
// example, 999 500 bytes is 999.5 КБ, which rounds to 1000 with 0 digits, so МБ is tried next:
// 0.9995 rounded to 1 digit is 1.0, shown as "1 МБ". Likewise 262 144 000 bytes gives "262,1 МБ".
std::string historyByteCountText(std::int64_t bytes) {
    if (bytes < 1000) {
        return std::to_string(bytes < 0 ? 0 : bytes) + " байт";
    }
    const auto value = static_cast<double>(bytes);
    for (std::size_t i = 0; i < kHistoryByteUnits.size(); ++i) {
        const auto& unit = kHistoryByteUnits[i];
        const double rounded = historyRounded(value / unit.scale, unit.fractionDigits);
        // A value that rounds up to a thousand reads better in the next unit ("1 МБ", not "1000 КБ").
        if (rounded >= 1000.0 && i + 1 < kHistoryByteUnits.size()) {
            continue;
        }
        return historyDecimalText(rounded, unit.fractionDigits) + " " + std::string(unit.name);
    }
    // Reached by no input, since the last unit always returns; it gives the function a return on
    // every path.
    return {};
}

// `forever` has no title and yields nullopt. The trailing nullopt covers values outside the listed
// enumerators.
std::optional<std::string_view> historyRetentionTitle(HistoryRetentionPolicy policy) {
    switch (policy) {
    case HistoryRetentionPolicy::latest50:
        return "Последние 50";
    case HistoryRetentionPolicy::oneDay:
        return "Сутки";
    case HistoryRetentionPolicy::sevenDays:
        return "7 дней";
    case HistoryRetentionPolicy::thirtyDays:
        return "30 дней";
    case HistoryRetentionPolicy::oneYear:
        return "1 год";
    case HistoryRetentionPolicy::forever:
        return std::nullopt;
    }
    return std::nullopt;
}

// Every listed value has a title. A value outside the listed enumerators gets an empty view.
std::string_view historyAudioTitle(HistoryAudioPolicy policy) {
    switch (policy) {
    case HistoryAudioPolicy::legacy:
        return "Прежний режим";
    case HistoryAudioPolicy::none:
        return "Не сохранять";
    case HistoryAudioPolicy::latest10:
        return "Последние 10";
    case HistoryAudioPolicy::oneDay:
        return "Сутки";
    case HistoryAudioPolicy::sevenDays:
        return "7 дней";
    case HistoryAudioPolicy::thirtyDays:
        return "30 дней";
    }
    return {};
}

// `unlimited` yields nullopt; historyStorageSummaryText uses this to decide whether to append the
// limit note.
std::optional<std::string_view> historyStorageLimitTitle(HistoryStorageLimit limit) {
    switch (limit) {
    case HistoryStorageLimit::megabytes250:
        return "250 МБ";
    case HistoryStorageLimit::gigabyte1:
        return "1 ГБ";
    case HistoryStorageLimit::gigabytes5:
        return "5 ГБ";
    case HistoryStorageLimit::unlimited:
        return std::nullopt;
    }
    return std::nullopt;
}

// Builds "Хранится локально · <count> · <size> · <term>", adding " · Действует прежний лимит:
// <title>" for every limit except unlimited. The term is worded for the sentence rather than taken
// from historyRetentionTitle, and `forever` does get a term here ("бессрочно").
std::string historyStorageSummaryText(const HistoryStorageSummary& summary, HistoryRetentionPolicy retention,
                                      HistoryStorageLimit limit) {
    // For a retention value outside the listed cases the term stays empty and the footer ends in "
    // · ".
    std::string_view term;
    switch (retention) {
    case HistoryRetentionPolicy::latest50:
        term = "последние 50";
        break;
    case HistoryRetentionPolicy::oneDay:
        term = "за сутки";
        break;
    case HistoryRetentionPolicy::sevenDays:
        term = "за 7 дней";
        break;
    case HistoryRetentionPolicy::thirtyDays:
        term = "за 30 дней";
        break;
    case HistoryRetentionPolicy::oneYear:
        term = "за 1 год";
        break;
    case HistoryRetentionPolicy::forever:
        term = "бессрочно";
        break;
    }
    std::string text = "Хранится локально · " + historyEntryCountText(summary.entryCount) + " · " +
                       historyByteCountText(summary.totalBytes) + " · " + std::string(term);
    if (const auto title = historyStorageLimitTitle(limit)) {
        text += " · Действует прежний лимит: " + std::string(*title);
    }
    return text;
}

// Returns a message for each of the six paused alternatives named below and nullopt for any other
// alternative of the variant. The byte amounts in the messages go through historyByteCountText,
// and the two low-space messages end with kKept.
std::optional<std::string> historyWritePauseNoticeText(const HistoryWriteAvailability& availability) {
    using A = HistoryWriteAvailability;
    constexpr std::string_view kKept = "Существующая история не удаляется.";
    // Because of the `if constexpr` chain, only the matching branch is compiled for each
    // alternative type; the final else covers every alternative not named.
    return std::visit(
        [&](const auto& value) -> std::optional<std::string> {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, A::PausedLowDisk>) {
                return "Новые записи History приостановлены: свободно " + historyByteCountText(value.availableBytes) +
                       ". После сохранения записи должен оставаться резерв " +
                       historyByteCountText(value.requiredReserveBytes) + "; освободите место. " + std::string(kKept);
            } else if constexpr (std::is_same_v<Case, A::PausedCapacityUnavailable>) {
                return "Новые записи History приостановлены: не удалось безопасно проверить свободное место. "
                       "Освободите место или повторите позже; для записи должен оставаться резерв " +
                       historyByteCountText(value.requiredReserveBytes) + ". " + std::string(kKept);
            } else if constexpr (std::is_same_v<Case, A::PausedInventoryLimit>) {
                return "History contains more than the in-app safety limit of " + std::to_string(value.entryLimit) +
                       " entries. Existing files were preserved; new saves and retention changes are paused.";
            } else if constexpr (std::is_same_v<Case, A::PausedArchiveBudget>) {
                return "История ожидает очистки старых записей. Защитный объём — " +
                       historyByteCountText(value.maximumBytes) + ". Скопируйте доступный несохранённый текст.";
            } else if constexpr (std::is_same_v<Case, A::PausedMemoryBudget>) {
                return std::string("History is waiting for its current disk writes to finish. The recording remains "
                                   "in the current session until the bounded queue has room.");
            } else if constexpr (std::is_same_v<Case, A::PausedArchiveAccounting>) {
                return std::string(
                    "Tavrin сверяет сохранённые записи. Скопируйте доступный текст, пока проверка не завершится.");
            } else {
                return std::nullopt;
            }
        },
        availability.value());
}

std::string historySearchFolded(std::string_view text) {
    return HistoryPageBuilder::normalizedForSearch(text);
}

} // namespace orvane
