/*
 * Exercises the rules that decide whether a paste may fall back to a blind terminal-style
 * delivery. terminalBlindScopeReason turns a web-chat decline into a scope, and
 * declineEndsWithoutTerminalFallback says whether that decline stops there.
 * transportVerdictPermitsTerminalFallback weighs the transport gate's verdict.
 * terminalBlindEligibility then combines scope, target, fallback surface, window continuity, that
 * verdict and the feature switch into an optional eligibility. The fixture tests run on a
 * simulated desktop and cover two things: the front-window check made just before the paste, and
 * the final-fallback entry point that reads its own context and preferences.
 */
#include "orvane/injection/targeting/TerminalBlindEligibility.h"

#include "orvane/injection/targeting/TerminalTextEvidence.h"
#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Continuity = TerminalBlindPreactivationContinuity;
using Verdict = TransportSafetyGate::Verdict;
namespace fixtures = platform::sim::fixtures;

// Fills only the capture fields eligibility reads here. The role defaults to AXWindow, so rows
// model a window target with no focused field unless they pass a text role and subrole.
FocusedElementCapture terminalBlindTarget(std::optional<std::string> bundle,
                                          std::optional<std::string> role = "AXWindow",
                                          std::optional<std::string> subrole = std::nullopt) {
    FocusedElementCapture capture;
    capture.bundleIdentifier = std::move(bundle);
    capture.applicationName = "Target";
    capture.processIdentifier = 900;
    capture.role = std::move(role);
    capture.subrole = std::move(subrole);
    return capture;
}

// An ordinary bundle is admitted when its window is stable, the surface is unknown, the verdict
// permits and the switch is on. The result echoes the target, scope, continuity and surface. Its
// last member is permitsTerminalInput, as the dispatch test names it, and it stays false here.
TEST(TerminalBlindEligibility, AdmitsAPlainApplicationWithoutAFieldAsAFallbackOnly) {
    const auto target = terminalBlindTarget("com.example.notion-like");
    const auto eligibility = terminalBlindEligibility("final_no_field_selected", target, HostSurface::unknown,
                                                      Continuity::stable, true, true);
    ASSERT_TRUE(eligibility);
    EXPECT_EQ(*eligibility, (TerminalBlindEligibility{target, "final_no_field_selected", Continuity::stable,
                                                      HostSurface::unknown, false}));
}

// Most rows start from an admissible call (scope flag_off, stable window, permitting verdict,
// switch on) and change one input. The switch, a bundle, a permitting verdict and a scope are each
// required, and a secure-field subrole refuses. identityUnavailable continuity is accepted only
// with the window_identity_unavailable or final_no_field_selected scope.
// window_identity_unavailable paired with a stable window is refused, and a changed window refuses
// even the final scope.
TEST(TerminalBlindEligibility, RefusesAtTheFirstFailedTest) {
    const struct {
        const char* name;
        std::optional<std::string> scope;
        FocusedElementCapture target;
        HostSurface fallback;
        Continuity continuity;
        bool permits;
        bool enabled;
        bool eligible;
    } cases[] = {
        {"switched off", "flag_off", terminalBlindTarget("com.example.a"), HostSurface::unknown, Continuity::stable,
         true, false, false},
        {"no bundle", "flag_off", terminalBlindTarget(std::nullopt), HostSurface::unknown, Continuity::stable, true,
         true, false},
        {"transport refused", "flag_off", terminalBlindTarget("com.example.a"), HostSurface::unknown,
         Continuity::stable, false, true, false},
        {"no scope", std::nullopt, terminalBlindTarget("com.example.a"), HostSurface::unknown, Continuity::stable, true,
         true, false},
        {"secure field", "flag_off", terminalBlindTarget("com.example.a", "AXTextField", "AXSecureTextField"),
         HostSurface::unknown, Continuity::stable, true, true, false},
        {"missing identity with a stable window", "window_identity_unavailable", terminalBlindTarget("com.example.a"),
         HostSurface::unknown, Continuity::stable, true, true, false},
        {"missing identity", "window_identity_unavailable", terminalBlindTarget("com.example.a"), HostSurface::unknown,
         Continuity::identityUnavailable, true, true, true},
        {"decline scope without identity", "flag_off", terminalBlindTarget("com.example.a"), HostSurface::unknown,
         Continuity::identityUnavailable, true, true, false},
        {"final fallback without identity", "final_no_field_selected", terminalBlindTarget("com.example.a"),
         HostSurface::unknown, Continuity::identityUnavailable, true, true, true},
        {"window changed", "final_no_field_selected", terminalBlindTarget("com.example.a"), HostSurface::unknown,
         Continuity::changed, true, true, false},
        {"decline the fallback does not serve", "ax_untrusted", terminalBlindTarget("com.example.a"),
         HostSurface::unknown, Continuity::stable, true, true, false},
        {"each served decline", "dead_arm_probe_inconclusive", terminalBlindTarget("com.example.a"),
         HostSurface::unknown, Continuity::stable, true, true, true},
        {"remote desktop", "flag_off", terminalBlindTarget("com.microsoft.rdc.macos"), HostSurface::unknown,
         Continuity::stable, true, true, false},
        {"Finder", "flag_off", terminalBlindTarget("com.apple.finder"), HostSurface::unknown, Continuity::stable, true,
         true, false},
        {"a real terminal", "flag_off", terminalBlindTarget("com.googlecode.iterm2"), HostSurface::unknown,
         Continuity::stable, true, true, false},
        {"terminal by its signals", "flag_off", terminalBlindTarget("com.example.a"), HostSurface::terminal,
         Continuity::stable, true, true, false},
    };
    // Scopes are filtered too: ax_untrusted is not served, while dead_arm_probe_inconclusive is.
    // Three listed host bundles (a remote desktop client, the file manager and a terminal) are
    // refused by identity alone. A terminal surface from the classifier refuses an otherwise
    // ordinary bundle.
    for (const auto& c : cases) {
        // Names the failing row, since every row shares the same EXPECT line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            terminalBlindEligibility(c.scope, c.target, c.fallback, c.continuity, c.permits, c.enabled).has_value(),
            c.eligible);
    }
}

