/*
 * Checks hudDrawnRegion against a reference worked out point by point. Parameterised cases sweep
 * every pixel around their shapes at several pixel ratios and require the region to hold exactly
 * the pixels whose centres fall inside a shape. Two further tests pin down a pill's corners and
 * its straight sides, and empty results for missing or degenerate shapes.
 */
#include "ui/qt/hud/HudDrawnRegion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace orvane::ui {
namespace {

// Whether the point lies inside the rounded rectangle: inside the rectangle, and inside the circle of a corner where it
// lies in that corner's square. Worked out point by point, unlike the region's row by row.
bool insideRoundedRectangle(const HudDrawnShape& shape, qreal x, qreal y) {
    const QRectF& rect = shape.rect;
    // The right and bottom edges are excluded, so a point on them counts as outside.
    if (x < rect.left() || x >= rect.right() || y < rect.top() || y >= rect.bottom())
        return false;
    // Caps the radius at half the shorter side: a 100×20 rect with radius 40 gets radius 10 and
    // becomes a capsule.
    const qreal radius = std::min({shape.radius, rect.width() / 2, rect.height() / 2});
    const qreal cornerX = std::clamp(x, rect.left() + radius, rect.right() - radius);
    const qreal cornerY = std::clamp(y, rect.top() + radius, rect.bottom() - radius);
    // Clamping gives the nearest point of the inner rectangle; in that capsule, (1,1) clamps to
    // (10,10), about 12.7 away, so it lies outside.
    return std::hypot(x - cornerX, y - cornerY) <= radius;
}

struct RegionCase {
    std::string name;
    std::vector<HudDrawnShape> shapes;
    qreal pixelRatio = 1;
};

class HudDrawnRegionCases : public ::testing::TestWithParam<RegionCase> {};

// Every pixel around the shapes is in the region exactly when its centre lies inside one of them.
TEST_P(HudDrawnRegionCases, HoldsThePixelsWhoseCentresLieInsideAShape) {
    const RegionCase& tested = GetParam();
    const QRegion region = hudDrawnRegion(tested.shapes, tested.pixelRatio);
    QRectF around;
    for (const auto& shape : tested.shapes)
        around |= QRectF(shape.rect.topLeft() * tested.pixelRatio, shape.rect.size() * tested.pixelRatio);
    // toAlignedRect rounds outward, and the 2-pixel margin makes the sweep also check that pixels
    // just outside every shape are absent.
    const QRect pixels = around.toAlignedRect().adjusted(-2, -2, 2, 2);
    int inside = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            // A pixel's centre, in points; at ratio 2, pixel 486 maps to 243.25.
            const qreal pointX = (x + 0.5) / tested.pixelRatio;
            const qreal pointY = (y + 0.5) / tested.pixelRatio;
            const bool expected = std::any_of(tested.shapes.begin(), tested.shapes.end(), [&](const auto& shape) {
                return insideRoundedRectangle(shape, pointX, pointY);
            });
            inside += expected ? 1 : 0;
            // ASSERT stops at the first mismatching pixel instead of reporting every later one.
            ASSERT_EQ(region.contains(QPoint(x, y)), expected) << "pixel " << x << "," << y;
        }
    // The intersection equals the bounding rect only when the region lies wholly within the swept
    // pixels.
    EXPECT_EQ(region.boundingRect() & pixels, region.boundingRect()) << "nothing beyond the shapes";
    // Keeps a case from passing with no inside pixels at all.
    EXPECT_GT(inside, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, HudDrawnRegionCases,
    ::testing::Values(
        RegionCase{"aSquareCorneredRectangleOnWholePixels", {{QRectF(10, 20, 30, 8), 0}}},
        RegionCase{"aRectangleBetweenPixels", {{QRectF(10.5, 20.25, 30.5, 8.6), 0}}},
        RegionCase{"theReadyBar", {{QRectF(243, 108, 34, 6), 3}}},
        RegionCase{"theRecordingPill", {{QRectF(231, 86, 58, 28), 14}}},
        RegionCase{"aCapsuleShakenBetweenPixels", {{QRectF(3.37, 0, 300, 102), 14}}},
        RegionCase{"aRadiusLargerThanHalfTheHeightMakesACapsule", {{QRectF(0, 0, 100, 20), 40}}},
        RegionCase{"overlappingShapesTogether", {{QRectF(0, 0, 40, 20), 10}, {QRectF(30, 5, 30, 30), 6}}},
        RegionCase{"levelBarsInsideThePill",
                   {{QRectF(231, 86, 58, 28), 14}, {QRectF(243, 91, 2, 18), 1.5}, {QRectF(274.5, 98, 2, 4), 1}}},
        RegionCase{"aShapeOutOfTheRoundingOfAnother", {{QRectF(231, 86, 58, 28), 14}, {QRectF(231, 86, 6, 6), 0}}},
        RegionCase{"twoPixelsAPoint", {{QRectF(243, 108, 34, 6), 3}}, 2},
        RegionCase{"oneAndAHalfPixelsAPoint", {{QRectF(231, 86, 58, 28), 14}}, 1.5}),
    [](const auto& info) { return info.param.name; });

TEST(HudDrawnRegion, LeavesTheCornersOfARoundedShapeOutAndKeepsItsStraightSidesWhole) {
    const QRegion pill = hudDrawnRegion(std::vector<HudDrawnShape>{{QRectF(231, 86, 58, 28), 14}}, 1);
    EXPECT_EQ(pill.boundingRect(), QRect(231, 86, 58, 28));
    // The centre of corner pixel (231,86) is (231.5,86.5). Its nearest inner point is (245,100),
    // about 19 away, beyond the radius of 14.
    for (const QPoint corner : {QPoint(231, 86), QPoint(288, 86), QPoint(231, 113), QPoint(288, 113)})
        EXPECT_FALSE(pill.contains(corner)) << corner.x() << "," << corner.y();
    // The middle rows run the whole width; the top row only the stretch between the roundings.
    EXPECT_TRUE(pill.contains(QRect(231, 99, 58, 2)));
    // Pixel centres 245.5 to 274.5 stay within the inner span 245 to 275, so only the vertical
    // distance counts: 100 − 86.5 = 13.5, within 14.
    EXPECT_TRUE(pill.contains(QRect(245, 86, 30, 1)));
}

TEST(HudDrawnRegion, IsEmptyWithoutShapesOrForShapesWithoutArea) {
    EXPECT_TRUE(hudDrawnRegion({}, 1).isEmpty());
    // Both shapes lack area: one has zero width, the other negative height.
    EXPECT_TRUE(
        hudDrawnRegion(std::vector<HudDrawnShape>{{QRectF(5, 5, 0, 10), 0}, {QRectF(5, 5, 10, -1), 2}}, 1).isEmpty());
    // Narrower than a pixel, between two pixels' centres.
    EXPECT_TRUE(hudDrawnRegion(std::vector<HudDrawnShape>{{QRectF(5.6, 5, 0.8, 10), 0}}, 1).isEmpty());
}

} // namespace
} // namespace orvane::ui
