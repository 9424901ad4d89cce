#pragma once

#include "orvane/hud/TavrinPalette.h"

#include <vector>

namespace orvane {

// Onboarding's progress: one capsule per step, the current one long and in the accent. A `current` outside the steps
// marks none; no steps show nothing.
struct StepDots {
    struct Dot {
        double width = 0;
        TavrinPaint fill;
        friend bool operator==(const Dot&, const Dot&) = default;
    };
    static constexpr double kSpacing = 6;
    static constexpr double kHeight = 5;
    static constexpr double kCurrentWidth = 16;
    static constexpr double kOtherWidth = 5;
    static constexpr double kInactiveOpacity = 0.6;
    static constexpr double kAnimationSeconds = 0.2; // ease in-out

    int total = 0; // never negative
    int current = 0;

    std::vector<Dot> dots() const;
};

} // namespace orvane
