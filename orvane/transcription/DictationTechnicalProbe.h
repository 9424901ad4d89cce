#pragma once

#include "orvane/transcription/EndpointProbeRecords.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// One routing probe as the technical report lists it: no URL, no token, only the route class and the outcome.
struct DictationTechnicalProbe {
    std::string requestID;         // lower-case UUID text
    std::string occurredAt;        // ISO 8601, UTC, whole seconds
    std::string routeClass;        // "hetzner_direct", "cloud_run" or "unknown"
    std::string outcome;           // "pass", "deadline", "transport_failure" or "application_failure"
    int latencyMs = 0;             // 0...30,000
    std::optional<int> httpStatus; // only 100...599

    static constexpr int kMaximumLatencyMs = 30'000;

    static DictationTechnicalProbe fromProbeHistoryEntry(const EndpointProbeHistoryEntry& entry,
                                                         std::string_view label);

    friend bool operator==(const DictationTechnicalProbe&, const DictationTechnicalProbe&) = default;
};

// "2026-12-14T05:33:23Z" for a date (seconds since 2001), whole seconds rounded down.
std::string iso8601Text(ReferenceDate date);

} // namespace orvane
