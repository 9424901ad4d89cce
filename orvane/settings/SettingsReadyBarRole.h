#pragma once

#include "concurrency/Published.h"

namespace orvane {

// The HUD's idle ready bar as the Appearance page sees it: the stored choice and its change; the HUD follows it.
class SettingsReadyBarRole {
public:
    virtual const concurrency::Published<bool>& showReadyBar() const = 0;
    virtual void setShowReadyBar(bool show) = 0;

protected:
    ~SettingsReadyBarRole() = default;
};

} // namespace orvane
