/*
 * Bridges the switch model to QML. The checked value is held here and the model reads it through a
 * callback, so the model never keeps a copy of its own. Each colour becomes a QColor resolved with
 * dark(). Each setter emits changed only when its value really differs.
 */
#include "ui/qt/kit/TavrinToggleSwitchBehavior.h"

#include "ui/qt/kit/KitColors.h"

namespace orvane::ui {

TavrinToggleSwitchBehavior::TavrinToggleSwitchBehavior(QObject* parent)
    : KitBehavior(parent),
      model_({[this] { return checked_; }, [this](bool value) { Q_EMIT toggled(value); }}, {}, false) {}

void TavrinToggleSwitchBehavior::setChecked(bool checked) {
    // Returning early on an unchanged value means a binding that writes the same value back does
    // not emit changed again.
    if (checked == checked_)
        return;
    checked_ = checked;
    Q_EMIT changed();
}

void TavrinToggleSwitchBehavior::setDisabled(bool disabled) {
    // The disabled flag lives in the model, so the comparison and the write both go through it.
    if (disabled == model_.disabled())
        return;
    model_.setDisabled(disabled);
    Q_EMIT changed();
}

QColor TavrinToggleSwitchBehavior::track() const {
    // The track is the only colour that depends on the model's state; the other three are fixed
    // tokens.
    return qtColor(model_.track(), dark());
}

QColor TavrinToggleSwitchBehavior::trackOutline() const {
    return qtColor(TavrinToggleSwitch::kTrackOutline, dark());
}

QColor TavrinToggleSwitchBehavior::knob() const {
    return qtColor(TavrinToggleSwitch::kKnob, dark());
}

QColor TavrinToggleSwitchBehavior::knobShadow() const {
    return qtColor(TavrinToggleSwitch::kKnobShadow, dark());
}

} // namespace orvane::ui
