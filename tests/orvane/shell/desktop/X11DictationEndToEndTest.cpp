// Dictation on an X11 desktop into an application that serves no accessibility: a Tk text entry. The hotkey is held
// with xdotool while PulseAudio plays speech into the microphone, the relay stand-in answers, and the text reaches the
// entry through the clipboard and a synthetic Control+V. What the entry holds is what the Tk application prints; the
// clipboard is what xclip reads.
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/session/roles/SessionHudRole.h"
#include "platform/Pasteboard.h"
#include "tests/orvane/shell/desktop/LinuxDesktopDictationWorld.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/X11DesktopPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testsupport::LinuxDesktopDictationWorld;
using testsupport::TkTextEntry;

constexpr const char* kX11Transcript = "Привет, это диктовка в окно Tk.";
constexpr const char* kX11UsersCopy = "what the user copied earlier";
constexpr auto kX11LandingLimit = 30s;
// Waits for a real window to be active or grab the keyboard end on that event; this only bounds one that never does,
// generously for a machine busy with sanitized builds.
constexpr auto kX11WindowLimit = 60s;

bool x11ContainsInOrder(const std::vector<std::string>& names, const std::vector<std::string>& expected) {
    auto next = names.begin();
    for (const auto& name : expected) {
        next = std::find(next, names.end(), name);
        if (next == names.end())
            return false;
        ++next;
    }
    return true;
}

// How many times the text occurs in the entry's final content.
std::size_t x11Occurrences(const std::string& content, const std::string& text) {
    std::size_t count = 0;
    for (auto at = content.find(text); at != std::string::npos; at = content.find(text, at + text.size()))
        ++count;
    return count;
}

class X11DictationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = LinuxDesktopDictationWorld::start(kX11Transcript);
        if (!started)
            GTEST_SKIP() << started.error();
        world = std::move(*started);
        auto launched = world->launch();
        ASSERT_TRUE(launched) << launched.error();
    }

    std::unique_ptr<TkTextEntry> startEntry(const std::string& title) {
        auto entry = TkTextEntry::start(world->display(), title);
        EXPECT_TRUE(entry) << entry.error();
        return entry ? std::move(*entry) : nullptr;
    }

    void activate(const TkTextEntry& entry) {
        auto activated = world->runPeer("xdotool", {"windowactivate", "--sync", entry.window()});
        ASSERT_TRUE(activated) << activated.error();
        ASSERT_TRUE(testsupport::waitForActiveWindow(world->display(), entry.window(), kX11WindowLimit));
    }

    // Waits until the dictation has ended and its history entry is kept.
    void awaitDictationKept() {
        ASSERT_TRUE(
            world->runUntil([&] { return world->sessionIsIdle() && !world->graph().historyStore().catalog().empty(); },
                            kX11LandingLimit))
            << world->lastSessionStory();
    }

    void expectHistoryKeeps(const std::string& transcript) {
        auto& history = world->graph().historyStore();
        ASSERT_EQ(history.catalog().size(), 1u);
        ASSERT_TRUE(history.directory());
        const auto entryFile = *history.directory() / (history.catalog().front().id.upperString() + ".json");
        EXPECT_NE(testsupport::readWholeFile(entryFile).find(transcript), std::string::npos);
    }

    std::unique_ptr<LinuxDesktopDictationWorld> world;
};

TEST_F(X11DictationEndToEnd, AHeldHotkeyPastesTheTranscriptIntoTheFocusedEntryOnce) {
    auto entry = startEntry("dictation target");
    ASSERT_TRUE(entry);
    activate(*entry);
    ASSERT_TRUE(world->anotherApplicationCopies(kX11UsersCopy));

    ASSERT_TRUE(world->dictate());
    ASSERT_TRUE(world->runUntil([&] { return entry->waitUntilEntryHeld(kX11Transcript, 0ms); }, kX11LandingLimit))
        << world->lastSessionStory();
    const auto landed = std::chrono::steady_clock::now() - world->releasedAt();
    awaitDictationKept();
    std::printf(
        "release to text in the Tk entry: %lld ms (transcript ready %s ms after the release)\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(landed).count()),
        world->lastSessionEventValue("finalization_succeeded", "release_to_result_ready_ms").value_or("?").c_str());

    // Tk serves no accessibility, so nothing could read the field: the paste went out as the guarded final Control+V,
    // whose landing cannot be verified. Such a paste leaves the transcript on the clipboard for the user to paste
    // again, marked so that clipboard managers neither keep nor show it.
    const auto clipboard = world->clipboardAsOthersSeeIt();
    ASSERT_TRUE(clipboard) << clipboard.error();
    EXPECT_EQ(*clipboard, kX11Transcript) << world->lastSessionStory();
    const auto targets = world->runPeer("xclip", {"-selection", "clipboard", "-o", "-t", "TARGETS"});
    ASSERT_TRUE(targets) << targets.error();
    EXPECT_NE(targets->find(platform::pasteboard_type::transient), std::string::npos) << *targets;
    EXPECT_NE(targets->find(platform::pasteboard_type::concealed), std::string::npos) << *targets;
    EXPECT_NE(world->session().published().lastInjectionDebugMessage.get().find("Final guarded Cmd-V dispatched"),
              std::string::npos)
        << world->lastSessionStory();
    expectHistoryKeeps(kX11Transcript);
    EXPECT_TRUE(
        x11ContainsInOrder(world->lastSessionTraceEventNames(),
                           {"hotkey_pressed", "capture_started", "hotkey_released", "capture_stopped",
                            "cloud_transcription_completed", "injection_started", "injection_dispatched_unverified"}))
        << world->lastSessionStory();

    const auto content = entry->closeAndReadEntry();
    EXPECT_EQ(content, kX11Transcript);
    EXPECT_EQ(x11Occurrences(content, kX11Transcript), 1u);
}

