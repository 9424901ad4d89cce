#pragma once

#include "orvane/transcription/HTTPAttemptMetrics.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace orvane {

// A typed telemetry value: an integer, a flag or a word.
using TelemetryFieldValue = std::variant<std::int64_t, bool, std::string>;
using TelemetryFieldMap = std::map<std::string, TelemetryFieldValue, std::less<>>;

// The network fields of a reply's telemetry: the client's own setup and finalize times, the timing breakdown of the
// attempt, its transaction count, the keep-alive age and how much of the total the server did not account for.
// `nowUptimeNs` and `responseReceivedUptimeNs` are uptime readings in nanoseconds.
TelemetryFieldMap makeHTTPMetricsTelemetryFields(const std::optional<HTTPTimingBreakdown>& breakdown,
                                                 std::optional<int> transactionCount,
                                                 std::optional<std::int64_t> serverTotalMs, std::int64_t requestSetupMs,
                                                 std::optional<std::int64_t> keepAliveAgeMs,
                                                 std::uint64_t responseReceivedUptimeNs, std::uint64_t nowUptimeNs);

} // namespace orvane
