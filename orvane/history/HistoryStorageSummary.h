#pragma once

#include <cstdint>

namespace orvane {

// The size of the mounted history: entries of the index (placeholders of unreadable files not counted) and the bytes
// on disk of every row (placeholders included). {0, 0} while nothing is mounted.
struct HistoryStorageSummary {
    std::int64_t entryCount = 0;
    std::int64_t totalBytes = 0;

    friend bool operator==(const HistoryStorageSummary&, const HistoryStorageSummary&) = default;
};

} // namespace orvane
