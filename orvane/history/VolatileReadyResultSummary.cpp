/*
 * Summarises an entry using grapheme clusters as its character count, so an "e" plus a combining
 * accent counts as 1.
 */
#include "orvane/history/VolatileReadyResultSummary.h"

#include "orvane/records/UnicodeText.h"

namespace orvane {

VolatileReadyResultSummary VolatileReadyResultSummary::of(const DictationHistoryEntry& entry, bool isSaving) {
    return {entry.id, entry.createdAt, static_cast<std::int64_t>(unicode::graphemeCount(entry.transcript)), isSaving};
}

} // namespace orvane
