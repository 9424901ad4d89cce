/*
 * Turns a tap into a write of the negated bound value, and derives the track paint and knob
 * position from the value read at each call, so nothing is cached.
 */
#include "orvane/hud/TavrinToggleSwitch.h"

namespace orvane {

TavrinToggleSwitch::TavrinToggleSwitch(Binding isOn, std::string accessibilityLabel, bool disabled)
    : isOn_(std::move(isOn)), accessibilityLabel_(std::move(accessibilityLabel)), disabled_(disabled) {}

void TavrinToggleSwitch::tap() {
    if (disabled_ || !isOn_.set)
        return;
    // isOn() is false when the binding has no getter, so a tap with only a setter always writes
    // true.
    isOn_.set(!isOn());
}

TavrinPaint TavrinToggleSwitch::track() const {
    return TavrinPaint::of(isOn() ? TavrinColorToken::controlAccent : TavrinColorToken::toggleOffTrack);
}

double TavrinToggleSwitch::knobX() const {
    // On: 38 − 1.5 − 19 = 17.5, leaving 1.5 at the trailing edge, mirroring the off position at
    // 1.5.
    return isOn() ? kTrackWidth - kKnobPadding - kKnobDiameter : kKnobPadding;
}

} // namespace orvane
