// The selection probe at every press, on an X11 desktop, in applications that serve no accessibility: it reads the
// primary selection and never sends a copy keystroke. A terminal the application does not know as one (xterm under a
// name of its own) runs a program that counts its interrupts: presses of the hotkey send it none. Text selected in a
// Tk entry is what the probe finds there.
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/session/roles/SessionHudRole.h"
#include "tests/orvane/shell/desktop/DesktopApplicationPeers.h"
#include "tests/orvane/shell/desktop/LinuxDesktopDictationWorld.h"
#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/X11DesktopPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testsupport::LinuxDesktopDictationWorld;

constexpr const char* kProbeTranscript = "never dictated";
// Waits end on what they await; this only bounds a window or a press that never comes, generously for a machine busy
// with sanitized builds.
constexpr auto kProbeWaitLimit = 60s;

class X11SelectionProbeEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = LinuxDesktopDictationWorld::start(kProbeTranscript);
        if (!started)
            GTEST_SKIP() << started.error();
        world = std::move(*started);
        auto launched = world->launch();
        ASSERT_TRUE(launched) << launched.error();
    }

    // The one window titled `title`, once the window manager manages it and made it active; empty when it never did.
    std::string activateWindowTitled(const std::string& title) {
        std::string window;
        const auto deadline = std::chrono::steady_clock::now() + kProbeWaitLimit;
        while (window.empty() && std::chrono::steady_clock::now() < deadline) {
            auto found = world->runPeer("xdotool", {"search", "--name", "^" + title + "$"});
            if (found && !found->empty() && found->find('\n') == found->size() - 1)
                window = found->substr(0, found->size() - 1);
            else
                (void)world->runUntil([] { return false; }, 50ms); // not mapped yet
        }
        if (window.empty() || !world->runPeer("xdotool", {"windowactivate", "--sync", window}) ||
            !testsupport::waitForActiveWindow(world->display(), window, kProbeWaitLimit))
            return {};
        return window;
    }

    // How many events of that name the trace holds, over every session.
    std::size_t traced(std::string_view event) {
        const auto& events = world->graph().traceRecorder().allEvents();
        return static_cast<std::size_t>(
            std::ranges::count_if(events, [&](const auto& recorded) { return recorded.event == event; }));
    }

    // A tap on the hotkey, pressed and let go at once (too short to record anything); returns once the session has
    // seen the release and is idle again.
    void tap() {
        const auto released = traced("hotkey_released");
        ASSERT_TRUE(world->runPeer("xdotool", {"key", std::string(LinuxDesktopDictationWorld::kHotkeyKeys)}));
        ASSERT_TRUE(world->runUntil([&] { return traced("hotkey_released") > released && world->sessionIsIdle(); },
                                    kProbeWaitLimit))
            << world->lastSessionStory();
    }

    // One press of the hotkey, held until that press's selection probe has answered, then released; returns once the
    // session is idle again.
    void pressUntilProbed() {
        const auto before = world->logLines("Selection probe").size();
        ASSERT_TRUE(world->pressHotkey());
        ASSERT_TRUE(
            world->runUntil([&] { return world->logLines("Selection probe").size() > before; }, kProbeWaitLimit))
            << world->lastSessionStory();
        ASSERT_TRUE(world->releaseHotkey());
        ASSERT_TRUE(world->runUntil([&] { return world->sessionIsIdle(); }, kProbeWaitLimit))
            << world->lastSessionStory();
    }

    std::unique_ptr<LinuxDesktopDictationWorld> world;
};

