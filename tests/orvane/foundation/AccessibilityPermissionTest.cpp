/*
 * Checks that both accessibility-settings helpers ask the simulated workspace to open the same
 * privacy-pane URL, and that the permission status values map to their raw strings.
 */
#include "orvane/foundation/AccessibilityPermission.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimWorkspace.h"

#include <gtest/gtest.h>

namespace {

TEST(AccessibilityPermission, OpeningTheSettingsAsksForThePrivacyPaneAndIgnoresARefusal) {
    orvane::concurrency::VirtualTime time;
    orvane::platform::sim::SimDesktop desktop(time);
    orvane::openAccessibilitySettings(desktop.workspace());
    // The workspace refuses only the second open. It still appears in openedURLs next to the
    // first, so a refused request is recorded like an accepted one and the helper does not report
    // it.
    desktop.workspace().setOpenURLAccepted(false);
    orvane::openAccessibilityPrivacySettings(desktop.workspace());
    const std::vector<std::string> expected(
        2, "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
    EXPECT_EQ(desktop.workspace().openedURLs(), expected);
}

TEST(AccessibilityPermission, StatusRawValues) {
    EXPECT_EQ(orvane::rawValue(orvane::AccessibilityPermissionStatus::granted), "granted");
    EXPECT_EQ(orvane::rawValue(orvane::AccessibilityPermissionStatus::denied), "denied");
}

} // namespace
