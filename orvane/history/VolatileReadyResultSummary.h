#pragma once

#include "orvane/records/DictationHistoryEntry.h"

#include <cstdint>

namespace orvane {

// A history row for a finished dictation the store holds in memory and has not saved yet.
struct VolatileReadyResultSummary {
    platform::Uuid id;
    ReferenceDate createdAt;
    // User-perceived characters of the transcript, not bytes.
    std::int64_t characterCount = 0;
    bool isSaving = false;

    static VolatileReadyResultSummary of(const DictationHistoryEntry& entry, bool isSaving);

    friend bool operator==(const VolatileReadyResultSummary&, const VolatileReadyResultSummary&) = default;
};

} // namespace orvane
