/*
 * Tests holdTranscriptInHUD, the fallback that leaves a transcript in the HUD for the user to copy
 * without writing the pasteboard. The fixture's hold helper passes the desktop's accessibility
 * port, the context logger and a fixed caller message, so each test varies only the transcript,
 * the reason and the copy-only and drift flags. The tests cover a normal hold, the status and
 * extra trace fields when accessibility trust is missing, the refusal of a blank transcript, and
 * the trace label each ManualHoldReason writes.
 */
#include "orvane/injection/pipeline/ManualCopyHold.h"
#include "tests/orvane/injection/routes/DeliveryTestSupport.h"

namespace orvane {
namespace {

class ManualCopyHoldTest : public testsupport::DeliveryTestBase {
protected:
    // copyOnly and drift default to false. They are passed straight through, and the result
    // reports them back as copyOnlyManualRecovery and anchorDriftAborted.
    TextInjectionResult hold(std::string_view transcript, ManualHoldReason reason, bool copyOnly = false,
                             bool drift = false) {
        return holdTranscriptInHUD(desktop.accessibility(), context.logger, transcript, "the caller's message", reason,
                                   copyOnly, drift);
    }
};

TEST_F(ManualCopyHoldTest, LeavesTheTranscriptInTheHUDWithoutTouchingTheClipboard) {
    desktop.pasteboard().writeTextFromOtherApplication("the user's copy");
    // The call log is cleared after the seeding write, so pasteboardCalls counts only calls made
    // by the hold itself.
    desktop.callLog().clear();
    // The leading spaces and trailing newline do not make this transcript blank, so it is held.
    // Both flags are set so the test can see them come back on the result.
    const auto result = hold("  Привет\n", ManualHoldReason::clipboardUnavailable, true, true);
    EXPECT_EQ(pasteboardCalls(), 0u);
    EXPECT_EQ(result.method, TextInjectionMethod::clipboardReady);
    EXPECT_EQ(result.outcome, TextInjectionOutcome::clipboardReady);
    EXPECT_EQ(result.statusDescription, "Transcript ready in HUD \u2014 tap to copy.");
    EXPECT_EQ(result.debugDescription, "the caller's message");
    EXPECT_EQ(result.deliveryVerification, TextDeliveryVerification::notVerified);
    EXPECT_FALSE(result.deliveryVerificationWasExplicit);
    // The whole trace map is compared. With trust present it holds only the reason label and no
    // permission fields.
    EXPECT_EQ(result.verificationTrace, (DiagnosticFields{{"support_insertion_reason", "clipboard_unavailable"}}));
    EXPECT_TRUE(result.copyOnlyManualRecovery);
    EXPECT_TRUE(result.anchorDriftAborted);
    // The hold logs at error level and carries the caller's message as a field, so the log shows
    // why the transcript was held.
    const auto line = desktop.log().last("Transcript held in HUD only (clipboard preserved)");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, platform::LogLevel::error);
    EXPECT_EQ(line->field("message"), "the caller's message");
}

TEST_F(ManualCopyHoldTest, WithoutAccessibilityPermissionTheStatusSaysSo) {
    desktop.permissions().setAccessibilityTrusted(false);
    // Without trust the permission text replaces the HUD status. The trace gains
    // accessibility_permission and ax_trust beside the reason, and the exact map shows that no
    // other keys are added.
    const auto result = hold("text", ManualHoldReason::focusChanged);
    EXPECT_EQ(result.outcome, TextInjectionOutcome::clipboardReady);
    EXPECT_EQ(result.statusDescription, "Accessibility permission is missing \u2014 turn on the Linux desktop's "
                                        "accessibility (AT-SPI) for Tavrin, then try again.");
    EXPECT_EQ(result.verificationTrace, (DiagnosticFields{{"accessibility_permission", "missing"},
                                                          {"ax_trust", "untrusted"},
                                                          {"support_insertion_reason", "focus_changed"}}));
}

TEST_F(ManualCopyHoldTest, ABlankTranscriptIsNeverOffered) {
    desktop.callLog().clear();
    // A transcript made only of whitespace is refused before any hold. The flags passed as true
    // come back false and no trace is set.
    const auto result = hold(" \n\t ", ManualHoldReason::unsafeTarget, true, true);
    EXPECT_EQ(pasteboardCalls(), 0u);
    EXPECT_EQ(result.method, TextInjectionMethod::none);
    EXPECT_EQ(result.outcome, TextInjectionOutcome::skippedEmptyTranscript);
    EXPECT_EQ(result.statusDescription, "No transcript was produced, so the clipboard was left untouched.");
    // The debug text is a fixed sentence followed by the caller's message.
    EXPECT_EQ(result.debugDescription, "Manual Paste path reached with empty text. the caller's message");
    EXPECT_FALSE(result.verificationTrace);
    EXPECT_FALSE(result.copyOnlyManualRecovery);
    EXPECT_FALSE(result.anchorDriftAborted);
    EXPECT_TRUE(desktop.log().contains("Refused to overwrite clipboard with empty transcript"));
}

TEST_F(ManualCopyHoldTest, EveryReasonWritesItsLabel) {
    const std::vector<std::pair<ManualHoldReason, std::string>> labels = {
        {ManualHoldReason::unknown, "unknown"},
        {ManualHoldReason::noTarget, "no_target"},
        {ManualHoldReason::targetExited, "target_exited"},
        {ManualHoldReason::focusChanged, "focus_changed"},
        {ManualHoldReason::unsafeTarget, "unsafe_target"},
        {ManualHoldReason::deliveryUnavailable, "delivery_unavailable"},
        {ManualHoldReason::partialWrite, "partial_write"},
        {ManualHoldReason::clipboardUnavailable, "clipboard_unavailable"},
        {ManualHoldReason::permissionMissing, "permission_missing"},
    };
    // Each reason in the table is held with the non-blank text "x", so every call yields a trace
    // to read the label from.
    for (const auto& [reason, text] : labels) {
        EXPECT_EQ(hold("x", reason).verificationTrace->at("support_insertion_reason"), text);
    }
}

} // namespace
} // namespace orvane
