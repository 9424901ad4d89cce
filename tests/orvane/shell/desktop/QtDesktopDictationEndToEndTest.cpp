// The application on an X11 desktop under its Qt Quick host, as its entry runs it on a display: a system tray on the
// display (trayer, which embeds its icons' windows by the freedesktop tray protocol) holds the status item's icon, and
// the HUD's window is on screen, drawing its recording look while the user holds the hotkey. What is on the display is
// what xdotool, xwininfo and xwd read from the X server.
#include "orvane/hud/DictationStatusHUDController.h"
#include "orvane/settings/TavrinSettingsNavigation.h"
#include "orvane/shell/status/DictationStatusItemController.h"
#include "orvane/shell/status/TavrinStatusMenu.h"
#include "orvane/shell/windows/DictationWindowManager.h"
#include "tests/orvane/shell/desktop/LinuxDesktopDictationWorld.h"
#include "tests/support/X11DesktopPeers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testsupport::LinuxDesktopDictationWorld;

constexpr const char* kQtTranscript = "Диктовка, пока HUD на экране.";
constexpr const char* kQtHudTitle = "^Tavrin HUD$";
// Waits end on what they await; this only bounds a window that never comes, generously for a busy machine.
constexpr auto kQtWindowLimit = 60s;
constexpr auto kQtLandingLimit = 30s;

// The windows a search finds on the display now, one decimal id a line (none found is an empty answer). xdotool walks
// the window tree without holding the server: a window that goes meanwhile (the window manager tearing down the frame
// of the settings window that hid when the application lost the focus) ends the walk on an X error, which says nothing
// of the windows sought, so the search is made again.
std::vector<std::string> qtSearch(LinuxDesktopDictationWorld& world, const std::vector<std::string>& arguments) {
    std::vector<std::string> search{"search"};
    search.insert(search.end(), arguments.begin(), arguments.end());
    const auto deadline = std::chrono::steady_clock::now() + kQtWindowLimit;
    auto answer = world.runPeer("xdotool", search);
    while (!answer && std::chrono::steady_clock::now() < deadline)
        answer = world.runPeer("xdotool", search);
    std::istringstream found(answer.value_or(""));
    std::vector<std::string> windows;
    for (std::string window; found >> window;)
        windows.push_back(window);
    return windows;
}

// Asks again (the application's loop running meanwhile) until `met` holds; false when the limit passed first.
bool qtAwait(const std::function<bool()>& met) {
    const auto deadline = std::chrono::steady_clock::now() + kQtWindowLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (met())
            return true;
    }
    return false;
}

// The HUD's window as the X server has it mapped: ours, by its title; none when it is not on screen.
std::optional<std::string> qtHudWindow(LinuxDesktopDictationWorld& world) {
    const auto found =
        qtSearch(world, {"--all", "--onlyvisible", "--pid", std::to_string(::getpid()), "--name", kQtHudTitle});
    return found.size() == 1 ? std::optional(found.front()) : std::nullopt;
}

// The HUD window's pixels as xwd reads them from the X server (with its header, which names the window).
std::string qtHudPicture(LinuxDesktopDictationWorld& world, const std::string& window) {
    return world.runPeer("xwd", {"-silent", "-id", window}).value_or("");
}

// The window of this process that sits inside the tray's window tree, as xwininfo lists it: the status item's icon.
std::optional<std::string> qtOurTrayIcon(LinuxDesktopDictationWorld& world) {
    std::string trayTree;
    for (const auto& tray : qtSearch(world, {"--class", "^trayer$"}))
        trayTree += world.runPeer("xwininfo", {"-tree", "-id", tray}).value_or("");
    for (const auto& ours : qtSearch(world, {"--pid", std::to_string(::getpid())})) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx ", std::stoul(ours));
        if (trayTree.find(hex) != std::string::npos)
            return ours;
    }
    return std::nullopt;
}

bool qtTrayHoldsOurWindow(LinuxDesktopDictationWorld& world) {
    return qtOurTrayIcon(world).has_value();
}

class QtDesktopDictationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = LinuxDesktopDictationWorld::start(kQtTranscript, {.qtHost = true});
        if (!started)
            GTEST_SKIP() << started.error();
        world = std::move(*started);
        // The tray is there before the application asks for its item, as a desktop session's panel is.
        auto startedTray = testsupport::X11PeerProcess::start(world->display(), "trayer", {"--SetDockType", "true"});
        if (!startedTray)
            GTEST_SKIP() << startedTray.error();
        tray = std::move(*startedTray);
        ASSERT_TRUE(qtAwait([&] { return !qtSearch(*world, {"--class", "^trayer$"}).empty(); })) << tray->errors();
        auto launched = world->launch();
        ASSERT_TRUE(launched) << launched.error();

        auto startedEntry = testsupport::TkTextEntry::start(world->display(), "dictation target");
        ASSERT_TRUE(startedEntry) << startedEntry.error();
        entry = std::move(*startedEntry);
        ASSERT_TRUE(world->runPeer("xdotool", {"windowactivate", "--sync", entry->window()}));
        ASSERT_TRUE(testsupport::waitForActiveWindow(world->display(), entry->window(), kQtWindowLimit));

        // The panel stays on screen between dictations, drawing its ready look; the picture settles once the look
        // has.
        hud = qtHudWindow(*world);
        ASSERT_TRUE(hud) << world->runPeer("xwininfo", {"-root", "-tree"}).value_or("");
        ready = qtHudPicture(*world, *hud);
        ASSERT_TRUE(qtAwait([&] {
            auto again = qtHudPicture(*world, *hud);
            const bool settled = !again.empty() && again == ready;
            ready = std::move(again);
            return settled;
        })) << "xwd read "
            << ready.size() << " bytes";
    }

    // Dictates into the entry; whether the HUD drew something other than its ready look while the hotkey was held.
    bool dictateIntoTheEntry() {
        bool recordingDrawn = false;
        EXPECT_TRUE(world->dictate([&] {
            recordingDrawn = qtAwait([&] {
                const auto picture = qtHudPicture(*world, *hud);
                return qtHudWindow(*world) == hud && !picture.empty() && picture != ready;
            });
        }));
        EXPECT_TRUE(world->runUntil([&] { return entry->waitUntilEntryHeld(kQtTranscript, 0ms); }, kQtLandingLimit))
            << world->lastSessionStory();
        EXPECT_TRUE(world->runUntil([&] { return world->sessionIsIdle(); }, kQtLandingLimit))
            << world->lastSessionStory();
        return recordingDrawn;
    }

    std::unique_ptr<LinuxDesktopDictationWorld> world;
    std::unique_ptr<testsupport::X11PeerProcess> tray;
    std::unique_ptr<testsupport::TkTextEntry> entry;
    std::optional<std::string> hud;
    std::string ready;
};

TEST_F(QtDesktopDictationEndToEnd, TheTrayHoldsTheStatusItemAndTheHudDrawsTheRecordingWhileTheHotkeyIsHeld) {
    EXPECT_TRUE(qtAwait([&] { return qtTrayHoldsOurWindow(*world); }))
        << world->runPeer("xwininfo", {"-root", "-tree"}).value_or("");
    EXPECT_TRUE(dictateIntoTheEntry()) << "the HUD drew nothing else while recording";
    // The tray still holds the item, and the panel is still on screen, after the dictation.
    EXPECT_TRUE(qtTrayHoldsOurWindow(*world));
    EXPECT_EQ(qtHudWindow(*world), hud);
    EXPECT_EQ(entry->closeAndReadEntry(), kQtTranscript);
}

// What made a search for the HUD come back empty now and then under load: xdotool asking about a window that has gone
// (there, a window manager frame torn down mid-walk; here, the closed entry's window) dies on Xlib's BadWindow, which
// is no answer at all, so the world reports it as a failed run rather than as an empty output.
TEST_F(QtDesktopDictationEndToEnd, AnXdotoolQueryAboutAWindowThatWentAwayIsAFailedRunNotAnEmptyAnswer) {
    const std::string gone = entry->window();
    ASSERT_EQ(world->runPeer("xdotool", {"getwindowname", gone}).value_or(""), "dictation target\n");
    entry->closeAndReadEntry();
    ASSERT_TRUE(qtAwait([&] { return qtSearch(*world, {"--name", "^dictation target$"}).empty(); }));
    const auto asked = world->runPeer("xdotool", {"getwindowname", gone});
    ASSERT_FALSE(asked) << "answered: " << asked.value_or("");
    EXPECT_NE(asked.error().find("BadWindow"), std::string::npos) << asked.error();
    // The HUD is found all the same.
    EXPECT_EQ(qtHudWindow(*world), hud);
}

