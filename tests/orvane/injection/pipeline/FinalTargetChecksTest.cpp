// The final target checks: the window continuity before activation, the press window, the frozen press facts, and the
// messenger's early terminal-style fallback as the pipeline reaches it when its re-validation declines the target.

#include "PipelineTestSupport.h"

#include "orvane/injection/pipeline/FinalTargetChecks.h"
#include "orvane/injection/routes/SyntheticEventTag.h"

namespace orvane {
namespace {

using namespace testsupport;
using platform::AXValue;
using platform::sim::fixtures::messengerComposer;
using platform::sim::fixtures::nativeTextEditor;
using Continuity = TerminalBlindPreactivationContinuity;

// Tests that call the final target checks directly against the simulated desktop: window
// continuity, the press window's focus, the frozen press identity and finalTargetIdentityCheck. A
// messenger fixture also runs full injections where the re-probe declines the captured composer.
// focusedWindowReads counts AXFocusedWindow reads, to show when a check asks for the focused
// window and when it relies on press-time facts. The messenger tests check whether the
// terminal-style fallback pastes, ends early or holds the text for copying, and what stays on the
// user's clipboard.
class FinalTargetChecksTest : public PipelineTestBase {
protected:
    // Counts only reads of the AXFocusedWindow attribute, not other accessibility reads.
    std::size_t focusedWindowReads() { return desktop.callLog().count("ax.read", "AXFocusedWindow"); }
};

// Windows are compared only when the capture itself is a window; a field capture stays stable
// across a window switch within its application. Losing the frontmost application, the bundle or
// the front position gives changed for any capture.
TEST_F(FinalTargetChecksTest, ContinuityComparesWindowsOnlyForACapturedWindow) {
    struct Row {
        const char* name;
        std::function<FocusedElementCapture(platform::sim::fixtures::TextFieldHost&)> arrange;
        Continuity expected;
    };
    const std::vector<Row> rows = {
        {"field after a window switch in the same application",
         [this](auto& editor) {
             auto target = targetOf(editor.app, editor.field);
             auto& other = editor.ax.addWindow("Second", {{200, 200}, {600, 400}});
             other.addChild("AXTextArea").makeText().focus();
             return target;
         },
         Continuity::stable},
        {"captured window still focused", [this](auto& editor) { return targetOf(editor.app, editor.window); },
         Continuity::stable},
        {"captured window, focused window unreadable",
         [this](auto& editor) {
             // A failed read of the focused window gives identityUnavailable, which is kept apart
             // from changed.
             editor.ax.root().failAttribute("AXFocusedWindow", platform::AXError::cannotComplete);
             return targetOf(editor.app, editor.window);
         },
         Continuity::identityUnavailable},
        {"captured window, another window focused",
         [this](auto& editor) {
             auto target = targetOf(editor.app, editor.window);
             editor.ax.addWindow("Second", {{200, 200}, {600, 400}}).addChild("AXTextArea").makeText().focus();
             return target;
         },
         Continuity::changed},
        {"no frontmost application",
         [this](auto& editor) {
             auto target = targetOf(editor.app, editor.field);
             desktop.workspace().clearFrontmost();
             return target;
         },
         Continuity::changed},
        {"capture without a bundle",
         [this](auto& editor) {
             auto target = targetOf(editor.app, editor.field);
             // Without a bundle the result is changed, even though the same application is still
             // in front.
             target.bundleIdentifier.reset();
             return target;
         },
         Continuity::changed},
        {"another application in front",
         [this](auto& editor) {
             auto target = targetOf(editor.app, editor.field);
             nativeTextEditor(desktop);
             return target;
         },
         Continuity::changed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row builds its own editor before arranging its change.
        auto editor = nativeTextEditor(desktop);
        const auto target = row.arrange(editor);
        EXPECT_EQ(targetStillFrontmostInSameWindow(environment().context, target), row.expected);
    }
}

TEST_F(FinalTargetChecksTest, PressWindowMustStillBeTheApplicationsFocusedWindow) {
    auto editor = nativeTextEditor(desktop);
    const auto target = targetOf(editor.app, editor.field);
    const auto context = environment().context;

    const auto before = focusedWindowReads();
    // With no press window there is nothing to compare, so the check returns false without reading
    // the focused window.
    EXPECT_FALSE(pressWindowStillFocused(context, target, std::nullopt));
    EXPECT_EQ(focusedWindowReads(), before);

    EXPECT_TRUE(pressWindowStillFocused(context, target, target.pressWindowElement));
    editor.ax.addWindow("Second", {{200, 200}, {600, 400}}).addChild("AXTextArea").makeText().focus();
    EXPECT_FALSE(pressWindowStillFocused(context, target, target.pressWindowElement));
    // Focus goes back to the original field, so the last false comes only from the failed read.
    editor.field.focus();
    editor.ax.root().failAttribute("AXFocusedWindow", platform::AXError::cannotComplete);
    EXPECT_FALSE(pressWindowStillFocused(context, target, target.pressWindowElement));
}

// With a press window element present, the frozen identity uses it without a focused-window read.
// The current title ("Now") is read, while the press-time title is kept as captured.
TEST_F(FinalTargetChecksTest, FrozenIdentityTitlesThePressWindowWithoutAskingForTheFocusedOne) {
    auto editor = nativeTextEditor(desktop);
    auto target = targetOf(editor.app, editor.field);
    target.osReportedPressRole = "AXWindow";
    target.pressWindowTitle = "At press";
    editor.window.set("AXTitle", AXValue("Now"));
    const auto verdict = BrowserReprobeVerdict::notRun(BrowserReprobeNotRunReason::flagOff);

    const auto before = focusedWindowReads();
    const auto snapshot = frozenWindowIdentity(environment(), target, true, verdict);
    EXPECT_EQ(focusedWindowReads(), before);
    EXPECT_EQ(snapshot.windowElement, target.pressWindowElement);
    EXPECT_EQ(snapshot.windowTitle, "Now");
    EXPECT_EQ(snapshot.pressWindowTitle, "At press");
    EXPECT_EQ(snapshot.pressRole, "AXWindow");
    EXPECT_EQ(snapshot.focusedRole, "AXTextArea");
    EXPECT_EQ(snapshot.pid, editor.app.pid);
    EXPECT_TRUE(snapshot.forcedPasteWindowStable);
    EXPECT_TRUE(snapshot.isFrontmostAtPress);
    EXPECT_FALSE(snapshot.securePreflightBlocked);
    EXPECT_EQ(snapshot.browserReprobeVerdict, verdict);

    // Without a press window element, one focused-window read finds the window; when the capture
    // is itself a window, its own element is used with no further read.
    target.pressWindowElement.reset();
    const auto looked = frozenWindowIdentity(environment(), target, false, verdict);
    EXPECT_EQ(focusedWindowReads(), before + 1);
    EXPECT_EQ(looked.windowElement, desktop.accessibility().element(editor.window));
    target.role = "AXWindow";
    target.element = desktop.accessibility().element(editor.window);
    const auto own = frozenWindowIdentity(environment(), target, false, verdict);
    EXPECT_EQ(focusedWindowReads(), before + 1);
    EXPECT_EQ(own.windowElement, target.element);
}

// The messenger's composer was captured at the press; the user has since moved into its search field, so the
// re-probe cannot prove the target and declines it.
class MessengerDeclineTest : public FinalTargetChecksTest {
protected:
    // Members are initialised in declaration order, so the messenger exists before the target is
    // captured from it.
    platform::sim::fixtures::Messenger messenger = messengerComposer(desktop);
    FocusedElementCapture target = targetOf(messenger.app, messenger.composer);

    // SetUp runs after the members are built, so the target is captured before focus moves to the
    // search field. The user's clipboard text lets each test check whether it is kept.
    void SetUp() override {
        useReprobeRules();
        messenger.searchField.makeText().focus();
        desktop.pasteboard().writeTextFromOtherApplication("user's clipboard");
    }
};

// The fallback pastes into the focused search field with a single synthetic Command-V tagged as
// the pipeline's own. The clipboard is left holding the transcript.
TEST_F(MessengerDeclineTest, EligibleTargetIsPastedIntoByTheTerminalStyleFallback) {
    const auto result = inject(requestFor("Привет", target));

    EXPECT_EQ(result.method, TextInjectionMethod::terminalElectronChatBlindPaste);
    EXPECT_EQ(result.outcome, TextInjectionOutcome::dispatchedUnverified);
    EXPECT_EQ(result.verificationTrace->at("terminal_blind_scope_reason"), "final_no_field_selected");
    EXPECT_EQ(result.verificationTrace->at("preactivation_window_continuity"), "stable");
    EXPECT_EQ(result.captureDiag->at("cap_telegram_reprobe"), "declined_terminal_fallback");
    EXPECT_EQ(result.captureDiag->at("press_reprobe"), "telegram_declined_terminal_fallback");
    EXPECT_EQ(result.captureDiag->at("cap_telegram_press_window"), "present");
    EXPECT_EQ(result.captureDiag->at("cap_telegram_press_frame"), "present");
    EXPECT_EQ(commandVTags(), std::vector<std::optional<std::int64_t>>{kSyntheticEventTag});
    EXPECT_EQ(messenger.searchField.value(), "Привет");
    EXPECT_EQ(desktop.pasteboard().contentsString(), "Привет");
}

// In all three rows nothing is pasted and the clipboard ends as it began. Only the refused write
// counts as an attempted write, because the write was made and failed.
TEST_F(MessengerDeclineTest, UnsafeClipboardEscapeAndRefusedWriteEndWithoutLosingTheUsersClipboard) {
    struct Row {
        const char* name;
        std::function<void(InjectionRequest&)> arrange;
        TextInjectionOutcome outcome;
        std::string debug;
        std::optional<std::string> reason;
        bool attemptedWrite;
    };
    const std::vector<Row> rows = {
        {"lazy clipboard",
         [this](InjectionRequest&) {
             auto lazy = platform::PasteboardItem::text("promised");
             // A representation with no data is only a promise, so the existing clipboard cannot
             // be snapshotted and the fallback stops before writing.
             lazy.representations.push_back({"com.example.promise", std::nullopt});
             desktop.pasteboard().writeFromOtherApplication({lazy});
         },
         TextInjectionOutcome::clipboardReady,
         "Terminal blind paste skipped because the existing clipboard could not be safely snapshotted.",
         "clipboard_unavailable", false},
        {"escape before the write", [](InjectionRequest& request) { request.cancellationToken->isCancelled = true; },
         TextInjectionOutcome::skippedEmptyTranscript, "Injection aborted before delivery: in-flight Escape-cancel.",
         std::nullopt, false},
        {"refused write", [this](InjectionRequest&) { desktop.pasteboard().refuseWrites(1); },
         TextInjectionOutcome::clipboardReady,
         "Terminal blind paste could not write the semantic transcript to the clipboard.", "clipboard_unavailable",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The user's text is rewritten per row; the lazy row then replaces it inside arrange,
        // before the snapshot is taken.
        desktop.pasteboard().writeTextFromOtherApplication("user's clipboard");
        auto request = requestFor("Привет", target);
        row.arrange(request);
        // The snapshot is taken after arrange, so each row compares against its own starting
        // clipboard.
        const auto before = desktop.pasteboard().contents();
        const auto writes = pasteboardWrites();

        const auto result = inject(std::move(request));

        EXPECT_EQ(result.outcome, row.outcome);
        EXPECT_EQ(result.debugDescription, row.debug);
        if (row.reason) {
            EXPECT_EQ(result.verificationTrace->at("support_insertion_reason"), *row.reason);
        }
        EXPECT_EQ(result.captureDiag->at("cap_telegram_reprobe"), "declined_terminal_fallback");
        EXPECT_EQ(pasteboardWrites() > writes, row.attemptedWrite);
        EXPECT_EQ(desktop.pasteboard().contents(), before);
        EXPECT_TRUE(commandVTags().empty());
    }
}

// With the fallback switched off, the decline ends in copy-only manual recovery. The unchanged
// change count shows the clipboard was not touched.
TEST_F(MessengerDeclineTest, WithoutTheFallbackTheTranscriptIsHeldForCopying) {
    setFlag("terminalElectronChatBlindPasteEnabled", false);
    const auto changeCount = desktop.pasteboard().changeCount();

    const auto result = inject(requestFor("Привет", target));

    EXPECT_EQ(result.method, TextInjectionMethod::clipboardReady);
    EXPECT_EQ(result.debugDescription,
              "Telegram focus moved to a field that is not proven to be the same approved target.");
    EXPECT_EQ(result.verificationTrace->at("support_insertion_reason"), "focus_changed");
    EXPECT_TRUE(result.copyOnlyManualRecovery);
    EXPECT_FALSE(result.anchorDriftAborted);
    EXPECT_EQ(result.captureDiag->at("cap_telegram_reprobe"), "declined_manual");
    EXPECT_EQ(result.captureDiag->at("press_reprobe"), "telegram_declined_manual");
    EXPECT_EQ(desktop.pasteboard().changeCount(), changeCount);
}

TEST_F(MessengerDeclineTest, SecureMessengerFieldIsNotEligible) {
    auto secure = target;
    secure.subrole = "AXSecureTextField";
    // A secure subrole makes the fallback ineligible: no result is returned.
    const auto result = finalTargetIdentityCheck(environment(), "Привет", secure, nullptr, nullptr, std::nullopt);
    EXPECT_FALSE(result);
    // A changed window continuity also returns no result, and neither call writes to the
    // pasteboard.
    const auto other = finalTargetIdentityCheck(environment(), "Привет", targetOf(messenger.app, messenger.composer),
                                                nullptr, nullptr, Continuity::changed);
    EXPECT_FALSE(other);
    EXPECT_EQ(pasteboardWrites(), 0U);
}

} // namespace
} // namespace orvane
