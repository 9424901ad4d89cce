/*
 * Tests how dictation telemetry becomes JSON dictionaries and how those dictionaries are filtered.
 * Stage fields, the routing snapshot and the client attribution each build their own dictionary.
 * sanitizeStageTelemetry and sanitizeRoutingSnapshot apply per-key rules to any incoming
 * dictionary. Values outside a rule are either clamped (durations, read counts) or dropped,
 * unknown keys are dropped, and a routing snapshot that breaks a required rule is rejected whole.
 * telemetryToken supplies the shared rule for version-like strings.
 */
#include "orvane/records/DictationTelemetry.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

// Mixed-case UUIDs let the tests check that the routing dictionary writes them in lower case.
const platform::Uuid kSelector = *platform::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const platform::Uuid kProbe = *platform::Uuid::parse("0A1B2C3D-4E5F-4061-8273-849506172839");

TEST(DictationTelemetry, EmptyStageFieldsGiveAnEmptyDictionary) {
    // Unset optional fields write no keys at all.
    EXPECT_EQ(DictationStageTelemetryFields{}.telemetryDictionary(), Json::object());
}

TEST(DictationTelemetry, StageDictionaryKeepsValuesWithinTheirLimits) {
    DictationStageTelemetryFields fields;
    fields.phase = DictationTelemetryPhase::insertionFinal;
    fields.targetAppVersion = "4.2.1-beta+7";
    fields.endpointLabel = "hetzner-direct";
    fields.attemptCount = 10;
    fields.axPreDispatchTotalMs = 250'000;
    fields.axReadCount = 5000;
    fields.axReadMaxMs = 12;
    fields.injectionPath = DictationStageTelemetryFields::InjectionPath::guardedBlindPaste;
    fields.injectionResolutionStage = TextInjectionResolutionStage::browserWebAreaRescue;
    fields.injectionReason = DictationStageTelemetryFields::InjectionReason::dispatchedUnverified;
    fields.dispatchMs = -4;
    fields.postPasteTailMs = 120'000;
    fields.hudShown = true;
    fields.hudReason = DictationStageTelemetryFields::HUDReason::silenceSuppressed;
    // The expected output shows the rules at work. The endpoint label's hyphen becomes an
    // underscore. The pre-dispatch total of 250,000 is clamped to 120,000 and the read count of
    // 5,000 to 4,096. A dispatch time of -4 becomes 0. Enumerations are written in snake case, and
    // in-range values pass through unchanged.
    const Json expected = {{"telemetry_phase", "insertion_final"},
                           {"target_app_version", "4.2.1-beta+7"},
                           {"endpoint_label", "hetzner_direct"},
                           {"client_attempt_count", 10},
                           {"ax_pre_dispatch_total_ms", 120000},
                           {"ax_read_count", 4096},
                           {"ax_read_max_ms", 12},
                           {"injection_path", "guarded_blind_paste"},
                           {"injection_resolution_stage", "browser_webarea_rescue"},
                           {"injection_reason", "dispatched_unverified"},
                           {"dispatch_ms", 0},
                           {"post_paste_tail_ms", 120000},
                           {"hud_shown", true},
                           {"hud_reason", "silence_suppressed"}};
    EXPECT_EQ(fields.telemetryDictionary(), expected);
    // Already within the filter's rules: filtering changes nothing.
    EXPECT_EQ(sanitizeStageTelemetry(fields.telemetryDictionary()), expected);
}

TEST(DictationTelemetry, StageDictionaryLeavesOutValuesThatDoNotFit) {
    struct Case {
        const char* name;
        DictationStageTelemetryFields fields;
        Json expected;
    };
    // These values are dropped, not clamped. Attempt counts 0 and 11 leave no key, while 10 was
    // kept above. A target app version of 65 characters, or one containing a space, also leaves no
    // key. A label in another letter case is written as "unknown" instead.
    DictationStageTelemetryFields attempts0;
    attempts0.attemptCount = 0;
    DictationStageTelemetryFields attempts11;
    attempts11.attemptCount = 11;
    DictationStageTelemetryFields longVersion;
    longVersion.targetAppVersion = std::string(65, '1');
    DictationStageTelemetryFields spacedVersion;
    spacedVersion.targetAppVersion = "1.0 beta";
    DictationStageTelemetryFields label;
    label.endpointLabel = "Cloud-Run";
    const std::vector<Case> cases = {
        {"attempt count 0", attempts0, Json::object()},
        {"attempt count 11", attempts11, Json::object()},
        {"version of 65 characters", longVersion, Json::object()},
        {"version with a space", spacedVersion, Json::object()},
        {"label in other case", label, {{"endpoint_label", "unknown"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fields.telemetryDictionary(), c.expected);
    }
}

TEST(DictationTelemetry, RouteLabelsNormalise) {
    struct Case {
        const char* label;
        const char* normalised;
    };
    // Only lower-case labels are recognised. Two of them accept either a hyphen or an underscore,
    // the third only an underscore, and anything else, including the empty label, becomes
    // "unknown".
    for (const auto& c : std::vector<Case>{{"hetzner-direct", "hetzner_direct"},
                                           {"hetzner_direct", "hetzner_direct"},
                                           {"cloud-run", "cloud_run"},
                                           {"cloud_run", "cloud_run"},
                                           {"singular_override", "singular_override"},
                                           {"singular-override", "unknown"},
                                           {"Cloud-Run", "unknown"},
                                           {"", "unknown"}}) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RoutingTelemetrySnapshot::normalizedRouteLabel(c.label), c.normalised);
    }
}

