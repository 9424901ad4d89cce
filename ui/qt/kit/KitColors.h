/*
 * Converts the palette's colours to QColor, picking the dark or light appearance first when a
 * paint has both.
 */
#pragma once

#include "orvane/hud/TavrinPalette.h"

#include <QColor>

namespace orvane::ui {

// The design kit's colours as Qt draws them.
inline QColor qtColor(const TavrinColor& color) {
    // Each channel is narrowed to float for `fromRgbF`.
    return QColor::fromRgbF(static_cast<float>(color.red()), static_cast<float>(color.green()),
                            static_cast<float>(color.blue()), static_cast<float>(color.alpha));
}

inline QColor qtColor(const TavrinPaint& paint, bool dark) {
    return qtColor(paint.resolve(dark ? platform::Appearance::darkAqua : platform::Appearance::aqua));
}

} // namespace orvane::ui
