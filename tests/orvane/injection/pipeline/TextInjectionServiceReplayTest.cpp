/*
 * Exercises TextInjectionService::replayPaste on the simulated desktop. Each test arranges
 * applications, captures a target or omits it, replays, and checks the outcome together with the
 * field's text, activations, clipboard, log lines and elapsed time. The helpers run the
 * asynchronous replay to completion, read the clipboard, and seed a shadow for a target so its
 * invalidation can be observed. Refusals for empty text, blocked hosts and secure contexts come
 * before any activation. A target not in front is activated and focused before the paste. The
 * shadow and last-delivery bookkeeping happens only when a target with a bundle is given.
 */
#include "TextInjectionServiceTestSupport.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "platform/Pasteboard.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;

class TextInjectionServiceReplayTest : public testsupport::TextInjectionServiceTestBase {
protected:
    // Blocks on the service's asynchronous replay and returns its outcome.
    ReplayPasteOutcome replay(std::string text, std::optional<FocusedElementCapture> target) {
        return run(service->replayPaste(std::move(text), std::move(target)));
    }
    // Answers nullopt unless the pasteboard holds exactly one item, so a stray extra item fails
    // the check rather than being read.
    std::optional<platform::PasteboardItem> clipboardItem() {
        const auto items = desktop.pasteboard().items();
        if (!items || items->size() != 1) {
            return std::nullopt;
        }
        return items->front();
    }
    std::optional<TargetIdentity> identityOf(const FocusedElementCapture& target) {
        return service->shadow().targetIdentity(target);
    }
    // Seeds a stored shadow for the target, stamped now with the value "earlier". The store must
    // accept it, since later checks look for its removal.
    void storeShadow(const FocusedElementCapture& target) {
        InjectionShadow shadow;
        shadow.identity = *identityOf(target);
        shadow.updatedAt = time.wallNow();
        shadow.value = "earlier";
        ASSERT_TRUE(service->shadow().store().store(shadow));
    }
};

TEST_F(TextInjectionServiceReplayTest, PastesIntoABackgroundTargetAfterBringingItForward) {
    auto editor = fixtures::nativeTextEditor(desktop, "Hello ");
    const auto target = captureNow();
    storeShadow(target);
    fixtures::terminal(desktop); // now frontmost
    const auto start = time.now();
    // The terminal is frontmost, so the replay activates the editor's process once, brings it
    // forward and pastes there.
    EXPECT_EQ(replay("мир.", target), ReplayPasteOutcome::pasted());
    EXPECT_EQ(editor.field.value(), "Hello мир.");
    ASSERT_EQ(ownActivations.size(), 1u);
    EXPECT_EQ(ownActivations.front().first, editor.app.pid);
    EXPECT_EQ(desktop.workspace().frontmostPid(), editor.app.pid);
    // Two settling pauses around the focus, the wait after the paste.
    EXPECT_GE(time.now() - start, 140ms + 140ms + 450ms);
    EXPECT_FALSE(desktop.log().contains("Replay clipboard fast path: target already frontmost and focused"));
    // The shadow no longer predicts the field, and the delivery counts as the last one.
    EXPECT_FALSE(service->shadow().store().shadow(*identityOf(target), time.wallNow()));
    EXPECT_EQ(service->shadow().store().writeOutcome(*identityOf(target), time.wallNow()), "invalidated");
    ASSERT_TRUE(service->lastSuccessfulInjection());
    EXPECT_EQ(service->lastSuccessfulInjection()->bundleID, "com.apple.TextEdit");
    EXPECT_EQ(service->lastSuccessfulInjection()->recentInjectionShape,
              RecentInjectionShape::completedSentenceWithoutTrailingSeparator);
}

TEST_F(TextInjectionServiceReplayTest, TakesTheFastPathForATargetThatStillHasTheFocus) {
    auto editor = fixtures::nativeTextEditor(desktop);
    const auto target = captureNow();
    const auto start = time.now();
    // The captured field is still frontmost and focused, so no activation happens. Only the 450 ms
    // pause after the paste elapses, under the 500 ms bound.
    EXPECT_EQ(replay("text", target), ReplayPasteOutcome::pasted());
    EXPECT_TRUE(desktop.log().contains("Replay clipboard fast path: target already frontmost and focused"));
    EXPECT_TRUE(ownActivations.empty());
    EXPECT_LT(time.now() - start, 450ms + 50ms); // only the pause after the paste
    EXPECT_EQ(editor.field.value(), "text");
}

