/*
 * Checks how a text-injection result becomes telemetry: the reason and HUD pair, the injection
 * path for each method, and the full field set that `clientInjectionTelemetryFields` builds. That
 * field set draws on the result, the captured target, planner metadata and the latency ledger.
 * Every case builds its result through `reportResult`, so only method, outcome and delivery
 * verification differ between cases. Table cases label each failure with the method and outcome so
 * a broken row can be found. The last test shows that a verification trace can rewrite the
 * reported transport and outcome.
 */
#include "orvane/session/rules/ClientInjectionReport.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Reason = DictationStageTelemetryFields::InjectionReason;
using HUD = DictationStageTelemetryFields::HUDReason;
using Path = DictationStageTelemetryFields::InjectionPath;
using Method = TextInjectionMethod;
using Outcome = TextInjectionOutcome;
using Verification = TextDeliveryVerification;

// Only method, outcome and verification vary; a `nullopt` verification models a result that
// carries none.
TextInjectionResult reportResult(Method method, Outcome outcome, std::optional<Verification> verification) {
    return TextInjectionResult(method, outcome, "status", "debug", {.deliveryVerification = verification});
}

// The reason tracks the verification for injected text: `verified` gives `verified`, and
// `notVerified` gives `verificationFailed`. The HUD follows the method and outcome. For example,
// `dispatchedUnverified` through `clipboardPaste` or a blind paste shows no HUD, while through
// `accessibilityValue` or `simulatedKeystrokes` it shows `dispatchUnverified`. The last row shows
// that a `clipboardReady` result still shows the `manualPaste` HUD even when its verification is
// `verified`.
TEST(ClientInjectionReport, TheReasonFollowsTheVerificationAndTheHUDTheOutcome) {
    struct Case {
        Method method;
        Outcome outcome;
        Verification verification;
        // Ordered as reason, whether the HUD is shown, then the HUD reason, matching `hudShown`
        // and `hudReason` in the stage telemetry.
        InjectionReasonAndHUD expected;
    };
    const Case cases[] = {
        {Method::accessibilityValue, Outcome::injected, Verification::verified, {Reason::verified, false, HUD::none}},
        {Method::accessibilityValue,
         Outcome::injected,
         Verification::notVerified,
         {Reason::verificationFailed, false, HUD::none}},
        {Method::none,
         Outcome::blockedSecureField,
         Verification::notVerified,
         {Reason::secureInput, true, HUD::secureField}},
        {Method::clipboardReady,
         Outcome::clipboardReady,
         Verification::notVerified,
         {Reason::noWritableTarget, true, HUD::manualPaste}},
        {Method::clipboardPaste,
         Outcome::dispatchedUnverified,
         Verification::notVerified,
         {Reason::dispatchedUnverified, false, HUD::none}},
        {Method::blindUnknownHostPaste,
         Outcome::dispatchedUnverified,
         Verification::dispatchedUnverified,
         {Reason::dispatchedUnverified, false, HUD::none}},
        {Method::blindBrowserPaste,
         Outcome::dispatchedUnverified,
         Verification::dispatchedUnverified,
         {Reason::dispatchedUnverified, false, HUD::none}},
        {Method::accessibilityValue,
         Outcome::dispatchedUnverified,
         Verification::dispatchedUnverified,
         {Reason::dispatchedUnverified, true, HUD::dispatchUnverified}},
        {Method::simulatedKeystrokes,
         Outcome::dispatchedUnverified,
         Verification::dispatchedUnverified,
         {Reason::dispatchedUnverified, true, HUD::dispatchUnverified}},
        {Method::none,
         Outcome::skippedEmptyTranscript,
         Verification::notVerified,
         {Reason::emptyTranscript, false, HUD::none}},
        {Method::clipboardReady,
         Outcome::clipboardReady,
         Verification::verified,
         {Reason::verified, true, HUD::manualPaste}},
    };
    for (const auto& c : cases) {
        // The second argument `false` means no escape before the paste; the cancel test below
        // passes `true`.
        EXPECT_EQ(injectionReasonAndHUD(reportResult(c.method, c.outcome, c.verification), false), c.expected)
            << rawValue(c.method) << " " << caseName(c.outcome);
    }
}

