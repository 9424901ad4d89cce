#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

// The parts of a retained trace event that the diagnostics derivation scans on every rebuild, borrowed from the store
// that holds the event. A view lives only as long as that store is left unchanged.
struct TraceEventView {
    std::string_view event;
    std::string_view details;
    std::int64_t sequence = 0;
    std::optional<std::int64_t> deltaFromPreviousMillis;
    std::optional<std::int64_t> deltaFromPressMillis;
};

} // namespace orvane