TEST_F(TextInjectionServiceReplayTest, LeavesTheTextOnTheClipboardMarkedOrPlainAsTheSettingSays) {
    auto editor = fixtures::nativeTextEditor(desktop);
    const auto target = captureNow();
    desktop.pasteboard().writeTextFromOtherApplication("user's own clipboard");
    EXPECT_EQ(replay("one", target), ReplayPasteOutcome::pasted());
    // By default the replayed text stays on the clipboard with the transient and concealed markers
    // beside the string. The user's earlier clipboard text is not what is left there.
    auto item = clipboardItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->stringForType(platform::pasteboard_type::string), "one");
    EXPECT_TRUE(item->dataForType(platform::pasteboard_type::transient));
    EXPECT_TRUE(item->dataForType(platform::pasteboard_type::concealed));

    // With keepLastDictationInClipboard on, the item left behind has the string as its only
    // representation.
    ASSERT_TRUE(defaults.set(injection_flag_key::keepLastDictationInClipboard, platform::PropertyValue(true)));
    EXPECT_EQ(replay("two", target), ReplayPasteOutcome::pasted());
    item = clipboardItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->representations.size(), 1u);
    EXPECT_EQ(item->stringForType(platform::pasteboard_type::string), "two");
    EXPECT_EQ(editor.field.value(), "onetwo");
}

TEST_F(TextInjectionServiceReplayTest, RefusesEmptyTextsAndTheTwoHostsBeforeAnythingElse) {
    auto editor = fixtures::nativeTextEditor(desktop);
    const auto target = captureNow();
    fixtures::fileManager(desktop); // frontmost
    // The call log is cleared so that the activation count below starts from zero.
    desktop.callLog().clear();
    // Whitespace-only text is refused before the host check; the file-manager refusal is not
    // logged yet.
    EXPECT_EQ(replay(" \n\t", target), ReplayPasteOutcome::failed());
    EXPECT_TRUE(desktop.log().contains("Refused to replay paste with empty transcript"));
    EXPECT_FALSE(desktop.log().contains("Replay Cmd-V refused for Finder"));
    // A frontmost file manager blocks a replay into another application, before any activation.
    EXPECT_EQ(replay("text", target), ReplayPasteOutcome::failed());
    EXPECT_TRUE(desktop.log().contains("Replay Cmd-V refused for Finder"));
    EXPECT_TRUE(ownActivations.empty());
    EXPECT_EQ(desktop.callLog().count("workspace.activate"), 0u);

    // With the editor back in front, a target whose bundle identifier is changed to the refused
    // host is still refused. The field stays empty.
    desktop.workspace().bringToFront(editor.app.pid);
    auto chatGPT = target;
    chatGPT.bundleIdentifier = "com.openai.chat";
    EXPECT_EQ(replay("text", chatGPT), ReplayPasteOutcome::failed());
    EXPECT_TRUE(desktop.log().contains("Replay Cmd-V refused for native ChatGPT Classic"));
    EXPECT_EQ(editor.field.value(), "");
}

TEST_F(TextInjectionServiceReplayTest, RefusesSecureInputAndSecureContexts) {
    auto editor = fixtures::nativeTextEditor(desktop);
    const auto target = captureNow();
    // Secure event input refuses even a replay without a target.
    desktop.keyboard().setSecureEventInput(true);
    EXPECT_EQ(replay("text", std::nullopt), ReplayPasteOutcome::blockedSecure("secure_event_input"));
    EXPECT_TRUE(desktop.log().contains("Replay \u2318V refused: secure event input active"));
    desktop.keyboard().setSecureEventInput(false);

    // A password manager refuses by its bundle even while its secure keyboard entry is off (its search field, say).
    auto manager = fixtures::passwordManager(desktop);
    manager.app.securesKeyboardWhileFrontmost = false;
    EXPECT_EQ(replay("text", std::nullopt),
              ReplayPasteOutcome::blockedSecure("secure_application:com.1password.1password"));
    fixtures::browserSecureField(desktop);
    EXPECT_EQ(replay("text", std::nullopt), ReplayPasteOutcome::blockedSecure("secure_text_field"));
    EXPECT_EQ(desktop.log().last("Replay \u2318V refused on secure context")->field("reason"), "secure_text_field");
    // None of the three secure refusals posted a Cmd-V or touched the field.
    EXPECT_EQ(delivery.commandVCount, 0);
    EXPECT_EQ(editor.field.value(), "");

    // Turned on while the replay waits for the target to come forward: refused after the focus attempt.
    desktop.at(50ms, [&] { desktop.keyboard().setSecureEventInput(true); });
    EXPECT_EQ(replay("text", target), ReplayPasteOutcome::blockedSecure("secure_event_input"));
    EXPECT_EQ(ownActivations.size(), 1u);
    EXPECT_EQ(desktop.callLog().count("ax.write", "AXFocused"), 1u);
}

