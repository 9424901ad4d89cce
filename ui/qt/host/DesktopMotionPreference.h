#pragma once

#include <optional>

namespace orvane::ui {

// What the desktop says about motion, each where it says it (absent when it says nothing): the portal's own setting,
// GNOME's animations switch and KDE's animation speed.
struct DesktopMotionSettings {
    // "reduced-motion" of "org.freedesktop.appearance": 1 asks for less motion, 0 has no preference.
    std::optional<unsigned> reducedMotion = std::nullopt;
    // "enable-animations" of "org.gnome.desktop.interface".
    std::optional<bool> gnomeAnimations = std::nullopt;
    // "AnimationDurationFactor" of "org.kde.kdeglobals.KDE": 0 turns animations off.
    std::optional<double> kdeAnimationFactor = std::nullopt;
};

// Whether the desktop asks for less motion: any of its settings that turns motion down does; a desktop that says
// nothing keeps it.
bool reducesMotion(const DesktopMotionSettings& settings);

} // namespace orvane::ui
