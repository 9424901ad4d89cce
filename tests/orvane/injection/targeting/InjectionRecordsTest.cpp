/*
 * Tests the record types of an injection: decoding raw strings into the resolution stage, method,
 * verification, focus source and capture provenance enums; comparing anchors and replay outcomes;
 * the defaults a TextInjectionResult derives; and the helpers FocusedElementCapture uses to
 * summarise and classify the focused element. Decoders accept only the exact raw spelling of each
 * enum, which differs by type: snake case for stages, verification and provenance, camel case for
 * methods. Encoding with rawValue and decoding again must return every value unchanged.
 */
#include "orvane/injection/targeting/InjectionRecords.h"

#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/TextInjectionResult.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Decoding is exact: a change of letter case, the other naming style or a leading space all give
// nullopt.
TEST(InjectionRecords, DecodesExactlyTheRawStrings) {
    EXPECT_EQ(textInjectionResolutionStageFromRaw("copy_only"), TextInjectionResolutionStage::copyOnly);
    EXPECT_EQ(textInjectionResolutionStageFromRaw("Copy_Only"), std::nullopt);
    EXPECT_EQ(textInjectionResolutionStageFromRaw("browser_webarea_rescue"),
              TextInjectionResolutionStage::browserWebAreaRescue);

    EXPECT_EQ(textInjectionMethodFromRaw("blindUnknownHostPaste"), TextInjectionMethod::blindUnknownHostPaste);
    EXPECT_EQ(textInjectionMethodFromRaw("blind_unknown_host_paste"), std::nullopt);
    EXPECT_EQ(textDeliveryVerificationFromRaw("dispatched_unverified"), TextDeliveryVerification::dispatchedUnverified);
    EXPECT_EQ(textDeliveryVerificationFromRaw("dispatchedUnverified"), std::nullopt);
    EXPECT_EQ(telegramFocusResolutionSourceFromRaw("system_wide_preferred"),
              TelegramFocusResolutionSource::systemWidePreferred);
    EXPECT_EQ(telegramFocusResolutionSourceFromRaw(" agreed"), std::nullopt);
    EXPECT_EQ(focusedElementCaptureProvenanceFromRaw("browser_webarea_focus_rescue"),
              FocusedElementCaptureProvenance::browserWebAreaFocusRescue);
    EXPECT_EQ(focusedElementCaptureProvenanceFromRaw("browserWebAreaFocusRescue"), std::nullopt);

    for (auto method : {TextInjectionMethod::accessibilityValue, TextInjectionMethod::terminalElectronChatBlindPaste,
                        TextInjectionMethod::none}) {
        EXPECT_EQ(textInjectionMethodFromRaw(rawValue(method)), method);
    }
    // All 11 stages are listed, so the round trip below covers each stage.
    EXPECT_EQ(allTextInjectionResolutionStages().size(), 11u);
    for (auto stage : allTextInjectionResolutionStages()) {
        EXPECT_EQ(textInjectionResolutionStageFromRaw(rawValue(stage)), stage);
    }
}

// press and fresh are different cases, so fresh(0) is not equal to press, and two fresh anchors
// are equal only with the same stimulus time. blockedSecure outcomes compare by their reason text.
TEST(InjectionRecords, ComparesAnchorsByCaseAndStimulusTime) {
    EXPECT_EQ(InjectionAnchor::press(), InjectionAnchor::press());
    EXPECT_EQ(InjectionAnchor::fresh(1200), InjectionAnchor::fresh(1200));
    EXPECT_NE(InjectionAnchor::fresh(1200), InjectionAnchor::fresh(1201));
    EXPECT_NE(InjectionAnchor::fresh(0), InjectionAnchor::press());
    EXPECT_EQ(ReplayPasteOutcome::blockedSecure("secure_text_field"),
              ReplayPasteOutcome::blockedSecure("secure_text_field"));
    EXPECT_NE(ReplayPasteOutcome::blockedSecure("a"), ReplayPasteOutcome::blockedSecure("b"));
    EXPECT_NE(ReplayPasteOutcome::pasted(), ReplayPasteOutcome::failed());
}

// When no verification is given, injected derives verified, dispatchedUnverified keeps its own
// name, and every other outcome listed derives notVerified. The stage and the ledger keep their
// defaults.
TEST(TextInjectionResult, DerivesTheVerificationFromTheOutcomeWhenNoneIsGiven) {
    const struct {
        TextInjectionOutcome outcome;
        TextDeliveryVerification derived;
    } cases[] = {
        {TextInjectionOutcome::injected, TextDeliveryVerification::verified},
        {TextInjectionOutcome::blockedSecureField, TextDeliveryVerification::notVerified},
        {TextInjectionOutcome::clipboardReady, TextDeliveryVerification::notVerified},
        {TextInjectionOutcome::dispatchedUnverified, TextDeliveryVerification::dispatchedUnverified},
        {TextInjectionOutcome::skippedEmptyTranscript, TextDeliveryVerification::notVerified},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(caseName(c.outcome));
        const TextInjectionResult result(TextInjectionMethod::clipboardPaste, c.outcome, "status", "debug");
        EXPECT_EQ(result.deliveryVerification, c.derived);
        EXPECT_FALSE(result.deliveryVerificationWasExplicit);
        EXPECT_EQ(result.resolutionStage, TextInjectionResolutionStage::unknown);
        EXPECT_EQ(result.latencyLedger, std::nullopt);
    }
}