TEST(TerminalBlindEligibility, TurnsWebChatDeclinesIntoScopesOrEndsThere) {
    const std::optional<std::string> window = "AXWindow";
    // window_unstable is promoted to window_identity_unavailable only when continuity is
    // identityUnavailable and the target role is AXWindow. Stable continuity or a missing role
    // keeps the original decline as the scope.
    EXPECT_EQ(terminalBlindScopeReason("window_unstable", Continuity::identityUnavailable, window),
              "window_identity_unavailable");
    EXPECT_EQ(terminalBlindScopeReason("window_unstable", Continuity::stable, window), "window_unstable");
    EXPECT_EQ(terminalBlindScopeReason("window_unstable", Continuity::identityUnavailable, std::nullopt),
              "window_unstable");
    // dispatch_no_live_window becomes dispatch_window_identity_unavailable even with a stable
    // window. dispatch_window_identity_unboundable passes through unchanged with a text-area role.
    EXPECT_EQ(terminalBlindScopeReason("dispatch_no_live_window", Continuity::stable, window),
              "dispatch_window_identity_unavailable");
    EXPECT_EQ(terminalBlindScopeReason("dispatch_window_identity_unboundable", Continuity::stable, "AXTextArea"),
              "dispatch_window_identity_unboundable");
    // No decline gives no scope, so there is nothing for the fallback to serve.
    EXPECT_EQ(terminalBlindScopeReason(std::nullopt, Continuity::stable, window), std::nullopt);

    // In these rows the decline continues to the fallback in three cases: when there is no
    // decline, when it was promoted to a served scope, or for predicate_mismatch under its own
    // name. It ends in the other cases: an unpromoted window_unstable, a decline with no scope,
    // ax_untrusted, and secure_input even when given an identity scope.
    const struct {
        std::optional<std::string> decline;
        std::optional<std::string> scope;
        bool ends;
    } cases[] = {
        {std::nullopt, std::nullopt, false},
        {"window_unstable", "window_identity_unavailable", false},
        {"window_unstable", "window_unstable", true},
        {"window_unstable", std::nullopt, true},
        {"ax_untrusted", "ax_untrusted", true},
        {"secure_input", "window_identity_unavailable", true},
        {"dispatch_no_live_window", "dispatch_window_identity_unavailable", false},
        {"dispatch_no_live_window", "dispatch_no_live_window", true},
        {"dispatch_other", std::nullopt, true},
        {"predicate_mismatch", "predicate_mismatch", false},
    };
    for (const auto& c : cases) {
        // Absent values print as (none), so a missing decline and a missing scope stay
        // distinguishable in the trace.
        SCOPED_TRACE(c.decline.value_or("(none)") + " / " + c.scope.value_or("(none)"));
        EXPECT_EQ(declineEndsWithoutTerminalFallback(c.decline, c.scope), c.ends);
    }

    // The whole path: an unstable window of a window target whose identity is gone goes on to eligibility.
    const auto target = terminalBlindTarget("com.example.chat");
    // The scope comes back as window_identity_unavailable, which the decline check lets through.
    // With no gate verdict for this non-browser bundle, the transport check permits, so the chat
    // composer surface is admitted.
    const auto scope = terminalBlindScopeReason("window_unstable", Continuity::identityUnavailable, target.role);
    ASSERT_FALSE(declineEndsWithoutTerminalFallback("window_unstable", scope));
    EXPECT_TRUE(
        terminalBlindEligibility(scope, target, HostSurface::electronChatComposer, Continuity::identityUnavailable,
                                 transportVerdictPermitsTerminalFallback(std::nullopt, target.bundleIdentifier), true));
}

