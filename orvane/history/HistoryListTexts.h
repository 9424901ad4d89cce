#pragma once

#include "orvane/history/HistoryStoragePolicy.h"
#include "orvane/history/HistoryStorageSummary.h"
#include "orvane/history/HistoryWriteAvailability.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The fixed wording of the history page: counts, sizes, policy titles, the footer and the write-pause notice.

// "1 запись", "3 записи", "5 записей" … with the Russian plural of the count.
std::string historyEntryCountText(std::int64_t count);
// A byte count in decimal units with a decimal comma ("0 байт", "1 КБ", "262,1 МБ", "1 ГБ"); negative counts as 0.
std::string historyByteCountText(std::int64_t bytes);

// Titles of policy values as the menus, their labels and the confirmation show them. `forever` and `unlimited` have
// none.
std::optional<std::string_view> historyRetentionTitle(HistoryRetentionPolicy policy);
std::string_view historyAudioTitle(HistoryAudioPolicy policy);
std::optional<std::string_view> historyStorageLimitTitle(HistoryStorageLimit limit);

// The storage footer under the list: where, how many, how large, how long, and an inherited limit.
std::string historyStorageSummaryText(const HistoryStorageSummary& summary, HistoryRetentionPolicy retention,
                                      HistoryStorageLimit limit);
// The notice shown while saves are paused; none while writable.
std::optional<std::string> historyWritePauseNoticeText(const HistoryWriteAvailability& availability);

// Lower case by the default mapping, then "ё" as "е": the store's own normalisation of search texts.
std::string historySearchFolded(std::string_view text);

} // namespace orvane
