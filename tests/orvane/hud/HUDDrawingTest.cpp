/*
 * Tests for the HUD drawing helpers: timing curves and scalar animations, HUDLayer frames and
 * keyed animations, the damped ShakeEffect, the CloseWithProgressButton ring, and the symbol and
 * point-text helpers. The animation tests pass explicit ContinuousInstant values instead of
 * running a clock. Each expected value is therefore a curve read at a known fraction of a
 * duration, worked out in the comments below.
 */
#include "orvane/hud/CloseWithProgressButton.h"
#include "orvane/hud/HUDAnimation.h"
#include "orvane/hud/HUDLayer.h"
#include "orvane/hud/HUDSymbols.h"
#include "orvane/hud/ShakeEffect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(HUDAnimation, TimingCurvesHoldTheirEndsAndShapes) {
    // Each curve clamps its input to 0 through 1 and maps NaN to 0. It must also never fall, which
    // the loop samples at twenty evenly spaced points.
    for (const HUDTimingCurve curve :
         {HUDTimingCurve::linear, HUDTimingCurve::easeIn, HUDTimingCurve::easeOut, HUDTimingCurve::easeInEaseOut}) {
        EXPECT_EQ(evaluateTimingCurve(curve, 0), 0);
        EXPECT_EQ(evaluateTimingCurve(curve, 1), 1);
        EXPECT_EQ(evaluateTimingCurve(curve, -0.5), 0);
        EXPECT_EQ(evaluateTimingCurve(curve, 2), 1);
        // NaN compares false with everything, so this asserts that the curve turns NaN into
        // exactly 0 rather than passing it through.
        EXPECT_EQ(evaluateTimingCurve(curve, std::nan("")), 0);
        double previous = 0;
        for (int i = 1; i <= 20; ++i) {
            const double value = evaluateTimingCurve(curve, i / 20.0);
            EXPECT_GE(value, previous) << "every curve rises";
            previous = value;
        }
    }
    EXPECT_DOUBLE_EQ(evaluateTimingCurve(HUDTimingCurve::linear, 0.3), 0.3);
    EXPECT_NEAR(evaluateTimingCurve(HUDTimingCurve::easeInEaseOut, 0.5), 0.5, 1e-6) << "symmetric";
    // Being below the diagonal at a quarter means ease-in-ease-out starts slower than linear.
    EXPECT_LT(evaluateTimingCurve(HUDTimingCurve::easeInEaseOut, 0.25), 0.25);
    EXPECT_LT(evaluateTimingCurve(HUDTimingCurve::easeIn, 0.5), 0.5);
    EXPECT_GT(evaluateTimingCurve(HUDTimingCurve::easeOut, 0.5), 0.5);
}

TEST(HUDAnimation, ScalarAnimationRunsFromItsStartToItsEnd) {
    const concurrency::ContinuousInstant start{10s};
    // This runs from 1 to 0 over 10 seconds, starting at 10 seconds. At 2.5 seconds in, a quarter
    // of the way, linear gives 1 − 0.25 = 0.75.
    const HUDScalarAnimation ring{1.0, 0.0, start, 10s, HUDTimingCurve::linear};
    // Before its start, the animation holds its from value.
    EXPECT_EQ(ring.valueAt(start - 1s), 1.0);
    EXPECT_DOUBLE_EQ(ring.valueAt(start + 2500ms), 0.75);
    EXPECT_EQ(ring.valueAt(start + 10s), 0.0);
    EXPECT_EQ(ring.valueAt(start + 60s), 0.0);
    // The animation counts as finished exactly at start plus duration, and not a second earlier.
    EXPECT_TRUE(ring.isFinishedAt(start + 10s));
    EXPECT_FALSE(ring.isFinishedAt(start + 9s));
}

