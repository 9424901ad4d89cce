#pragma once

#include "orvane/hud/HUDColor.h"

#include <functional>
#include <string_view>

namespace orvane {

// The toast's close button: a ring whose arc shows the time left, a disc that lights up under the pointer and an
// "xmark" glyph. The whole circle is the hit shape. Drawn back to front: track, arc, hover disc, glyph.
struct CloseWithProgressButton {
    static constexpr std::string_view kSymbol = "xmark";
    static constexpr double kGlyphPointSize = 9; // semibold
    static constexpr HUDColor kTrackColor = HUDColor::white(0.1);
    static constexpr HUDColor kArcColor = HUDColor::white(0.55);
    static constexpr HUDColor kGlyphColor = HUDColor::grey(0.92, 0.55);

    double progress = 0;
    bool hovered = false;
    std::function<void()> onTap;
    double buttonSize = 0;
    double ringLineWidth = 0;

    // The share of the circle the arc covers, from 12 o'clock clockwise: `progress` clamped to 0…1.
    double arcFraction() const;
    double hoverDiscDiameter() const { return buttonSize - 2 * ringLineWidth; }
    HUDColor hoverDiscColor() const { return hovered ? HUDColor::white(0.14) : HUDColor::clear(); }
    // Whether a point, from the button's centre, lies in its circle.
    bool hitTest(double dx, double dy) const;
};

} // namespace orvane
