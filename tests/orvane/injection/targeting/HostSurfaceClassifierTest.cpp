/*
 * Tests the surface classifier, which maps a focused-element capture to a host surface from its
 * bundle tables and to an effective surface from accessibility signals read around the focused
 * node, and then picks the transport allowed for it. A fixture launches simulated applications on
 * virtual time, captures a node the way the live path fills a capture, and classifies it with a
 * preferences suite whose switches change the outcome. Standalone tests pin the pure helpers the
 * signal step combines: identifier tokens, chat and editor strengths, placeholder and window-title
 * phrases, terminal texts and role shapes. The last tests cover the bundle tables and the choice
 * of transport.
 */
#include "orvane/injection/targeting/HostSurfaceClassifier.h"

#include "concurrency/Spawn.h"
#include "orvane/injection/targeting/InjectionMeasurement.h"
#include "orvane/injection/targeting/TerminalTextEvidence.h"
#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Classification = HostSurfaceClassifier::InjectionClassification;
using Strength = HostSurfaceClassifier::EvidenceStrength;
using Verdict = TransportSafetyGate::Verdict;
using platform::AXValue;
namespace fixtures = platform::sim::fixtures;

class HostSurfaceClassifierTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPreferencesSuite defaults{"channel"};
    AXReadContext context{desktop.accessibility(), time};

    // Fills in the element handle, the pid, and the running application's bundle and name, using
    // 'Unknown App' when the application has no localized name. The node's pid must belong to an
    // application launched on this desktop.
    FocusedElementCapture captureOf(const platform::sim::SimAXNode& node) {
        const auto app = desktop.workspace().runningApplication(node.pid());
        FocusedElementCapture capture;
        capture.element = desktop.accessibility().element(node);
        capture.processIdentifier = node.pid();
        capture.bundleIdentifier = app->bundleIdentifier;
        capture.applicationName = app->localizedName.value_or("Unknown App");
        capture.role = node.role();
        return capture;
    }

    // A focused text area in a window of a newly launched application: window > group > text area.
    platform::sim::SimAXNode& editorField(const std::string& bundle, const std::string& identifier) {
        // Each call launches a new frontmost application, so the loop below classifies a fresh
        // window every time instead of reusing the previous field.
        auto& app = desktop.launchFrontmost({.bundleIdentifier = bundle, .name = "Editor"});
        auto& window = desktop.accessibility().app(app.pid).addWindow("main.cpp", {{0, 0}, {800, 600}});
        auto& field = window.addChild("AXGroup").addChild("AXTextArea");
        // An empty identifier leaves AXIdentifier unset, so the field gives no identifier signal
        // at all rather than an empty one.
        if (!identifier.empty()) {
            field.set("AXIdentifier", AXValue(identifier));
        }
        field.makeText().focus();
        return field;
    }

    Classification classify(const FocusedElementCapture& capture) {
        return HostSurfaceClassifier::classifySurface(context, defaults, capture);
    }
};

// Without an element, the classifier has only the bundle and the application name. The name is
// consulted when the bundle is absent, as the Claude rows show.
FocusedElementCapture classifierCapture(std::optional<std::string> bundle, std::string name = "Some App") {
    FocusedElementCapture capture; // no element: every accessibility read fails
    capture.bundleIdentifier = std::move(bundle);
    capture.applicationName = std::move(name);
    return capture;
}