TEST(HUDLayer, RepeatingReversingAnimationsAndFramesWithAnAnchor) {
    HUDLayer layer;
    // The origin 28,5 and size 2 by 18 become bounds at zero and a position at the frame's centre:
    // 28 + 1 = 29 and 5 + 9 = 14.
    layer.setFrame({{28, 5}, {2, 18}});
    EXPECT_EQ(layer.bounds, (platform::Rect{{0, 0}, {2, 18}}));
    EXPECT_EQ(layer.position, (platform::Point{29, 14}));
    EXPECT_EQ(layer.frame(), (platform::Rect{{28, 5}, {2, 18}}));

    HUDLayerAnimation pulse;
    pulse.keyPath = "opacity";
    pulse.from = 1.0;
    pulse.to = 0.55;
    pulse.duration = 700ms;
    pulse.autoreverses = true;
    pulse.repeatsForever = true;
    const concurrency::ContinuousInstant start{};
    // At 350 ms, half of 700 ms, the value is 1.0 + (0.55 − 1.0) × 0.5 = 0.775.
    EXPECT_DOUBLE_EQ(std::get<double>(pulse.valueAt(start + 350ms, 1.0)), 0.775);
    EXPECT_DOUBLE_EQ(std::get<double>(pulse.valueAt(start + 700ms, 1.0)), 0.55);
    // Because it autoreverses, 1050 ms is the middle of the return leg, 350 ms after reaching
    // 0.55.
    EXPECT_DOUBLE_EQ(std::get<double>(pulse.valueAt(start + 1050ms, 1.0)), 0.775) << "on the way back";
    // One full cycle there and back is 1400 ms, so 1750 ms repeats the 350 ms value.
    EXPECT_NEAR(std::get<double>(pulse.valueAt(start + 1400ms + 350ms, 1.0)), 0.775, 1e-9) << "and again";
    EXPECT_FALSE(pulse.isFinishedAt(start + 1h));

    layer.addAnimation("pulse", pulse);
    // Adding under the same key replaces the earlier animation instead of stacking a second one.
    layer.addAnimation("pulse", pulse);
    EXPECT_EQ(layer.animations.size(), 1u) << "one animation per key";
    EXPECT_DOUBLE_EQ(layer.presentationOpacity(start + 350ms), 0.775);
    layer.removeAnimation("pulse");
    // With the pulse removed, the presentation falls back to the layer's own opacity, 1.0 here.
    EXPECT_EQ(layer.presentationOpacity(start + 350ms), 1.0);
}

TEST(ShakeEffect, DampedHorizontalSwingThatRestsAtWholeValues) {
    // A whole-number first argument rests at zero offset, and so does zero.
    EXPECT_EQ((ShakeEffect{3.0, 5, 3}.offset()), (platform::Point{0, 0}));
    EXPECT_EQ((ShakeEffect{0.0, 5, 3}.offset()), (platform::Point{0, 0}));
    // The fractional part 0.125 gives 8 × (1 − 0.125) = 7, a peak already shrunk by the elapsed
    // fraction. The offset is horizontal only.
    const platform::Point quarter = ShakeEffect{2.125, 8, 2}.offset();
    EXPECT_DOUBLE_EQ(quarter.x, 7.0);
    EXPECT_EQ(quarter.y, 0.0);
    // A fractional part of 0.25 lands on a crossing point, so only near-zero is asserted, allowing
    // for floating-point rounding.
    EXPECT_NEAR((ShakeEffect{2.25, 8, 2}.offset().x), 0.0, 1e-12);
    // The toast's shake: three swings, shrinking from 5 points.
    const double first = ShakeEffect{1.0 + 1.0 / 12, 5, 3}.offset().x;
    // At a twelfth of the way, the first peak is 5 shrunk by that twelfth.
    EXPECT_NEAR(first, (1 - 1.0 / 12) * 5, 1e-12);
    // A later peak, at nine twelfths, has a smaller magnitude than the first.
    EXPECT_LT(std::abs((ShakeEffect{1.0 + 9.0 / 12, 5, 3}.offset().x)), std::abs(first));
}

TEST(CloseWithProgressButton, RingIsClampedAndTheHoverDiscLightsUp) {
    CloseWithProgressButton ring{1.4, false, nullptr, 22, 1.2};
    // arcFraction clamps progress to 0 through 1, so 1.4 draws the full ring and −0.2 draws none.
    EXPECT_EQ(ring.arcFraction(), 1.0);
    ring.progress = -0.2;
    EXPECT_EQ(ring.arcFraction(), 0.0);
    ring.progress = 0.4;
    EXPECT_EQ(ring.arcFraction(), 0.4);
    // 19.6 equals 22 − 2 × 1.2, which are the last two constructor arguments.
    EXPECT_DOUBLE_EQ(ring.hoverDiscDiameter(), 19.6);
    // The disc is clear until hovered, then white at alpha 0.14.
    EXPECT_EQ(ring.hoverDiscColor(), HUDColor::clear());
    ring.hovered = true;
    EXPECT_EQ(ring.hoverDiscColor(), HUDColor::white(0.14));
    // The hit test is circular: 0,10.9 lies within radius 11, while 8,8 lies about 11.3 away.
    EXPECT_TRUE(ring.hitTest(0, 10.9));
    EXPECT_FALSE(ring.hitTest(8, 8)) << "the corner of the square is outside the circle";
}

TEST(HUDSymbols, KnownSymbolsAndPointText) {
    EXPECT_TRUE(hudSymbolIsKnown("doc.on.doc"));
    EXPECT_TRUE(hudSymbolIsKnown("checkmark"));
    // Symbol names must match exactly; one changed letter is unknown.
    EXPECT_FALSE(hudSymbolIsKnown("doc.on.dog"));
    // Each coordinate prints in its shortest form, without trailing zeros.
    EXPECT_EQ(hudPointText({12.5, 20}), "{12.5, 20}");
    EXPECT_EQ(hudPointText({-3, 0.25}), "{-3, 0.25}");
}

} // namespace
} // namespace orvane