TEST(TerminalBlindEligibility, NeedsAVerdictForABrowserOnTheDeclinePath) {
    const std::optional<std::string> chrome = "com.google.Chrome";
    // A browser bundle with no verdict is refused: on this path the fallback needs the gate's
    // answer. An abstention permits, and a secure-web-field deny refuses.
    EXPECT_FALSE(transportVerdictPermitsTerminalFallback(std::nullopt, chrome));
    EXPECT_TRUE(
        transportVerdictPermitsTerminalFallback(Verdict::abstain(Verdict::AbstainReason::ancestryNilParent), chrome));
    EXPECT_FALSE(transportVerdictPermitsTerminalFallback(Verdict::deny(Verdict::DenyReason::secureWebField), chrome));
    // For other bundles a missing verdict permits, but a notUnderWebArea deny still refuses.
    // notApplicable with no bundle at all permits.
    EXPECT_TRUE(transportVerdictPermitsTerminalFallback(std::nullopt, "com.example.app"));
    EXPECT_FALSE(transportVerdictPermitsTerminalFallback(Verdict::deny(Verdict::DenyReason::notUnderWebArea),
                                                         "com.example.app"));
    EXPECT_TRUE(transportVerdictPermitsTerminalFallback(Verdict::notApplicable(), std::nullopt));
}

// The table shows case-insensitive whole-word matching. "terminals" and "shellfish" fail, while
// "terminal 2", "shell_input" and "XTerm-Helper" pass, and Cyrillic labels are recognised too. A
// present identifier decides alone, so a non-matching identifier overrides a role text that would
// match.
TEST(TerminalBlindEligibility, RecognisesIntegratedTerminalTexts) {
    const struct {
        std::optional<std::string> identifier;
        std::optional<std::string> role;
        bool terminal;
    } cases[] = {
        {"workbench.panel.terminal.xyz", std::nullopt, true},
        {"XTerm-Helper", std::nullopt, true},
        {"shell_input", std::nullopt, true},
        {"shellfish", "terminal", false}, // an identifier decides alone
        {std::nullopt, "Terminal", true},
        {std::nullopt, "terminal 2", true},
        {std::nullopt, "Терминал 1", true},
        {std::nullopt, "оболочка", true},
        {std::nullopt, "Integrated Terminal Emulator", true},
        {std::nullopt, "terminals", false},
        {std::nullopt, "text entry area", false},
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier.value_or("-") + " / " + c.role.value_or("-"));
        EXPECT_EQ(looksLikeIntegratedTerminalText(c.identifier, c.role), c.terminal);
    }
}

TEST(TerminalBlindEligibility, AsksNotionWindowsForTheirFlag) {
    // True only when the bundle is "notion.id", the role is AXWindow and the flag is set; dropping
    // any one of the three gives false.
    EXPECT_TRUE(isNotionWindowTarget("notion.id", "AXWindow", true));
    EXPECT_FALSE(isNotionWindowTarget("notion.id", "AXWindow", false));
    EXPECT_FALSE(isNotionWindowTarget("notion.id", "AXTextArea", true));
    EXPECT_FALSE(isNotionWindowTarget("com.example", "AXWindow", true));
}

