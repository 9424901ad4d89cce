/*
 * Rebuilds end-to-end dictation telemetry from an allow list of keys, so only known fields with
 * values of the expected type and range reach the output. sanitizeE2ETelemetryFields walks the
 * input once and hands each key to one rule. Timings are clamped or dropped by range, counts and
 * flags are checked, and versions and bundle identifiers are matched by character shape.
 * Enumerated keys are matched against fixed lists, and the nested routing snapshot is rebuilt by
 * sanitizedRoutingSnapshot from its own key list. Keys that no rule names are dropped.
 */
#include "orvane/transcription/E2ETelemetrySanitizer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace orvane {
namespace {

using Words = std::span<const std::string_view>;

// Upper bound in milliseconds shared by timing keys: clamped keys are pulled down to it, and
// ranged keys above it are dropped.
constexpr std::int64_t kTelemetryMsCeiling = 120'000;
constexpr std::string_view kRedactedUnknown = "redacted_unknown";

// One overload searches the static lists as spans and the other searches brace lists written at
// the call site; both compare exactly and are case-sensitive.
bool isOneOf(std::string_view value, Words words) {
    return std::ranges::find(words, value) != words.end();
}

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> words) {
    return std::ranges::find(words, value) != words.end();
}

bool keyIsOneOf(std::string_view key, Words keys) {
    return isOneOf(key, keys);
}

bool keyIsOneOf(std::string_view key, std::initializer_list<std::string_view> keys) {
    return isOneOf(key, keys);
}

// Only JSON integers count, so floats such as 12.5, strings such as "12" and booleans give
// nullopt. An unsigned value above INT64_MAX saturates to INT64_MAX, so a clamped key still ends
// at its ceiling.
std::optional<std::int64_t> integerOf(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return INT64_MAX;
        }
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

// Out-of-range values are dropped, not clamped; with bounds 1 and 10, the value 11 gives nullopt.
std::optional<std::int64_t> integerWithin(const Json& value, std::int64_t low, std::int64_t high) {
    const auto number = integerOf(value);
    if (!number || *number < low || *number > high) {
        return std::nullopt;
    }
    return number;
}

bool isVersionText(std::string_view text) {
    // Accepts 1 to 80 characters of letters, digits and ". _ + -", ending in a letter or digit.
    // "1.4.2" and "2024b" pass; "1.4-" and "1 4" fail.
    if (text.empty() || text.size() > 80) {
        return false;
    }
    const auto allowed = [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '_' || c == '+' || c == '-';
    };
    return std::ranges::all_of(text, allowed) && std::isalnum(static_cast<unsigned char>(text.back()));
}

bool isBundleIdentifierShape(std::string_view text) {
    // Accepts 3 to 128 characters of letters, digits, '-' and '.', with at least one dot and a
    // letter or digit at the end. "a.b" passes; "ab." and "abc" fail.
    if (text.size() < 3 || text.size() > 128 || text.find('.') == std::string_view::npos) {
        return false;
    }
    const auto allowed = [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; };
    return std::ranges::all_of(text, allowed) && std::isalnum(static_cast<unsigned char>(text.back()));
}

std::optional<std::string> lowerUuidText(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto& text = value.get_ref<const std::string&>();
    // Text longer than 36 characters is refused before parsing, and a parsed UUID is re-emitted in
    // lower case, so mixed-case input comes out normalized.
    if (text.size() > 36) {
        return std::nullopt;
    }
    const auto uuid = platform::Uuid::parse(text);
    return uuid ? std::optional<std::string>(uuid->lowerString()) : std::nullopt;
}

