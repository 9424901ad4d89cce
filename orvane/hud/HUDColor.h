#pragma once

namespace orvane {

// A colour as the HUD's views draw it: sRGB components and opacity, each 0…1.
struct HUDColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    static constexpr HUDColor clear() { return {0, 0, 0, 0}; }
    static constexpr HUDColor white(double alpha) { return {1, 1, 1, alpha}; }
    static constexpr HUDColor black(double alpha) { return {0, 0, 0, alpha}; }
    // A grey of the given white level.
    static constexpr HUDColor grey(double level, double alpha) { return {level, level, level, alpha}; }

    friend bool operator==(const HUDColor&, const HUDColor&) = default;
};

} // namespace orvane
