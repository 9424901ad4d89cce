#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

struct HTTPAttemptMetricsSnapshot;

// What one finished HTTP attempt reports to the request's per-attempt observer, which records it as the trace event
// "http_attempt_" followed by the outcome's raw value.
struct ClientHTTPAttemptDiagnostic {
    enum class Outcome {
        responded, // an HTTP response arrived, whatever its status
        failed,    // the request ended with an error that is not a cancellation
        cancelled, // the request ended because it was cancelled
    };

    Outcome outcome = Outcome::failed;
    int attemptNumber = 0;
    std::optional<int> httpStatus; // only when the outcome is `responded`
    std::int64_t expectedBodyBytes = 0;
    std::optional<std::int64_t> sentBodyBytes;
    std::optional<std::int64_t> taskTotalMs;
    std::optional<std::int64_t> uploadMs;
    DiagnosticFields transportMetadata;

    // The diagnostic of an attempt from its metrics snapshot: the three timing fields come from the snapshot's
    // timing (absent without one), the transport metadata is the snapshot's, to which the caller adds its own keys.
    static ClientHTTPAttemptDiagnostic fromSnapshot(Outcome outcome, int attemptNumber, std::optional<int> httpStatus,
                                                    std::int64_t expectedBodyBytes,
                                                    const HTTPAttemptMetricsSnapshot& snapshot);

    friend bool operator==(const ClientHTTPAttemptDiagnostic&, const ClientHTTPAttemptDiagnostic&) = default;
};

// "responded", "failed", "cancelled".
std::string_view toString(ClientHTTPAttemptDiagnostic::Outcome outcome);
// Exactly the three raw values, nothing else.
std::optional<ClientHTTPAttemptDiagnostic::Outcome> httpAttemptOutcomeFromRawValue(std::string_view rawValue);

} // namespace orvane