// The allowed values of probe_reason and dispatch_reason inside a routing snapshot; any other
// string drops the key.
constexpr auto kRoutingReasons = std::to_array<std::string_view>({"none",
                                                                  "unknown",
                                                                  "cancelled",
                                                                  "transport",
                                                                  "unavailable",
                                                                  "authentication",
                                                                  "denied",
                                                                  "already_direct",
                                                                  "network_settling",
                                                                  "auth_unavailable",
                                                                  "probe_in_flight",
                                                                  "cooldown",
                                                                  "initial_resolve",
                                                                  "authorization_changed",
                                                                  "network_changed",
                                                                  "probe_passed",
                                                                  "direct_transport_failed",
                                                                  "deadline",
                                                                  "invalid_response",
                                                                  "superseded"});

std::optional<Json> sanitizedRoutingSnapshot(const Json& snapshot) {
    // The snapshot must be an object with 1 to 24 keys, schema exactly 1 and a parseable
    // selector_id; failing any of these drops the whole routing_snapshot.
    if (!snapshot.is_object() || snapshot.empty() || snapshot.size() > 24) {
        return std::nullopt;
    }
    const auto schema = snapshot.find("schema");
    const auto selector = snapshot.find("selector_id");
    if (schema == snapshot.end() || integerOf(*schema) != 1 || selector == snapshot.end()) {
        return std::nullopt;
    }
    const auto selectorID = lowerUuidText(*selector);
    if (!selectorID) {
        return std::nullopt;
    }
    // schema and selector_id are written first. When the loop meets them again, they fall into the
    // numeric branch, match no key there and are left as written.
    Json rebuilt = Json::object();
    rebuilt["schema"] = 1;
    rebuilt["selector_id"] = *selectorID;
    for (const auto& [key, value] : snapshot.items()) {
        // probe_id is kept only as a lower-case UUID; one that does not parse is dropped without
        // failing the snapshot.
        if (key == "probe_id") {
            if (auto id = lowerUuidText(value)) {
                rebuilt[key] = *id;
            }
        } else if (keyIsOneOf(key, {"path_satisfied", "probe_applied", "probe_current_revision"})) {
            if (value.is_boolean()) {
                rebuilt[key] = value;
            }
        } else if (keyIsOneOf(key, {"probe_reason", "dispatch_reason"})) {
            if (value.is_string() && isOneOf(value.get_ref<const std::string&>(), kRoutingReasons)) {
                rebuilt[key] = value;
            }
        } else if (key == "path_kind") {
            if (value.is_string() &&
                isOneOf(value.get_ref<const std::string&>(), {"wifi", "wired", "cellular", "other", "unknown"})) {
                rebuilt[key] = value;
            }
        } else if (key == "probe_outcome") {
            if (value.is_string() && isOneOf(value.get_ref<const std::string&>(),
                                             {"started", "succeeded", "failed", "cancelled", "skipped"})) {
                rebuilt[key] = value;
            }
        } else {
            // The remaining keys are numeric with per-key ranges; a value outside its range, or a
            // key not named here, is left out.
            std::optional<std::int64_t> number;
            if (keyIsOneOf(key, {"network_generation", "routing_revision"})) {
                number = integerWithin(value, 0, 1'000'000);
            } else if (key == "probe_age_ms") {
                // 604,800,000 ms equals seven days.
                number = integerWithin(value, 0, 604'800'000);
            } else if (key == "probe_duration_ms") {
                number = integerWithin(value, 0, kTelemetryMsCeiling);
            } else if (key == "probe_status") {
                number = integerWithin(value, 100, 599);
            }
            if (number) {
                rebuilt[key] = *number;
            }
        }
    }
    return rebuilt;
}

