/*
 * Checks the Appearance page's menu-bar switch against a real visibility setting and status item
 * owner on a simulated status bar. The fixture's canHide_ flag decides whether hiding is allowed.
 * Separately, it checks that the manual update role calls the shared action only after that action
 * is configured.
 */
#include "orvane/shell/windows/SettingsShellRoles.h"
#include "orvane/settings/TavrinSettingsAppearancePage.h"
#include "orvane/shell/status/MenuBarStatusItemOwner.h"
#include "tests/orvane/settings/AccountPagesStandIns.h"
#include "tests/orvane/settings/SettingsViewFixture.h"

#include "platform/sim/SimStatusBar.h"

namespace orvane {
namespace {

// The Appearance page over the real menu-bar setting and status item owner.
class SettingsShellRolesTest : public SettingsViewFixture {
protected:
    // Built lazily on first use: the setting is activated over the fixture's defaults before it is
    // wrapped, and it asks canHide_ on each change.
    TavrinSettingsAppearancePage& page() {
        if (!page_) {
            setting_.emplace(
                defaults, [this](bool visible) { return owner_.apply(visible); }, [this] { return canHide_; });
            setting_->activate();
            menuBar_.emplace(*setting_);
            page_.emplace(TavrinSettingsAppearancePage::Dependencies{make(), *menuBar_, readyBar_});
        }
        return *page_;
    }

    platform::sim::SimStatusBar bar_;
    // Declared after bar_ because the owner takes it in its initializer.
    MenuBarStatusItemOwner owner_{bar_};
    bool canHide_ = false;
    SettingsReadyBarStandIn readyBar_;
    std::optional<MenuBarVisibilitySetting> setting_;
    std::optional<SettingsMenuBarVisibility> menuBar_;
    std::optional<TavrinSettingsAppearancePage> page_;
};

TEST_F(SettingsShellRolesTest, SwitchingTheIconOffWhileUnreachableKeepsItAndShowsWhyUntilAChangeSucceeds) {
    page().setMenuBarSwitch(false);
    // With hiding refused, the switch stays on and the row's description gives the reason.
    EXPECT_TRUE(page().menuBarSwitch());
    EXPECT_EQ(bar_.items().size(), 1u) << "the icon stays";
    EXPECT_EQ(page().menuBarRow().row.description,
              "Значок Tavrin нельзя скрыть, пока приложение нельзя открыть повторным запуском.");

    canHide_ = true;
    page().setMenuBarSwitch(false);
    EXPECT_FALSE(page().menuBarSwitch());
    EXPECT_TRUE(bar_.items().empty());
    EXPECT_EQ(page().menuBarRow().row.description, "Значок скрыт. Tavrin открывается повторным запуском");
    // A successful hide removes the item and stores false under the defaults key.
    EXPECT_EQ(defaults.boolValue("Tavrin.showInMenuBar"), false);
}

TEST(SettingsManualUpdateCheck, ChecksThroughTheSharedActionOnlyWhileItCan) {
    TavrinManualUpdateAction action;
    int checks = 0;
    SettingsManualUpdateCheck role(action);
    // Before configuration the call does nothing and is not counted; only the call after
    // configureManual reaches the action, giving 1.
    role.checkForUpdates();
    EXPECT_FALSE(*role.canCheckForUpdates());
    action.configureManual([&] { ++checks; });
    EXPECT_TRUE(*role.canCheckForUpdates());
    role.checkForUpdates();
    EXPECT_EQ(checks, 1);
}

} // namespace
} // namespace orvane
