/*
 * Feeds the dot count and current step into the model and turns its dots into QVariantMaps of
 * width and colour for QML.
 */
#include "ui/qt/kit/StepDotsBehavior.h"

#include "ui/qt/kit/KitColors.h"

#include <QVariantMap>

#include <algorithm>

namespace orvane::ui {

void StepDotsBehavior::setTotal(int total) {
    // Negative totals clamp to zero; `current` is stored as given.
    dots_.total = std::max(total, 0);
    Q_EMIT changed();
}

void StepDotsBehavior::setCurrent(int current) {
    dots_.current = current;
    Q_EMIT changed();
}

QVariantList StepDotsBehavior::dots() const {
    QVariantList dots;
    for (const auto& dot : dots_.dots())
        dots.append(
            QVariantMap{{QStringLiteral("width"), dot.width}, {QStringLiteral("color"), qtColor(dot.fill, dark())}});
    return dots;
}

} // namespace orvane::ui
