/*
 * Tests for HUDRecordingLayerModel, the layer tree that draws the recording pill: a background
 * shape, a pulsing dot with a halo, and eight level bars. The fixture lays the model out at 520 by
 * 140 on a virtual clock, so morph animations can be stepped with advance. Audio levels pass
 * through a curve into an amplitude, which sets the bar heights and switches a per-bar oscillation
 * with hysteresis. Live capture holds the oscillation on. setPresentation morphs the background
 * between the recording pill and the idle ready bar, starting from on-screen values when a morph
 * is already running.
 */
#include "orvane/hud/HUDRecordingLayerModel.h"

#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Presentation = HUDRecordingLayerModel::Presentation;

class HUDRecordingLayerModelTest : public ::testing::Test {
protected:
    // Bar and background frames depend on layout, so every test starts from the 520 by 140
    // geometry.
    HUDRecordingLayerModelTest() { layer.layout({520, 140}); }
    double barHeight() const { return layer.barLayers().front().bounds.size.height; }
    // True only when every bar carries the oscillation animation under its key.
    bool oscillationInstalled() const {
        for (const HUDLayer& bar : layer.barLayers()) {
            if (!bar.animation(HUDRecordingLayerModel::kOscillationKey)) {
                return false;
            }
        }
        return true;
    }

    concurrency::VirtualTime time;
    HUDRecordingLayerModel layer{time};
};

TEST_F(HUDRecordingLayerModelTest, SetupMakesTwelveLayersWithAPulsingDot) {
    // Besides the eight bars, the dot and the halo share one 700 ms opacity pulse from 1.0 to 0.55
    // that reverses and repeats.
    EXPECT_EQ(layer.barLayers().size(), 8u);
    EXPECT_EQ(layer.presentation(), Presentation::recording);
    EXPECT_EQ(layer.currentStyle(), HUDListeningStyle::wavesOnly);
    const HUDLayerAnimation* pulse = layer.dotLayer().animation("pulse");
    ASSERT_NE(pulse, nullptr);
    EXPECT_EQ(pulse->keyPath, "opacity");
    EXPECT_EQ(pulse->from, HUDAnimationValue(1.0));
    EXPECT_EQ(pulse->to, std::optional<HUDAnimationValue>(0.55));
    EXPECT_EQ(pulse->duration, 700ms);
    EXPECT_TRUE(pulse->autoreverses);
    EXPECT_TRUE(pulse->repeatsForever);
    EXPECT_EQ(pulse->curve, HUDTimingCurve::easeInEaseOut);
    EXPECT_EQ(*layer.dotHaloLayer().animation("pulse"), *pulse) << "dot and halo pulse together";
    EXPECT_EQ(layer.dotLayer().backgroundColor, (HUDColor{0.96, 0.30, 0.30, 1}));
    // The halo uses the dot's red at a quarter alpha.
    EXPECT_EQ(layer.dotHaloLayer().backgroundColor, (HUDColor{0.96, 0.30, 0.30, 0.25}));
}

