#pragma once

#include "orvane/hud/HUDPreferences.h"
#include "orvane/settings/SettingsReadyBarRole.h"

namespace orvane {

// The ready-bar role over the HUD's preferences, which store the choice and tell the HUD.
class HUDReadyBarPreference final : public SettingsReadyBarRole {
public:
    explicit HUDReadyBarPreference(HUDPreferences& preferences) : preferences_(preferences) {}

    const concurrency::Published<bool>& showReadyBar() const override { return preferences_.showReadyBar(); }
    void setShowReadyBar(bool show) override { preferences_.setShowReadyBar(show); }

private:
    HUDPreferences& preferences_;
};

} // namespace orvane
