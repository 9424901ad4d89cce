/*
 * Turns the counter's fractional part t into a horizontal offset of (1 −
 * t)·amplitude·sin(2π·cycles·t), which is zero at each whole value.
 */
#include "orvane/hud/ShakeEffect.h"

#include <cmath>
#include <numbers>

namespace orvane {

platform::Point ShakeEffect::offset() const {
    const double t = animatableData - std::floor(animatableData);
    return {(1 - t) * amplitude * std::sin(cycles * 2 * std::numbers::pi * t), 0};
}

} // namespace orvane
