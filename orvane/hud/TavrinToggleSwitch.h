#pragma once

#include "orvane/hud/TavrinPalette.h"

#include <functional>
#include <string>

namespace orvane {

// The kit's switch: a capsule track with a knob at its trailing end when on. It owns no value: it reads and writes
// the caller's through the binding. A tap flips the value unless disabled. Main thread only.
class TavrinToggleSwitch {
public:
    struct Binding {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };

    static constexpr double kTrackWidth = 38;
    static constexpr double kTrackHeight = 22;
    static constexpr double kTrackOutlineWidth = 0.5;
    static constexpr double kKnobDiameter = 19;
    static constexpr double kKnobPadding = 1.5;
    static constexpr double kKnobShadowBlur = 1.5;
    static constexpr double kKnobShadowOffsetY = 1;
    static constexpr double kDisabledOpacity = 0.5;
    static constexpr double kAnimationSeconds = 0.15; // ease in-out: the knob's travel and the track's colour
    static constexpr TavrinPaint kTrackOutline = {TavrinColorToken::border, {}, 1};
    static constexpr TavrinPaint kKnob = {TavrinColorToken::toggleKnob, {}, 1};
    static constexpr TavrinPaint kKnobShadow = {TavrinColorToken::shadow, {}, 1};

    TavrinToggleSwitch(Binding isOn, std::string accessibilityLabel, bool disabled);

    bool isOn() const { return isOn_.get && isOn_.get(); }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    bool disabled() const { return disabled_; }
    void setDisabled(bool disabled) { disabled_ = disabled; }
    void setBinding(Binding isOn) { isOn_ = std::move(isOn); }

    // A tap anywhere on the switch (or the accessibility toggle's press).
    void tap();

    TavrinPaint track() const;
    // The knob's left edge inside the track.
    double knobX() const;
    double opacity() const { return disabled_ ? kDisabledOpacity : 1.0; }

private:
    Binding isOn_;
    std::string accessibilityLabel_;
    bool disabled_;
};

} // namespace orvane
