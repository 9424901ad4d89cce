#pragma once

#include "orvane/records/ReferenceDate.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class RecordDecodeError;
class RecordEncodeError;

// The answer of one probe upload of an endpoint. `cancelled` marks a result that is no verdict on the endpoint: the
// probe was skipped (no token, refused by the acceptance policy) or interrupted.
struct EndpointProbeResult {
    bool success = false;
    double latencyMs = 0; // the whole budget for results made without a request
    std::optional<int> httpStatus;
    std::optional<std::string> error; // failure label; none on success
    bool cancelled = false;

    friend bool operator==(const EndpointProbeResult&, const EndpointProbeResult&) = default;
};

// A probe result as the selector's per-label history keeps it for technical reports. JSON keys are the field names;
// "httpStatus" and "error" are written only when present. The date is seconds since 2001-01-01, the identifier its
// upper-case text.
struct EndpointProbeHistoryEntry {
    ReferenceDate timestamp;
    platform::Uuid requestID;
    bool success = false;
    std::int64_t latencyMs = 0;
    std::optional<int> httpStatus;
    std::optional<std::string> error;

    static EndpointProbeHistoryEntry fromResult(const EndpointProbeResult& result, platform::Uuid requestID,
                                                ReferenceDate timestamp);

    [[nodiscard]] std::expected<std::string, RecordEncodeError> jsonText() const;
    [[nodiscard]] static std::expected<EndpointProbeHistoryEntry, RecordDecodeError> fromJson(std::string_view text);

    friend bool operator==(const EndpointProbeHistoryEntry&, const EndpointProbeHistoryEntry&) = default;
};

// The latest routing probe as the routing telemetry of each dispatch sees it: written when the probe starts and again
// when its result is judged.
struct EndpointProbeObservation {
    platform::Uuid id;
    std::uint64_t revision = 0; // the routing generation the probe belongs to
    double observedAt = 0;      // system uptime in seconds
    std::string outcome;
    std::string reason;
    std::optional<std::int64_t> durationMS;
    std::optional<int> status;
    std::optional<bool> applied;

    friend bool operator==(const EndpointProbeObservation&, const EndpointProbeObservation&) = default;
};

} // namespace orvane