// Shares one virtual clock between the simulated desktop and the AX read context. The preferences
// suite is left unset, so switches take their defaults unless a test sets them.
class TerminalBlindDispatchTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPreferencesSuite defaults{"channel"};
    AXReadContext context{desktop.accessibility(), time};

    // Fills element, pid, bundle and role from the node and its running application. It
    // dereferences the application lookup without a check, so the node's pid must belong to a
    // running simulated app.
    FocusedElementCapture captureOf(const platform::sim::SimAXNode& node) {
        const auto app = desktop.workspace().runningApplication(node.pid());
        FocusedElementCapture capture;
        capture.element = desktop.accessibility().element(node);
        capture.processIdentifier = node.pid();
        capture.bundleIdentifier = app->bundleIdentifier;
        capture.role = node.role();
        return capture;
    }
};

TEST_F(TerminalBlindDispatchTest, ChecksTheFrontWindowRightBeforeThePaste) {
    auto editor = fixtures::nativeTextEditor(desktop);
    const auto target = captureOf(editor.field);
    const auto frozen = desktop.accessibility().element(editor.window);

    // No reason is returned while the focused window is still the frozen one. no_frozen_window is
    // returned when nothing was frozen at capture time.
    EXPECT_EQ(dispatchWindowCheck(context, desktop.workspace(), target, frozen), std::nullopt);
    EXPECT_EQ(dispatchWindowCheck(context, desktop.workspace(), target, std::nullopt), "no_frozen_window");

    auto& other = editor.ax.addWindow("Second", {{0, 0}, {400, 300}});
    editor.ax.setFocusedWindow(&other);
    // Focusing another window of the same app gives window_drift; leaving no focused window gives
    // no_live_window.
    EXPECT_EQ(dispatchWindowCheck(context, desktop.workspace(), target, frozen), "window_drift");

    editor.ax.setFocusedWindow(nullptr);
    EXPECT_EQ(dispatchWindowCheck(context, desktop.workspace(), target, frozen), "no_live_window");

    // The focused window is still null here, yet relabelling the bundle gives frontmost_changed.
    // This shows the frontmost-application check runs before the window checks.
    auto relabelled = target;
    relabelled.bundleIdentifier = "com.example.other";
    EXPECT_EQ(dispatchWindowCheck(context, desktop.workspace(), relabelled, frozen), "frontmost_changed");

    // Bringing another application's fixture forward yields the same reason for the unrelabelled
    // target.
    fixtures::terminal(desktop); // another application comes to the front
    EXPECT_EQ(dispatchWindowCheck(context, desktop.workspace(), target, frozen), "frontmost_changed");
}

TEST_F(TerminalBlindDispatchTest, DecidesTheFinalFallbackFromItsContext) {
    auto editor = fixtures::nativeTextEditor(desktop);
    const auto target = captureOf(editor.window);
    TerminalBlindFinalFallbackContext fallback;
    fallback.preactivationContinuity = Continuity::identityUnavailable;
    fallback.surfaceClassification = {HostSurface::nativeText, HostSurface::nativeText, false};

    // With no earlier eligibility the call builds one with scope final_no_field_selected. It
    // carries the context's continuity and terminal-fallback surface and leaves
    // permitsTerminalInput false. The preferences are unset here, so the switch counts as on.
    const auto eligibility = terminalBlindFinalFallbackEligibility(context, defaults, std::nullopt, fallback, target);
    ASSERT_TRUE(eligibility);
    EXPECT_EQ(eligibility->scopeReason, "final_no_field_selected");
    EXPECT_EQ(eligibility->preactivationContinuity, Continuity::identityUnavailable);
    EXPECT_EQ(eligibility->fallbackSurface, HostSurface::nativeText);
    EXPECT_FALSE(eligibility->permitsTerminalInput);

    // An eligibility found earlier stands as it is.
    TerminalBlindEligibility earlier{target, "flag_off", Continuity::stable, HostSurface::unknown, false};
    // The earlier eligibility is returned unchanged, even though its scope, continuity and surface
    // differ from the context.
    EXPECT_EQ(terminalBlindFinalFallbackEligibility(context, defaults, earlier, fallback, target), earlier);

    // Each refusal below changes one thing from the admitted context: no context at all, a deny
    // verdict for this non-browser editor, a changed window, or a terminal fallback surface.
    EXPECT_FALSE(terminalBlindFinalFallbackEligibility(context, defaults, std::nullopt, std::nullopt, target));
    auto denied = fallback;
    denied.rawTransportSafetyVerdict = Verdict::deny(Verdict::DenyReason::notUnderWebArea);
    EXPECT_FALSE(terminalBlindFinalFallbackEligibility(context, defaults, std::nullopt, denied, target));
    auto changed = fallback;
    changed.preactivationContinuity = Continuity::changed;
    EXPECT_FALSE(terminalBlindFinalFallbackEligibility(context, defaults, std::nullopt, changed, target));
    auto terminalSignals = fallback;
    terminalSignals.surfaceClassification.terminalFallbackSurface = HostSurface::terminal;
    EXPECT_FALSE(terminalBlindFinalFallbackEligibility(context, defaults, std::nullopt, terminalSignals, target));

    // Turning this preference off refuses the otherwise admitted context, so it acts as the switch
    // for this fallback.
    ASSERT_TRUE(defaults.set("terminalElectronChatBlindPasteEnabled", platform::PropertyValue(false)));
    EXPECT_FALSE(terminalBlindFinalFallbackEligibility(context, defaults, std::nullopt, fallback, target));
}