// With the escape flag set, injected, `clipboardReady` and `dispatchedUnverified` results all
// report `cancelled` with the cancelled HUD shown, and no verification is needed for that.
TEST(ClientInjectionReport, EscapeBeforeThePasteIsACancelWhateverTheOutcome) {
    for (const auto outcome : {Outcome::injected, Outcome::clipboardReady, Outcome::dispatchedUnverified}) {
        EXPECT_EQ(injectionReasonAndHUD(reportResult(Method::clipboardPaste, outcome, std::nullopt), true),
                  (InjectionReasonAndHUD{Reason::cancelled, true, HUD::cancelled}))
            << caseName(outcome);
    }
}

// All four blind paste methods collapse into `guardedBlindPaste`, while `clipboardReady` maps to
// `manualPaste` rather than `clipboard`.
TEST(ClientInjectionReport, EveryMethodHasItsPath) {
    EXPECT_EQ(injectionPathOf(Method::accessibilityValue), Path::accessibility);
    EXPECT_EQ(injectionPathOf(Method::clipboardPaste), Path::clipboard);
    EXPECT_EQ(injectionPathOf(Method::simulatedKeystrokes), Path::keystroke);
    EXPECT_EQ(injectionPathOf(Method::clipboardReady), Path::manualPaste);
    for (const auto blind : {Method::blindBrowserPaste, Method::blindElectronChatPaste,
                             Method::terminalElectronChatBlindPaste, Method::blindUnknownHostPaste}) {
        EXPECT_EQ(injectionPathOf(blind), Path::guardedBlindPaste) << rawValue(blind);
    }
    EXPECT_EQ(injectionPathOf(Method::none), Path::none);
}

// The outcome, verification and transport come from the result's raw names. The anchor is `fresh`
// because `anchorIsPress` is `false`. Bundle and role come from the captured target, and the host,
// boundary, terminator and counterfactual fields come from the planner map.
TEST(ClientInjectionReport, TheFieldsComeFromTheResultThePlannerAndTheLedger) {
    auto result = reportResult(Method::clipboardPaste, Outcome::injected, Verification::verified);
    result.resolutionStage = TextInjectionResolutionStage::directFocused;
    // Ledger values are parsed as integers. The unparseable `ax_read_max_ms` becomes `nullopt`
    // instead of failing the report.
    result.latencyLedger = DiagnosticFields{{"ax_pre_dispatch_total_ms", "31"},
                                            {"ax_read_count", "4"},
                                            {"ax_read_max_ms", "not a number"},
                                            {"dispatch_ms", "9"},
                                            {"dispatch_completed_ms", "700"}};
    FocusedElementCapture target;
    target.bundleIdentifier = "com.example.notes";
    target.role = "AXTextArea";
    const std::optional<FocusedElementCapture> targetOrNone = target;
    // No `plan_casing` key is given, so `planCasing` stays `nullopt`;
    // `unknown_floor_counterfactual` feeds `blindFloorCounterfactual`.
    const std::optional<std::map<std::string, std::string>> planner =
        std::map<std::string, std::string>{{"host", "native"},
                                           {"boundary_source", "ax_value"},
                                           {"plan_terminator", "period"},
                                           {"unknown_floor_counterfactual", "blocked"}};
    // The trailing `900` is the time the tail is measured against: 900 minus the ledger's
    // `dispatch_completed_ms` of 700 yields the `postPasteTailMs` of 200 checked below.
    const auto fields = clientInjectionTelemetryFields(ClientInjectionReportFacts{.result = result,
                                                                                  .target = targetOrNone,
                                                                                  .anchorIsPress = false,
                                                                                  .versionToken = "4.2",
                                                                                  .plannerMetadata = planner,
                                                                                  .cancelledForUndo = false},
                                                       900);
    EXPECT_EQ(fields.outcome, "injected");
    EXPECT_EQ(fields.deliveryVerification, "verified");
    EXPECT_EQ(fields.anchor, "fresh");
    EXPECT_EQ(fields.capturedRole, "AXTextArea");
    EXPECT_EQ(fields.transport, "clipboardPaste");
    EXPECT_EQ(fields.targetAppBundleID, "com.example.notes");
    EXPECT_EQ(fields.hostClass, "native");
    EXPECT_EQ(fields.boundarySource, "ax_value");
    EXPECT_EQ(fields.planTerminator, "period");
    EXPECT_EQ(fields.planCasing, std::nullopt);
    EXPECT_EQ(fields.blindFloorCounterfactual, "blocked");
    EXPECT_EQ(fields.errorCode, std::nullopt);
    const auto& stage = fields.stageTelemetry;
    EXPECT_EQ(stage.phase, DictationTelemetryPhase::insertionFinal);
    EXPECT_EQ(stage.targetAppVersion, "4.2");
    EXPECT_EQ(stage.injectionResolutionStage, TextInjectionResolutionStage::directFocused);
    EXPECT_EQ(stage.axPreDispatchTotalMs, 31);
    EXPECT_EQ(stage.axReadCount, 4);
    EXPECT_EQ(stage.axReadMaxMs, std::nullopt);
    EXPECT_EQ(stage.dispatchMs, 9);
    // 900 - 700 = 200.
    EXPECT_EQ(stage.postPasteTailMs, 200);
    EXPECT_EQ(stage.injectionPath, Path::clipboard);
    EXPECT_EQ(stage.injectionReason, Reason::verified);
    EXPECT_EQ(stage.hudShown, false);
    EXPECT_EQ(stage.hudReason, HUD::none);
}

