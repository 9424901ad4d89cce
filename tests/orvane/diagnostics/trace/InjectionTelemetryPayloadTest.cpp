/*
 * Tests operationalMetadataFromFields, which turns an event's raw fields and optional event name
 * into the metadata kept with telemetry, or nullopt when nothing survives. Alias keys are renamed
 * to canonical ones. Values outside a vocabulary become "redacted_unknown" or "unknown", or are
 * dropped. Numeric values are kept exactly as written. Which extra families pass depends on the
 * event: insertion facts need injection_timing, HTTP fields need attempt events, and feature
 * events keep only feature fields.
 */
#include "orvane/diagnostics/trace/InjectionTelemetryPayload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

// One scenario: raw fields, the optional event name, and the expected result. An expected nullopt
// means no metadata at all, which differs from an empty map.
struct Case {
    const char* name;
    DiagnosticFields fields;
    std::optional<std::string_view> event;
    std::optional<DiagnosticFields> metadata;
};

void expectMetadata(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is compared as an optional, so an empty map where nullopt is expected fails.
        EXPECT_EQ(operationalMetadataFromFields(c.fields, c.event), c.metadata);
    }
}

// Short keys such as method, outcome and bundle become injection_method, injection_outcome and
// target_app_bundle_id. Empty values and a present but empty canonical key produce no entry, and
// the aliases are then ignored. Unknown values are replaced rather than dropped.
TEST(InjectionTelemetryPayload, InjectionFieldsTakeTheirCanonicalKeys) {
    expectMetadata({
        {"aliases",
         {{"method", "clipboardPaste"}, {"outcome", "injected"}, {"bundle", "com.apple.TextEdit"}},
         "injection_completed",
         DiagnosticFields{{"injection_method", "clipboardPaste"},
                          {"injection_outcome", "injected"},
                          {"target_app_bundle_id", "com.apple.TextEdit"}}},
        {"more aliases",
         {{"inject_transport", "axWriteSupported"}, {"inject_outcome", "notVerified"}},
         std::nullopt,
         DiagnosticFields{{"injection_method", "axWriteSupported"}, {"injection_outcome", "notVerified"}}},
        {"the canonical key wins",
         {{"injection_method", "manualPasteOnly"}, {"method", "clipboardPaste"}, {"transport", "none"}},
         std::nullopt,
         DiagnosticFields{{"injection_method", "manualPasteOnly"}}},
        {"unknown method and outcome are redacted",
         {{"method", "pasteboard"}, {"outcome", "Injected"}},
         std::nullopt,
         DiagnosticFields{{"injection_method", "redacted_unknown"}, {"injection_outcome", "redacted_unknown"}}},
        {"empty values give no key", {{"method", ""}, {"outcome", ""}, {"bundle", ""}}, std::nullopt, std::nullopt},
        {"malformed bundle",
         {{"bundle", "/Applications/Editor.app"}},
         std::nullopt,
         DiagnosticFields{{"target_app_bundle_id", "redacted_unknown"}}},
        {"the first present alias wins even when empty",
         {{"injection_method", ""}, {"method", "clipboardPaste"}},
         std::nullopt,
         std::nullopt},
    });
}

// client_build and host_app_version are renamed. "hetzner-direct" is rewritten to
// "hetzner_direct". An unrecognised endpoint becomes "unknown", while an unrecognised stage and a
// malformed revision vanish. Numeric keys keep their text: "12.50" and "-0" pass, while "-1", "
// 5", "soon", the 129-digit value and text_length are dropped. The e-mail support_profile is
// dropped.
TEST(InjectionTelemetryPayload, PipelineNumericAndSupportFieldsAreChecked) {
    expectMetadata({
        {"pipeline extras",
         {{"client_app_version", "1.4.2"},
          {"client_build", "412-0123456789ab"},
          {"host_app_version", "126.0.6478.127"},
          {"client_source_revision", "not a revision"},
          {"injection_resolution_stage", "browser_webarea_rescue"},
          {"endpoint_label", "hetzner-direct"}},
         std::nullopt,
         DiagnosticFields{{"client_app_version", "1.4.2"},
                          {"client_build_number", "412-0123456789ab"},
                          {"target_app_version", "126.0.6478.127"},
                          {"injection_resolution_stage", "browser_webarea_rescue"},
                          {"endpoint_label", "hetzner_direct"}}},
        {"unknown endpoint and stage",
         {{"endpoint_label", "https://relay.example"}, {"injection_resolution_stage", "lucky_guess"}},
         std::nullopt,
         DiagnosticFields{{"endpoint_label", "unknown"}}},
        {"numbers kept as written",
         {{"inject_total_ms", "12.50"},
          {"hold_ms", "-1"},
          {"tail_ms", "soon"},
          {"await_ms", "-0"},
          {"dur_ms", " 5"},
          {"window_ms", "1" + std::string(128, '0')},
          {"text_length", "5"}},
         std::nullopt,
         DiagnosticFields{{"inject_total_ms", "12.50"}, {"await_ms", "-0"}}},
        {"support fields",
         {{"support_action", "baseline"},
          {"support_anonymous", "true"},
          {"support_extra_metric_03", "9"},
          {"support_profile", "me@example.com"},
          {"support_failure", "own_app_focus"}},
         std::nullopt,
         DiagnosticFields{{"support_action", "baseline"},
                          {"support_anonymous", "true"},
                          {"support_extra_metric_03", "9"},
                          {"support_failure", "own_app_focus"}}},
        {"nothing passes", {{"transcript", "hello world"}, {"path", "/Users/me"}}, std::nullopt, std::nullopt},
        {"no fields", {}, "hud_shown", std::nullopt},
    });
    // The overload taking optional fields returns nullopt when given none.
    EXPECT_EQ(operationalMetadataFromFields(std::optional<DiagnosticFields>(), "hud_shown"), std::nullopt);
}

