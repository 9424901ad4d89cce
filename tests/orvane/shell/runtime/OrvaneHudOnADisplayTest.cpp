// The HUD of the real application on a desktop that composites nothing: an X display whose window manager (openbox)
// blends no window with what lies below it, as i3, bspwm or a desktop with compositing turned off. The HUD's window
// (520 by 140 at the bottom of the screen, partly past its edges on this small display) draws the ready bar at rest and
// the recording pill while the user holds the hotkey; every other pixel of it, the corners of the bar and the pill
// included, shows the window of one colour that the test put right below it. A compositing manager that starts
// (xcompmgr) takes the window's shape away, and the shape comes back when it stops. What is on the display is what the
// X server gives the test.
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "orvane/capture/hotkey/RecordingActivationMode.h"
#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"
#include "platform/linux/LinuxPreferences.h"
#include "shared/AppChannelNamespace.h"
#include "shared/BundleIdentifiers.h"
#include "tests/orvane/shell/runtime/OrvaneProcess.h"
#include "tests/support/BuildLocations.h"
#include "tests/support/PrivateMessageBus.h"
#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/X11DesktopPeers.h"
#include "tests/support/X11ScreenInspector.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;
using orvane::testsupport::OrvaneProcess;
using orvane::testsupport::ScreenRect;
using orvane::testsupport::X11ScreenInspector;

// What lies below the HUD: a colour the HUD draws nowhere.
constexpr std::uint32_t kBelowHud = 0x20c060;
// Waits end on what they await; this only bounds one that never comes, generously for a busy machine.
constexpr auto kHudWaitLimit = 60s;

// Asks again until `met` holds; false once the limit passed first. Each question is a round trip to the X server.
bool hudAwait(const std::function<bool()>& met) {
    const auto deadline = std::chrono::steady_clock::now() + kHudWaitLimit;
    while (std::chrono::steady_clock::now() < deadline)
        if (met())
            return true;
    return false;
}

// A shape the HUD draws, in the screen's pixels: its bounding box and the radius of its rounded ends.
struct DrawnShape {
    ScreenRect box;
    int radius = 0;
};

