#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace orvane {

// Shared by every closure of one release stop: the whole-capture RMS of the stopped capture, written by the stop's
// result handling and read by its completion.
struct CaptureStopSignalMeasurement {
    std::optional<float> rms;
};

// Shared with the closures of one delivery: the system uptime at which the injection service reported that its
// synthetic paste went out.
struct PasteDispatchedTimestampHolder {
    std::optional<std::int64_t> uptimeMillis;
};

// Shared with the closures of one delivery: the insertion planner's metadata the injection service reported.
struct PlannerMetadataHolder {
    std::optional<std::map<std::string, std::string>> metadata;
};

} // namespace orvane