TEST_F(X11SelectionProbeEndToEnd, PressesInATerminalTheApplicationDoesNotKnowInterruptNothing) {
    // xterm under a program name, window class and instance name that no desktop entry or list of terminals names.
    // Alt is no meta key in it (eight-bit input off), as in terminals that ignore Alt: a Control+C that arrives while
    // the hotkey's Alt is still held interrupts the program all the same.
    const auto program = world->folder() / "vtconsole";
    std::filesystem::copy_file("/usr/bin/xterm", program);
    const auto counted = world->folder() / "interrupts";
    auto opened = testsupport::DesktopApplication::start(
        world->desktop(), "vtconsole", program.string(),
        {"-name", "vtconsole", "-class", "VtConsole", "-xrm", "*eightBitInput: false", "-xrm",
         "*metaSendsEscape: false", "-title", "counting console", "-geometry", "80x20", "-e", "/usr/bin/python3",
         std::string(testsupport::kSourceDirectory) + "/tests/support/programs/sigint_counter.py", counted.string()});
    ASSERT_TRUE(opened) << opened.error();
    auto console = std::move(*opened);
    ASSERT_TRUE(world->runUntil([&] { return testsupport::readWholeFile(counted) == "0"; }, kProbeWaitLimit))
        << console->errors();
    ASSERT_FALSE(activateWindowTitled("counting console").empty()) << console->errors();

    for (int press = 0; press < 20; ++press) {
        SCOPED_TRACE(press);
        tap();
        if (HasFatalFailure())
            return;
    }
    // The user's own Control+C reaches the program after whatever the taps sent: it is the first interrupt.
    ASSERT_TRUE(world->runPeer("xdotool", {"key", "ctrl+c"}));
    ASSERT_TRUE(world->runUntil([&] { return testsupport::readWholeFile(counted) != "0"; }, kProbeWaitLimit));
    EXPECT_EQ(testsupport::readWholeFile(counted), "1");

    // Every tap's probe read the primary selection, which the console does not hold.
    const auto captured = world->logLines("Captured focus target");
    ASSERT_FALSE(captured.empty());
    EXPECT_EQ(captured.back().field("bundle"), "vtconsole");
    const auto probes = world->logLines("Selection probe");
    ASSERT_EQ(probes.size(), 20u);
    for (const auto& probe : probes) {
        EXPECT_EQ(probe.field("source"), "primary_selection") << probe.text(false);
        EXPECT_EQ(probe.field("result"), "no_selection") << probe.text(false);
    }
}

TEST_F(X11SelectionProbeEndToEnd, TextSelectedInATkEntryIsWhatTheProbeFinds) {
    constexpr const char* kUsersCopy = "what the user copied earlier";
    constexpr const char* kSelected = "chosen words";
    auto started = testsupport::TkTextEntry::start(world->display(), "selection target");
    ASSERT_TRUE(started) << started.error();
    auto entry = std::move(*started);
    ASSERT_FALSE(activateWindowTitled("selection target").empty());
    ASSERT_TRUE(world->anotherApplicationCopies(kUsersCopy));
    // The user types and selects it all (Tk's Control+slash): Tk takes the primary selection.
    ASSERT_TRUE(world->runPeer("xdotool", {"type", "--delay", "20", kSelected}));
    ASSERT_TRUE(world->runPeer("xdotool", {"key", "ctrl+slash"}));
    const auto deadline = std::chrono::steady_clock::now() + kProbeWaitLimit;
    while (world->runPeer("xclip", {"-selection", "primary", "-o"}).value_or("") != kSelected)
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "Tk never took the primary selection";

    pressUntilProbed();
    const auto probe = world->logLines("Selection probe").back();
    EXPECT_EQ(probe.field("source"), "primary_selection") << probe.text(false);
    EXPECT_EQ(probe.field("result"), "selected") << probe.text(false);
    EXPECT_EQ(probe.field("selected_len"), "12") << probe.text(false);
    // Nothing was copied to find it: the clipboard is the user's, the entry as typed.
    EXPECT_EQ(world->clipboardAsOthersSeeIt().value_or(""), kUsersCopy);
    EXPECT_EQ(entry->closeAndReadEntry(), kSelected);
}

} // namespace
} // namespace orvane
