/*
 * Builds one dot per step, in order: the dot at `current` gets the long accent capsule and every
 * other dot the short dimmed one. A `total` of 0 yields no dots.
 */
#include "orvane/hud/StepDots.h"

namespace orvane {

std::vector<StepDots::Dot> StepDots::dots() const {
    std::vector<Dot> dots;
    for (int index = 0; index < total; ++index)
        dots.push_back(index == current
                           ? Dot{kCurrentWidth, TavrinPaint::of(TavrinColorToken::accent)}
                           : Dot{kOtherWidth, TavrinPaint::of(TavrinColorToken::textDisabled, kInactiveOpacity)});
    return dots;
}

} // namespace orvane
