#pragma once

#include "platform/Uuid.h"

#include <map>

namespace orvane {

// Where an open original-text block lies in the list's scroll coordinates, in points.
struct HistoryOriginalFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const HistoryOriginalFrame&, const HistoryOriginalFrame&) = default;
};

// The frames rows report upward, by entry id. Merging keeps ids of either side; for an id on both, the later wins.
using HistoryOriginalBounds = std::map<platform::Uuid, HistoryOriginalFrame>;

inline void mergeHistoryOriginalBounds(HistoryOriginalBounds& accumulated, const HistoryOriginalBounds& next) {
    for (const auto& [id, frame] : next) {
        accumulated.insert_or_assign(id, frame);
    }
}

} // namespace orvane
