/*
 * Adapters that expose shell-owned objects to the settings pages through their role interfaces.
 * Each adapter holds only a reference to the shell object. It hands back the object's published
 * values by reference and forwards actions as direct calls, with no state of its own. The
 * referenced setting and action must outlive the adapters.
 */
#pragma once

#include "orvane/settings/SettingsMenuBarVisibilityRole.h"
#include "orvane/settings/SettingsUpdateCheckRole.h"
#include "orvane/shell/runtime/TavrinManualUpdateAction.h"
#include "orvane/shell/status/MenuBarVisibilitySetting.h"

namespace orvane {

// The Appearance page's view of the shell's menu-bar setting.
class SettingsMenuBarVisibility final : public SettingsMenuBarVisibilityRole {
public:
    explicit SettingsMenuBarVisibility(MenuBarVisibilitySetting& setting) : setting_(setting) {}

    // Returns the setting's own Published object, so page observers subscribe to the shell's value
    // itself.
    const concurrency::Published<bool>& isVisible() const override { return setting_.isVisible; }
    const concurrency::Published<std::optional<std::string>>& errorMessage() const override {
        return setting_.errorMessage;
    }
    void setVisible(bool visible) override { setting_.setVisible(visible); }

private:
    MenuBarVisibilitySetting& setting_;
};

// The Account page's view of the shell's one update check.
class SettingsManualUpdateCheck final : public SettingsUpdateCheckRole {
public:
    explicit SettingsManualUpdateCheck(TavrinManualUpdateAction& action) : action_(action) {}

    // Forwarded by reference, like isVisible above; the action object stays the single source of
    // this value.
    const concurrency::Published<bool>& canCheckForUpdates() const override { return action_.canCheckForUpdates; }
    void checkForUpdates() override { action_.checkForUpdates(); }

private:
    TavrinManualUpdateAction& action_;
};

} // namespace orvane
