#pragma once

#include "orvane/history/HistoryEntryMetadata.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// One row of the history list: the index's summary of the entry as stored there, and what the list shows of its text.
struct HistoryPageRow {
    static constexpr std::size_t kPreviewBytes = 512;

    HistoryEntryMetadata metadata;
    std::string preview;
    bool hasOriginal = false;
    // A search text was given and the row qualified only through its original text.
    bool matchesOriginal = false;

    const platform::Uuid& id() const { return metadata.id; }

    // The first 512 bytes of the transcript, shortened byte by byte until they are valid UTF-8.
    static std::string previewOf(std::string_view transcript);

    friend bool operator==(const HistoryPageRow&, const HistoryPageRow&) = default;
};

// One page of the history list: at most 50 rows newest first, and whether more qualify after the last.
struct HistoryPage {
    static constexpr std::size_t kMaximumRows = 50;

    std::vector<HistoryPageRow> rows;
    bool hasMore = false;

    friend bool operator==(const HistoryPage&, const HistoryPage&) = default;
};

} // namespace orvane
