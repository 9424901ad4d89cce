/*
 * Decides, key by key, whether one flat http_* metadata entry may travel. The attempt identifier
 * must be a UUID written exactly in its lower-case form, the keys of numericMaxima must be plain
 * decimals within their own ceiling, the flag keys must read true or false, and the enumerated
 * keys must name a word of their list. Any other key is refused. sanitizeHTTPAttemptMetadata keeps
 * only the entries this check admits, and the event-name test tells callers when to apply it. The
 * tables are function-local statics, built once on first use.
 */
#include "orvane/diagnostics/trace/HTTPAttemptMetadataAllowList.h"

#include "orvane/diagnostics/trace/AllowList.h"
#include "orvane/diagnostics/trace/NumberText.h"
#include "platform/Uuid.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace orvane {
namespace {

constexpr std::string_view kAttemptIdentifierKey = "http_attempt_id";
// A cap on digits, checked before the number is read. Nine digits reach 999,999,999, which is
// above every ceiling in numericMaxima (the largest is 200,000,000), so for every listed key the
// ceiling, not the cap, sets the range.
constexpr std::size_t kLongestNumber = 9;

constexpr std::array<std::string_view, 3> kAttemptEventNames = {"http_attempt_responded", "http_attempt_failed",
                                                                "http_attempt_cancelled"};

constexpr std::array<std::string_view, 6> kHttpBooleanKeys = {"http_connection_reused", "http_proxy_connection",
                                                              "http_cellular",          "http_expensive",
                                                              "http_constrained",       "http_send_counter_reset"};

constexpr std::array<std::string_view, 4> kHttpRoutes = {"hetzner_direct", "cloud_run", "singular_override", "unknown"};
constexpr std::array<std::string_view, 7> kLaunchReasons = {"selected_primary",
                                                            "primary_unavailable",
                                                            "acceptance_timeout",
                                                            "primary_transport_error",
                                                            "primary_unaccepted_response",
                                                            "backend_restart",
                                                            "retry"};
constexpr std::array<std::string_view, 5> kPhases = {"not_observed", "started", "end_only", "complete", "invalid"};
constexpr std::array<std::string_view, 2> kTransports = {"url_session", "websocket_relay"};
constexpr std::array<std::string_view, 3> kMetricsStates = {"available", "unavailable", "not_applicable"};
constexpr std::array<std::string_view, 4> kProgressStates = {"unavailable", "observed", "invalid", "not_applicable"};
constexpr std::array<std::string_view, 4> kNetworkProtocols = {"h1", "h2", "h3", "unknown"};
constexpr std::array<std::string_view, 10> kErrorClasses = {
    "none",           "cancelled", "timed_out",        "dns",  "connection_lost", "offline",
    "cannot_connect", "tls",       "invalid_response", "other"};

// Per-key inclusive ceilings: a value equal to its ceiling passes, and one above it fails.
const std::unordered_map<std::string_view, std::uint64_t>& numericMaxima() {
    static const std::unordered_map<std::string_view, std::uint64_t> maxima = {
        {"release_to_audio_dispatch_ms", 120'000},
        {"release_to_attempt_end_ms", 120'000},
        {"delivery_primary_discovery_ms", 120'000},
        {"delivery_secondary_discovery_ms", 120'000},
        {"delivery_prepare_ms", 120'000},
        {"delivery_journal_ms", 120'000},
        {"http_dns_ms", 86'400'000},
        {"http_tcp_ms", 86'400'000},
        {"http_tls_ms", 86'400'000},
        {"http_wait_ms", 86'400'000},
        {"http_download_ms", 86'400'000},
        {"http_transaction_count", 1'000'000},
        {"http_send_progress_callbacks", 1'000'000},
        {"http_send_body_bytes", 200'000'000},
        {"http_send_expected_bytes", 200'000'000},
        {"http_send_first_progress_ms", 86'400'000},
        {"http_send_last_progress_ms", 86'400'000},
        {"http_send_max_gap_ms", 86'400'000},
        {"http_send_after_last_progress_ms", 86'400'000},
    };
    return maxima;
}

// The same phase list serves all five *_phase keys.
const std::unordered_map<std::string_view, AllowList>& enumeratedValues() {
    static const std::unordered_map<std::string_view, AllowList> values = {
        {"http_route", AllowList{kHttpRoutes}},
        {"http_launch_reason", AllowList{kLaunchReasons}},
        {"http_dns_phase", AllowList{kPhases}},
        {"http_connect_phase", AllowList{kPhases}},
        {"http_tls_phase", AllowList{kPhases}},
        {"http_request_phase", AllowList{kPhases}},
        {"http_response_phase", AllowList{kPhases}},
        {"http_transport", AllowList{kTransports}},
        {"http_metrics_state", AllowList{kMetricsStates}},
        {"http_progress_state", AllowList{kProgressStates}},
        {"http_network_protocol", AllowList{kNetworkProtocols}},
        {"http_error_class", AllowList{kErrorClasses}},
    };
    return values;
}

const AllowList& booleanKeys() {
    static const AllowList list{kHttpBooleanKeys};
    return list;
}

// Comparing the text with the parsed identifier's lower-case rendering refuses any spelling other
// than exactly that rendering, such as one with upper-case hex digits.
bool isLowerCaseAttemptIdentifier(std::string_view value) {
    const auto parsed = platform::Uuid::parse(value);
    return parsed && value == parsed->lowerString();
}

} // namespace

bool isAllowedHTTPAttemptMetadata(std::string_view key, std::string_view value) {
    // No key appears in more than one of the four tables, so the order of these tests does not
    // change the outcome; each key is checked against one rule only.
    if (key == kAttemptIdentifierKey) {
        return isLowerCaseAttemptIdentifier(value);
    }
    if (const auto maximum = numericMaxima().find(key); maximum != numericMaxima().end()) {
        // Leading zeros are refused. For http_dns_ms, "86400000" passes, "86400001" exceeds the
        // ceiling and "086400000" fails on its leading zero; an empty value or a sign fails too.
        const auto number = numbertext::parseUnsignedDecimal(value, kLongestNumber, /*leadingZeros=*/false);
        return number && *number <= maximum->second;
    }
    if (booleanKeys().contains(key)) {
        return numbertext::isBooleanWord(value);
    }
    if (const auto allowed = enumeratedValues().find(key); allowed != enumeratedValues().end()) {
        return allowed->second.contains(value);
    }
    // Keys outside every table, including other http_* keys, are refused.
    return false;
}

DiagnosticFields sanitizeHTTPAttemptMetadata(const DiagnosticFields& metadata) {
    DiagnosticFields kept;
    // A refused entry is dropped rather than failing the whole map, so an empty input, or one
    // where nothing is allowed, yields an empty map.
    for (const auto& [key, value] : metadata) {
        if (isAllowedHTTPAttemptMetadata(key, value)) {
            kept.emplace(key, value);
        }
    }
    return kept;
}

bool isHTTPAttemptEventName(std::string_view eventName) {
    // A linear scan over three names; the match is exact and case-sensitive.
    for (const auto name : kAttemptEventNames) {
        if (name == eventName) {
            return true;
        }
    }
    return false;
}

} // namespace orvane
