/*
 * Builds and filters the content-free telemetry dictionaries of a dictation. Fixed tables pair
 * each enum case with its wire string and serve both the rawValue/...FromRaw conversions and the
 * filters' vocabulary checks. The record types' telemetryDictionary methods turn their fields into
 * JSON within the same limits; the routing snapshot's method also passes its own output through
 * sanitizeRoutingSnapshot. sanitizeStageTelemetry and sanitizeRoutingSnapshot filter any incoming
 * JSON through per-key rule maps, each built once as a function-local static, and keep only known
 * keys whose values pass. The stage rules call the routing filter for a nested routing_snapshot.
 */
#include "orvane/records/DictationTelemetry.h"

#include "orvane/records/RawValueTable.h"
#include "orvane/records/UnicodeText.h"

#include <algorithm>
#include <functional>
#include <map>

namespace orvane {
namespace {

using rawvalues::Row;
using Fields = DictationStageTelemetryFields;

// Each table pairs an enum case with its wire spelling. rawValue, the ...FromRaw functions and
// rawIn all read the same rows, so a case added here is both emitted and accepted by the filter.
constexpr std::array<Row<DictationTelemetryPhase>, 3> kPhases = {{
    {DictationTelemetryPhase::pipeline, "pipeline"},
    {DictationTelemetryPhase::network, "network"},
    {DictationTelemetryPhase::insertionFinal, "insertion_final"},
}};

// allTextInjectionResolutionStages copies the value column of these rows in order, so the row
// order is the order it reports.
constexpr std::array<Row<TextInjectionResolutionStage>, 11> kStages = {{
    {TextInjectionResolutionStage::none, "none"},
    {TextInjectionResolutionStage::directFocused, "direct_focused"},
    {TextInjectionResolutionStage::captureRescue, "capture_rescue"},
    {TextInjectionResolutionStage::delayedReprobe, "delayed_reprobe"},
    {TextInjectionResolutionStage::browserDirectReprobe, "browser_direct_reprobe"},
    {TextInjectionResolutionStage::browserWindowRescue, "browser_window_rescue"},
    {TextInjectionResolutionStage::browserWebAreaRescue, "browser_webarea_rescue"},
    {TextInjectionResolutionStage::hostFocusRescue, "host_focus_rescue"},
    {TextInjectionResolutionStage::guardedFinal, "guarded_final"},
    {TextInjectionResolutionStage::copyOnly, "copy_only"},
    {TextInjectionResolutionStage::unknown, "unknown"},
}};

constexpr std::array<Row<Fields::InjectionPath>, 6> kPaths = {{
    {Fields::InjectionPath::none, "none"},
    {Fields::InjectionPath::accessibility, "accessibility"},
    {Fields::InjectionPath::clipboard, "clipboard"},
    {Fields::InjectionPath::manualPaste, "manual_paste"},
    {Fields::InjectionPath::guardedBlindPaste, "guarded_blind_paste"},
    {Fields::InjectionPath::keystroke, "keystroke"},
}};

constexpr std::array<Row<Fields::InjectionReason>, 13> kReasons = {{
    {Fields::InjectionReason::none, "none"},
    {Fields::InjectionReason::verified, "verified"},
    {Fields::InjectionReason::dispatchedUnverified, "dispatched_unverified"},
    {Fields::InjectionReason::noWritableTarget, "no_writable_target"},
    {Fields::InjectionReason::secureInput, "secure_input"},
    {Fields::InjectionReason::focusChanged, "focus_changed"},
    {Fields::InjectionReason::clipboardUnavailable, "clipboard_unavailable"},
    {Fields::InjectionReason::clipboardUnsafe, "clipboard_unsafe"},
    {Fields::InjectionReason::cancelled, "cancelled"},
    {Fields::InjectionReason::emptyTranscript, "empty_transcript"},
    {Fields::InjectionReason::dispatchFailed, "dispatch_failed"},
    {Fields::InjectionReason::verificationFailed, "verification_failed"},
    {Fields::InjectionReason::unknown, "unknown"},
}};

constexpr std::array<Row<Fields::HUDReason>, 10> kHudReasons = {{
    {Fields::HUDReason::none, "none"},
    {Fields::HUDReason::manualPaste, "manual_paste"},
    {Fields::HUDReason::dispatchUnverified, "dispatch_unverified"},
    {Fields::HUDReason::secureField, "secure_field"},
    {Fields::HUDReason::focusChanged, "focus_changed"},
    {Fields::HUDReason::clipboardUnsafe, "clipboard_unsafe"},
    {Fields::HUDReason::silenceSuppressed, "silence_suppressed"},
    {Fields::HUDReason::cancelled, "cancelled"},
    {Fields::HUDReason::injectionFailed, "injection_failed"},
    {Fields::HUDReason::unknown, "unknown"},
}};

// Exactly the four strings normalizedRouteLabel can return, so every label it produces passes the
// endpoint_label rule.
constexpr std::array<std::string_view, 4> kRouteLabels = {"hetzner_direct", "cloud_run", "singular_override",
                                                          "unknown"};
constexpr std::array<std::string_view, 4> kHttpProtocols = {"http/1.1", "h2", "h3", "unknown"};
// One vocabulary shared by the probe_reason and dispatch_reason rules.
constexpr std::array<std::string_view, 20> kRoutingReasons = {"none",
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
                                                              "superseded"};
constexpr std::array<std::string_view, 5> kPathKinds = {"wifi", "wired", "cellular", "other", "unknown"};
constexpr std::array<std::string_view, 5> kProbeOutcomes = {"started", "succeeded", "failed", "cancelled", "skipped"};

// 120,000 ms is two minutes; it bounds every timing key, whether the rule rejects or clamps.
constexpr std::int64_t kMaximumTelemetryTimingMs = 120'000;
constexpr std::int64_t kMaximumAxReadCount = 4'096;
constexpr std::int64_t kMaximumRoutingCounter = 1'000'000;
// 604,800,000 ms is seven days (7 × 24 × 3,600,000).
constexpr std::int64_t kMaximumProbeAgeMs = 604'800'000;
// Counted against the raw input object, unknown keys included, before any key is filtered.
constexpr std::size_t kMaximumRoutingEntries = 24;

// The integer value of a JSON number that is an integer (not a Boolean, not a double); huge unsigned values are
// pinned at the largest signed one, which every range below rejects or clamps.
std::optional<std::int64_t> integerOf(const Json& value) {
    // An unsigned value above INT64_MAX would turn negative on a plain cast, and a negative value
    // would pass the lower bound 0 of some rules.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

// Out-of-range values are dropped, not corrected. For example, probe_status 404 is kept, while 99
// and 600 give none.
std::optional<std::int64_t> integerIn(const Json& value, std::int64_t low, std::int64_t high) {
    const auto n = integerOf(value);
    return n && *n >= low && *n <= high ? n : std::nullopt;
}

// Unlike integerIn, an out-of-range integer is kept at the nearest bound. For example, 150000 with
// high 120000 becomes 120000, and -5 becomes 0. Non-integers still give none.
std::optional<std::int64_t> clampedInteger(const Json& value, std::int64_t low, std::int64_t high) {
    const auto n = integerOf(value);
    return n ? std::optional(std::clamp(*n, low, high)) : std::nullopt;
}

// Keeps a copy of the incoming string only when it is one of the listed spellings; any other type
// or string gives none.
template <std::size_t N>
std::optional<std::string> stringIn(const Json& value, const std::array<std::string_view, N>& list) {
    if (!value.is_string() || !rawvalues::contains(list, value.get_ref<const std::string&>())) {
        return std::nullopt;
    }
    return value.get<std::string>();
}

// Validates against the table's wire spellings but returns the string itself, not the enum case,
// so the output JSON keeps the same text as the input.
template <class E, std::size_t N>
std::optional<std::string> rawIn(const Json& value, const std::array<Row<E>, N>& table) {
    if (!value.is_string() || !rawvalues::fromRaw(table, value.get_ref<const std::string&>())) {
        return std::nullopt;
    }
    return value.get<std::string>();
}

// The length cap rejects oversized strings before they are parsed. The result is rewritten in
// lower case, so an upper-case and a lower-case spelling of one UUID produce the same output.
std::optional<std::string> lowerUuidOf(const Json& value) {
    if (!value.is_string() || value.get_ref<const std::string&>().size() > 36) {
        return std::nullopt;
    }
    const auto uuid = platform::Uuid::parse(value.get_ref<const std::string&>());
    return uuid ? std::optional(uuid->lowerString()) : std::nullopt;
}

// Returns the Boolean unchanged; numbers such as 0 or 1 are not accepted as Booleans.
std::optional<Json> booleanOf(const Json& value) {
    return value.is_boolean() ? std::optional(value) : std::nullopt;
}

// Adapts the optional results of the value checks to the Rule signature, so a failed check drops
// the key.
template <class T>
std::optional<Json> asJson(const std::optional<T>& v) {
    return v ? std::optional<Json>(Json(*v)) : std::nullopt;
}

// The rule of one key of a routing dictionary: the value to keep, or none to drop the entry.
using Rule = std::function<std::optional<Json>(const Json&)>;

// schema and selector_id have no rule here because sanitizeRoutingSnapshot checks and writes them
// itself. Leaving them out also keeps the loop there from overwriting them. std::less<> allows
// lookup with any string-like key without building a std::string.
const std::map<std::string, Rule, std::less<>>& routingRules() {
    static const std::map<std::string, Rule, std::less<>> rules = {
        {"probe_id", [](const Json& v) { return asJson(lowerUuidOf(v)); }},
        {"path_satisfied", booleanOf},
        {"probe_applied", booleanOf},
        {"probe_current_revision", booleanOf},
        {"probe_reason", [](const Json& v) { return asJson(stringIn(v, kRoutingReasons)); }},
        {"dispatch_reason", [](const Json& v) { return asJson(stringIn(v, kRoutingReasons)); }},
        {"path_kind", [](const Json& v) { return asJson(stringIn(v, kPathKinds)); }},
        {"probe_outcome", [](const Json& v) { return asJson(stringIn(v, kProbeOutcomes)); }},
        {"network_generation", [](const Json& v) { return asJson(integerIn(v, 0, kMaximumRoutingCounter)); }},
        {"routing_revision", [](const Json& v) { return asJson(integerIn(v, 0, kMaximumRoutingCounter)); }},
        {"probe_age_ms", [](const Json& v) { return asJson(integerIn(v, 0, kMaximumProbeAgeMs)); }},
        {"probe_duration_ms", [](const Json& v) { return asJson(integerIn(v, 0, kMaximumTelemetryTimingMs)); }},
        {"probe_status", [](const Json& v) { return asJson(integerIn(v, 100, 599)); }},
    };
    return rules;
}

const std::map<std::string, Rule, std::less<>>& stageRules() {
    // Built by an immediately invoked lambda so that several keys can share a rule through loops;
    // the static is initialised once, on first call.
    static const std::map<std::string, Rule, std::less<>> rules = [] {
        std::map<std::string, Rule, std::less<>> r;
        // Nested routing dictionaries go through the full routing filter. A rejected snapshot,
        // including the empty object that RoutingTelemetrySnapshot::telemetryDictionary returns on
        // rejection, drops the whole key.
        r["routing_snapshot"] = [](const Json& v) { return sanitizeRoutingSnapshot(v); };
        // Low and high are equal, so only the exact current schema version passes; any other
        // integer drops the key.
        r["telemetry_schema_version"] = [](const Json& v) {
            return asJson(integerIn(v, kTelemetrySchemaVersion, kTelemetrySchemaVersion));
        };
        // Only the exact current policy string is kept, so payloads carrying another policy
        // version lose this key.
        r["injection_policy_version"] = [](const Json& v) {
            return v.is_string() && v.get_ref<const std::string&>() == kInjectionPolicyVersion ? std::optional(v)
                                                                                               : std::nullopt;
        };
        // These tokens may be up to 80 characters, more than the 64 that fromInfoDictionary and
        // the stage record apply to versions, so values produced here always pass.
        for (const char* key : {"client_app_version", "client_build_number", "client_source_revision",
                                "client_dev_build_id", "target_app_version"}) {
            r[key] = [](const Json& v) { return asJson(telemetryToken(v, 80)); };
        }
        r["http_protocol"] = [](const Json& v) { return asJson(stringIn(v, kHttpProtocols)); };
        r["telemetry_phase"] = [](const Json& v) { return asJson(rawIn(v, kPhases)); };
        r["endpoint_label"] = [](const Json& v) { return asJson(stringIn(v, kRouteLabels)); };
        r["injection_path"] = [](const Json& v) { return asJson(rawIn(v, kPaths)); };
        r["injection_resolution_stage"] = [](const Json& v) { return asJson(rawIn(v, kStages)); };
        r["injection_reason"] = [](const Json& v) { return asJson(rawIn(v, kReasons)); };
        r["hud_reason"] = [](const Json& v) { return asJson(rawIn(v, kHudReasons)); };
        // Strict timings: a value outside 0 to 120,000 ms is dropped. For example, http_dns_ms
        // 130000 disappears.
        for (const char* key : {"http_dns_ms", "http_connect_ms", "http_tls_ms", "http_keepalive_age_ms",
                                "client_request_setup_ms", "client_response_finalize_ms", "authorization_lease_ms",
                                "client_observed_server_ms", "http_outside_server_ms"}) {
            r[key] = [](const Json& v) { return asJson(integerIn(v, 0, kMaximumTelemetryTimingMs)); };
        }
        // Clamped timings: the same range, but the key survives at the bound. For example,
        // dispatch_ms 130000 is kept as 120000, which matches what
        // DictationStageTelemetryFields::telemetryDictionary writes.
        for (const char* key : {"ax_pre_dispatch_total_ms", "ax_read_max_ms", "dispatch_ms", "post_paste_tail_ms",
                                "transport_stage_ms", "network_edge_residual_ms", "backend_stage_ms"}) {
            r[key] = [](const Json& v) { return asJson(clampedInteger(v, 0, kMaximumTelemetryTimingMs)); };
        }
        // A count of 0 is rejected, since at least one transaction or attempt is implied when the
        // key is present.
        r["http_transaction_count"] = [](const Json& v) { return asJson(integerIn(v, 1, 64)); };
        r["http_connection_reused"] = booleanOf;
        r["client_attempt_count"] = [](const Json& v) { return asJson(integerIn(v, 1, 10)); };
        // Clamped like the timings, so a count of 5000 is kept as 4096.
        r["ax_read_count"] = [](const Json& v) { return asJson(clampedInteger(v, 0, kMaximumAxReadCount)); };
        r["hud_shown"] = booleanOf;
        return r;
    }();
    return rules;
}

} // namespace

std::string_view rawValue(DictationTelemetryPhase phase) {
    return rawvalues::rawOf(kPhases, phase);
}
std::optional<DictationTelemetryPhase> dictationTelemetryPhaseFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kPhases, raw);
}
std::string_view rawValue(TextInjectionResolutionStage stage) {
    return rawvalues::rawOf(kStages, stage);
}
// Each case appears once, in the order of the kStages rows.
const std::array<TextInjectionResolutionStage, 11>& allTextInjectionResolutionStages() {
    // Ties the returned array's size to the table, so adding a row without updating the size fails
    // to compile.
    static_assert(kStages.size() == 11);
    static const std::array<TextInjectionResolutionStage, 11> kAll = [] {
        std::array<TextInjectionResolutionStage, 11> all{};
        for (std::size_t i = 0; i < kStages.size(); ++i) {
            all[i] = kStages[i].value;
        }
        return all;
    }();
    return kAll;
}
std::optional<TextInjectionResolutionStage> textInjectionResolutionStageFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kStages, raw);
}
std::string_view rawValue(Fields::InjectionPath path) {
    return rawvalues::rawOf(kPaths, path);
}
std::string_view rawValue(Fields::InjectionReason reason) {
    return rawvalues::rawOf(kReasons, reason);
}
std::string_view rawValue(Fields::HUDReason reason) {
    return rawvalues::rawOf(kHudReasons, reason);
}
std::optional<Fields::InjectionPath> injectionPathFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kPaths, raw);
}
std::optional<Fields::InjectionReason> injectionReasonFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kReasons, raw);
}
std::optional<Fields::HUDReason> hudReasonFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kHudReasons, raw);
}

