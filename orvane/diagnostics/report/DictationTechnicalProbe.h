#pragma once

#include "orvane/records/RecordJson.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// One routing probe as the technical report lists it: no address, no token, only the route class and the outcome.
struct DictationTechnicalProbe {
    std::string requestID{};         // lower-case UUID text
    std::string occurredAt{};        // internet date-time, UTC, whole seconds
    std::string routeClass{};        // "hetzner_direct", "cloud_run" or "unknown"
    std::string outcome{};           // "pass", "deadline", "application_failure" or "transport_failure"
    std::int64_t latencyMs = 0;      // 0...30,000
    std::optional<int> httpStatus{}; // 100...599

    static constexpr std::int64_t kMaximumLatencyMs = 30'000;

    friend bool operator==(const DictationTechnicalProbe&, const DictationTechnicalProbe&) = default;
};

OrderedJson technicalProbeJson(const DictationTechnicalProbe& probe);
// Throws RecordDecodeError for a missing or mistyped member.
DictationTechnicalProbe technicalProbeFromJson(const Json& value);

} // namespace orvane