// Timing keys whose integer values are clamped into 0 through kTelemetryMsCeiling, not dropped.
constexpr auto kClampedTimings = std::to_array<std::string_view>({"client_e2e_ms",
                                                                  "client_total_ms",
                                                                  "upload_phase_ms",
                                                                  "wait_gap_ms",
                                                                  "download_phase_ms",
                                                                  "http_task_total_ms",
                                                                  "release_to_manager_entered_ms",
                                                                  "prep_client_ms",
                                                                  "release_to_client_prepared_ms",
                                                                  "encoding_ms",
                                                                  "release_to_encoding_done_ms",
                                                                  "release_to_client_handoff_ms",
                                                                  "encoding_to_http_ms",
                                                                  "inject_total_ms",
                                                                  "inject_dispatched_ms",
                                                                  "release_to_paste_ms",
                                                                  "ax_pre_dispatch_total_ms",
                                                                  "ax_read_max_ms",
                                                                  "dispatch_ms",
                                                                  "post_paste_tail_ms",
                                                                  "transport_stage_ms",
                                                                  "network_edge_residual_ms",
                                                                  "backend_stage_ms"});
// Timing keys kept only when already within 0 through kTelemetryMsCeiling.
constexpr auto kRangedTimings = std::to_array<std::string_view>(
    {"http_dns_ms", "http_connect_ms", "http_tls_ms", "http_keepalive_age_ms", "client_request_setup_ms",
     "client_response_finalize_ms", "authorization_lease_ms", "client_observed_server_ms", "http_outside_server_ms"});
// Keys whose string values must pass isVersionText.
constexpr auto kVersionKeys =
    std::to_array<std::string_view>({"client_app_version", "client_build_number", "client_source_revision",
                                     "client_dev_build_id", "target_app_version"});

// The closed lists of the enumerated keys whose other values are dropped.
std::optional<Words> closedListOf(std::string_view key) {
    if (key == "telemetry_phase") {
        // Each list is a static local, so the returned span points into storage that outlives the
        // call.
        static constexpr auto list1 = std::to_array<std::string_view>({"pipeline", "network", "insertion_final"});
        return Words(list1);
    }
    if (key == "http_protocol") {
        static constexpr auto list2 = std::to_array<std::string_view>({"http/1.1", "h2", "h3", "unknown"});
        return Words(list2);
    }
    if (key == "endpoint_label") {
        static constexpr auto list3 =
            std::to_array<std::string_view>({"hetzner_direct", "cloud_run", "singular_override", "unknown"});
        return Words(list3);
    }
    if (key == "injection_path") {
        static constexpr auto list4 = std::to_array<std::string_view>(
            {"none", "accessibility", "clipboard", "manual_paste", "guarded_blind_paste", "keystroke"});
        return Words(list4);
    }
    if (key == "injection_resolution_stage") {
        static constexpr auto list5 = std::to_array<std::string_view>(
            {"none", "direct_focused", "capture_rescue", "delayed_reprobe", "browser_direct_reprobe",
             "browser_window_rescue", "browser_webarea_rescue", "host_focus_rescue", "guarded_final", "copy_only",
             "unknown"});
        return Words(list5);
    }
    if (key == "injection_reason") {
        static constexpr auto list6 = std::to_array<std::string_view>(
            {"none", "verified", "dispatched_unverified", "no_writable_target", "secure_input", "focus_changed",
             "clipboard_unavailable", "clipboard_unsafe", "cancelled", "empty_transcript", "dispatch_failed",
             "verification_failed", "unknown"});
        return Words(list6);
    }
    if (key == "hud_reason") {
        static constexpr auto list7 = std::to_array<std::string_view>(
            {"none", "manual_paste", "dispatch_unverified", "secure_field", "focus_changed", "clipboard_unsafe",
             "silence_suppressed", "cancelled", "injection_failed", "unknown"});
        return Words(list7);
    }
    // nullopt means the key has no closed list, and the caller moves on to its next rule.
    return std::nullopt;
}