// Whether the HUD's window, at `place` on the screen, shows the one shape and what lies below everywhere else: every
// pixel outside the shape's box and each corner pixel of the box (outside its rounding) shows kBelowHud, every pixel
// of the box between its rounded ends shows something else. The rounding's own pixels may show either.
::testing::AssertionResult showsOnly(X11ScreenInspector& inspector, const ScreenRect& place, const DrawnShape& drawn) {
    const auto picture = inspector.picture(place);
    if (picture.area.width == 0)
        return ::testing::AssertionFailure() << "the screen could not be read";
    const ScreenRect& box = drawn.box;
    const ScreenRect straight{box.x + drawn.radius, box.y, box.width - 2 * drawn.radius, box.height};
    int wrong = 0;
    std::string examples;
    for (int y = picture.area.y; y < picture.area.y + picture.area.height; ++y)
        for (int x = picture.area.x; x < picture.area.x + picture.area.width; ++x) {
            const bool corner =
                (x == box.x || x == box.x + box.width - 1) && (y == box.y || y == box.y + box.height - 1);
            const bool below = picture.at(x, y) == kBelowHud;
            const bool right = !box.contains(x, y) || corner ? below : !straight.contains(x, y) || !below;
            if (right)
                continue;
            if (++wrong <= 5) {
                char example[64];
                std::snprintf(example, sizeof example, " %d,%d shows #%06x;", x, y, picture.at(x, y));
                examples += example;
            }
        }
    if (wrong == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels wrong, among them" << examples;
}

::testing::AssertionResult showsOnlyAtLast(X11ScreenInspector& inspector, const ScreenRect& place,
                                           const DrawnShape& drawn) {
    ::testing::AssertionResult last = ::testing::AssertionFailure();
    hudAwait([&] { return static_cast<bool>(last = showsOnly(inspector, place, drawn)); });
    return last;
}

// The user chose Control-Option-Space, held to talk: a shortcut xdotool holds down as a keyboard would.
void chooseTheHotkey(const std::filesystem::path& home) {
    const auto* contract = orvane::AppChannelNamespace::contract(orvane::kDevBundleIdentifier);
    ASSERT_NE(contract, nullptr);
    orvane::platform::linux_host::LinuxPreferences preferences(OrvaneProcess::configFolder(home) / "orvane");
    auto suite = preferences.openSuite(contract->userDefaultsSuiteName);
    ASSERT_TRUE(suite);
    using orvane::platform::PropertyValue;
    ASSERT_TRUE((*suite)->set(
        orvane::kSelectedGlobalHotkeyPresetKey,
        PropertyValue(std::string(orvane::rawValue(orvane::GlobalHotkeyShortcutPreset::controlOptionSpace)))));
    ASSERT_TRUE(
        (*suite)->set(orvane::kRecordingActivationModeKey,
                      PropertyValue(std::string(orvane::rawValue(orvane::RecordingActivationMode::holdToTalk)))));
}

TEST(OrvaneOnADisplay, WithoutACompositingManagerTheHudShowsWhatLiesBelowAroundTheReadyBarAndTheRecordingPill) {
    auto display = orvane::testsupport::XvfbDisplay::start();
    if (!display)
        GTEST_SKIP() << display.error();
    auto windowManager = orvane::testsupport::OpenboxWindowManager::start(**display);
    ASSERT_TRUE(windowManager) << windowManager.error();
    // The speaker's sound is what the microphone hears (a monitor itself is never recorded from).
    auto sound = orvane::testsupport::PulseAudioDaemon::start(
        {"load-module module-null-sink sink_name=speaker rate=48000 channels=1",
         "load-module module-remap-source master=speaker.monitor source_name=microphone "
         "source_properties=\"device.class=sound device.form_factor=internal device.description=Microphone\"",
         "set-default-source microphone"});
    ASSERT_TRUE(sound) << sound.error();
    // A session bus that answers: the desktop's accessibility bus as well, so the application needs no onboarding
    // and registers its hotkey.
    auto bus = orvane::testsupport::PrivateMessageBus::start();
    ASSERT_TRUE(bus) << bus.error();
    auto connected = X11ScreenInspector::connect(**display);
    ASSERT_TRUE(connected) << connected.error();
    X11ScreenInspector& inspector = **connected;
    orvane::testsupport::TemporaryDirectory home;
    ASSERT_NO_FATAL_FAILURE(chooseTheHotkey(home.path()));

    OrvaneProcess app(home.path(),
                      {"DISPLAY=" + (*display)->name(), "PULSE_SERVER=" + (*sound)->server(),
                       "DBUS_SESSION_BUS_ADDRESS=" + (*bus)->address(), "AT_SPI_BUS_ADDRESS=" + (*bus)->address(),
                       "LSAN_OPTIONS=suppressions=" + std::string(orvane::testsupport::kSourceDirectory) +
                           "/ui/qt/LeakSanitizer.supp"});
    std::vector<std::uint32_t> huds;
    ASSERT_TRUE(hudAwait([&] { return (huds = inspector.mappedWindowsNamed("Tavrin HUD")).size() == 1; }))
        << app.output();
    const std::uint32_t hud = huds.front();
    const auto place = inspector.placeOnScreen(hud);
    ASSERT_TRUE(place);
    ASSERT_EQ(place->width, 520);
    ASSERT_EQ(place->height, 140);
    inspector.showColourBelow(hud, *place, kBelowHud);

    // The ready bar: 34 by 6, centred, its bottom 26 points above the panel's.
    const int bottom = place->y + place->height - 26;
    const DrawnShape readyBar{{place->x + (place->width - 34) / 2, bottom - 6, 34, 6}, 3};
    EXPECT_TRUE(showsOnlyAtLast(inspector, *place, readyBar)) << "at rest";

    // The pill while the hotkey is held: 58 by 28 with the default waves only, on the same bottom line.
    ASSERT_TRUE((*display)->xdotool({"keydown", "ctrl+alt+space"}));
    const DrawnShape pill{{place->x + (place->width - 58) / 2, bottom - 28, 58, 28}, 14};
    EXPECT_TRUE(showsOnlyAtLast(inspector, *place, pill)) << "while recording";
    ASSERT_TRUE((*display)->xdotool({"keyup", "ctrl+alt+space"}));

    auto compositor = orvane::testsupport::X11PeerProcess::start(**display, "xcompmgr", {});
    ASSERT_TRUE(compositor) << compositor.error();
    EXPECT_TRUE(hudAwait([&] { return inspector.hasBoundingShape(hud) == false; }))
        << "still shaped with a compositing manager\n"
        << (*compositor)->errors();
    (*compositor)->stop();
    EXPECT_TRUE(hudAwait([&] { return inspector.hasBoundingShape(hud) == true; }))
        << "no shape once the compositing manager stopped";

    app.signal(SIGTERM);
    const int status = app.waitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << app.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << app.output();
}

} // namespace