// Empty input is rejected before any character is examined.
std::optional<std::string> telemetryTextToken(std::string_view value, std::size_t maximumCharacters) {
    if (value.empty()) {
        return std::nullopt;
    }
    // Tracks the first scalar, since punctuation is allowed only after it. For example, "1.2+b3"
    // passes, while ".5" and "-x" fail.
    bool first = true;
    const bool allowed = unicode::everyScalar(value, [&](char32_t c) {
        const bool ok = unicode::isAlphanumeric(c) || (!first && (c == '.' || c == '_' || c == '+' || c == '-'));
        first = false;
        // U+FFFD, the replacement character, is refused even where it counts as allowed.
        return ok && c != 0xFFFD;
    });
    // The length counts grapheme clusters, not bytes or scalars, and is checked only after every
    // character has passed.
    if (!allowed || unicode::graphemeCount(value) > maximumCharacters) {
        return std::nullopt;
    }
    return std::string(value);
}

// Any JSON type other than a string gives none without inspecting it.
std::optional<std::string> telemetryToken(const Json& value, std::size_t maximumCharacters) {
    return value.is_string() ? telemetryTextToken(value.get_ref<const std::string&>(), maximumCharacters)
                             : std::nullopt;
}

std::optional<Json> sanitizeRoutingSnapshot(const Json& value) {
    // An empty object is rejected, so an empty snapshot never survives as a nested value. A 25-key
    // object is rejected even when most of its keys are unknown.
    if (!value.is_object() || value.empty() || value.size() > kMaximumRoutingEntries) {
        return std::nullopt;
    }
    const auto schema = value.find("schema");
    const auto selector = value.find("selector_id");
    // The comparison treats a missing or non-integer schema (none) as unequal to 1, so only the
    // integer 1 passes; a Boolean true or 1.0 is rejected.
    if (schema == value.end() || integerIn(*schema, 1, 1) != 1 || selector == value.end()) {
        return std::nullopt;
    }
    const auto selectorID = lowerUuidOf(*selector);
    if (!selectorID) {
        return std::nullopt;
    }
    // The result is rebuilt from scratch rather than copied, so keys without a rule never reach it
    // and schema and selector_id take their normalised form.
    Json result = Json::object();
    result["schema"] = 1;
    result["selector_id"] = *selectorID;
    const auto& rules = routingRules();
    for (const auto& [key, entry] : value.items()) {
        const auto rule = rules.find(key);
        if (rule == rules.end()) {
            continue;
        }
        // A failing value drops only its own key; the snapshot as a whole still stands once schema
        // and selector_id have passed.
        if (auto kept = rule->second(entry)) {
            result[key] = std::move(*kept);
        }
    }
    return result;
}