TEST(InjectionTelemetryPayload, InsertionFactsAreKeptOnlyForInjectionTiming) {
    // A mix of insertion facts. Of these, only the five in `kept` survive, among them
    // 9007199254740991 (2^53−1), while 9007199254740992 is refused.
    const DiagnosticFields facts = {
        {"support_insertion_dispatch_ms", "+1.5e2"},
        {"support_insertion_ax_ready", "true"},
        {"support_insertion_token_count", "3"},
        {"support_insertion_Caps", "1"},
        {"support_insertion_ratio", "0,5"},
        {"support_insertion_chat_count", "1"},
        {"support_insertion_9lives", "1"},
        {"support_insertion_", "1"},
        {"support_insertion_big", "9007199254740992"},
        {"support_insertion_max", "9007199254740991"},
        {"support_insertion_neg", "-1"},
        {"support_insertion_hex", "0x10"},
        {"support_insertion_point", "5."},
        {"support_insertion_reason", "focus_changed"},
        {"support_insertion_delivery", "sometimes"},
    };
    const DiagnosticFields kept = {
        {"support_insertion_dispatch_ms", "+1.5e2"},   {"support_insertion_ax_ready", "true"},
        {"support_insertion_max", "9007199254740991"}, {"support_insertion_point", "5."},
        {"support_insertion_reason", "focus_changed"},
    };
    // Outside injection_timing the insertion facts are dropped, except support_insertion_reason,
    // which also passes as a support field.
    expectMetadata({
        {"injection timing", facts, "injection_timing", kept},
        {"other event: only the support vocabulary", facts, "injection_completed",
         DiagnosticFields{{"support_insertion_reason", "focus_changed"}}},
    });
}

// The loop creates 52 insertion facts, two per letter. With the reason added, the expected 33
// entries are 32 facts plus that reason.
TEST(InjectionTelemetryPayload, AtMostThirtyTwoInsertionFactsAreAdded) {
    DiagnosticFields fields;
    for (char a = 'a'; a <= 'z'; ++a) {
        fields.emplace(std::string("support_insertion_") + a + "_ms", "1");
        fields.emplace(std::string("support_insertion_") + a + "_count", "2");
    }
    fields.emplace("support_insertion_reason", "no_target"); // comes from the support fields, not counted
    const auto metadata = operationalMetadataFromFields(fields, "injection_timing");
    ASSERT_TRUE(metadata.has_value());
    EXPECT_EQ(metadata->size(), 33u);
    EXPECT_TRUE(metadata->contains("support_insertion_p_ms")); // a to p: 32 keys
    // q_count is the first key after p_ms in key order, so it is the first fact left out.
    EXPECT_FALSE(metadata->contains("support_insertion_q_count"));
}

// http_upload_ms is dropped even for attempt events. For other events only http_status remains,
// kept as a numeric key.
TEST(InjectionTelemetryPayload, HttpAttemptFieldsAreKeptForAttemptEvents) {
    const DiagnosticFields fields = {
        {"http_attempt_id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},
        {"http_dns_ms", "12"},
        {"http_route", "cloud_run"},
        {"http_cellular", "false"},
        {"http_upload_ms", "5"},
        {"http_status", "200"},
    };
    const DiagnosticFields attempt = {
        {"http_attempt_id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},
        {"http_dns_ms", "12"},
        {"http_route", "cloud_run"},
        {"http_cellular", "false"},
        {"http_status", "200"},
    };
    expectMetadata({
        {"responded", fields, "http_attempt_responded", attempt},
        {"cancelled", fields, "http_attempt_cancelled", attempt},
        {"another event keeps the numeric key only", fields, "hud_shown", DiagnosticFields{{"http_status", "200"}}},
    });
}

// The extras show which outside fields a feature event keeps: only support_extra_metric_01
// survives, while method, hold_ms and support_action are dropped.
TEST(InjectionTelemetryPayload, FeatureEventsKeepOnlyTheirFeatureFields) {
    const DiagnosticFields feature = {
        {"feature_schema", "1"},    {"feature_flow", "access"},       {"feature_phase", "access_session_resolve"},
        {"feature_route", "cloud"}, {"feature_outcome", "succeeded"}, {"feature_reason", "session_current"}};
    auto withExtras = feature;
    withExtras.emplace("method", "clipboardPaste");
    withExtras.emplace("hold_ms", "12");
    withExtras.emplace("support_action", "baseline");
    withExtras.emplace("support_extra_metric_01", "1");
    auto expected = feature;
    expected.emplace("support_extra_metric_01", "1");
    auto mismatched = feature;
    // Changing only the flow makes the whole event yield nullopt, not just lose that field.
    mismatched["feature_flow"] = "history";
    expectMetadata({
        {"feature fields and metrics only", withExtras, "support_feature", expected},
        {"a refused feature event has no metadata", mismatched, "support_feature", std::nullopt},
    });
}

} // namespace
} // namespace orvane
