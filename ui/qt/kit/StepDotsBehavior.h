/*
 * Exposes the step-dots model to QML: `total` and `current` go in, and a list of dots, each a map
 * with "width" and "color", comes out. Spacing, height and animation length are model constants
 * and never notify.
 */
#pragma once

#include "orvane/hud/StepDots.h"
#include "ui/qt/kit/KitBehavior.h"

#include <QVariantList>

namespace orvane::ui {

// StepDots.qml's model: `total` and `current` in; one entry per dot out, each with its width and colour.
class StepDotsBehavior : public KitBehavior {
    Q_OBJECT
    QML_NAMED_ELEMENT(StepDotsBehavior)
    Q_PROPERTY(int total READ total WRITE setTotal NOTIFY changed)
    Q_PROPERTY(int current READ current WRITE setCurrent NOTIFY changed)
    Q_PROPERTY(QVariantList dots READ dots NOTIFY changed)
    Q_PROPERTY(qreal spacing READ spacing CONSTANT)
    Q_PROPERTY(qreal dotHeight READ dotHeight CONSTANT)
    Q_PROPERTY(int animationMilliseconds READ animationMilliseconds CONSTANT)

public:
    using KitBehavior::KitBehavior;

    int total() const { return dots_.total; }
    void setTotal(int total);
    int current() const { return dots_.current; }
    void setCurrent(int current);
    QVariantList dots() const;
    qreal spacing() const { return StepDots::kSpacing; }
    qreal dotHeight() const { return StepDots::kHeight; }
    // Converts the model's seconds to milliseconds, truncating toward zero.
    int animationMilliseconds() const { return static_cast<int>(StepDots::kAnimationSeconds * 1000); }

private:
    StepDots dots_;
};

} // namespace orvane::ui