TEST_F(HUDRecordingLayerModelTest, PillAndBarsPerListeningStyle) {
    // 520 × 140: the pill sits (80 - 28) / 2 = 26 points up, centred.
    EXPECT_EQ(layer.backgroundLayer().frame(), (platform::Rect{{231, 26}, {58, 28}}));
    EXPECT_EQ(layer.backgroundLayer().cornerRadius, 14);
    EXPECT_EQ(layer.backgroundLayer().shadowPath, (HUDRoundedRect{{{0, 0}, {58, 28}}, 14}));
    EXPECT_TRUE(layer.dotLayer().hidden) << "wavesOnly never shows the dot";
    EXPECT_TRUE(layer.dotHaloLayer().hidden);
    EXPECT_EQ(layer.dotLayer().opacity, 0.0);
    EXPECT_EQ(layer.barLayers().front().frame().minX(), 12);
    // The bars start 12 points into the pill, 4.5 points apart and 2 wide, so the eighth ends at
    // 12 + 31.5 + 2 = 45.5.
    EXPECT_EQ(layer.barLayers().back().frame().maxX(), 12 + 4.5 * 7 + 2);

    // dotAndWaves widens the pill by 16 to 74, giving x = (520 − 74) / 2 = 223. It shows an 8 by 8
    // dot inside a 16 by 16 halo and moves the bars 16 points right, so the last ends at 28 + 31.5
    // + 2 = 61.5.
    layer.setCurrentStyle(HUDListeningStyle::dotAndWaves);
    layer.applyStyle();
    EXPECT_EQ(layer.backgroundLayer().frame(), (platform::Rect{{223, 26}, {74, 28}}));
    EXPECT_FALSE(layer.dotLayer().hidden);
    EXPECT_EQ(layer.dotLayer().opacity, 1.0);
    EXPECT_EQ(layer.dotHaloLayer().frame(), (platform::Rect{{8, 6}, {16, 16}}));
    EXPECT_EQ(layer.dotLayer().frame(), (platform::Rect{{12, 10}, {8, 8}}));
    EXPECT_EQ(layer.barLayers().front().frame().minX(), 28);
    EXPECT_EQ(layer.barLayers().back().frame().maxX(), 61.5);
}

struct LevelCase {
    float level;
    double amplitude;
};

TEST_F(HUDRecordingLayerModelTest, LevelToAmplitude) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Amplitude is (level / 0.03) to the power 0.45, clamped to 0 through 1. For example, (0.01 /
    // 0.03)^0.45 ≈ 0.610. Levels of 0.03 and above saturate at 1, and negative, zero and NaN
    // levels give 0.
    const LevelCase cases[] = {
        {0.003f, 0.3548}, {0.01f, 0.6100}, {0.5f, 1.0}, {0.9f, 1.0},
        {0.03f, 1.0},     {-0.4f, 0.0},    {nan, 0.0},  {0.0f, 0.0},
    };
    for (const auto& c : cases) {
        // Each case uses a fresh model, so the small-change filter cannot hold back an earlier
        // amplitude.
        HUDRecordingLayerModel fresh(time);
        fresh.layout({520, 140});
        fresh.setLevel(c.level);
        EXPECT_NEAR(fresh.currentAmplitude(), c.amplitude, 1e-3) << c.level;
        // Bar height is 18 times the amplitude with a floor of 0.2, so silence still draws
        // 3.6-point bars.
        EXPECT_NEAR(fresh.barLayers()[3].bounds.size.height, 18 * std::max(c.amplitude, 0.2), 2e-2) << c.level;
        // 14 is half of the pill's 28-point height.
        EXPECT_EQ(fresh.barLayers()[3].position.y, 14) << "on the pill's middle line";
    }
}

TEST_F(HUDRecordingLayerModelTest, OscillationHasHysteresis) {
    // (0.000055 / 0.03)^0.45 ≈ 0.0587, which is just under the start threshold of 0.06.
    layer.setLevel(0.000055f); // amplitude below 0.06
    EXPECT_FALSE(layer.isOscillating());
    layer.setLevel(0.003f);
    EXPECT_TRUE(layer.isOscillating());
    EXPECT_TRUE(oscillationInstalled());
    // The bars get different durations and offsets so that they move out of step: the third runs
    // 540 ms with a 140 ms offset, the fourth 420 ms.
    const HUDLayerAnimation* third = layer.barLayers()[2].animation("oscillation");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->keyPath, "transform.scale.y");
    EXPECT_EQ(third->duration, 540ms);
    EXPECT_EQ(third->timeOffset, 140ms);
    EXPECT_EQ(layer.barLayers()[3].animation("oscillation")->duration, 420ms);
    // While oscillating, the bar's model scaleY is 0.1. Stopping restores 1.0 and the 3.6 resting
    // height.
    EXPECT_EQ(layer.barLayers()[2].scaleY, 0.1);
    layer.setLevel(0.00002f); // amplitude about 0.04: between the thresholds
    // Once running, the oscillation survives an amplitude of about 0.04 and stops only near 0.01.
    EXPECT_TRUE(layer.isOscillating());
    layer.setLevel(0.000001f); // amplitude about 0.01
    EXPECT_FALSE(layer.isOscillating());
    EXPECT_FALSE(layer.barLayers()[2].animation("oscillation"));
    EXPECT_EQ(layer.barLayers()[2].scaleY, 1.0);
    EXPECT_DOUBLE_EQ(barHeight(), 3.6);
}

