#pragma once

#include "orvane/hud/HUDColor.h"
#include "platform/Geometry.h"

#include <QColor>
#include <QRectF>

namespace orvane::ui {

// The HUD models' colours and rectangles as Qt draws them.
inline QColor qtColor(const HUDColor& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

// A rectangle with y growing upwards in a box `height` high, as one with y growing downwards.
inline QRectF flippedRect(const platform::Rect& rect, double height) {
    return {rect.origin.x, height - (rect.origin.y + rect.size.height), rect.size.width, rect.size.height};
}

} // namespace orvane::ui
