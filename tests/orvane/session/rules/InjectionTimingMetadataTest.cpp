/*
 * Checks how injection timing metadata is assembled from an injection result, the focused target,
 * the transcript, timings and client facts. Base entries describe the target, method, outcome and
 * delivery, the timings with -1 for unknown, transcript counts, the anchor and versions. The
 * result's optional maps, the session stop telemetry and the support paste fields are then merged
 * on top, a later map replacing an earlier one's keys. A missing target is written as nil, and
 * source revision and drift abort appear only when set.
 */
#include "orvane/session/rules/InjectionTimingMetadata.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Target with a bundle identifier so the bundle fields have a value to copy; the process
// identifier and role are not checked below.
FocusedElementCapture timingTarget() {
    FocusedElementCapture target;
    target.processIdentifier = 812;
    target.bundleIdentifier = "com.example.notes";
    target.role = "AXTextArea";
    return target;
}

class InjectionTimingMetadataTest : public ::testing::Test {
protected:
    // Fixes the transcript, timings and versions, so each test varies only the result, target,
    // stop telemetry and support paste fields; a null stop pointer leaves the telemetry out.
    DiagnosticFields metadata(const TextInjectionResult& result, const std::optional<FocusedElementCapture>& target,
                              const std::map<std::string, std::string>* stop = nullptr,
                              DiagnosticFields supportPaste = {}) {
        // Timings are listed with -1 meaning unknown; the first value appears as inject_total_ms
        // and the last as release_to_injection_done_ms below.
        return injectionTimingMetadata(InjectionTimingFacts{.result = result,
                                                            .target = target,
                                                            .transcript = "Привет, мир",
                                                            .timings = {900, -1, -1, 1'900},
                                                            .anchorIsPress = false,
                                                            .versionToken = "4.2",
                                                            .clientBuild = "118",
                                                            .attribution = attribution,
                                                            .anchorDecision = anchorDecision,
                                                            .sessionStopTelemetry = stop,
                                                            .supportPasteFields = std::move(supportPaste)});
    }

    // No source revision, so client_source_revision is expected to be absent.
    DictationClientAttribution attribution{
        .appVersion = "1.4", .buildNumber = "118", .sourceRevision = std::nullopt, .devBuildID = std::nullopt};
    // Written out as anchor_decision.
    std::optional<std::string> anchorDecision = std::string("fresh_accepted");
};

TEST_F(InjectionTimingMetadataTest, TheBaseEntriesDescribeTheDeliveryWithUnknownsAsMinusOne) {
    const TextInjectionResult result(TextInjectionMethod::accessibilityValue, TextInjectionOutcome::injected, "ok",
                                     "debug");
    const auto fields = metadata(result, timingTarget());
    // The transcript has 11 characters (six letters, comma, space, three letters) and 2 words.
    // anchorIsPress false prints anchor=fresh, and the version token fills both host_app_version
    // and target_app_version.
    const DiagnosticFields expected{
        {"bundle", "com.example.notes"},
        {"method", "accessibilityValue"},
        {"target_app_bundle_id", "com.example.notes"},
        {"injection_method", "accessibilityValue"},
        {"outcome", "injected"},
        {"delivery_verification", "verified"},
        {"support_insertion_delivery", "unknown"},
        {"injection_resolution_stage", "unknown"},
        {"inject_dispatched_ms", "-1"},
        {"inject_total_ms", "900"},
        {"release_to_paste_ms", "-1"},
        {"release_to_injection_done_ms", "1900"},
        {"chars", "11"},
        {"words", "2"},
        {"anchor", "fresh"},
        {"host_app_version", "4.2"},
        {"client_build", "118"},
        {"client_app_version", "1.4"},
        {"client_build_number", "118"},
        {"target_app_version", "4.2"},
        {"anchor_decision", "fresh_accepted"},
    };
    for (const auto& [key, value] : expected) {
        ASSERT_TRUE(fields.contains(key)) << key;
        EXPECT_EQ(fields.at(key), value) << key;
    }
    EXPECT_FALSE(fields.contains("client_source_revision"));
    EXPECT_FALSE(fields.contains("anchor_drift_aborted"));
}

TEST_F(InjectionTimingMetadataTest, AVerifiedResultCountsForSupportOnlyWhenItsVerificationSaysSo) {
    // An injected outcome reads as verified in delivery_verification, but
    // support_insertion_delivery stays unknown until something confirms it.
    TextInjectionResult implicit(TextInjectionMethod::clipboardPaste, TextInjectionOutcome::injected, "ok", "debug");
    EXPECT_EQ(metadata(implicit, std::nullopt).at("support_insertion_delivery"), "unknown");
    EXPECT_EQ(metadata(implicit, std::nullopt).at("delivery_verification"), "verified");
    // A verification trace whose verify_verdict is verified is enough to confirm it.
    implicit.verificationTrace = DiagnosticFields{{"verify_verdict", "verified"}};
    EXPECT_EQ(metadata(implicit, std::nullopt).at("support_insertion_delivery"), "verified");

    // So is an explicit deliveryVerification of verified in the options.
    const TextInjectionResult explicitly(TextInjectionMethod::clipboardPaste, TextInjectionOutcome::injected, "ok",
                                         "debug", {.deliveryVerification = TextDeliveryVerification::verified});
    EXPECT_EQ(metadata(explicitly, std::nullopt).at("support_insertion_delivery"), "verified");
    // A dispatched but unverified outcome gets its own support value.
    const TextInjectionResult unverified(TextInjectionMethod::blindUnknownHostPaste,
                                         TextInjectionOutcome::dispatchedUnverified, "sent", "debug");
    EXPECT_EQ(metadata(unverified, std::nullopt).at("support_insertion_delivery"), "dispatched_unverified");
}

TEST_F(InjectionTimingMetadataTest, LaterMapsWinInTheirOrderAndNoTargetReadsNil) {
    // Several maps share the key order, so its final value shows which map was merged last.
    TextInjectionResult result(
        TextInjectionMethod::blindElectronChatPaste, TextInjectionOutcome::dispatchedUnverified, "sent", "debug",
        {.verificationTrace = DiagnosticFields{{"verify_verdict", "inconclusive"}, {"order", "verification"}},
         .electronDiag = DiagnosticFields{{"order", "electron_diag"}},
         .captureDiag = DiagnosticFields{{"order", "capture_diag"}},
         .anchorDriftAborted = true,
         .electronLanding = DiagnosticFields{{"bundle", "com.tinyspeck.slackmacgap"}, {"elp_mode", "ab_blind"}}});
    result.latencyLedger = DiagnosticFields{{"order", "ledger"}, {"dispatch_ms", "12"}};
    const std::map<std::string, std::string> stop{{"gesture_mode", "release"}, {"order", "stop"}};

    auto fields = metadata(result, std::nullopt, &stop, {{"support_paste_verdict", "inconclusive"}});
    EXPECT_EQ(fields.at("order"), "capture_diag") << "the capture diagnostics come after every other map";
    EXPECT_EQ(fields.at("bundle"), "com.tinyspeck.slackmacgap") << "the Electron landing has the last word";
    EXPECT_EQ(fields.at("target_app_bundle_id"), "nil");
    EXPECT_EQ(fields.at("support_paste_verdict"), "inconclusive");
    EXPECT_EQ(fields.at("gesture_mode"), "release");
    EXPECT_EQ(fields.at("dispatch_ms"), "12");
    EXPECT_EQ(fields.at("anchor_drift_aborted"), "true");

    // Removing maps one at a time exposes the next in line: the electron diagnostics, then the
    // stop telemetry, then the latency ledger, which itself beats the verification trace's order
    // value.
    result.captureDiag.reset();
    fields = metadata(result, std::nullopt, &stop);
    EXPECT_EQ(fields.at("order"), "electron_diag");
    result.electronDiag.reset();
    EXPECT_EQ(metadata(result, std::nullopt, &stop).at("order"), "stop");
    EXPECT_EQ(metadata(result, std::nullopt).at("order"), "ledger") << "another session's stop is left out";
}

} // namespace
} // namespace orvane