// Each row is decided by bundle or name alone. 'com.microsoft.VSCode' keeps an editor host but
// gets an unknown effective surface for lack of readable signals. The name match is
// case-sensitive: 'Claude' is a chat composer, 'claude' is unknown, and 'com.apple.terminal' in
// lower case is also unknown.
TEST_F(HostSurfaceClassifierTest, ClassifiesEveryHostKindByItsBundle) {
    const struct {
        std::optional<std::string> bundle;
        const char* name;
        Classification expected;
    } cases[] = {
        {"com.apple.Terminal", "Terminal", {HostSurface::terminal, HostSurface::terminal, true}},
        {"com.mitchellh.ghostty", "Ghostty", {HostSurface::terminal, HostSurface::terminal, true}},
        {"dev.warp.Warp-Stable", "Warp", {HostSurface::terminal, HostSurface::terminal, true}},
        {"com.apple.dt.Xcode", "Xcode", {HostSurface::codeEditor, HostSurface::codeEditor, false}},
        {"com.jetbrains.pycharm", "PyCharm", {HostSurface::codeEditor, HostSurface::codeEditor, false}},
        {"com.openai.codex", "Codex", {HostSurface::electronChatComposer, HostSurface::electronChatComposer, false}},
        {"com.tinyspeck.slackmacgap",
         "Slack",
         {HostSurface::electronChatComposer, HostSurface::electronChatComposer, false}},
        {"com.apple.Notes", "Notes", {HostSurface::nativeText, HostSurface::nativeText, false}},
        {"ru.keepcoder.Telegram",
         "Telegram",
         {HostSurface::nativeChatComposer, HostSurface::nativeChatComposer, false}},
        {"com.microsoft.VSCode", "Code", {HostSurface::codeEditor, HostSurface::unknown, false}}, // nothing readable
        {std::nullopt, "Claude", {HostSurface::electronChatComposer, HostSurface::electronChatComposer, false}},
        {std::nullopt, "claude", {HostSurface::unknown, HostSurface::unknown, false}},
        {"com.apple.Safari", "Safari", {HostSurface::unknown, HostSurface::unknown, false}},
        {"com.google.Chrome", "Google Chrome", {HostSurface::unknown, HostSurface::unknown, false}},
        {"com.apple.terminal", "lower case", {HostSurface::unknown, HostSurface::unknown, false}},
    };
    for (const auto& c : cases) {
        // Rows without a bundle trace under their application name instead.
        SCOPED_TRACE(c.bundle.value_or(c.name));
        EXPECT_EQ(classify(classifierCapture(c.bundle, c.name)), c.expected);
    }
}