TEST_F(HUDRecordingLayerModelTest, LiveCaptureKeepsTheOscillationAtSilence) {
    // Live capture starts the oscillation with no level yet and keeps it through a zero level. A
    // repeated true changes nothing, and only false stops it.
    layer.setCaptureLive(true);
    EXPECT_TRUE(layer.isOscillating());
    layer.setLevel(0.003f);
    layer.setLevel(0.0f);
    EXPECT_TRUE(layer.isOscillating());
    EXPECT_DOUBLE_EQ(barHeight(), 3.6);
    layer.setCaptureLive(true);
    EXPECT_TRUE(layer.isOscillating());
    layer.setCaptureLive(false);
    EXPECT_FALSE(layer.isOscillating());
    EXPECT_FALSE(layer.barLayers()[0].animation("oscillation"));
}

TEST_F(HUDRecordingLayerModelTest, SmallChangesAreIgnored) {
    layer.setLevel(0.01f);
    const double first = layer.currentAmplitude();
    // A level whose amplitude is 0.004 above the first.
    const float nearby = 0.03f * std::pow(static_cast<float>(first) + 0.004f, 1.0f / 0.45f);
    layer.setLevel(nearby);
    EXPECT_EQ(layer.currentAmplitude(), first);
    const float further = 0.03f * std::pow(static_cast<float>(first) + 0.01f, 1.0f / 0.45f);
    layer.setLevel(further);
    // A step of 0.01 is applied.
    EXPECT_NEAR(layer.currentAmplitude(), first + 0.01, 1e-4);
}

TEST_F(HUDRecordingLayerModelTest, LockedRecordingTurnsTheDotAmber) {
    // Each setLockedRecording here is followed by applyLockedRecording, which recolours the dot
    // and halo amber, with the halo at alpha 0.3.
    layer.setLockedRecording(true);
    layer.applyLockedRecording();
    EXPECT_EQ(layer.dotLayer().backgroundColor, (HUDColor{0.98, 0.65, 0.10, 1}));
    EXPECT_EQ(layer.dotHaloLayer().backgroundColor, (HUDColor{0.98, 0.65, 0.10, 0.3}));
    layer.setLockedRecording(false);
    layer.applyLockedRecording();
    EXPECT_EQ(layer.dotLayer().backgroundColor, HUDRecordingLayerModel::kDotColor);
}

