/*
 * Filters dictation injection telemetry so that only allow-listed labels and bounded timings are
 * sent. rawValue maps the four keys to their wire names. sanitizeInjectionTelemetryValue applies
 * the per-key allow-list, and injectionOutcomeTelemetryFields runs a record's four labels through
 * it. sanitizeInjectionTelemetryPayload applies the same rule to a JSON payload on top of the
 * stage filter, and clamps timings. recordTerminalRescue fills those four labels from delivery
 * metadata only when every rescue condition holds.
 */
#include "orvane/records/ClientInjectionTelemetryFields.h"

#include "orvane/records/RawValueTable.h"

#include <algorithm>

namespace orvane {
namespace {

// Allowed transport labels; any other transport value is sent as "redacted_unknown" rather than
// dropped. Membership is tested with rawvalues::contains, so order here carries no meaning.
constexpr std::array<std::string_view, 13> kTransports = {"accessibilityValue",
                                                          "axWriteSupported",
                                                          "blindBrowserPaste",
                                                          "blindElectronChatPaste",
                                                          "blindUnknownHostPaste",
                                                          "clipboardOnly",
                                                          "clipboardPaste",
                                                          "clipboardReady",
                                                          "keystrokeFallback",
                                                          "manualPasteOnly",
                                                          "none",
                                                          "simulatedKeystrokes",
                                                          "terminalElectronChatBlindPaste"};
// Allowed outcome labels, tested the same way as the transports.
constexpr std::array<std::string_view, 8> kOutcomes = {
    "injected", "blockedSecureField", "clipboardReady", "dispatchedUnverified", "skippedEmptyTranscript",
    "failed",   "cancelled",          "notVerified"};
// The only error code that may be sent; it is also the one recordTerminalRescue writes.
constexpr std::array<std::string_view, 1> kErrorCodes = {"terminal_rescue_fired"};

// Timing keys whose values are treated as millisecond integers in the payload. The array size must
// stay 16 to match the return type of clientTimingTelemetryKeys.
constexpr std::array<std::string_view, 16> kTimingKeys = {"client_e2e_ms",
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
                                                          "release_to_paste_ms"};

// A rescue counts only when the metadata's "terminal_blind_scope_reason" is one of these.
constexpr std::array<std::string_view, 10> kTerminalScopeReasons = {"flag_off",
                                                                    "bundle_excluded",
                                                                    "role_not_window",
                                                                    "predicate_mismatch",
                                                                    "dead_arm_tree_alive",
                                                                    "dead_arm_probe_inconclusive",
                                                                    "window_identity_unavailable",
                                                                    "dispatch_window_identity_unavailable",
                                                                    "final_no_field_selected",
                                                                    "terminal_input"};

// Upper clamp for any timing value: 120,000 ms, two minutes.
constexpr std::int64_t kMaximumTimingMs = 120'000;

// Plain range checks, so the result does not depend on locale the way isalnum can.
bool isAsciiAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A missing key gives none, which the callers treat as a failed condition.
std::optional<std::string> metadataValue(const std::map<std::string, std::string>& metadata, const char* key) {
    const auto it = metadata.find(key);
    return it == metadata.end() ? std::nullopt : std::optional(it->second);
}

} // namespace

// Maps each key to its wire name; payload keys are matched against these same strings.
std::string_view ClientInjectionTelemetryFields::rawValue(Key key) {
    switch (key) {
    case Key::transport:
        return "injection_method";
    case Key::outcome:
        return "injection_outcome";
    case Key::targetAppBundleID:
        return "target_app_bundle_id";
    case Key::errorCode:
        // errorCode shares the final return, which also covers any Key value outside the four
        // enumerators.
        break;
    }
    return "error_code";
}

std::string redactedBundleIdentifier(std::string_view identifier) {
    // All five shape rules must hold. "com.example.app" passes. "abc" fails for want of a ".",
    // "com.example." fails because it ends in ".", and "com_example.app" fails on the underscore.
    const bool shaped = identifier.size() >= 3 && identifier.size() <= 128 &&
                        identifier.find('.') != std::string_view::npos && isAsciiAlphanumeric(identifier.back()) &&
                        std::all_of(identifier.begin(), identifier.end(),
                                    [](char c) { return isAsciiAlphanumeric(c) || c == '-' || c == '.'; });
    return shaped ? std::string(identifier) : std::string(kRedactedUnknown);
}

std::optional<std::string> sanitizeInjectionTelemetryValue(std::string_view value, std::string_view key) {
    using Key = ClientInjectionTelemetryFields::Key;
    // Compares the caller's key with the wire names from rawValue, not with the enum.
    const auto is = [&](Key k) { return key == ClientInjectionTelemetryFields::rawValue(k); };
    // An empty value gives none for every key, before any allow-list is consulted.
    if (value.empty()) {
        return std::nullopt;
    }
    // Listed values pass through unchanged; unlisted ones become the redaction marker, so the
    // field is still sent.
    const auto allowed = [&](bool listed) { return listed ? std::string(value) : std::string(kRedactedUnknown); };
    // Bundle identifiers are checked by shape rather than against a list.
    if (is(Key::targetAppBundleID)) {
        return redactedBundleIdentifier(value);
    }
    if (is(Key::transport)) {
        return allowed(rawvalues::contains(kTransports, value));
    }
    if (is(Key::outcome)) {
        return allowed(rawvalues::contains(kOutcomes, value));
    }
    if (is(Key::errorCode)) {
        return allowed(rawvalues::contains(kErrorCodes, value));
    }
    // Keys other than the four give none, so sanitizeInjectionTelemetryPayload adds nothing for
    // other string-valued keys.
    return std::nullopt;
}

std::map<std::string, std::string> injectionOutcomeTelemetryFields(const ClientInjectionTelemetryFields& fields) {
    using Key = ClientInjectionTelemetryFields::Key;
    // Pointers into the record avoid copying the optionals. The order follows kAllKeys, though the
    // result map orders its entries by name anyway.
    const std::pair<Key, const std::optional<std::string>*> pairs[] = {
        {Key::transport, &fields.transport},
        {Key::outcome, &fields.outcome},
        {Key::targetAppBundleID, &fields.targetAppBundleID},
        {Key::errorCode, &fields.errorCode},
    };
    std::map<std::string, std::string> result;
    for (const auto& [key, value] : pairs) {
        // Absent labels produce no entry.
        if (!*value) {
            continue;
        }
        const auto name = ClientInjectionTelemetryFields::rawValue(key);
        // An empty label gets none from the sanitizer and is left out too.
        if (auto sanitized = sanitizeInjectionTelemetryValue(**value, name)) {
            result.emplace(std::string(name), std::move(*sanitized));
        }
    }
    return result;
}

void ClientInjectionTelemetryFields::recordTerminalRescue(const std::map<std::string, std::string>& metadata,
                                                          const std::optional<std::string>& bundleIdentifier) {
    // Passes only when the metadata has the key and its value is exactly one of the allowed
    // strings.
    const auto is = [&](const char* key, std::initializer_list<std::string_view> allowed) {
        const auto value = metadataValue(metadata, key);
        return value && std::find(allowed.begin(), allowed.end(), *value) != allowed.end();
    };
    const auto scope = metadataValue(metadata, "terminal_blind_scope_reason");
    // Every condition must hold. For example, decision "fired", dispatch count "1", window
    // identity "equal", clipboard payload "matched", scope "flag_off" and bundle "com.example.app"
    // fire. A dispatch count of "2" or a bundle of "app" does not fire, and the record is left
    // untouched.
    const bool fired = is("terminal_blind_decision", {"fired"}) && is("terminal_blind_dispatch_count", {"1"}) &&
                       is("window_identity", {"equal", "unavailable"}) &&
                       is("clipboard_payload", {"matched", "rewritten_verified"}) && scope &&
                       rawvalues::contains(kTerminalScopeReasons, *scope) && bundleIdentifier &&
                       redactedBundleIdentifier(*bundleIdentifier) != kRedactedUnknown;
    if (!fired) {
        return;
    }
    // Stored as given, since the shape check above already showed it needs no redaction.
    targetAppBundleID = *bundleIdentifier;
    transport = "terminalElectronChatBlindPaste";
    outcome = "dispatchedUnverified";
    errorCode = "terminal_rescue_fired";
}

const std::array<std::string_view, 16>& clientTimingTelemetryKeys() {
    return kTimingKeys;
}

Json sanitizeInjectionTelemetryPayload(const Json& payload) {
    Json result = sanitizeStageTelemetry(payload);
    // A payload that is not an object has no keys to filter, so it is returned as the stage filter
    // left it.
    if (!payload.is_object()) {
        return result;
    }
    for (const auto& [key, value] : payload.items()) {
        // The timing check runs before the string rule, so a timing key with a string or
        // fractional value is never added by this loop.
        if (rawvalues::contains(kTimingKeys, key)) {
            if (value.is_number_integer() || value.is_number_unsigned()) {
                // An unsigned value above INT64_MAX cannot be read as int64_t, so it is pinned to
                // INT64_MAX before the clamp. For example, -5 becomes 0, 250000 becomes 120000,
                // and 900 stays 900.
                const std::int64_t n = value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX
                                           ? INT64_MAX
                                           : value.get<std::int64_t>();
                result[key] = std::clamp<std::int64_t>(n, 0, kMaximumTimingMs);
            }
            continue;
        }
        // Non-string values under other keys are not added here.
        if (value.is_string()) {
            if (auto sanitized = sanitizeInjectionTelemetryValue(value.get_ref<const std::string&>(), key)) {
                result[key] = std::move(*sanitized);
            }
        }
    }
    return result;
}

} // namespace orvane