// The replay pastes into whatever is in front: a terminal (by its family, or as the platform reports it) gets the
// terminal's paste chord, anything else the application's; a prompt that takes the keyboard at the keystroke is secure
// input, not a failure.
TEST_F(TextInjectionServiceReplayTest, PastesIntoATerminalWithItsChordAndCallsAPromptAtTheKeystrokeSecureInput) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        bool toTerminal;
    };
    const std::vector<Case> cases = {
        {"a terminal of the family", [&] { fixtures::terminal(desktop, "kgx"); }, true},
        {"a terminal the platform reports",
         [&] { fixtures::terminal(desktop, "org.example.RetroTerm").app.reportedAsTerminal = true; }, true},
        {"a text editor", [&] { fixtures::nativeTextEditor(desktop); }, false},
    };
    // Each arrangement brings a new frontmost application. Every paste posts exactly two events,
    // both marked toTerminal exactly when the front application is a terminal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const auto before = desktop.keyboard().postedEvents().size();
        EXPECT_EQ(replay("ls", std::nullopt), ReplayPasteOutcome::pasted());
        const auto& posted = desktop.keyboard().postedEvents();
        ASSERT_EQ(posted.size(), before + 2);
        EXPECT_EQ(posted[before].toTerminal, c.toTerminal);
        EXPECT_EQ(posted[before + 1].toTerminal, c.toTerminal);
    }
    // One post failing with secureInput is reported as blocked secure input. One failing for
    // another reason is a plain failure.
    desktop.keyboard().failPosts(1, platform::KeyPostFailure::secureInput);
    EXPECT_EQ(replay("ls", std::nullopt), ReplayPasteOutcome::blockedSecure("secure_event_input"));
    desktop.keyboard().failPosts(1);
    EXPECT_EQ(replay("ls", std::nullopt), ReplayPasteOutcome::failed());
}

TEST_F(TextInjectionServiceReplayTest, PastesWithoutBookkeepingWhenThereIsNoTargetOrNoBundle) {
    auto editor = fixtures::nativeTextEditor(desktop);
    auto target = captureNow();
    storeShadow(target);
    // A replay with no target pastes into whatever is in front, without activating anything.
    EXPECT_EQ(replay("a", std::nullopt), ReplayPasteOutcome::pasted());
    EXPECT_TRUE(ownActivations.empty());
    auto noBundle = target;
    noBundle.bundleIdentifier.reset();
    // Without a bundle the paste still lands, but no successful injection is recorded and the
    // seeded shadow survives.
    EXPECT_EQ(replay("b", noBundle), ReplayPasteOutcome::pasted());
    EXPECT_EQ(editor.field.value(), "ab");
    EXPECT_FALSE(service->lastSuccessfulInjection());
    EXPECT_TRUE(service->shadow().store().shadow(*identityOf(target), time.wallNow()));

    // No identifier of the element: nothing to invalidate, but the delivery is recorded (and never matches).
    unidentified.insert(target.element.node());
    // Without an element identifier the delivery is recorded with no focusedElementIdentifier, and
    // the shadow is not invalidated.
    EXPECT_EQ(replay("c", target), ReplayPasteOutcome::pasted());
    ASSERT_TRUE(service->lastSuccessfulInjection());
    EXPECT_FALSE(service->lastSuccessfulInjection()->focusedElementIdentifier);
    unidentified.clear();
    EXPECT_TRUE(service->shadow().store().shadow(*identityOf(target), time.wallNow()));
}

TEST_F(TextInjectionServiceReplayTest, StillPastesWhenTheTargetHasQuit) {
    auto editor = fixtures::nativeTextEditor(desktop);
    const auto target = captureNow();
    auto terminalHost = fixtures::terminal(desktop);
    desktop.workspace().quit(editor.app.pid);
    desktop.workspace().bringToFront(terminalHost.app.pid);
    // The captured editor has quit, so nothing is activated. The text goes to the frontmost
    // terminal after its prompt.
    EXPECT_EQ(replay("ls", target), ReplayPasteOutcome::pasted());
    EXPECT_TRUE(ownActivations.empty());
    EXPECT_EQ(terminalHost.field.value(), "user@host ~ % ls");
}

} // namespace
} // namespace orvane
