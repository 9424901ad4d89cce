/*
 * Exercises the guards that run before a synthetic paste is dispatched, against the simulated
 * desktop of the delivery test base. Most tests are tables of rows. Each row breaks one condition
 * and expects the guard to return the named refusal reason, or no reason when every check passes,
 * so the first failing check decides the answer. Rows that break two conditions at once show which
 * check runs first. Trust, secure input, flags and the frontmost application are desktop-wide and
 * outlive a row, so the loops restore them by hand, while per-row copies of the target and
 * eligibility need no undo.
 */
#include "orvane/injection/routes/PreDispatchGuards.h"
#include "DeliveryTestSupport.h"
#include "orvane/injection/targeting/InjectionFlags.h"

namespace orvane {
namespace {

namespace fixtures = platform::sim::fixtures;
using platform::sim::SimAXNode;

// Adds one cancellation token that every guard call here shares; rows set its cancelled flag and
// the loop clears it again.
class PreDispatchGuardsTest : public testsupport::DeliveryTestBase {
protected:
    std::shared_ptr<InjectionCancellationToken> token = std::make_shared<InjectionCancellationToken>();
};

TEST_F(PreDispatchGuardsTest, TheTerminalGuardNamesTheFirstFailedCheck) {
    auto host = fixtures::terminal(desktop);
    const auto target = targetOf(host.app, host.field);
    // Baseline that passes every check: a terminal target, stable pre-activation continuity, a
    // terminal fallback surface and terminal input permitted. Rows only ever edit copies of it.
    const TerminalBlindEligibility eligibility{
        target, "final_no_field_selected", TerminalBlindPreactivationContinuity::stable, HostSurface::terminal, true};
    struct Case {
        std::string name;
        std::function<void(FocusedElementCapture&, TerminalBlindEligibility&)> arrange;
        std::optional<std::string> reason;
    };
    // Rows follow the guard's check order. Two rows add a cancellation on top of another failure
    // and still expect the other reason, so both the flag check and the secure-input check run
    // before the cancellation check.
    const std::vector<Case> cases = {
        {"all pass", [](auto&, auto&) {}, std::nullopt},
        {"switch off, also cancelled",
         [&](auto&, auto&) {
             setFlag(injection_flag_key::terminalElectronChatBlindPaste, false);
             token->isCancelled = true;
         },
         "flag_off"},
        {"no bundle", [](auto& t, auto&) { t.bundleIdentifier.reset(); }, "bundle_missing"},
        {"terminal input not permitted", [](auto&, auto& e) { e.permitsTerminalInput = false; }, "host_surface_unsafe"},
        {"not a terminal surface", [](auto&, auto& e) { e.fallbackSurface = HostSurface::unknown; },
         "host_surface_unsafe"},
        {"untrusted", [&](auto&, auto&) { desktop.permissions().setAccessibilityTrusted(false); }, "ax_untrusted"},
        {"secure input, also cancelled",
         [&](auto&, auto&) {
             desktop.keyboard().setSecureEventInput(true);
             token->isCancelled = true;
         },
         "secure_input"},
        {"cancelled", [&](auto&, auto&) { token->isCancelled = true; }, "cancelled"},
        {"another application in front",
         [&](auto&, auto&) { desktop.launchFrontmost({.bundleIdentifier = "com.apple.Notes", .name = "Notes"}); },
         "frontmost_changed"},
        {"process ended", [&](auto&, auto&) { desktop.workspace().quit(host.app.pid); }, "process_exited"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies the baseline so that rows which edit the target or the eligibility leave it
        // untouched for later rows.
        auto caseTarget = target;
        auto caseEligibility = eligibility;
        c.arrange(caseTarget, caseEligibility);
        EXPECT_EQ(preCommandVGuard(context, caseTarget, caseEligibility, token), c.reason);
        // Put the world back for the next row.
        ASSERT_TRUE(defaults.remove(injection_flag_key::terminalElectronChatBlindPaste));
        desktop.permissions().setAccessibilityTrusted(true);
        desktop.keyboard().setSecureEventInput(false);
        token->isCancelled = false;
        // Brings the host back in front after the row that launched another application. The
        // process-ended row is last, so no row runs against a quit process.
        desktop.workspace().bringToFront(host.app.pid);
    }
}

// Without terminal input, a file-manager bundle, a terminal host and a terminal surface are each
// refused, while an ordinary bundle on an unknown surface passes, and so does a missing bundle on
// a native text surface.
TEST_F(PreDispatchGuardsTest, TheHostSurfaceRuleAndTheTerminalHosts) {
    EXPECT_FALSE(hostSurfaceAllowsCommandV("com.apple.finder", HostSurface::unknown, false));
    EXPECT_FALSE(hostSurfaceAllowsCommandV("com.apple.Terminal", HostSurface::unknown, false));
    EXPECT_FALSE(hostSurfaceAllowsCommandV("com.example.editor", HostSurface::terminal, false));
    EXPECT_TRUE(hostSurfaceAllowsCommandV("com.example.editor", HostSurface::unknown, false));
    EXPECT_TRUE(hostSurfaceAllowsCommandV(std::nullopt, HostSurface::nativeText, false));
    // With terminal input only a terminal host on a terminal surface.
    EXPECT_FALSE(hostSurfaceAllowsCommandV("com.apple.Terminal", HostSurface::codeEditor, true));
    // With terminal input allowed, both halves are needed: a terminal host on a code-editor
    // surface fails, and so does a plain bundle on a terminal surface.
    EXPECT_FALSE(hostSurfaceAllowsCommandV("com.example.editor", HostSurface::terminal, true));
    EXPECT_TRUE(hostSurfaceAllowsCommandV("com.microsoft.VSCode", HostSurface::terminal, true));

    // Each of these bundles counts as a terminal host.
    for (const auto* bundle : {"com.apple.Terminal", "dev.warp.Warp-Stable", "com.microsoft.VSCode",
                               "com.apple.dt.Xcode", "com.jetbrains.intellij"}) {
        EXPECT_TRUE(isTerminalHost(bundle)) << bundle;
    }
    // A bare vendor prefix with nothing after it, a plain text editor, a bundle that only shares a
    // vendor prefix with a listed host, and the empty string are not terminal hosts.
    for (const auto* bundle : {"com.jetbrains", "com.apple.TextEdit", "com.microsoft.rdc.macos", ""}) {
        EXPECT_FALSE(isTerminalHost(bundle)) << bundle;
    }
}

// The press role records what the user pressed. A missing focused field fails only after a
// text-role press; after a window press it passes.
TEST_F(PreDispatchGuardsTest, TheUnknownHostGuardChecksWindowAndFieldInOrder) {
    struct Case {
        std::string name;
        std::optional<std::string> pressRole;
        std::function<void(fixtures::TextFieldHost&)> arrange;
        std::optional<std::string> reason;
    };
    // The password-and-address row expects secure_field rather than denied_input, so the
    // secure-field match wins over the denied-input match. The two password rows also show that
    // the match ignores letter case and where the word sits in the role description.
    const std::vector<Case> cases = {
        {"all pass", "AXTextArea", [](auto&) {}, std::nullopt},
        {"another application in front", "AXTextArea",
         [&](auto&) { desktop.launchFrontmost({.bundleIdentifier = "com.apple.Notes", .name = "Notes"}); },
         "frontmost_changed"},
        {"secure input", "AXTextArea", [&](auto&) { desktop.keyboard().setSecureEventInput(true); }, "secure_input"},
        {"application refuses a time-out", "AXTextArea", [](auto& h) { h.ax.root().setRefusesMessagingTimeout(true); },
         "window_identity_unboundable"},
        {"no focused window", "AXTextArea", [](auto& h) { h.ax.setFocusedWindow(nullptr); }, "no_live_window"},
        {"another window", "AXTextArea",
         [](auto& h) {
             // Adds and focuses a second window, so the live focused window no longer matches the
             // captured press window.
             h.ax.setFocusedWindow(&h.ax.addWindow("Other", {{0, 0}, {400, 300}}));
         },
         "window_drift"},
        {"modal window", "AXTextArea", [](auto& h) { h.window.set("AXModal", true); }, "modal_window"},
        {"no focused field after a text press", "AXTextArea", [](auto& h) { h.ax.clearFocus(); },
         "focused_field_unreadable"},
        {"no focused field after a window press", "AXWindow", [](auto& h) { h.ax.clearFocus(); }, std::nullopt},
        {"another field", "AXTextArea",
         [](auto& h) {
             // A new text child in the same window takes focus, so the window still matches but
             // the field does not.
             auto& other = h.window.addChild("AXTextField");
             other.makeText();
             other.focus();
         },
         "field_drift"},
        {"field refuses a time-out", "AXTextArea", [](auto& h) { h.field.setRefusesMessagingTimeout(true); },
         "focused_state_unboundable"},
        {"focused sheet", "AXWindow", [](auto& h) { h.window.addChild("AXSheet").setFocusable(true).focus(); },
         "modal_role"},
        {"floating panel", "AXTextArea", [](auto& h) { h.field.set("AXSubrole", "AXFloatingWindow"); },
         "modal_subrole"},
        {"modal field", "AXTextArea", [](auto& h) { h.field.set("AXModal", true); }, "modal_attr"},
        {"terminal identifier", "AXTextArea", [](auto& h) { h.field.set("AXIdentifier", "xterm-host"); },
         "terminal_surface"},
        {"password", "AXTextArea", [](auto& h) { h.field.set("AXRoleDescription", "Password entry"); }, "secure_field"},
        {"password and address", "AXTextArea", [](auto& h) { h.field.set("AXRoleDescription", "address password"); },
         "secure_field"},
        {"address bar", "AXTextArea", [](auto& h) { h.field.set("AXRoleDescription", "Address and search bar"); },
         "denied_input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Secure input belongs to the desktop, and building a fresh fixture does not clear it, so
        // it is reset before each row.
        desktop.keyboard().setSecureEventInput(false);
        auto host = fixtures::nativeTextEditor(desktop);
        const auto target = targetOf(host.app, host.field);
        c.arrange(host);
        // Passes the target's own press window as the expected window; the drift rows change only
        // the live side.
        EXPECT_EQ(unknownHostDispatchGuard(context, target, target.pressWindowElement, c.pressRole), c.reason);
    }
}

// The second number counts accessibility reads. It is five when a focused element is found, one
// when the lookup finds no focus, and zero once the application refuses a messaging time-out. The
// count stays at five across the danger cases, so the focused element is read in one pass.
TEST_F(PreDispatchGuardsTest, PositiveDangerReadsTheFocusedElementOnce) {
    auto host = fixtures::nativeTextEditor(desktop);
    EXPECT_EQ(checkBlindPastePositiveDanger(context, host.app.pid), (BlindPastePositiveDangerCheck{std::nullopt, 5}));
    // A role description in another language still matches as secure.
    host.field.set("AXRoleDescription", "Поле Пароля");
    EXPECT_EQ(checkBlindPastePositiveDanger(context, host.app.pid), (BlindPastePositiveDangerCheck{"secure_field", 5}));
    // With a neutral role description, the shell subrole alone marks a terminal surface.
    host.field.set("AXRoleDescription", "text entry area").set("AXSubrole", "AXShell");
    EXPECT_EQ(checkBlindPastePositiveDanger(context, host.app.pid),
              (BlindPastePositiveDangerCheck{"terminal_surface", 5}));
    host.ax.clearFocus();
    EXPECT_EQ(checkBlindPastePositiveDanger(context, host.app.pid), (BlindPastePositiveDangerCheck{std::nullopt, 1}));
    // When the root refuses a time-out, no reads are counted and no reason is returned.
    host.ax.root().setRefusesMessagingTimeout(true);
    EXPECT_EQ(checkBlindPastePositiveDanger(context, host.app.pid), (BlindPastePositiveDangerCheck{std::nullopt, 0}));

    // The pure form takes the attributes directly. A secure subrole, a secure phrase in a
    // localized description, a terminal role, or a description that contains terminal each give a
    // reason; an ordinary message field gives none.
    EXPECT_EQ(positiveDangerReason("AXTextField", "AXSecureTextField", std::nullopt, std::nullopt), "secure_field");
    EXPECT_EQ(positiveDangerReason("AXTextArea", std::nullopt, "защищённое поле", std::nullopt), "secure_field");
    EXPECT_EQ(positiveDangerReason("AXTerminal", std::nullopt, std::nullopt, std::nullopt), "terminal_surface");
    EXPECT_EQ(positiveDangerReason("AXTextArea", std::nullopt, "terminal 1", std::nullopt), "terminal_surface");
    EXPECT_EQ(positiveDangerReason("AXTextArea", std::nullopt, "message", "composer"), std::nullopt);
}

TEST_F(PreDispatchGuardsTest, ThePrePasteRecheckAndTheClipboardTest) {
    auto host = fixtures::nativeTextEditor(desktop);
    auto target = targetOf(host.app, host.field);
    // The failures below pile up without being undone, so each expectation shows which check wins:
    // trust is checked before the frontmost application, and the frontmost application before
    // secure input.
    EXPECT_EQ(blindPastePrePasteRecheck(context, target), std::nullopt);
    desktop.keyboard().setSecureEventInput(true);
    EXPECT_EQ(blindPastePrePasteRecheck(context, target), "secure_input");
    // Dropping the bundle means the target no longer matches the frontmost application.
    target.bundleIdentifier.reset();
    EXPECT_EQ(blindPastePrePasteRecheck(context, target), "frontmost_changed");
    desktop.permissions().setAccessibilityTrusted(false);
    EXPECT_EQ(blindPastePrePasteRecheck(context, target), "ax_untrusted");

    auto& pasteboard = desktop.pasteboard();
    pasteboard.writeTextFromOtherApplication("transcript");
    // The change count is taken right after the write. The transcript counts as still held only
    // when both the count and the exact text match.
    const auto written = pasteboard.changeCount();
    EXPECT_TRUE(pasteboardStillHoldsTranscript(pasteboard, written, "transcript"));
    // A trailing space is enough to fail the text comparison.
    EXPECT_FALSE(pasteboardStillHoldsTranscript(pasteboard, written, "transcript "));
    // Writing the same text again bumps the change count, and that alone makes the check fail.
    pasteboard.writeTextFromOtherApplication("transcript");
    EXPECT_FALSE(pasteboardStillHoldsTranscript(pasteboard, written, "transcript"));
    platform::PasteboardItem image;
    image.setData("public.png", {1, 2, 3});
    pasteboard.writeFromOtherApplication({image});
    // An image-only clipboard at its current count does not count as holding even an empty
    // transcript, so a clipboard with no text item is not taken as a match.
    EXPECT_FALSE(pasteboardStillHoldsTranscript(pasteboard, pasteboard.changeCount(), ""));
}

TEST_F(PreDispatchGuardsTest, AnEscapeBeforeDispatchEndsQuietly) {
    // An Escape before dispatch reports no method and reuses the skipped-empty outcome. It shows
    // the cancel status, leaves delivery unverified and not explicitly so, and records only the
    // escape marker in the trace.
    const auto result = abortForEscapeCancel();
    EXPECT_EQ(result.method, TextInjectionMethod::none);
    EXPECT_EQ(result.outcome, TextInjectionOutcome::skippedEmptyTranscript);
    EXPECT_EQ(result.statusDescription, "Dictation canceled with Escape.");
    EXPECT_EQ(result.debugDescription, "Injection aborted before delivery: in-flight Escape-cancel.");
    EXPECT_EQ(result.deliveryVerification, TextDeliveryVerification::notVerified);
    EXPECT_FALSE(result.deliveryVerificationWasExplicit);
    EXPECT_EQ(result.verificationTrace, (DiagnosticFields{{"inject_cancelled", "escape_in_flight"}}));
    EXPECT_FALSE(result.copyOnlyManualRecovery);
    EXPECT_FALSE(result.electronLanding);
}

} // namespace
} // namespace orvane