// Never fails: a non-object payload and a payload with no known keys both give an empty object.
Json sanitizeStageTelemetry(const Json& payload) {
    Json result = Json::object();
    if (!payload.is_object()) {
        return result;
    }
    const auto& rules = stageRules();
    for (const auto& [key, entry] : payload.items()) {
        const auto rule = rules.find(key);
        if (rule == rules.end()) {
            continue;
        }
        // As in the routing filter, a value that fails its rule drops only that key.
        if (auto kept = rule->second(entry)) {
            result[key] = std::move(*kept);
        }
    }
    return result;
}

std::string_view RoutingTelemetrySnapshot::normalizedRouteLabel(std::string_view label) {
    // The hyphenated and underscored spellings of the first two labels map to the same output.
    // Every other input, including a different case, becomes "unknown".
    if (label == "hetzner-direct" || label == "hetzner_direct") {
        return "hetzner_direct";
    }
    if (label == "cloud-run" || label == "cloud_run") {
        return "cloud_run";
    }
    if (label == "singular_override") {
        return "singular_override";
    }
    return "unknown";
}

// The output is built unchecked, then sent through the same filter that incoming payloads use.
// Members outside their vocabulary or range are therefore dropped silently, for example a pathKind
// not in kPathKinds or a probeStatus of 42.
Json RoutingTelemetrySnapshot::telemetryDictionary() const {
    Json raw = Json::object();
    raw["schema"] = 1;
    raw["selector_id"] = selectorID.lowerString();
    raw["path_kind"] = pathKind;
    raw["dispatch_reason"] = dispatchReason;
    // Counters above 1,000,000 are left out rather than clamped. The comparison is done in
    // unsigned arithmetic, so very large values are not wrapped negative.
    if (networkGeneration <= static_cast<std::uint64_t>(kMaximumRoutingCounter)) {
        raw["network_generation"] = networkGeneration;
    }
    if (routingRevision <= static_cast<std::uint64_t>(kMaximumRoutingCounter)) {
        raw["routing_revision"] = routingRevision;
    }
    if (pathSatisfied) {
        raw["path_satisfied"] = *pathSatisfied;
    }
    if (probeID) {
        raw["probe_id"] = probeID->lowerString();
    }
    if (probeOutcome) {
        raw["probe_outcome"] = *probeOutcome;
    }
    if (probeReason) {
        raw["probe_reason"] = *probeReason;
    }
    if (probeAgeMS) {
        raw["probe_age_ms"] = *probeAgeMS;
    }
    if (probeDurationMS) {
        raw["probe_duration_ms"] = *probeDurationMS;
    }
    if (probeStatus) {
        raw["probe_status"] = *probeStatus;
    }
    if (probeApplied) {
        raw["probe_applied"] = *probeApplied;
    }
    if (probeCurrentRevision) {
        raw["probe_current_revision"] = *probeCurrentRevision;
    }
    // At most 15 keys are written, below the 24-entry cap, so rejection here depends on schema and
    // selector_id only.
    return sanitizeRoutingSnapshot(raw).value_or(Json::object());
}