// The options are named with designated initialisers. An explicit dispatchedUnverified is kept
// even though the outcome injected would derive verified, and the explicit flag is set. Options
// left out keep their defaults.
TEST(TextInjectionResult, KeepsAnExplicitVerificationAndTheGivenDetails) {
    const UnknownHostBlindPasteRepasteArm arm{"com.example.notes", 812, 3'600'250, 41};
    const TextInjectionResult result(TextInjectionMethod::blindUnknownHostPaste, TextInjectionOutcome::injected,
                                     "Pasted", "blind paste",
                                     {.deliveryVerification = TextDeliveryVerification::dispatchedUnverified,
                                      .verificationTrace = DiagnosticFields{{"verify_reason", "none"}},
                                      .copyOnlyManualRecovery = true,
                                      .unknownHostBlindRepasteArm = arm});
    EXPECT_EQ(result.deliveryVerification, TextDeliveryVerification::dispatchedUnverified);
    EXPECT_TRUE(result.deliveryVerificationWasExplicit);
    EXPECT_EQ(result.verificationTrace, (DiagnosticFields{{"verify_reason", "none"}}));
    EXPECT_TRUE(result.copyOnlyManualRecovery);
    EXPECT_FALSE(result.anchorDriftAborted);
    EXPECT_EQ(result.unknownHostBlindRepasteArm, arm);
    EXPECT_EQ(result.electronLandingRepasteArm, std::nullopt);
}

// The summary joins four parts with " · " and uses a fixed placeholder for a missing role, subrole
// or bundle. A new capture's application name already holds a placeholder.
TEST(FocusedElementCapture, SummarisesItselfWithDefaultsForWhatIsMissing) {
    FocusedElementCapture bare;
    bare.applicationName = "Notes";
    EXPECT_EQ(bare.logSummary(), "Notes · unknown role · no subrole · unknown bundle");

    FocusedElementCapture field;
    field.applicationName = "TextEdit";
    field.role = "AXTextArea";
    field.bundleIdentifier = "com.apple.TextEdit";
    EXPECT_EQ(field.logSummary(), "TextEdit · AXTextArea · no subrole · com.apple.TextEdit");
    EXPECT_EQ(FocusedElementCapture{}.applicationName, "Unknown App");
}

// A field is secure when either its role or its subrole is exactly "AXSecureTextField". The check
// is case-sensitive, and an empty capture is not secure.
TEST(FocusedElementCapture, RecognisesSecureFieldsByRoleOrSubrole) {
    FocusedElementCapture capture;
    EXPECT_FALSE(capture.isSecureTextField());
    capture.role = "AXTextField";
    capture.subrole = "AXSecureTextField";
    EXPECT_TRUE(capture.isSecureTextField());
    capture.subrole.reset();
    capture.role = "AXSecureTextField";
    EXPECT_TRUE(capture.isSecureTextField());
    capture.role = "axsecuretextfield";
    EXPECT_FALSE(capture.isSecureTextField());
}

// When the system reported a press role, it replaces the element's own role. Otherwise the role is
// returned.
TEST(FocusedElementCapture, PrefersThePressRoleTheSystemReported) {
    FocusedElementCapture capture;
    capture.role = "AXGroup";
    EXPECT_EQ(capture.pressRoleOrRole(), "AXGroup");
    capture.osReportedPressRole = "AXTextArea";
    EXPECT_EQ(capture.pressRoleOrRole(), "AXTextArea");
}

// A host matches by bundle identifier or by whole application name. The name match is
// case-sensitive and exact, so a lower-case name or a name with an added word fails. A bundle
// identifier outside the set does not match.
TEST(FocusedElementCapture, RecognisesElectronAndChromiumHostsByBundleOrExactName) {
    const struct {
        std::optional<std::string> bundle;
        const char* name;
        bool expected;
    } cases[] = {
        {"com.google.Chrome", "Google Chrome", true},  {"com.todesktop.230313mzl4w4u92", "Cursor", true},
        {"com.tinyspeck.slackmacgap", "Slack", false}, {"com.example.wrapper", "ChatGPT", true},
        {"com.example.wrapper", "chatgpt", false},     {std::nullopt, "Claude", true},
        {std::nullopt, "Codex Helper", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FocusedElementCapture capture;
        capture.bundleIdentifier = c.bundle;
        capture.applicationName = c.name;
        EXPECT_EQ(capture.isElectronOrChromiumHost(), c.expected);
    }
}

} // namespace
} // namespace orvane
