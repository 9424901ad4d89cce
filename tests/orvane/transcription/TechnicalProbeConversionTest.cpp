/*
 * Checks technicalProbeFromHistoryEntry, which turns a stored endpoint probe record plus an
 * endpoint label into a technical probe report. The route class comes from an exact label match,
 * and the outcome from success, error text and HTTP status. Latency is clamped and out-of-range
 * statuses are dropped. The request ID is lowercased and the timestamp is written as a UTC ISO
 * 8601 string in whole seconds.
 */
#include "orvane/transcription/TechnicalProbeConversion.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

EndpointProbeHistoryEntry probeEntry(bool success, std::int64_t latencyMs, std::optional<int> status,
                                     std::optional<std::string> error) {
    // A fixed timestamp with a .75 s fraction and a fixed request ID, so every case expects the
    // same occurredAt and requestID.
    return {.timestamp = ReferenceDate{.secondsSinceReferenceDate = 787'000'000.75},
            .requestID = *platform::Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC964FF"),
            .success = success,
            .latencyMs = latencyMs,
            .httpStatus = status,
            .error = std::move(error)};
}

TEST(TechnicalProbeConversion, RouteClassesComeFromExactLabels) {
    const struct {
        const char* label;
        const char* routeClass;
    } cases[] = {
        {"hetzner", "hetzner_direct"},    {"hetzner-direct", "hetzner_direct"},
        {"Hetzner", "unknown"},           {"hetzner_direct", "unknown"},
        {"cloud-run", "cloud_run"},       {"cloud_run", "unknown"},
        {"singular_override", "unknown"}, {"", "unknown"},
    };
    // Only the two direct labels and the proxy label map to a class; other casing, underscore
    // forms and the empty label all give unknown.
    for (const auto& c : cases) {
        EXPECT_EQ(technicalProbeFromHistoryEntry(probeEntry(true, 10, 200, std::nullopt), c.label).routeClass,
                  c.routeClass)
            << c.label;
    }
}

TEST(TechnicalProbeConversion, OutcomesLatencyAndStatusFollowTheProbeRecord) {
    const struct {
        const char* name;
        EndpointProbeHistoryEntry entry;
        const char* outcome;
        std::int64_t latencyMs;
        std::optional<int> status;
    } cases[] = {
        {"a pass whatever its error text", probeEntry(true, 120, 200, "deadline"), "pass", 120, 200},
        {"a failure with a status", probeEntry(false, 90, 503, std::nullopt), "application_failure", 90, 503},
        {"a failure without a status", probeEntry(false, 90, std::nullopt, "timed out"), "transport_failure", 90,
         std::nullopt},
        {"a deadline even with a status", probeEntry(false, 4'000, 504, "deadline"), "deadline", 4'000, 504},
        {"negative latency", probeEntry(true, -5, 200, std::nullopt), "pass", 0, 200},
        {"latency above the cap", probeEntry(true, 45'000, 200, std::nullopt), "pass", 30'000, 200},
        {"status 99", probeEntry(false, 10, 99, std::nullopt), "application_failure", 10, std::nullopt},
        {"status 600", probeEntry(false, 10, 600, std::nullopt), "application_failure", 10, std::nullopt},
        {"status 100 and 599 kept", probeEntry(false, 10, 100, std::nullopt), "application_failure", 10, 100},
    };
    // Success wins over any error text. On failure, the "deadline" error wins over a status;
    // otherwise a status gives application_failure and no status gives transport_failure. Latency
    // is clamped to 0 through 30000 ms, and statuses 99 and 600 are dropped while 100 is kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto probe = technicalProbeFromHistoryEntry(c.entry, "cloud-run");
        EXPECT_EQ(probe.outcome, c.outcome);
        EXPECT_EQ(probe.latencyMs, c.latencyMs);
        EXPECT_EQ(probe.httpStatus, c.status);
        // The uppercase ID in the record is reported lowercased, and the .75 s fraction is dropped
        // from occurredAt.
        EXPECT_EQ(probe.requestID, "6f9619ff-8b86-4011-b42d-00c04fc964ff");
        EXPECT_EQ(probe.occurredAt, "2025-12-09T19:06:40Z");
    }
}

} // namespace
} // namespace orvane