Json DictationStageTelemetryFields::telemetryDictionary() const {
    Json d = Json::object();
    if (phase) {
        d["telemetry_phase"] = rawValue(*phase);
    }
    if (targetAppVersion) {
        // A version that is not a token of at most 64 characters is omitted, not truncated.
        if (auto token = telemetryTextToken(*targetAppVersion, 64)) {
            d["target_app_version"] = *token;
        }
    }
    if (endpointLabel) {
        // Any label, known or not, is written, since normalisation always yields one of
        // kRouteLabels.
        d["endpoint_label"] = RoutingTelemetrySnapshot::normalizedRouteLabel(*endpointLabel);
    }
    // Unlike the timings, an out-of-range attempt count is omitted, matching the stage filter's
    // strict 1 to 10 rule.
    if (attemptCount && *attemptCount >= 1 && *attemptCount <= 10) {
        d["client_attempt_count"] = *attemptCount;
    }
    // Clamps exactly as the stage filter's clamped timings do, so this output passes that filter
    // unchanged.
    const auto timing = [&](const char* key, const std::optional<std::int64_t>& value) {
        if (value) {
            d[key] = std::clamp<std::int64_t>(*value, 0, kMaximumTelemetryTimingMs);
        }
    };
    timing("ax_pre_dispatch_total_ms", axPreDispatchTotalMs);
    timing("ax_read_max_ms", axReadMaxMs);
    timing("dispatch_ms", dispatchMs);
    timing("post_paste_tail_ms", postPasteTailMs);
    if (axReadCount) {
        d["ax_read_count"] = std::clamp<std::int64_t>(*axReadCount, 0, kMaximumAxReadCount);
    }
    if (injectionPath) {
        d["injection_path"] = rawValue(*injectionPath);
    }
    if (injectionReason) {
        d["injection_reason"] = rawValue(*injectionReason);
    }
    if (hudReason) {
        d["hud_reason"] = rawValue(*hudReason);
    }
    if (injectionResolutionStage) {
        d["injection_resolution_stage"] = rawValue(*injectionResolutionStage);
    }
    if (hudShown) {
        d["hud_shown"] = *hudShown;
    }
    if (routingSnapshot) {
        // A rejected snapshot is written as an empty object, which the stage filter later drops.
        d["routing_snapshot"] = routingSnapshot->telemetryDictionary();
    }
    return d;
}

