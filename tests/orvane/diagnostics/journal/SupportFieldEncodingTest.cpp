/*
 * Tests how journal support and feature fields are admitted: single key/value checks, filtering of
 * whole field maps, metric extraction and the profile digest. Most tests are tables of key, value
 * and expected outcome that run in a loop, and SCOPED_TRACE names the row that failed. The feature
 * tests start from one complete record and change a single field per case, so each case tests one
 * rule in isolation. A value is judged against its own key's rule, so the same text can be
 * admitted under one key and refused under another.
 */
#include "orvane/diagnostics/journal/SupportFieldEncoding.h"

#include "platform/Uuid.h"
#include "platform/sim/SimCrypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

// One table row: the key, the value offered for it, and whether the check under test should admit
// it.
struct FieldCase {
    const char* key;
    std::string value;
    bool admitted;
};

// A complete feature record that sanitizedFeatureFields keeps unchanged. All six categorical keys
// are present, and the phase "history_save" begins with the flow "history". The feature tests
// depend on both facts.
DiagnosticFields featureBase() {
    return {{"feature_schema", "1"},    {"feature_flow", "history"},      {"feature_phase", "history_save"},
            {"feature_route", "local"}, {"feature_outcome", "succeeded"}, {"feature_reason", "none"}};
}

TEST(SupportFieldEncoding, SupportFieldsFollowTheirKeysRules) {
    // Numeric support keys take plain decimal digits up to a ceiling set per key: key codes up to
    // 255, the fn delay up to 120000 (two minutes in milliseconds), retries up to 4, and modifier
    // flags up to 2^32 − 1. Leading zeros such as "0065" pass here, although the metric rule
    // refuses them. Words are matched case-sensitively. A bundle identifier needs a dotted form
    // unless it is the placeholder redacted_unknown.
    const std::vector<FieldCase> cases = {
        {"target_app_bundle_id", "com.apple.TextEdit", true},
        {"target_app_bundle_id", "TextEdit", false},
        {"target_app_bundle_id", "redacted_unknown", true},
        {"support_failure", "transcription_timeout", true},
        {"support_failure", "microphone_denied", true},
        {"support_failure", "Transcription_Timeout", false},
        {"support_failure", "disk_full", false},
        {"support_key_code", "255", true},
        {"support_key_code", "256", false},
        {"support_key_code", "0065", true},
        {"support_hotkey_expected_key_code", "255", true},
        {"support_hotkey_expected_key_code", "256", false},
        {"support_fn_delay_ms", "120000", true},
        {"support_fn_delay_ms", "120001", false},
        {"support_paste_retry_count", "4", true},
        {"support_paste_retry_count", "5", false},
        {"support_modifier_flags", "4294967295", true},
        {"support_modifier_flags", "4294967296", false},
        {"support_hotkey_expected_modifier_flags", "4294967296", false},
        {"support_event_uptime_ms", "9007199254740991", true},
        {"support_extra_metric_01", "1", false}, // only through the metric rule
        {"support_text", "hello", false},
        {"transcript", "hello", false},
    };
    for (const auto& c : cases) {
        // The trace text is "key=value", so a failed expectation shows which row broke.
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EXPECT_EQ(isAllowedSupportField(c.key, c.value), c.admitted);
    }
}

TEST(SupportFieldEncoding, SanitizedSupportFieldsKeepAllowedFieldsAndMetrics) {
    // Each entry that should be dropped breaks a different rule. "maybe" is not a boolean, metric
    // 33 is beyond the numbered range, and user_text is not a support key at all.
    const DiagnosticFields fields = {
        {"support_action", "baseline"},
        {"support_anonymous", "maybe"},
        {"support_profile", std::string(64, 'f')},
        {"support_extra_metric_07", "12"},
        {"support_extra_metric_33", "1"},
        {"target_app_bundle_id", "com.example.Editor"},
        {"user_text", "secret words"},
    };
    // The four admissible entries survive with their values unchanged. Support keys and metrics go
    // through one call.
    const DiagnosticFields expected = {{"support_action", "baseline"},
                                       {"support_profile", std::string(64, 'f')},
                                       {"support_extra_metric_07", "12"},
                                       {"target_app_bundle_id", "com.example.Editor"}};
    EXPECT_EQ(sanitizedSupportFields(fields), expected);
    // An empty input gives an empty result, with no defaults added.
    EXPECT_TRUE(sanitizedSupportFields({}).empty());
}

