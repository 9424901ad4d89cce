// The selection probe at every press, on an X11 desktop, in applications that serve no accessibility: it reads the
// primary selection and never sends a copy keystroke. A terminal the application does not know as one (xterm under a
// name of its own) runs a program that counts its interrupts: presses of the hotkey send it none. Text selected in a
// Tk entry is what the probe finds there; a Tk entry whose program is busy when the hotkey goes down, or that holds a
// selection of megabytes, holds neither the probe past its budget nor the application's main thread.
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/diagnostics/trace/TraceTimestamps.h"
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

    // The application's uptime when it recorded the first event of that name after the first `skipped` events of the
    // trace.
    std::int64_t tracedUptimeMillisAfter(std::size_t skipped, std::string_view event) {
        const auto& events = world->graph().traceRecorder().allEvents();
        for (auto at = events.begin() + static_cast<std::ptrdiff_t>(skipped); at != events.end(); ++at) {
            if (const auto recorded = *at; recorded.event == event)
                return recorded.uptimeMillis;
        }
        ADD_FAILURE() << "no " << event << " in the trace";
        return 0;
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

    // A Tk entry in front whose text the user typed and selected (Tk's Control+slash): Tk holds the primary selection.
    std::unique_ptr<testsupport::TkTextEntry> entryWithSelection(const std::string& title, const std::string& selected,
                                                                 testsupport::TkTextEntry::Options options = {}) {
        auto started = testsupport::TkTextEntry::start(world->display(), title, options);
        EXPECT_TRUE(started) << started.error();
        if (!started)
            return nullptr;
        auto entry = std::move(*started);
        EXPECT_FALSE(activateWindowTitled(title).empty());
        EXPECT_TRUE(world->runPeer("xdotool", {"type", "--delay", "20", selected}));
        EXPECT_TRUE(world->runPeer("xdotool", {"key", "ctrl+slash"}));
        const auto deadline = std::chrono::steady_clock::now() + kProbeWaitLimit;
        while (world->runPeer("xclip", {"-selection", "primary", "-o"}).value_or("") != selected) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "Tk never took the primary selection";
                return nullptr;
            }
        }
        return entry;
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
    ASSERT_TRUE(world->anotherApplicationCopies(kUsersCopy));
    auto entry = entryWithSelection("selection target", kSelected);
    ASSERT_TRUE(entry);

    pressUntilProbed();
    const auto probe = world->logLines("Selection probe").back();
    EXPECT_EQ(probe.field("source"), "primary_selection") << probe.text(false);
    EXPECT_EQ(probe.field("result"), "selected") << probe.text(false);
    EXPECT_EQ(probe.field("selected_len"), "12") << probe.text(false);
    // Nothing was copied to find it: the clipboard is the user's, the entry as typed.
    EXPECT_EQ(world->clipboardAsOthersSeeIt().value_or(""), kUsersCopy);
    EXPECT_EQ(entry->closeAndReadEntry(), kSelected);
}

// The measured case: the target's program is busy for seconds when the hotkey goes down, so that it answers the
// conversion of its selection only then. The probe answers at its budget instead, and the main thread turns all the
// while: every turn of the loop runs the test's check (every 2 ms when it is free), and a read that held the thread
// would leave no turn inside its own time. The release, while the target is still busy, is taken at once.
TEST_F(X11SelectionProbeEndToEnd, AProgramBusyWhenTheHotkeyGoesDownHoldsNeitherTheProbeNorTheMainThread) {
    constexpr const char* kSelected = "chosen words";
    auto entry = entryWithSelection("busy target", kSelected, {.busyFor = 2500ms});
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->becomeBusy(kProbeWaitLimit));

    const auto probed = world->logLines("Selection probe").size();
    ASSERT_TRUE(world->pressHotkey());
    std::vector<std::chrono::steady_clock::time_point> turns;
    ASSERT_TRUE(world->runUntil(
        [&] {
            turns.push_back(std::chrono::steady_clock::now());
            return world->logLines("Selection probe").size() > probed;
        },
        kProbeWaitLimit))
        << world->lastSessionStory();
    const auto probe = world->logLines("Selection probe").back();
    EXPECT_EQ(probe.field("source"), "primary_selection") << probe.text(false);
    EXPECT_EQ(probe.field("result"), "inconclusive") << probe.text(false);
    EXPECT_EQ(probe.field("reason"), "primary_selection_timeout") << probe.text(false);
    const auto waited = std::chrono::milliseconds(std::stoll(probe.field("elapsed_ms").value_or("0")));
    EXPECT_GE(waited, 180ms) << probe.text(false);
    // The loop's turns while the read waited (the turn that saw the answer, and one on either edge, left out).
    const auto answered = turns.back();
    const auto turnsWhileWaiting = std::ranges::count_if(
        turns, [&](const auto& turn) { return turn > answered - waited + 20ms && turn < answered - 20ms; });
    EXPECT_GE(turnsWhileWaiting, 3) << "the main thread was held while the probe waited " << waited.count() << " ms";

    // Still busy: the release comes while the target answers nobody.
    ASSERT_FALSE(entry->waitUntilFree(0ms)) << "the target was free again before the release";
    const auto released = traced("hotkey_released");
    const auto tracedBefore = world->graph().traceRecorder().allEvents().size();
    const auto letGo = world->releaseHotkeyAtOnce();
    ASSERT_TRUE(letGo) << letGo.error();
    ASSERT_TRUE(world->runUntil([&] { return traced("hotkey_released") > released; }, kProbeWaitLimit));
    // Taken: the main thread has the release in hand, as the session's first step with it records.
    const auto taken =
        tracedUptimeMillisAfter(tracedBefore, "hotkey_callback_arrived") - tracetime::uptimeMillis(*letGo);
    // A free main thread takes it in about 10 ms, and in up to 90 ms on a machine whose every core is busy; one that
    // a read held would hand it over only when the probe answered, at its 180 ms budget or later. The bound lies
    // between the two, so that a loaded machine does not fail a working build and a held thread still fails.
    EXPECT_LE(taken, 135) << "the release was taken " << taken << " ms after the display server had it";
    ASSERT_TRUE(world->runUntil([&] { return world->sessionIsIdle(); }, kProbeWaitLimit)) << world->lastSessionStory();

    // Once the program runs again, an ordinary press finds its selection as ever.
    ASSERT_TRUE(entry->waitUntilFree(kProbeWaitLimit));
    pressUntilProbed();
    const auto again = world->logLines("Selection probe").back();
    EXPECT_EQ(again.field("result"), "selected") << again.text(false);
    EXPECT_EQ(again.field("selected_len"), "12") << again.text(false);
}

// Megabytes selected: more than a dictation would ever replace. The probe stops reading as soon as it knows, well
// within its budget, and calls it inconclusive.
TEST_F(X11SelectionProbeEndToEnd, ASelectionOfMegabytesIsTooLargeToReplaceAndCostsNoMoreThanTheBudget) {
    auto entry = entryWithSelection("large selection", "typed", {.largeSelectionBytes = 6u << 20});
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->selectLargeText(kProbeWaitLimit));

    pressUntilProbed();
    const auto probe = world->logLines("Selection probe").back();
    EXPECT_EQ(probe.field("source"), "primary_selection") << probe.text(false);
    EXPECT_EQ(probe.field("result"), "inconclusive") << probe.text(false);
    // Not a time-out: the refusal came within the budget.
    EXPECT_EQ(probe.field("reason"), "primary_selection_too_large") << probe.text(false);
}

} // namespace
} // namespace orvane