DictationClientAttribution
DictationClientAttribution::fromInfoDictionary(const platform::PropertyValue::Dictionary& info) {
    // A missing key, or a value that is not a string, gives none; a string that is not a valid
    // token also gives none.
    const auto token = [&](std::string_view key, std::size_t maximum) -> std::optional<std::string> {
        const auto it = info.find(key);
        if (it == info.end() || !it->second.asString()) {
            return std::nullopt;
        }
        return telemetryTextToken(*it->second.asString(), maximum);
    };
    // devBuildID is not read from the dictionary and stays empty here.
    DictationClientAttribution attribution;
    attribution.appVersion = token("CFBundleShortVersionString", 64);
    attribution.buildNumber = token("CFBundleVersion", 64);
    attribution.sourceRevision = token("TavrinSourceGitSHA", 80);
    return attribution;
}

Json DictationClientAttribution::telemetryDictionary() const {
    Json d = Json::object();
    // These two always-present values are the only ones the stage filter's version rules accept.
    d["telemetry_schema_version"] = kTelemetrySchemaVersion;
    d["injection_policy_version"] = kInjectionPolicyVersion;
    // Only present fields are written; their token checks were applied when they were set, and the
    // stage filter checks them again, including devBuildID.
    const auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value) {
            d[key] = *value;
        }
    };
    put("client_app_version", appVersion);
    put("client_build_number", buildNumber);
    put("client_source_revision", sourceRevision);
    put("client_dev_build_id", devBuildID);
    return d;
}

} // namespace orvane
