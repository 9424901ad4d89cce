/*
 * Builds the diagnostic of one HTTP attempt from its metrics snapshot and converts an attempt
 * outcome to and from its raw text. Both conversions scan the same name table, so any name one
 * produces the other accepts.
 */
#include "orvane/transcription/ClientHTTPAttemptDiagnostic.h"

#include "orvane/transcription/HTTPAttemptMetrics.h"

#include <array>
#include <utility>

namespace orvane {

namespace {

using Outcome = ClientHTTPAttemptDiagnostic::Outcome;

// Both lookups scan this table in order, so each outcome needs exactly one entry here to convert
// both ways.
constexpr std::array<std::pair<Outcome, std::string_view>, 3> kOutcomeNames = {{
    {Outcome::responded, "responded"},
    {Outcome::failed, "failed"},
    {Outcome::cancelled, "cancelled"},
}};

} // namespace

ClientHTTPAttemptDiagnostic ClientHTTPAttemptDiagnostic::fromSnapshot(Outcome outcome, int attemptNumber,
                                                                      std::optional<int> httpStatus,
                                                                      std::int64_t expectedBodyBytes,
                                                                      const HTTPAttemptMetricsSnapshot& snapshot) {
    ClientHTTPAttemptDiagnostic diagnostic;
    diagnostic.outcome = outcome;
    diagnostic.attemptNumber = attemptNumber;
    // A status is kept only for a responded attempt. A failed or cancelled attempt reports none
    // even when the caller passes one.
    diagnostic.httpStatus = outcome == Outcome::responded ? httpStatus : std::nullopt;
    diagnostic.expectedBodyBytes = expectedBodyBytes;
    // Without timing, the sent bytes, total and upload fields stay empty rather than zero.
    if (snapshot.timing) {
        diagnostic.sentBodyBytes = snapshot.timing->requestBodyBytesSent;
        diagnostic.taskTotalMs = snapshot.timing->totalMs;
        diagnostic.uploadMs = snapshot.timing->uploadMs;
    }
    diagnostic.transportMetadata = snapshot.metadata;
    return diagnostic;
}

std::string_view toString(ClientHTTPAttemptDiagnostic::Outcome outcome) {
    for (const auto& [value, name] : kOutcomeNames) {
        if (value == outcome) {
            return name;
        }
    }
    // For a value outside the table, the text falls back to "failed", the same as the struct's
    // default outcome.
    return "failed";
}

std::optional<ClientHTTPAttemptDiagnostic::Outcome> httpAttemptOutcomeFromRawValue(std::string_view rawValue) {
    for (const auto& [value, name] : kOutcomeNames) {
        if (name == rawValue) {
            return value;
        }
    }
    // The match is exact and case-sensitive: "Responded" or " failed" gives nothing.
    return std::nullopt;
}

} // namespace orvane