// The lists of the keys whose other non-empty values become "redacted_unknown".
std::optional<Words> redactingListOf(std::string_view key) {
    if (key == "injection_method") {
        static constexpr auto list8 = std::to_array<std::string_view>(
            {"accessibilityValue", "axWriteSupported", "blindBrowserPaste", "blindElectronChatPaste",
             "blindUnknownHostPaste", "clipboardOnly", "clipboardPaste", "clipboardReady", "keystrokeFallback",
             "manualPasteOnly", "none", "simulatedKeystrokes", "terminalElectronChatBlindPaste"});
        return Words(list8);
    }
    if (key == "injection_outcome") {
        static constexpr auto list9 =
            std::to_array<std::string_view>({"injected", "blockedSecureField", "clipboardReady", "dispatchedUnverified",
                                             "skippedEmptyTranscript", "failed", "cancelled", "notVerified"});
        return Words(list9);
    }
    if (key == "error_code") {
        // error_code keeps only this one value, and every other non-empty code becomes
        // "redacted_unknown".
        static constexpr auto list10 = std::to_array<std::string_view>({"terminal_rescue_fired"});
        return Words(list10);
    }
    return std::nullopt;
}

} // namespace

Json sanitizeE2ETelemetryFields(const Json& fields) {
    Json body = Json::object();
    // Anything but a JSON object yields an empty object, not an error.
    if (!fields.is_object()) {
        return body;
    }
    for (const auto& [key, value] : fields.items()) {
        // Branches are tried in order and the first that names the key decides its fate.
        if (keyIsOneOf(key, kClampedTimings)) {
            if (const auto number = integerOf(value)) {
                // For example, 150,000 becomes 120,000 and -3 becomes 0, while non-integers are
                // dropped.
                body[key] = std::clamp<std::int64_t>(*number, 0, kTelemetryMsCeiling);
            }
        } else if (keyIsOneOf(key, kRangedTimings)) {
            if (const auto number = integerWithin(value, 0, kTelemetryMsCeiling)) {
                body[key] = *number;
            }
        } else if (key == "client_attempt_count") {
            if (const auto number = integerWithin(value, 1, 10)) {
                body[key] = *number;
            }
        } else if (key == "http_transaction_count") {
            if (const auto number = integerWithin(value, 1, 64)) {
                body[key] = *number;
            }
        } else if (key == "ax_read_count") {
            if (const auto number = integerOf(value)) {
                // Clamped into 0 through 4096, not dropped.
                body[key] = std::clamp<std::int64_t>(*number, 0, 4096);
            }
        } else if (key == "telemetry_schema_version") {
            // Only version 2 is kept, and any other value drops the key.
            if (integerOf(value) == 2) {
                body[key] = 2;
            }
        } else if (key == "hud_shown" || key == "http_connection_reused") {
            if (value.is_boolean()) {
                body[key] = value;
            }
        } else if (key == "injection_policy_version") {
            // Kept only when equal to this exact text.
            if (value.is_string() && value.get_ref<const std::string&>() == "2026-07-23.1") {
                body[key] = value;
            }
        } else if (keyIsOneOf(key, kVersionKeys)) {
            if (value.is_string() && isVersionText(value.get_ref<const std::string&>())) {
                body[key] = value;
            }
        } else if (const auto closed = closedListOf(key)) {
            if (value.is_string() && isOneOf(value.get_ref<const std::string&>(), *closed)) {
                body[key] = value;
            }
        } else if (const auto redacting = redactingListOf(key)) {
            // Empty strings are dropped. Listed values pass as they are, and any other string is
            // replaced with "redacted_unknown", so the key stays present without its text.
            if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
                body[key] = isOneOf(value.get_ref<const std::string&>(), *redacting) ? value : Json(kRedactedUnknown);
            }
        } else if (key == "target_app_bundle_id") {
            // A string not shaped like a bundle identifier is replaced, not dropped, so the key
            // stays present.
            if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
                body[key] =
                    isBundleIdentifierShape(value.get_ref<const std::string&>()) ? value : Json(kRedactedUnknown);
            }
        } else if (key == "routing_snapshot") {
            // A snapshot that fails its entry checks drops the key entirely.
            if (auto snapshot = sanitizedRoutingSnapshot(value)) {
                body[key] = std::move(*snapshot);
            }
        }
    }
    return body;
}

} // namespace orvane
