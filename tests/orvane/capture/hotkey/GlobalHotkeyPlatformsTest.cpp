/*
 * Checks how the hotkey monitor behaves on two hosts. On a Linux platform built with an empty
 * display string, starting any tested preset must throw a specific monitor error and leave no
 * shortcut registered. On the simulated desktop, the platform view must expose the very same
 * global-hotkey object that the desktop hands out directly.
 */
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"

#include "concurrency/VirtualTime.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitorError.h"
#include "platform/linux/app/LinuxPlatform.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Without a display the Linux platform cannot grab keys: the monitor reports why it has no shortcut.
TEST(GlobalHotkeyPlatforms, TheHeadlessLinuxPlatformRefusesEveryShortcutWithAStatus) {
    testsupport::TemporaryDirectory dir;
    concurrency::VirtualTime time;
    // An empty display string selects the headless case, and the preference and notification
    // folders are placed inside the per-test temporary directory.
    platform::linux_host::LinuxPlatform linux(
        time,
        {.preferencesDirectory = dir.path() / "prefs", .notificationsDirectory = dir.path() / "notes", .display = ""});
    auto platform = linux.platform();
    platform::sim::SimPreferencesSuite headlessDefaults{"com.varnel.dictation.v2.prod.defaults"};
    // The monitor takes its keyboard, hotkey and log services from the Linux platform but reads
    // defaults from a separate simulated suite; the trailing lambda always returns true.
    GlobalHotkeyMonitor monitor({time.main(), platform.keyboard, platform.globalHotKeys, headlessDefaults, platform.log,
                                 "com.varnel.dictation", [] { return true; }});
    // The cases pair one preset that needs a registered key combination and one modifier-only
    // preset, each with the exact error the monitor must throw, including the status value for the
    // registration case.
    const std::vector<std::pair<GlobalHotkeyShortcutPreset, GlobalHotkeyMonitorError>> cases = {
        {GlobalHotkeyShortcutPreset::controlOptionSpace,
         GlobalHotkeyMonitorError::hotkeyRegistrationFailed(GlobalHotkeyShortcutPreset::controlOptionSpace, -9874)},
        {GlobalHotkeyShortcutPreset::fn,
         GlobalHotkeyMonitorError::modifierMonitorInstallationFailed(GlobalHotkeyShortcutPreset::fn)},
    };
    for (const auto& [preset, expected] : cases) {
        try {
            monitor.start(preset);
            // Reaching this line means start returned normally, which the headless host must not
            // allow for any case.
            ADD_FAILURE() << rawValue(preset) << " started";
        } catch (const GlobalHotkeyMonitorError& error) {
            EXPECT_EQ(error, expected);
        }
        // This is checked after every case, so a failed start must leave nothing registered even
        // after an earlier failed attempt.
        EXPECT_EQ(monitor.registeredShortcut(), std::nullopt);
    }
}

TEST(GlobalHotkeyPlatforms, TheSimulatedDesktopHandsOutItsOwnHotKeys) {
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop(time);
    // Comparing addresses proves that both accessors return one and the same object rather than
    // equal copies.
    EXPECT_EQ(&desktop.platform().globalHotKeys, &desktop.globalHotKeys());
}

} // namespace
} // namespace orvane
