#pragma once

#include "platform/Geometry.h"
#include "platform/Screens.h"

#include <optional>

namespace orvane {

// The settings window's smallest size, lowered to the visible part of a smaller screen.
inline constexpr platform::Size kSettingsWindowMinimumSize{900, 700};

// The size a drag of the settings window's edge gives: the screen is the window's own, else the main one; without
// either the proposed size stands. Otherwise each side is raised to the minimum (lowered to the screen's visible size)
// and lowered to the visible size. Pure.
platform::Size clampedWindowSize(const std::optional<platform::Screen>& windowScreen,
                                 const std::optional<platform::Screen>& mainScreen, platform::Size proposed);

} // namespace orvane