// In the fixture, the terminal panel is a text area, so its host reads as a chat composer. The
// signals around it override the effective surface to terminal.
TEST_F(HostSurfaceClassifierTest, TellsTheKindsOfInputInsideAnElectronEditorApart) {
    {
        auto editor = fixtures::codeEditorWithTerminal(desktop);
        // The integrated terminal panel: a text area, so host chat composer, but the signals say terminal.
        EXPECT_EQ(classify(captureOf(editor.terminalPanel)),
                  (Classification{HostSurface::electronChatComposer, HostSurface::terminal, true}));
    }
    // Every case is a focused text area in the same editor, differing only in AXIdentifier. A
    // terminal identifier makes it a terminal, and chat words keep it a composer. Editor, search
    // and commit identifiers turn even the host into codeEditor. 'messageInput', only a weak chat
    // word, leaves the host a composer with an unknown effective surface.
    const struct {
        const char* name;
        const char* identifier;
        Classification expected;
    } cases[] = {
        {"integrated terminal by identifier",
         "workbench.panel.terminal",
         {HostSurface::electronChatComposer, HostSurface::terminal, true}},
        {"chat panel",
         "workbench.panel.chat.view",
         {HostSurface::electronChatComposer, HostSurface::electronChatComposer, false}},
        {"source editor", "workbench.editor.main", {HostSurface::codeEditor, HostSurface::codeEditor, false}},
        {"search input of the editor", "searchInput", {HostSurface::codeEditor, HostSurface::codeEditor, false}},
        {"commit message box", "commitMessage", {HostSurface::codeEditor, HostSurface::codeEditor, false}},
        {"message box without chat words",
         "messageInput",
         {HostSurface::electronChatComposer, HostSurface::unknown, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify(captureOf(editorField("com.microsoft.VSCode", c.identifier))), c.expected);
    }
}

// With AXParent failing, no ancestor role can be read. The chat identifier alone then leaves the
// effective surface unknown, even though the host is still a composer.
TEST_F(HostSurfaceClassifierTest, NeedsTwoRolesToCallAChatPanelAComposer) {
    auto& field = editorField("com.todesktop.230313mzl4w4u92", "workbench.panel.chat");
    field.failAttribute("AXParent", platform::AXError::noValue);
    EXPECT_EQ(classify(captureOf(field)),
              (Classification{HostSurface::electronChatComposer, HostSurface::unknown, false}));
}

// The same field is captured again after each description change. 'Terminal 1, zsh' parses as
// terminal text; 'Terminal one' has no digits, so the surface falls back to the editor.
TEST_F(HostSurfaceClassifierTest, FindsATerminalInsideANativeCodeEditor) {
    auto& field = editorField("com.apple.dt.Xcode", "");
    field.set("AXDescription", AXValue("Terminal 1, zsh"));
    EXPECT_EQ(classify(captureOf(field)), (Classification{HostSurface::codeEditor, HostSurface::terminal, true}));
    field.set("AXDescription", AXValue("Terminal one, zsh"));
    EXPECT_EQ(classify(captureOf(field)), (Classification{HostSurface::codeEditor, HostSurface::codeEditor, false}));
}

// The text area sits inside an AXWebArea. It classifies as a Safari web input only after the
// preference switch is set. The group sibling under the same web area stays unknown even with the
// switch on, because a group is not a text role.
TEST_F(HostSurfaceClassifierTest, RoutesSafariWebFieldsOnlyWithItsSwitchOn) {
    auto& app = desktop.launchFrontmost({.bundleIdentifier = std::string("com.apple.Safari"), .name = "Safari"});
    auto& webArea = desktop.accessibility().app(app.pid).addWindow("Page", {{0, 0}, {800, 600}}).addChild("AXWebArea");
    auto& field = webArea.addChild("AXGroup").addChild("AXTextArea");
    field.makeText().focus();
    auto& group = webArea.addChild("AXGroup");

    EXPECT_EQ(classify(captureOf(field)).host, HostSurface::unknown);
    ASSERT_TRUE(defaults.set("safariWebClipboardRoutingEnabled", platform::PropertyValue(true)));
    EXPECT_EQ(classify(captureOf(field)),
              (Classification{HostSurface::safariWebTextInput, HostSurface::safariWebTextInput, false}));
    EXPECT_EQ(classify(captureOf(group)).host, HostSurface::unknown);
}

// Clearing the call log first makes the read budget count only this collection, which must stay
// within 45 reads. Roles are collected from the focused element outward to the application. The
// window subrole is set beforehand so it appears among the signals.
TEST_F(HostSurfaceClassifierTest, CollectsTheSignalsAroundTheFocusedElement) {
    auto editor = fixtures::codeEditorWithTerminal(desktop);
    editor.window.set("AXSubrole", AXValue("AXStandardWindow"));
    desktop.callLog().clear();
    const auto signals = HostSurfaceClassifier::collectScoringSignals(context, captureOf(editor.terminalPanel));

    HostSurfaceClassifier::SurfaceScoringSignals expected;
    expected.accessibilityIdentifiers = {"terminal"};
    expected.roles = {"AXTextArea", "AXGroup", "AXWindow", "AXApplication"};
    expected.windowTitle = "main.cpp — project";
    expected.windowSubrole = "AXStandardWindow";
    expected.focusedRoleDescription = "terminal";
    expected.focusedDescription = "Terminal 1";
    EXPECT_EQ(signals, expected);
    EXPECT_LE(desktop.callLog().count("ax.read"), 45u);
}

// Classification runs inside a coroutine so the measurement can wrap it. Spawning on the main
// executor and running virtual time until idle drives it to completion. The recorded count must
// equal the logged ax.read calls, meaning every read was timed.
TEST_F(HostSurfaceClassifierTest, TimesEverySignalReadIntoTheInjectionsReadMetrics) {
    auto editor = fixtures::codeEditorWithTerminal(desktop);
    const auto capture = captureOf(editor.terminalPanel);
    InjectionMeasurement measurement(time);
    auto classification = [&]() -> concurrency::Task<void> {
        static_cast<void>(classify(capture));
        co_return;
    };
    desktop.callLog().clear();
    concurrency::spawn(time.main(), measurement.measure(classification()));
    time.runUntilIdle();
    EXPECT_GT(desktop.callLog().count("ax.read"), 0u);
    EXPECT_EQ(measurement.recorder()->totals().count, static_cast<std::int64_t>(desktop.callLog().count("ax.read")));
}

// Splits on dots, underscores, dashes and lower-to-upper case changes, then lowercases each token.
// Digits stay with the word before them ('view2'). A run of capitals stays one token
// ('xmlparser'). Non-ASCII letters are dropped, so 'поле_ввода-find' yields only 'find'.
TEST(HostSurfaceClassifierEvidence, SplitsIdentifiersIntoAsciiTokens) {
    EXPECT_EQ(HostSurfaceClassifier::identifierTokens("workbench.panel.chatView2Input"),
              (std::set<std::string>{"workbench", "panel", "chat", "view2", "input"}));
    EXPECT_EQ(HostSurfaceClassifier::identifierTokens("XMLParser"), (std::set<std::string>{"xmlparser"}));
    EXPECT_EQ(HostSurfaceClassifier::identifierTokens("поле_ввода-find"), (std::set<std::string>{"find"}));
    EXPECT_TRUE(HostSurfaceClassifier::identifierTokens("").empty());
}

// Grading works on whole tokens, not substrings. 'codeArea' is strong editor evidence, but
// 'codeLens', which shares the 'code' token, is none. 'messageInput' is only weak chat evidence,
// and 'statusbar' is neither.
TEST(HostSurfaceClassifierEvidence, GradesChatAndEditorIdentifiers) {
    const struct {
        const char* identifier;
        Strength chat;
        Strength editor;
    } cases[] = {
        {"workbench.panel.chat.view", Strength::strong, Strength::none},
        {"copilot-input", Strength::strong, Strength::none},
        {"chatInput", Strength::strong, Strength::none},
        {"clineComposer", Strength::strong, Strength::none},
        {"messageInput", Strength::weak, Strength::none},
        {"commitMessage", Strength::none, Strength::strong},
        {"monaco-editor", Strength::none, Strength::strong},
        {"codeArea", Strength::none, Strength::strong},
        {"codeLens", Strength::none, Strength::none},
        {"findInFiles", Strength::none, Strength::strong},
        {"workbench.action.quickOpen", Strength::none, Strength::strong},
        {"statusbar", Strength::none, Strength::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(HostSurfaceClassifier::ideChatStrength(c.identifier), c.chat);
        EXPECT_EQ(HostSurfaceClassifier::ideEditorStrength(c.identifier), c.editor);
    }
}

// Weak phrases are matched before the token rule, so 'Send a message to Claude' grades weak even
// though it names Claude, while 'Message Claude' grades strong. For a title to count, 'Copilot
// Chat' must appear as a pair; the same words separated by a dash do not count.
TEST(HostSurfaceClassifierEvidence, GradesPlaceholdersWithWeakPhrasesBeforeTheTokenRule) {
    const struct {
        const char* placeholder;
        Strength strength;
    } cases[] = {
        {"Ask Copilot or type / for commands", Strength::strong},
        {"Ask follow-up", Strength::strong},
        {"Message Claude", Strength::strong},
        {"Send a message to Claude", Strength::weak},
        {"Type your message", Strength::weak},
        {"Ask the Claude assistant", Strength::strong},
        {"Ask the ChatGPT assistant", Strength::none}, // camel case splits the name into "chat" and "gpt"
        {"Ask anything", Strength::none},
        {"Search files", Strength::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.placeholder);
        EXPECT_EQ(HostSurfaceClassifier::placeholderChatStrength(c.placeholder), c.strength);
    }
    EXPECT_TRUE(HostSurfaceClassifier::windowTitleSuggestsChat("GitHub Copilot Chat — repo"));
    EXPECT_FALSE(HostSurfaceClassifier::windowTitleSuggestsChat("Copilot — chat"));
}

// The text must start with the terminal word (English or Russian) followed by a number that fits
// in 64 bits. After the number, a known shell name or the help phrase must follow. The cases show
// the rejections: 'Terminal 1' with nothing after it, a spelled-out number, an overflowing number,
// a word before 'Terminal', and 'node' in place of a shell.
TEST(HostSurfaceClassifierEvidence, ReadsTerminalAccessibilityTexts) {
    const struct {
        const char* text;
        bool terminal;
    } cases[] = {
        {"Terminal 1, zsh", true},
        {"Терминал 2, bash", true},
        {"Terminal 3 – Use Option+F1 for terminal accessibility help", true},
        {"Terminal 1", false},
        {"Terminal one, zsh", false},
        {"Terminal 99999999999999999999 zsh", false}, // beyond a 64-bit integer
        {"My terminal 1 zsh", false},
        {"Terminal 4, node", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isTerminalAccessibilityText(c.text), c.terminal);
    }
}

// Roles run from the focused element outward. A text area inside a scroll area inside a layout
// area is an editor layout, and a text field inside a group is a text input. Skipping the scroll
// area, putting the group first, or giving an empty list leaves the shape undetermined.
TEST(HostSurfaceClassifierEvidence, ShapesRoles) {
    using Shape = HostSurfaceClassifier::RoleShape;
    EXPECT_EQ(HostSurfaceClassifier::roleShape({"AXTextArea", "AXScrollArea", "AXLayoutArea"}), Shape::editorLayout);
    EXPECT_EQ(HostSurfaceClassifier::roleShape({"AXTextField", "AXGroup"}), Shape::textInput);
    EXPECT_EQ(HostSurfaceClassifier::roleShape({"AXTextArea", "AXLayoutArea"}), Shape::undetermined);
    EXPECT_EQ(HostSurfaceClassifier::roleShape({"AXGroup", "AXTextArea"}), Shape::undetermined);
    EXPECT_EQ(HostSurfaceClassifier::roleShape({}), Shape::undetermined);
}

TEST_F(HostSurfaceClassifierTest, GivesEachTargetItsTransport) {
    auto messages = fixtures::messengerComposer(desktop, "com.apple.MobileSMS");
    auto telegram = fixtures::messengerComposer(desktop);
    auto& notes = editorField("com.example.notes", "");
    // By default the target is trusted and no safety verdict is passed, so each call below
    // overrides only what its case needs.
    const auto capability = [&](HostSurface host, const FocusedElementCapture& capture, bool trusted = true,
                                std::optional<Verdict> verdict = std::nullopt) {
        return HostSurfaceClassifier::transportCapability(context, defaults, host, capture, trusted, verdict);
    };
    const auto messagesCapture = captureOf(messages.composer);

    // An untrusted target gets manual paste only, whatever the surface. The same Messages
    // composer, trusted, supports accessibility writes, while the Telegram composer is
    // clipboard-only.
    EXPECT_EQ(capability(HostSurface::nativeChatComposer, messagesCapture, false),
              TransportCapability::manualPasteOnly);
    EXPECT_EQ(capability(HostSurface::nativeChatComposer, messagesCapture), TransportCapability::axWriteSupported);
    EXPECT_EQ(capability(HostSurface::nativeChatComposer, captureOf(telegram.composer)),
              TransportCapability::clipboardOnly);
    EXPECT_EQ(capability(HostSurface::electronChatComposer, captureOf(notes)), TransportCapability::clipboardOnly);
    // For an unknown surface, a verdict of not applicable allows writes, but an abstention at the
    // ancestry deadline forces manual paste.
    EXPECT_EQ(capability(HostSurface::unknown, captureOf(notes), true, Verdict::notApplicable()),
              TransportCapability::axWriteSupported);
    EXPECT_EQ(capability(HostSurface::unknown, captureOf(notes), true,
                         Verdict::abstain(Verdict::AbstainReason::ancestryDeadline)),
              TransportCapability::manualPasteOnly);

    // Setting only the capture's Electron flag turns the same unknown-surface field
    // clipboard-only.
    auto electron = captureOf(notes);
    electron.isElectronBundle = true;
    EXPECT_EQ(capability(HostSurface::unknown, electron), TransportCapability::clipboardOnly);

    // The failure stays on the node for the rest of the test. With AXRole unreadable, an unknown
    // surface falls back to manual paste.
    notes.failAttribute("AXRole", platform::AXError::cannotComplete);
    EXPECT_EQ(capability(HostSurface::unknown, captureOf(notes)), TransportCapability::manualPasteOnly);

    // Order matters in these cases. The primary clipboard switch alone leaves the native chat
    // composer on accessibility writes; adding the native-chat switch is what moves it to the
    // clipboard.
    ASSERT_TRUE(defaults.set("transportClipboardPrimaryEnabled", platform::PropertyValue(true)));
    EXPECT_EQ(capability(HostSurface::nativeChatComposer, messagesCapture), TransportCapability::axWriteSupported);
    ASSERT_TRUE(defaults.set("transportClipboardNativeChatEnabled", platform::PropertyValue(true)));
    EXPECT_EQ(capability(HostSurface::nativeChatComposer, messagesCapture), TransportCapability::clipboardOnly);
}

// Identities that are not in the family rows, such as 'com.github.wez.wezterm',
// 'dev.warp.Warp-Preview' and 'com.jetbrains.goland', must still be recognised. Safari, VS Code as
// a terminal, and an absent bundle must not be. The editable-role set is pinned at exactly four
// roles.
TEST(HostSurfaceClassifierBundles, KnowsTerminalsAndKnownHostsByTableAndPrefix) {
    EXPECT_TRUE(HostSurfaceClassifier::isTerminalBundle("com.github.wez.wezterm"));
    EXPECT_TRUE(HostSurfaceClassifier::isTerminalBundle("dev.warp.Warp-Preview"));
    EXPECT_FALSE(HostSurfaceClassifier::isTerminalBundle("com.microsoft.VSCode"));
    EXPECT_FALSE(HostSurfaceClassifier::isTerminalBundle(std::nullopt));

    EXPECT_TRUE(HostSurfaceClassifier::isKnownHostBundle("com.jetbrains.goland"));
    EXPECT_TRUE(HostSurfaceClassifier::isKnownHostBundle("com.apple.iChat"));
    EXPECT_FALSE(HostSurfaceClassifier::isKnownHostBundle("com.apple.Safari"));
    EXPECT_FALSE(HostSurfaceClassifier::isKnownHostBundle(std::nullopt));
    EXPECT_EQ(HostSurfaceClassifier::editableRoleSet().size(), 4u);
    EXPECT_TRUE(HostSurfaceClassifier::containerRoleSet().contains("AXWebArea"));
}

} // namespace
} // namespace orvane