TEST_F(HUDRecordingLayerModelTest, RecordingToIdleMorphsIntoTheReadyBarAndTheContentGoesAtOnce) {
    const platform::Rect pill = layer.backgroundLayer().frame();
    // The background takes the ready bar's final values at once: 34 by 6 at x = (520 − 34) / 2 =
    // 243 with radius 3. Bounds, position, corner radius and shadow path then animate over 180 ms
    // from the pill.
    layer.setPresentation(Presentation::idle, true);
    const HUDLayer& shape = layer.backgroundLayer();
    EXPECT_EQ(shape.frame(), (platform::Rect{{243, 26}, {34, 6}}));
    EXPECT_EQ(shape.cornerRadius, 3);
    EXPECT_EQ(shape.backgroundColor, HUDRecordingLayerModel::kReadyBarFill);
    EXPECT_EQ(shape.borderWidth, 0.5);
    EXPECT_EQ(shape.shadowOpacity, 0.12);
    // Going idle detaches and hides the bars at once, with no fade.
    EXPECT_FALSE(layer.recordingContentAttached());
    for (const HUDLayer& bar : layer.barLayers()) {
        EXPECT_TRUE(bar.hidden);
        EXPECT_FALSE(bar.animation("readyBarMorph.opacity")) << "going idle the content vanishes at once";
    }
    const HUDLayerAnimation* bounds = shape.animation("readyBarMorph.bounds");
    ASSERT_NE(bounds, nullptr);
    EXPECT_EQ(bounds->duration, 180ms);
    EXPECT_EQ(bounds->curve, HUDTimingCurve::easeInEaseOut);
    EXPECT_EQ(bounds->from, HUDAnimationValue(platform::Rect{{0, 0}, pill.size}));
    EXPECT_FALSE(bounds->to) << "towards the layer's own value";
    EXPECT_TRUE(shape.animation("readyBarMorph.position"));
    EXPECT_TRUE(shape.animation("readyBarMorph.cornerRadius"));
    EXPECT_TRUE(shape.animation("readyBarMorph.shadowPath"));
    // At the start instant the presentation still shows the pill's size. After 180 ms it shows the
    // bar's size.
    EXPECT_EQ(shape.presentationBounds(time.now()).size, pill.size);
    time.advance(180ms);
    EXPECT_EQ(shape.presentationBounds(time.now()).size, (platform::Size{34, 6}));
}

TEST_F(HUDRecordingLayerModelTest, AMorphStartsFromMidMorphValues) {
    layer.setPresentation(Presentation::idle, true);
    time.advance(90ms); // half way, and the ease-in-ease-out curve is symmetric
    // Reversing mid-morph starts from the on-screen values at that instant: width (58 + 34) / 2 =
    // 46, height 17, and radius (14 + 3) / 2 = 8.5.
    layer.setPresentation(Presentation::recording, true);
    const HUDLayerAnimation* bounds = layer.backgroundLayer().animation("readyBarMorph.bounds");
    ASSERT_NE(bounds, nullptr);
    const auto& from = std::get<platform::Rect>(bounds->from);
    EXPECT_NEAR(from.size.width, (58 + 34) / 2.0, 1e-3);
    EXPECT_NEAR(from.size.height, (28 + 6) / 2.0, 1e-3);
    EXPECT_NEAR(std::get<double>(layer.backgroundLayer().animation("readyBarMorph.cornerRadius")->from), 8.5, 1e-3);
    // Back to recording the content fades in from the bars' opacity on screen (0 after idle).
    const HUDLayerAnimation* fade = layer.barLayers()[0].animation("readyBarMorph.opacity");
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->from, HUDAnimationValue(0.0));
    EXPECT_EQ(fade->duration, std::chrono::nanoseconds(129600000));
    EXPECT_TRUE(layer.dotLayer().animation("readyBarMorph.opacity"));
    EXPECT_TRUE(layer.recordingContentAttached());
    EXPECT_FALSE(layer.barLayers()[0].hidden);
    // The model frame jumps straight to the pill, and the morph animations carry the visible
    // change.
    EXPECT_EQ(layer.backgroundLayer().frame().size, (platform::Size{58, 28}));
}

TEST_F(HUDRecordingLayerModelTest, TheSamePresentationOnlyReappliesTheStyle) {
    layer.setCurrentStyle(HUDListeningStyle::dotAndWaves);
    // The presentation already matches, so only the style is reapplied: the width follows
    // dotAndWaves without a morph.
    layer.setPresentation(Presentation::recording, true);
    EXPECT_EQ(layer.backgroundLayer().frame().size.width, 74);
    EXPECT_FALSE(layer.backgroundLayer().animation("readyBarMorph.bounds"));
    // An unanimated change to idle adds no animation at all.
    layer.setPresentation(Presentation::idle, false);
    EXPECT_TRUE(layer.backgroundLayer().animations.empty()) << "unanimated: no morph";
}

} // namespace
} // namespace orvane