TEST(DictationTelemetry, TokenRule) {
    struct Case {
        Json value;
        std::size_t maximum;
        bool token;
    };
    const std::vector<Case> cases = {
        {"1.2.3-rc.1+build_7", 80, true},
        {"v2", 80, true},
        {"версия-2", 80, true},
        {"e\u0301te", 3, true},
        {"e\u0301tes", 3, false},
        {std::string(80, 'a'), 80, true},
        {std::string(81, 'a'), 80, false},
        {"", 80, false},
        {".hidden", 80, false},
        {"-1", 80, false},
        {"1 0", 80, false},
        {"1/0", 80, false},
        {"1:0", 80, false},
        {"👋🏽", 80, false},
        {42, 80, false},
        {true, 80, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(telemetryToken(c.value, c.maximum).has_value(), c.token);
    }
}

TEST(DictationTelemetry, StageFilterAppliesEachKeysRule) {
    struct Case {
        const char* key;
        Json value;
        std::optional<Json> kept;
    };
    // http_dns_ms drops values outside 0..120,000, while dispatch_ms and backend_stage_ms clamp
    // into that range, even from the largest unsigned 64-bit value; non-integers are dropped. The
    // schema version accepts only 2, the policy version one exact string, enumerations only
    // snake-case raw values, and booleans only JSON booleans.
    const std::vector<Case> cases = {
        {"http_dns_ms", 120'001, std::nullopt},
        {"http_dns_ms", 120'000, 120'000},
        {"http_dns_ms", -1, std::nullopt},
        {"dispatch_ms", 500'000, 120'000},
        {"dispatch_ms", -3, 0},
        {"dispatch_ms", 1.5, std::nullopt},
        {"backend_stage_ms", 18446744073709551615ull, 120'000},
        {"http_transaction_count", 0, std::nullopt},
        {"http_transaction_count", 65, std::nullopt},
        {"http_transaction_count", 64, 64},
        {"telemetry_schema_version", 3, std::nullopt},
        {"telemetry_schema_version", 2, 2},
        {"injection_policy_version", "2026-07-23.2", std::nullopt},
        {"injection_policy_version", "2026-07-23.1", "2026-07-23.1"},
        {"target_app_version", std::string(81, '1'), std::nullopt},
        {"target_app_version", "1.2 beta", std::nullopt},
        {"target_app_version", "1/2", std::nullopt},
        {"target_app_version", "1:2", std::nullopt},
        {"target_app_version", "12.4.1-rc+Build3", "12.4.1-rc+Build3"},
        {"client_dev_build_id", "a1b2", "a1b2"},
        {"http_protocol", "h2", "h2"},
        {"http_protocol", "HTTP/2", std::nullopt},
        {"telemetry_phase", "insertionFinal", std::nullopt},
        {"endpoint_label", "hetzner-direct", std::nullopt},
        {"endpoint_label", "cloud_run", "cloud_run"},
        {"injection_resolution_stage", "copy_only", "copy_only"},
        {"injection_reason", "verified", "verified"},
        {"hud_reason", "Manual_paste", std::nullopt},
        {"http_connection_reused", true, true},
        {"http_connection_reused", 1, std::nullopt},
        {"hud_shown", "true", std::nullopt},
        {"client_attempt_count", 10, 10},
        {"client_attempt_count", 11, std::nullopt},
        {"ax_read_count", 5000, 4096},
        {"transcript", "hello", std::nullopt},
        {"file_path", "/Users/x", std::nullopt},
    };
    // Each case filters a one-key dictionary, so the result is either that key with its kept value
    // or an empty object. Keys not on the list, such as transcript and file_path, vanish.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value.dump());
        const Json filtered = sanitizeStageTelemetry(Json{{c.key, c.value}});
        if (c.kept) {
            EXPECT_EQ(filtered, (Json{{c.key, *c.kept}}));
        } else {
            EXPECT_EQ(filtered, Json::object());
        }
    }
    // Input that is not an object filters to an empty object.
    EXPECT_EQ(sanitizeStageTelemetry(Json::array({1, 2})), Json::object());
}

// A snapshot with every field set and in range. The probe age sits exactly on the largest value
// the filter test accepts.
RoutingTelemetrySnapshot fullSnapshot() {
    RoutingTelemetrySnapshot s;
    s.selectorID = kSelector;
    s.networkGeneration = 3;
    s.routingRevision = 1'000'000;
    s.pathKind = "wifi";
    s.pathSatisfied = true;
    s.dispatchReason = "probe_passed";
    s.probeID = kProbe;
    s.probeOutcome = "succeeded";
    s.probeReason = "network_changed";
    s.probeAgeMS = 604'800'000;
    s.probeDurationMS = 350;
    s.probeStatus = 204;
    s.probeApplied = false;
    s.probeCurrentRevision = true;
    return s;
}

TEST(DictationTelemetry, RoutingDictionaryHoldsEveryFieldInLowerCase) {
    // UUIDs are written in lower case, and schema 1 is added to the fields set in the snapshot.
    const Json expected = {{"schema", 1},
                           {"selector_id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},
                           {"path_kind", "wifi"},
                           {"dispatch_reason", "probe_passed"},
                           {"network_generation", 3},
                           {"routing_revision", 1000000},
                           {"path_satisfied", true},
                           {"probe_id", "0a1b2c3d-4e5f-4061-8273-849506172839"},
                           {"probe_outcome", "succeeded"},
                           {"probe_reason", "network_changed"},
                           {"probe_age_ms", 604800000},
                           {"probe_duration_ms", 350},
                           {"probe_status", 204},
                           {"probe_applied", false},
                           {"probe_current_revision", true}};
    EXPECT_EQ(fullSnapshot().telemetryDictionary(), expected);

    DictationStageTelemetryFields fields;
    fields.routingSnapshot = fullSnapshot();
    // A snapshot inside stage fields is nested whole under routing_snapshot.
    EXPECT_EQ(fields.telemetryDictionary(), (Json{{"routing_snapshot", expected}}));
}

TEST(DictationTelemetry, RoutingDictionaryDropsValuesOutsideTheirRules) {
    // A generation of 1,000,001, an unlisted path kind, a status of 600 and an unlisted probe
    // reason are each dropped on their own, while the rest of the snapshot stays.
    auto s = fullSnapshot();
    s.networkGeneration = 1'000'001;
    s.pathKind = "satellite";
    s.probeStatus = 600;
    s.probeReason = "because";
    const Json d = s.telemetryDictionary();
    EXPECT_FALSE(d.contains("network_generation"));
    EXPECT_FALSE(d.contains("path_kind"));
    EXPECT_FALSE(d.contains("probe_status"));
    EXPECT_FALSE(d.contains("probe_reason"));
    EXPECT_TRUE(d.contains("routing_revision"));
}

TEST(DictationTelemetry, RoutingFilterRejectsWholeOrDropsEntries) {
    // The minimal accepted snapshot: schema 1 and a selector id, which comes back in lower case.
    const Json base = {{"schema", 1}, {"selector_id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}};
    EXPECT_EQ(sanitizeRoutingSnapshot(base).value(),
              (Json{{"schema", 1}, {"selector_id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}}));

    Json notUuid = base;
    notUuid["selector_id"] = "selector-1";
    Json wrongSchema = base;
    wrongSchema["schema"] = 2;
    Json schemaText = base;
    schemaText["schema"] = "1";
    // 2 base entries plus 23 extras make 25, which is rejected, while 2 plus 22 make 24, which
    // passes. The limit counts entries before unknown keys are dropped, so the accepted case
    // reduces to the base.
    Json tooMany = base;
    for (int i = 0; i < 23; ++i) {
        tooMany["extra_" + std::to_string(i)] = i;
    }
    ASSERT_EQ(tooMany.size(), 25u);
    Json maxEntries = base;
    for (int i = 0; i < 22; ++i) {
        maxEntries["extra_" + std::to_string(i)] = i;
    }
    // Each of these is rejected whole: a selector id that is not a UUID, schema 2, a schema given
    // as text, 25 entries, an empty object and a non-object.
    for (const auto& rejected : {notUuid, wrongSchema, schemaText, tooMany, Json::object(), Json("x")}) {
        SCOPED_TRACE(rejected.dump());
        EXPECT_FALSE(sanitizeRoutingSnapshot(rejected));
    }
    EXPECT_EQ(sanitizeRoutingSnapshot(maxEntries).value(), sanitizeRoutingSnapshot(base).value());

    struct Case {
        const char* key;
        Json value;
        bool kept;
    };
    // Single entries are dropped without rejecting the snapshot. probe_status 99 and 600 go while
    // 100 stays. probe_age_ms may reach 604,800,000, and probe_duration_ms of 120,001 goes. A
    // negative generation, a non-UUID probe_id, a non-boolean probe_applied and unknown keys are
    // dropped too.
    for (const auto& c : std::vector<Case>{{"probe_status", 99, false},
                                           {"probe_status", 600, false},
                                           {"probe_status", 100, true},
                                           {"probe_age_ms", 604800000, true},
                                           {"probe_age_ms", 604800001, false},
                                           {"probe_duration_ms", 120001, false},
                                           {"network_generation", -1, false},
                                           {"probe_id", "nope", false},
                                           {"probe_applied", "yes", false},
                                           {"probe_outcome", "skipped", true},
                                           {"unknown_key", 1, false}}) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value.dump());
        Json input = base;
        input[c.key] = c.value;
        EXPECT_EQ(sanitizeRoutingSnapshot(input)->contains(c.key), c.kept);
    }

    // A rejected snapshot inside a stage payload becomes no entry.
    EXPECT_EQ(sanitizeStageTelemetry(Json{{"routing_snapshot", notUuid}}), Json::object());
}

TEST(DictationTelemetry, AttributionComesFromTheInfoValues) {
    // Only the short version string and the source revision key are read here. Other keys such as
    // the bundle name are ignored, and the missing build version and dev build id stay absent.
    const platform::PropertyValue::Dictionary info = {
        {"CFBundleShortVersionString", "1.4.0"},
        {"TavrinSourceGitSHA", "0123abcd"},
        {"CFBundleName", "Orvane"},
    };
    const auto attribution = DictationClientAttribution::fromInfoDictionary(info);
    EXPECT_EQ(attribution.appVersion, "1.4.0");
    EXPECT_FALSE(attribution.buildNumber);
    EXPECT_EQ(attribution.sourceRevision, "0123abcd");
    EXPECT_FALSE(attribution.devBuildID);
    // The dictionary adds a fixed schema version 2 and the current injection policy version to the
    // values read from the info dictionary.
    EXPECT_EQ(attribution.telemetryDictionary(), (Json{{"telemetry_schema_version", 2},
                                                       {"injection_policy_version", "2026-07-23.1"},
                                                       {"client_app_version", "1.4.0"},
                                                       {"client_source_revision", "0123abcd"}}));

    // Values beyond their limits or of the wrong type are left out: a 65-character app version and
    // a numeric CFBundleVersion give no value, while an 80-character source revision is kept.
    const platform::PropertyValue::Dictionary odd = {
        {"CFBundleShortVersionString", std::string(65, '1')},
        {"CFBundleVersion", 42},
        {"TavrinSourceGitSHA", std::string(80, 'f')},
    };
    const auto limited = DictationClientAttribution::fromInfoDictionary(odd);
    EXPECT_FALSE(limited.appVersion);
    EXPECT_FALSE(limited.buildNumber);
    EXPECT_EQ(limited.sourceRevision, std::string(80, 'f'));
}

TEST(DictationTelemetry, EnumerationsParseOnlyTheirRawValues) {
    // Each parser accepts only the exact snake-case raw value; camel case or a change of letter
    // case yields no value.
    EXPECT_EQ(dictationTelemetryPhaseFromRaw("insertion_final"), DictationTelemetryPhase::insertionFinal);
    EXPECT_FALSE(dictationTelemetryPhaseFromRaw("insertionFinal"));
    EXPECT_EQ(textInjectionResolutionStageFromRaw("host_focus_rescue"), TextInjectionResolutionStage::hostFocusRescue);
    EXPECT_EQ(injectionPathFromRaw("manual_paste"), DictationStageTelemetryFields::InjectionPath::manualPaste);
    EXPECT_EQ(injectionReasonFromRaw("no_writable_target"),
              DictationStageTelemetryFields::InjectionReason::noWritableTarget);
    EXPECT_EQ(hudReasonFromRaw("injection_failed"), DictationStageTelemetryFields::HUDReason::injectionFailed);
    EXPECT_FALSE(hudReasonFromRaw("Injection_failed"));
}

} // namespace
} // namespace orvane
