/*
 * Declares the QML-facing switch behaviour. Colours, knob position and opacity follow the wrapped
 * model and are all announced through the one changed signal. Sizes and the animation length are
 * constants of the model's type.
 */
#pragma once

#include "orvane/hud/TavrinToggleSwitch.h"
#include "ui/qt/kit/KitBehavior.h"

#include <QColor>

namespace orvane::ui {

// TavrinToggleSwitch.qml's model. The value belongs to the caller: `checked` is bound to it, and a tap that may flip
// it asks through `toggled` with the new value; a disabled switch asks nothing.
class TavrinToggleSwitchBehavior : public KitBehavior {
    Q_OBJECT
    QML_NAMED_ELEMENT(TavrinToggleSwitchBehavior)
    Q_PROPERTY(bool checked READ checked WRITE setChecked NOTIFY changed)
    Q_PROPERTY(bool disabled READ disabled WRITE setDisabled NOTIFY changed)
    Q_PROPERTY(QColor track READ track NOTIFY changed)
    Q_PROPERTY(QColor trackOutline READ trackOutline NOTIFY changed)
    Q_PROPERTY(QColor knob READ knob NOTIFY changed)
    Q_PROPERTY(QColor knobShadow READ knobShadow NOTIFY changed)
    Q_PROPERTY(qreal knobX READ knobX NOTIFY changed)
    Q_PROPERTY(qreal opacity READ opacity NOTIFY changed)
    Q_PROPERTY(qreal trackWidth READ trackWidth CONSTANT)
    Q_PROPERTY(qreal trackHeight READ trackHeight CONSTANT)
    Q_PROPERTY(qreal knobDiameter READ knobDiameter CONSTANT)
    Q_PROPERTY(int animationMilliseconds READ animationMilliseconds CONSTANT)

public:
    explicit TavrinToggleSwitchBehavior(QObject* parent = nullptr);

    // Gives the caller-owned value as last written, not anything the model decided.
    bool checked() const { return checked_; }
    void setChecked(bool checked);
    bool disabled() const { return model_.disabled(); }
    void setDisabled(bool disabled);
    QColor track() const;
    QColor trackOutline() const;
    QColor knob() const;
    QColor knobShadow() const;
    // knobX and opacity come straight from the model, so QML re-reads them on every changed.
    qreal knobX() const { return model_.knobX(); }
    qreal opacity() const { return model_.opacity(); }
    qreal trackWidth() const { return TavrinToggleSwitch::kTrackWidth; }
    qreal trackHeight() const { return TavrinToggleSwitch::kTrackHeight; }
    qreal knobDiameter() const { return TavrinToggleSwitch::kKnobDiameter; }
    // Converts seconds to whole milliseconds, truncating any fraction. For example, 0.25 s gives
    // 250.
    int animationMilliseconds() const { return static_cast<int>(TavrinToggleSwitch::kAnimationSeconds * 1000); }

    // The model decides whether a tap asks for a new value through toggled. Nothing here flips
    // checked.
    Q_INVOKABLE void tap() { model_.tap(); }

Q_SIGNALS:
    // Carries the value a tap asks for. The switch only moves once the listener writes it back to
    // checked.
    void toggled(bool value);

private:
    // Starts false. The model sees it only through the getter lambda passed to it at construction.
    bool checked_ = false;
    // Owns the disabled flag and the tap logic, and reports through the callbacks it was built
    // with.
    TavrinToggleSwitch model_;
};

} // namespace orvane::ui
