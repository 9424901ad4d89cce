#include "orvane/records/ClientInjectionTelemetryFields.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

TEST(ClientInjectionTelemetryFields, ValuesPassTheirAllowLists) {
    struct Case {
        const char* key;
        const char* value;
        std::optional<std::string> result;
    };
    const std::vector<Case> cases = {
        {"injection_method", "accessibilityValue", "accessibilityValue"},
        {"injection_method", "terminalElectronChatBlindPaste", "terminalElectronChatBlindPaste"},
        {"injection_method", "AccessibilityValue", "redacted_unknown"},
        {"injection_method", "telepathy", "redacted_unknown"},
        {"injection_outcome", "notVerified", "notVerified"},
        {"injection_outcome", "", std::nullopt},
        {"error_code", "terminal_rescue_fired", "terminal_rescue_fired"},
        {"error_code", "disk_full", "redacted_unknown"},
        {"target_app_bundle_id", "com.example.Editor", "com.example.Editor"},
        {"target_app_bundle_id", "localhost", "redacted_unknown"},
        {"target_app_bundle_id", "a.", "redacted_unknown"},
        {"target_app_bundle_id", "com.example.", "redacted_unknown"},
        {"target_app_bundle_id", "com.пример.app", "redacted_unknown"},
        {"target_app_bundle_id", "com.example app", "redacted_unknown"},
        {"transcript", "hello", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EXPECT_EQ(sanitizeInjectionTelemetryValue(c.value, c.key), c.result);
    }
}

TEST(ClientInjectionTelemetryFields, BundleIdentifiersAreBoundedAt128Bytes) {
    const std::string ok = "com." + std::string(124, 'a');
    ASSERT_EQ(ok.size(), 128u);
    EXPECT_EQ(redactedBundleIdentifier(ok), ok);
    EXPECT_EQ(redactedBundleIdentifier(ok + "a"), "redacted_unknown");
    EXPECT_EQ(redactedBundleIdentifier("a.b"), "a.b");
}

TEST(ClientInjectionTelemetryFields, OutcomeFieldsHoldOnlyTheFourKeys) {
    auto fields = ClientInjectionTelemetryFields::empty();
    EXPECT_TRUE(injectionOutcomeTelemetryFields(fields).empty());
    fields.hostClass = "terminal";
    fields.anchor = "release";
    fields.transport = "clipboardPaste";
    fields.outcome = "";
    fields.targetAppBundleID = "com.example.Terminal";
    fields.errorCode = "oops";
    fields.stageTelemetry.hudShown = true;
    const std::map<std::string, std::string> expected = {{"injection_method", "clipboardPaste"},
                                                         {"target_app_bundle_id", "com.example.Terminal"},
                                                         {"error_code", "redacted_unknown"}};
    EXPECT_EQ(injectionOutcomeTelemetryFields(fields), expected);
}

std::map<std::string, std::string> firedMetadata() {
    return {{"terminal_blind_decision", "fired"},
            {"terminal_blind_dispatch_count", "1"},
            {"window_identity", "equal"},
            {"clipboard_payload", "rewritten_verified"},
            {"terminal_blind_scope_reason", "terminal_input"}};
}

TEST(ClientInjectionTelemetryFields, TerminalRescueNeedsAllSixConditions) {
    struct Case {
        const char* name;
        const char* key;
        std::optional<std::string> value; // none removes the key
        std::optional<std::string> bundle;
        bool records;
    };
    const std::vector<Case> cases = {
        {"all met", nullptr, std::nullopt, "com.example.Terminal", true},
        {"window unavailable", "window_identity", "unavailable", "com.example.Terminal", true},
        {"clipboard matched", "clipboard_payload", "matched", "com.example.Terminal", true},
        {"not fired", "terminal_blind_decision", "skipped", "com.example.Terminal", false},
        {"two dispatches", "terminal_blind_dispatch_count", "2", "com.example.Terminal", false},
        {"window differs", "window_identity", "different", "com.example.Terminal", false},
        {"clipboard mismatched", "clipboard_payload", "mismatched", "com.example.Terminal", false},
        {"no scope reason", "terminal_blind_scope_reason", std::nullopt, "com.example.Terminal", false},
        {"unknown scope reason", "terminal_blind_scope_reason", "because", "com.example.Terminal", false},
        {"no bundle", nullptr, std::nullopt, std::nullopt, false},
        {"bundle not presentable", nullptr, std::nullopt, "terminal", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto metadata = firedMetadata();
        if (c.key) {
            if (c.value) {
                metadata[c.key] = *c.value;
            } else {
                metadata.erase(c.key);
            }
        }
        ClientInjectionTelemetryFields fields;
        fields.hostClass = "terminal";
        fields.transport = "clipboardPaste";
        fields.outcome = "injected";
        auto recorded = fields;
        recorded.recordTerminalRescue(metadata, c.bundle);
        if (!c.records) {
            EXPECT_EQ(recorded, fields);
            continue;
        }
        auto expected = fields;
        expected.targetAppBundleID = c.bundle;
        expected.transport = "terminalElectronChatBlindPaste";
        expected.outcome = "dispatchedUnverified";
        expected.errorCode = "terminal_rescue_fired";
        EXPECT_EQ(recorded, expected);
    }
}

TEST(ClientInjectionTelemetryFields, PayloadFilterClampsTimingsAndDropsEverythingUnknown) {
    const Json payload = {{"client_total_ms", -5},
                          {"client_e2e_ms", 250000},
                          {"upload_phase_ms", "12"},
                          {"wait_gap_ms", 3.5},
                          {"inject_total_ms", 40},
                          {"injection_method", "clipboardPaste"},
                          {"injection_outcome", "exploded"},
                          {"target_app_bundle_id", 7},
                          {"error_code", "terminal_rescue_fired"},
                          {"dispatch_ms", 999999},
                          {"endpoint_label", "cloud_run"},
                          {"transcript", "secret words"},
                          {"request_id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}};
    const Json expected = {{"client_total_ms", 0},
                           {"client_e2e_ms", 120000},
                           {"inject_total_ms", 40},
                           {"injection_method", "clipboardPaste"},
                           {"injection_outcome", "redacted_unknown"},
                           {"error_code", "terminal_rescue_fired"},
                           {"dispatch_ms", 120000},
                           {"endpoint_label", "cloud_run"}};
    EXPECT_EQ(sanitizeInjectionTelemetryPayload(payload), expected);
}

TEST(ClientInjectionTelemetryFields, KeysAndTimingKeysAreFixed) {
    std::vector<std::string> raw;
    for (auto key : ClientInjectionTelemetryFields::kAllKeys) {
        raw.emplace_back(ClientInjectionTelemetryFields::rawValue(key));
    }
    EXPECT_EQ(
        raw, (std::vector<std::string>{"injection_method", "injection_outcome", "target_app_bundle_id", "error_code"}));
    EXPECT_EQ(clientTimingTelemetryKeys().front(), "client_e2e_ms");
    EXPECT_EQ(clientTimingTelemetryKeys().back(), "release_to_paste_ms");
}

} // namespace
} // namespace orvane