// Once the session is idle and the HUD's model has gone back to the ready look, the window on the display draws the
// ready bar again, not the recording pill it showed before the views after recording covered it.
TEST_F(QtDesktopDictationEndToEnd, TheHudDrawsItsReadyLookAgainAfterTheDictation) {
    ASSERT_TRUE(dictateIntoTheEntry());
    ASSERT_TRUE(world->runUntil(
        [&] { return world->graph().hudController().model().phase().get() == DictationHUDPhase::idle; }, 5s));
    EXPECT_TRUE(qtAwait([&] { return qtHudWindow(*world) == hud && qtHudPicture(*world, *hud) == ready; }))
        << "the HUD did not return to its ready look";
}

// The user opens the tray icon's menu with the pointer and chooses "Настройки…": the settings window maps on the
// display, drawing its content; the page the menu's history entry then asks for changes what the X server shows (a
// window without its view would stay one colour).
TEST_F(QtDesktopDictationEndToEnd, ChoosingSettingsInTheTrayMenuMapsTheSettingsWindowDrawingItsPages) {
    std::optional<std::string> icon;
    ASSERT_TRUE(qtAwait([&] { return (icon = qtOurTrayIcon(*world)).has_value(); }))
        << world->runPeer("xwininfo", {"-root", "-tree"}).value_or("");
    // The tray opens an icon's menu on the right button.
    ASSERT_TRUE(world->runPeer("xdotool", {"mousemove", "--window", *icon, "4", "4", "click", "3"}));
    std::optional<std::pair<int, int>> entry;
    ASSERT_TRUE(world->runUntil([&] { return (entry = world->openMenuEntryOnScreen("Настройки…")).has_value(); },
                                kQtWindowLimit))
        << "the tray menu did not open with its settings entry enabled";
    ASSERT_TRUE(world->runPeer(
        "xdotool", {"mousemove", "--sync", std::to_string(entry->first), std::to_string(entry->second), "click", "1"}));
    // The settings window maps: xdotool waits for it on the X server (bounded, so a missing window fails the test).
    const std::string pid = std::to_string(::getpid());
    const auto mapped = world->runPeer("timeout", {"20", "xdotool", "search", "--sync", "--all", "--onlyvisible",
                                                   "--pid", pid, "--name", "^Настройки$"});
    ASSERT_TRUE(mapped) << mapped.error() << world->runPeer("xwininfo", {"-root", "-tree"}).value_or("");
    auto& statusMenu = world->graph().statusItemController();
    const auto settingsWindow = [&]() -> std::optional<std::string> {
        const auto found = qtSearch(*world, {"--all", "--onlyvisible", "--pid", pid, "--name", "^Настройки$"});
        return found.size() == 1 ? std::optional(found.front()) : std::nullopt;
    };
    ASSERT_TRUE(settingsWindow().has_value());
    const std::string window = *settingsWindow();
    // A picture once it stops changing.
    const auto settledPicture = [&] {
        std::string picture = qtHudPicture(*world, window);
        EXPECT_TRUE(qtAwait([&] {
            auto again = qtHudPicture(*world, window);
            const bool settled = !again.empty() && again == picture;
            picture = std::move(again);
            return settled;
        }));
        return picture;
    };
    const std::string general = settledPicture();
    EXPECT_EQ(world->graph().windowManager().settingsNavigation().destination.get(),
              TavrinSettingsDestination::general);

    statusMenu.performAction(TavrinStatusMenu::kOpenHistoryWindow, {});
    EXPECT_EQ(world->graph().windowManager().settingsNavigation().destination.get(),
              TavrinSettingsDestination::history);
    EXPECT_TRUE(qtAwait([&] {
        const auto picture = qtHudPicture(*world, window);
        return !picture.empty() && picture != general;
    })) << "the settings window drew the same picture for another page";
    EXPECT_EQ(settingsWindow(), window);
}

} // namespace
} // namespace orvane