TEST(SupportFieldEncoding, MetricsAreNumberedFromOneToThirtyTwoWithSmallValues) {
    // A metric key must end in exactly two digits from 01 to 32. Its value must be "true", "false"
    // or a decimal integer from 0 to 1000000000 with no leading zero. That is why "007", "1.5" and
    // the empty string are refused.
    const std::vector<FieldCase> cases = {
        {"support_extra_metric_01", "0", true},           {"support_extra_metric_32", "1000000000", true},
        {"support_extra_metric_10", "true", true},        {"support_extra_metric_20", "false", true},
        {"support_extra_metric_32", "1000000001", false}, {"support_extra_metric_05", "007", false},
        {"support_extra_metric_05", "1.5", false},        {"support_extra_metric_05", "", false},
        {"support_extra_metric_33", "1", false},          {"support_extra_metric_00", "1", false},
        {"support_extra_metric_1", "1", false},           {"support_extra_metric_001", "1", false},
        {"support_extra_count_05", "1", false},           {"support_extra_metric_5a", "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // Each case is offered alone, so the limit of 32 metrics can never be the reason a case is
        // refused.
        const auto metrics = supportMetricFields({{c.key, c.value}});
        EXPECT_EQ(metrics.contains(c.key), c.admitted);
    }
}

TEST(SupportFieldEncoding, AtMostThirtyTwoMetricsAreKeptInKeyOrder) {
    DiagnosticFields fields;
    // The second round repeats every key. emplace does not replace an existing key, so the map
    // still holds exactly the 32 numbered metrics.
    for (int round = 0; round < 2; ++round) {
        for (int n = 1; n <= 32; ++n) {
            const std::string number = (n < 10 ? "0" : "") + std::to_string(n);
            fields.emplace("support_extra_metric_" + number, std::to_string(n));
        }
    }
    fields.emplace("support_extra_alpha", "1"); // sorts first, fails, and does not count
    const auto metrics = supportMetricFields(fields);
    // Exactly 32 survive, and the first and last kept keys show that the metrics are kept in
    // ascending key order from 01 to 32.
    EXPECT_EQ(metrics.size(), 32u);
    EXPECT_EQ(metrics.begin()->first, "support_extra_metric_01");
    EXPECT_EQ(metrics.rbegin()->first, "support_extra_metric_32");
}

TEST(SupportFieldEncoding, FeatureFieldsNeedTheirSixCategoricalFieldsAndAMatchingFlow) {
    struct Case {
        const char* name;
        DiagnosticFields changes;
        bool empty;
    };
    // Each case breaks one rule of the base record. Any single break empties the whole result
    // instead of dropping only the bad field.
    const std::vector<Case> cases = {
        {"complete", {}, false},
        {"flow not the first word of the phase", {{"feature_flow", "model"}}, true},
        {"unknown phase", {{"feature_phase", "history_burn"}}, true},
        {"schema 2", {{"feature_schema", "2"}}, true},
        {"unknown route", {{"feature_route", "carrier_pigeon"}}, true},
        {"unknown reason", {{"feature_reason", "because"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fields = featureBase();
        for (const auto& [key, value] : c.changes) {
            fields[key] = value;
        }
        EXPECT_EQ(sanitizedFeatureFields(fields).empty(), c.empty);
    }
    // A missing categorical field also empties the result, so all six fields are required.
    auto missing = featureBase();
    missing.erase("feature_outcome");
    EXPECT_TRUE(sanitizedFeatureFields(missing).empty());
}

TEST(SupportFieldEncoding, FeatureIdentifiersAndNumbersAreChecked) {
    // Identifiers must be canonical lowercase UUID strings without braces, and the nil UUID is
    // refused. Counts run from 0 to 1000000000 with no leading zeros. Durations run up to 86400000
    // (24 hours in milliseconds). Revisions run up to 2^53 − 1. The support uptime key is also
    // admitted by the feature check.
    const std::vector<FieldCase> cases = {
        {"feature_request_id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true},
        {"feature_request_id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
        {"feature_operation_id", "{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}", false},
        {"feature_selector_id", "00000000-0000-0000-0000-000000000000", false},
        {"feature_count", "0", true},
        {"feature_count", "007", false},
        {"feature_count", "1000000000", true},
        {"feature_count", "1000000001", false},
        {"feature_duration_ms", "86400000", true},
        {"feature_duration_ms", "86400001", false},
        {"feature_revision", "9007199254740991", true},
        {"feature_revision", "9007199254740992", false},
        {"support_event_uptime_ms", "12", true},
        {"feature_observed_uptime_ms", "12345678901234567", false},
        {"feature_flow", "anything", true}, // its value is checked by the encoder
        {"feature_note", "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EXPECT_EQ(isAllowedFeatureField(c.key, c.value), c.admitted);
    }
    // After sanitizing, the over-limit duration is gone, the count and the metric are kept, and
    // support_action is dropped. Feature sanitizing therefore keeps metrics but no other support
    // fields.
    auto fields = featureBase();
    fields["feature_duration_ms"] = "90000000";
    fields["feature_count"] = "3";
    fields["support_extra_metric_02"] = "true";
    fields["support_action"] = "baseline";
    auto expected = featureBase();
    expected["feature_count"] = "3";
    expected["support_extra_metric_02"] = "true";
    EXPECT_EQ(sanitizedFeatureFields(fields), expected);
}

TEST(SupportFieldEncoding, ProfileDigestIsTheHashOfTheLowerCaseIdentifier) {
    platform::sim::SimCrypto crypto;
    // With no account there is nothing to hash, so the result is nullopt instead of the digest of
    // some default value.
    EXPECT_EQ(supportProfileDigest(crypto, std::nullopt), std::nullopt);
    // The identifier is parsed from upper-case text. The digest below matches the lower-case form,
    // so the case of the input does not affect the digest.
    const auto account = platform::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const auto digest = supportProfileDigest(crypto, account);
    ASSERT_TRUE(digest.has_value());
    // SHA-256 of "e621e1f8-c36c-495a-93fc-0c247a3e6e5f".
    EXPECT_EQ(*digest, "b693983458c90a77f7e7b8e16b6e1f77e5c2a299513bc32320f127e5cc8754f2");
    // The digest is checked against the support_profile rule, so any profile digest this function
    // makes is also an admissible field value.
    EXPECT_TRUE(isAllowedSupportField("support_profile", *digest));
}

} // namespace
} // namespace orvane
