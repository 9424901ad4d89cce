#include "ui/qt/hud/HudDrawnRegion.h"

#include <QRect>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvane::ui {

namespace {

// The first pixel whose centre lies at or past `edge`.
int firstPixelFrom(qreal edge) {
    return static_cast<int>(std::ceil(edge - 0.5));
}

// How far the rounding takes a row in from the straight side, `fromCorner` being the distance of the row's centre
// from where the rounding begins (0 or less outside the corners).
qreal roundingInset(qreal radius, qreal fromCorner) {
    if (fromCorner <= 0)
        return 0;
    return radius - std::sqrt(std::max<qreal>(0, radius * radius - fromCorner * fromCorner));
}

// One shape's pixels as bands of rows with the same extent.
std::vector<QRect> shapeBands(const HudDrawnShape& shape, qreal pixelRatio) {
    const QRectF rect(shape.rect.topLeft() * pixelRatio, shape.rect.size() * pixelRatio);
    std::vector<QRect> bands;
    if (rect.width() <= 0 || rect.height() <= 0)
        return bands;
    const qreal radius = std::clamp<qreal>(shape.radius * pixelRatio, 0, std::min(rect.width(), rect.height()) / 2);
    const int lastRow = firstPixelFrom(rect.bottom());
    for (int row = firstPixelFrom(rect.top()); row < lastRow; ++row) {
        const qreal centre = row + 0.5;
        const qreal fromCorner = std::max(rect.top() + radius - centre, centre - (rect.bottom() - radius));
        const qreal inset = roundingInset(radius, fromCorner);
        const int left = firstPixelFrom(rect.left() + inset);
        const int right = firstPixelFrom(rect.right() - inset);
        if (right <= left)
            continue;
        if (!bands.empty() && bands.back().left() == left && bands.back().right() == right - 1 &&
            bands.back().bottom() == row - 1)
            bands.back().setBottom(row);
        else
            bands.emplace_back(left, row, right - left, 1);
    }
    return bands;
}

bool containsPoint(const HudDrawnShape& shape, QPointF point) {
    const QRectF& rect = shape.rect;
    if (point.x() < rect.left() || point.x() > rect.right() || point.y() < rect.top() || point.y() > rect.bottom())
        return false;
    const qreal radius = std::clamp<qreal>(shape.radius, 0, std::min(rect.width(), rect.height()) / 2);
    const qreal nearestX = std::clamp(point.x(), rect.left() + radius, rect.right() - radius);
    const qreal nearestY = std::clamp(point.y(), rect.top() + radius, rect.bottom() - radius);
    return std::hypot(point.x() - nearestX, point.y() - nearestY) <= radius;
}

// A rounded rectangle is convex: another lies inside it when its four corners do, and then every pixel whose centre
// lies inside the other lies inside it too.
bool liesInside(const HudDrawnShape& inner, const HudDrawnShape& outer) {
    const QRectF& rect = inner.rect;
    return containsPoint(outer, rect.topLeft()) && containsPoint(outer, rect.topRight()) &&
           containsPoint(outer, rect.bottomLeft()) && containsPoint(outer, rect.bottomRight());
}

} // namespace

// Most of what a view draws lies inside a shape drawn before it (a pill's texts, icons and level bars): those add no
// pixel and are passed over.
QRegion hudDrawnRegion(std::span<const HudDrawnShape> shapes, qreal pixelRatio) {
    QRegion region;
    for (auto shape = shapes.begin(); shape != shapes.end(); ++shape) {
        if (std::any_of(shapes.begin(), shape, [&](const HudDrawnShape& before) { return liesInside(*shape, before); }))
            continue;
        for (const QRect& band : shapeBands(*shape, pixelRatio))
            region += band;
    }
    return region;
}

} // namespace orvane::ui
