/*
 * Builds typed telemetry values for a reply's network timing. Each field appears only when its
 * inputs supply it, and values are range-checked where shown. The two client timings are always
 * written.
 */
#include "orvane/transcription/HTTPMetricsTelemetryFields.h"

namespace orvane {

namespace {

// Keep-alive ages outside 0 to 120,000 ms are left out of the telemetry.
constexpr std::int64_t kLongestKeepAliveAgeMs = 120'000;

// emplace never overwrites an existing key, and every key in this file is written at most once.
void putIfPresent(TelemetryFieldMap& fields, std::string_view key, const std::optional<std::int64_t>& value) {
    if (value) {
        fields.emplace(std::string(key), *value);
    }
}

// Telemetry keeps the transport's own protocol words, unlike the attempt metadata: only these three pass.
std::string telemetryProtocol(const std::string& name) {
    // The match is case-sensitive: "HTTP/1.1" or "http/1.0" both become "unknown".
    return name == "http/1.1" || name == "h2" || name == "h3" ? name : "unknown";
}

} // namespace

TelemetryFieldMap makeHTTPMetricsTelemetryFields(const std::optional<HTTPTimingBreakdown>& breakdown,
                                                 std::optional<int> transactionCount,
                                                 std::optional<std::int64_t> serverTotalMs, std::int64_t requestSetupMs,
                                                 std::optional<std::int64_t> keepAliveAgeMs,
                                                 std::uint64_t responseReceivedUptimeNs, std::uint64_t nowUptimeNs) {
    TelemetryFieldMap fields;
    fields.emplace("client_request_setup_ms", requestSetupMs);
    // If now comes before the response instant, the unsigned difference wraps, and the cast turns
    // it back into the negative gap, e.g. -2,500,000 ns.
    const std::int64_t finalizeNs = static_cast<std::int64_t>(nowUptimeNs - responseReceivedUptimeNs);
    // Rounded down, also for a reading taken before the response (which the clock's order rules out in practice).
    std::int64_t finalizeMs = finalizeNs / 1'000'000;
    // Division truncates toward zero, so -2,500,000 gives -2; the nonzero remainder moves it down
    // to -3, the floor. A positive 2,500,000 gives 2.
    if (finalizeNs < 0 && finalizeNs % 1'000'000 != 0) {
        --finalizeMs;
    }
    fields.emplace("client_response_finalize_ms", finalizeMs);
    if (breakdown) {
        putIfPresent(fields, "http_dns_ms", breakdown->dnsMs);
        putIfPresent(fields, "http_connect_ms", breakdown->tcpMs);
        putIfPresent(fields, "http_tls_ms", breakdown->tlsMs);
        // The reuse flag is written whenever a breakdown exists, as a bool value.
        fields.emplace("http_connection_reused", breakdown->connectionReused);
        if (breakdown->networkProtocol) {
            fields.emplace("http_protocol", telemetryProtocol(*breakdown->networkProtocol));
        }
    }
    if (transactionCount) {
        fields.emplace("http_transaction_count", static_cast<std::int64_t>(*transactionCount));
    }
    // For example, 120,000 is kept, while 120,001 or -1 are dropped.
    if (keepAliveAgeMs && *keepAliveAgeMs >= 0 && *keepAliveAgeMs <= kLongestKeepAliveAgeMs) {
        fields.emplace("http_keepalive_age_ms", *keepAliveAgeMs);
    }
    if (serverTotalMs) {
        fields.emplace("client_observed_server_ms", *serverTotalMs);
        // The outside-server figure is written only when it is not negative. A total of 850 and a
        // server time of 600 give 250; a total of 500 omits it, though client_observed_server_ms
        // is still written.
        if (breakdown && breakdown->totalMs >= *serverTotalMs) {
            fields.emplace("http_outside_server_ms", breakdown->totalMs - *serverTotalMs);
        }
    }
    return fields;
}

} // namespace orvane