// A `clipboardReady` result whose trace says the terminal blind paste fired exactly once is
// reported as `terminalElectronChatBlindPaste` with outcome `dispatchedUnverified` and error code
// `terminal_rescue_fired`.
TEST(ClientInjectionReport, AFiredTerminalRescueCorrectsTheFields) {
    auto result = reportResult(Method::clipboardReady, Outcome::clipboardReady, std::nullopt);
    result.verificationTrace = DiagnosticFields{{"terminal_blind_decision", "fired"},
                                                {"terminal_blind_dispatch_count", "1"},
                                                {"window_identity", "equal"},
                                                {"clipboard_payload", "matched"},
                                                {"terminal_blind_scope_reason", "role_not_window"}};
    FocusedElementCapture target;
    target.bundleIdentifier = "com.apple.Terminal";
    const std::optional<FocusedElementCapture> targetOrNone = target;
    const std::optional<std::map<std::string, std::string>> noPlanner;
    // The lambda captures `result` by reference, so the trace edit below changes what the second
    // call sees.
    const auto report = [&] {
        return clientInjectionTelemetryFields(ClientInjectionReportFacts{.result = result,
                                                                         .target = targetOrNone,
                                                                         .anchorIsPress = false,
                                                                         .versionToken = "nil",
                                                                         .plannerMetadata = noPlanner,
                                                                         .cancelledForUndo = false},
                                              10);
    };
    auto fields = report();
    EXPECT_EQ(fields.transport, "terminalElectronChatBlindPaste");
    EXPECT_EQ(fields.outcome, "dispatchedUnverified");
    EXPECT_EQ(fields.errorCode, "terminal_rescue_fired");
    EXPECT_EQ(fields.targetAppBundleID, "com.apple.Terminal");
    // The target was given no role, so none is reported.
    EXPECT_EQ(fields.capturedRole, std::nullopt);

    (*result.verificationTrace)["terminal_blind_dispatch_count"] = "2";
    // With a dispatch count of 2 the rescue is not taken as fired, and the original
    // `clipboardReady` transport and empty error code come back.
    fields = report();
    EXPECT_EQ(fields.transport, "clipboardReady") << "a rescue that did not fire once corrects nothing";
    EXPECT_EQ(fields.errorCode, std::nullopt);
}

} // namespace
} // namespace orvane
