#pragma once

#include "concurrency/Clocks.h"

namespace orvane {

// The pace of an animation: the cubic timing curves every HUD animation names.
enum class HUDTimingCurve { linear, easeIn, easeOut, easeInEaseOut };

// The share of the change reached at `progress` (0…1 of the duration); 0 before, 1 after.
double evaluateTimingCurve(HUDTimingCurve curve, double progress);

// One number animated from a value to a value. Views run it on their own clock from these facts; the model answers
// the value on screen at a given instant, so that a change in mid-animation starts from where the eye is.
struct HUDScalarAnimation {
    double from = 0;
    double to = 0;
    concurrency::ContinuousInstant begin{};
    concurrency::Duration duration{};
    HUDTimingCurve curve = HUDTimingCurve::linear;

    double valueAt(concurrency::ContinuousInstant now) const;
    bool isFinishedAt(concurrency::ContinuousInstant now) const { return now >= begin + duration; }

    friend bool operator==(const HUDScalarAnimation&, const HUDScalarAnimation&) = default;
};

// Seconds as a duration of the runtime's clocks.
constexpr concurrency::Duration hudSeconds(double seconds) {
    return concurrency::Duration(static_cast<concurrency::Duration::rep>(seconds * 1e9 + (seconds >= 0 ? 0.5 : -0.5)));
}

} // namespace orvane
