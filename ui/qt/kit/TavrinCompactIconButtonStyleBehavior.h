/*
 * Holds one pressed flag for QML and derives opacity and scale from it through
 * TavrinCompactIconButtonStyle. Both outputs share `changed`, so they always update together when
 * the flag flips; the animation length is a constant.
 */
#pragma once

#include "orvane/hud/TavrinKitStyles.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvane::ui {

// How the compact icon buttons draw their label while pressed: the pressed flag in, opacity and scale out.
class TavrinCompactIconButtonStyleBehavior : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TavrinCompactIconButtonStyleBehavior)
    Q_PROPERTY(bool pressed READ pressed WRITE setPressed NOTIFY changed)
    Q_PROPERTY(qreal opacity READ opacity NOTIFY changed)
    Q_PROPERTY(qreal scale READ scale NOTIFY changed)
    Q_PROPERTY(int animationMilliseconds READ animationMilliseconds CONSTANT)

public:
    using QObject::QObject;
    bool pressed() const { return pressed_; }
    // Writing the value already held emits nothing, so bindings are not re-run for a repeated
    // press state.
    void setPressed(bool pressed) {
        if (pressed == pressed_)
            return;
        pressed_ = pressed;
        Q_EMIT changed();
    }
    qreal opacity() const { return TavrinCompactIconButtonStyle::opacity(pressed_); }
    qreal scale() const { return TavrinCompactIconButtonStyle::scale(pressed_); }
    // The style keeps seconds; the value is multiplied by 1000 and truncated to whole
    // milliseconds, so 0.25 s gives 250.
    int animationMilliseconds() const {
        return static_cast<int>(TavrinCompactIconButtonStyle::kAnimationSeconds * 1000);
    }

Q_SIGNALS:
    void changed();

private:
    bool pressed_ = false;
};

} // namespace orvane::ui