// The user presses in one window and moves to another before letting go. The delivery goes where the keyboard focus
// is when the transcript is ready, once that target is proven safe: the window moved to, not the one pressed in.
TEST_F(X11DictationEndToEnd, FocusMovedToAnotherWindowBeforeTheReleaseTheTextLandsWhereTheFocusIsAtDelivery) {
    auto pressed = startEntry("pressed here");
    auto movedTo = startEntry("moved to");
    ASSERT_TRUE(pressed && movedTo);
    activate(*pressed);

    ASSERT_TRUE(world->dictate([&] { activate(*movedTo); }));
    ASSERT_TRUE(world->runUntil([&] { return movedTo->waitUntilEntryHeld(kX11Transcript, 0ms); }, kX11LandingLimit))
        << world->lastSessionStory();
    awaitDictationKept();
    expectHistoryKeeps(kX11Transcript);
    EXPECT_TRUE(x11ContainsInOrder(
        world->lastSessionTraceEventNames(),
        {"hotkey_released", "final_focus_anchor_accepted", "injection_started", "injection_dispatched_unverified"}))
        << world->lastSessionStory();

    EXPECT_EQ(pressed->closeAndReadEntry(), "");
    EXPECT_EQ(movedTo->closeAndReadEntry(), kX11Transcript);
}

// A password prompt takes the keyboard after the release, before the transcript is ready, without becoming the active
// window (as pinentry, a polkit agent or ssh-askpass do): the frontmost application and its entry look unchanged, but
// every key posted now would go to the prompt. That is secure input: nothing is typed into the prompt, the entry
// stays as it was, and the transcript is held for the user (and kept in the history), not lost.
TEST_F(X11DictationEndToEnd, APasswordPromptThatTookTheKeyboardGetsNothingAndTheTranscriptIsHeld) {
    auto entry = startEntry("dictation target");
    ASSERT_TRUE(entry);
    activate(*entry);
    ASSERT_TRUE(world->anotherApplicationCopies(kX11UsersCopy));

    std::unique_ptr<testsupport::TkPasswordPrompt> prompt;
    // The prompt shows while the hotkey is held and takes the keyboard as soon as the release frees it; the
    // application's loop runs again only once the prompt holds it.
    ASSERT_TRUE(world->dictate([&] {
        auto shown = testsupport::TkPasswordPrompt::start(world->display());
        ASSERT_TRUE(shown) << shown.error();
        prompt = std::move(*shown);
    }));
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(prompt->waitUntilGrabbed(kX11WindowLimit));
    awaitDictationKept();
    expectHistoryKeeps(kX11Transcript);
    const auto story = world->lastSessionStory();
    EXPECT_NE(story.find("secure_input"), std::string::npos) << story;
    EXPECT_FALSE(x11ContainsInOrder(world->lastSessionTraceEventNames(),
                                    {"injection_started", "injection_dispatched_unverified"}))
        << story;

    // Held in the status display for the user to copy; the user's own clipboard stays as it was.
    const auto clipboard = world->clipboardAsOthersSeeIt();
    ASSERT_TRUE(clipboard) << clipboard.error();
    EXPECT_EQ(*clipboard, kX11UsersCopy) << story;

    EXPECT_EQ(prompt->closeAndReadEntry(), "");
    EXPECT_EQ(entry->closeAndReadEntry(), "");
}

} // namespace
} // namespace orvane