TEST_F(TerminalBlindDispatchTest, EvaluatesTheGateAfreshForABrowserOnTheFinalFallback) {
    TerminalBlindFinalFallbackContext fallback;
    // The context carries no raw verdict, so nothing cached can decide for a browser target.
    fallback.surfaceClassification = {HostSurface::unknown, HostSurface::unknown, false};

    auto menu = fixtures::browserMenuItem(desktop);
    desktop.callLog().clear();
    // The menu item is outside the page: denied, but only a secure field refuses a browser paste.
    EXPECT_TRUE(
        terminalBlindFinalFallbackEligibility(context, defaults, std::nullopt, fallback, captureOf(menu.field)));
    // Reads after clearing the log show the gate was evaluated during this call, not taken from
    // the context.
    EXPECT_GT(desktop.callLog().count("ax.read"), 0u);

    // A secure field in a browser page is refused by the freshly evaluated verdict.
    auto secure = fixtures::browserSecureField(desktop);
    EXPECT_FALSE(
        terminalBlindFinalFallbackEligibility(context, defaults, std::nullopt, fallback, captureOf(secure.field)));
}

TEST_F(TerminalBlindDispatchTest, KeepsTheIntegratedTerminalOfACodeEditorOutOfTheFallback) {
    auto editor = fixtures::codeEditorWithTerminal(desktop);
    const auto panel = captureOf(editor.terminalPanel);
    // The classifier reads the panel through accessibility and marks its fallback surface
    // terminal. Both the direct check and the final-fallback path then refuse it.
    const auto panelClass = HostSurfaceClassifier::classifySurface(context, defaults, panel);
    ASSERT_EQ(panelClass.terminalFallbackSurface, HostSurface::terminal);
    EXPECT_FALSE(terminalBlindEligibility("final_no_field_selected", panel, panelClass.terminalFallbackSurface,
                                          Continuity::stable, true, true));
    // Aggregate order is continuity, then no raw verdict, then the panel's classification.
    const TerminalBlindFinalFallbackContext panelContext{Continuity::stable, std::nullopt, panelClass};
    EXPECT_FALSE(terminalBlindFinalFallbackEligibility(context, defaults, std::nullopt, panelContext, panel));

    // The source editor of the same window shows no terminal evidence and may take the fallback.
    editor.editor.focus();
    const auto source = captureOf(editor.editor);
    // The same window's source editor yields no positive terminal evidence, and its fallback
    // surface admits the final scope.
    const auto sourceClass = HostSurfaceClassifier::classifySurface(context, defaults, source);
    EXPECT_FALSE(sourceClass.positiveTerminalEvidence);
    EXPECT_TRUE(terminalBlindEligibility("final_no_field_selected", source, sourceClass.terminalFallbackSurface,
                                         Continuity::stable, true, true));
}

} // namespace
} // namespace orvane
