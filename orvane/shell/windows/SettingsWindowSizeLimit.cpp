/*
 * Clamps a proposed settings-window size to the visible frame of a screen, after first raising it
 * to kSettingsWindowMinimumSize capped by that frame.
 */
#include "orvane/shell/windows/SettingsWindowSizeLimit.h"

#include <algorithm>

namespace orvane {

platform::Size clampedWindowSize(const std::optional<platform::Screen>& windowScreen,
                                 const std::optional<platform::Screen>& mainScreen, platform::Size proposed) {
    // The window's own screen takes precedence over the main screen.
    const auto& screen = windowScreen ? windowScreen : mainScreen;
    if (!screen)
        return proposed;
    const platform::Size visible = screen->visibleFrame.size;
    const double minimumWidth = std::min(visible.width, kSettingsWindowMinimumSize.width);
    const double minimumHeight = std::min(visible.height, kSettingsWindowMinimumSize.height);
    // Example: visible 1280×600 and proposed 800×800 give a minimum of 900×600. Width is
    // max(800,900)=900, then min(1280,900)=900. Height is max(800,600)=800, then min(600,800)=600.
    // The result is 900×600.
    return {std::min(visible.width, std::max(proposed.width, minimumWidth)),
            std::min(visible.height, std::max(proposed.height, minimumHeight))};
}

} // namespace orvane
