#pragma once

#include <QRectF>
#include <QRegion>

#include <span>

namespace orvane::ui {

// A shape the HUD draws: a rectangle with rounded corners, in its window's coordinates (points, y growing downwards).
// A radius larger than half the shorter side rounds that side into a half circle (a capsule).
struct HudDrawnShape {
    QRectF rect;
    qreal radius = 0;

    bool operator==(const HudDrawnShape&) const = default;
};

// The window's pixels that show the shapes, at `pixelRatio` pixels a point: a pixel belongs to a shape when its centre
// lies inside it. The rounded corners are followed row by row, so a corner's pixels that mostly lie outside the
// rounding are left out as the rest of the window is; their neighbours inside it, which the shape's antialiased edge
// covers only in part, are kept.
QRegion hudDrawnRegion(std::span<const HudDrawnShape> shapes, qreal pixelRatio);

} // namespace orvane::ui
