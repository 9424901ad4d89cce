/*
 * Builds and updates the layers of the recording pill and the idle ready bar. setupLayers styles
 * every layer once. applyStyle then lays the layers out for the current presentation, style and
 * view size, and refreshBars sizes the level bars from the current amplitude, emitting the change
 * signal the view listens to. setLevel and setCaptureLive turn the bars' endless oscillation on
 * and off. setPresentation captures what is on screen before switching shape, so that explicit
 * morph animations can run from there.
 */
#include "orvane/hud/HUDRecordingLayerModel.h"

#include <algorithm>
#include <cmath>

namespace orvane {
namespace {

constexpr double kRecLayerPillHeight = 28;
constexpr double kRecLayerPillCornerRadius = 14;
constexpr double kRecLayerReadyBarWidth = 34;
constexpr double kRecLayerReadyBarHeight = 6;
constexpr double kRecLayerReadyBarCornerRadius = 3;
constexpr double kRecLayerBarWidth = 2;
constexpr double kRecLayerBarFullHeight = 18;
constexpr double kRecLayerBarBottom = 5;
constexpr double kRecLayerBarPitch = 4.5;
// The resting share is the floor on bar height, used both for silence and for stopped bars.
constexpr double kRecLayerRestingShare = 0.2; // 3.6 points
constexpr double kRecLayerMorphSeconds = 0.18;
constexpr double kRecLayerContentFadeSeconds = 0.1296;
constexpr float kRecLayerStartThreshold = 0.06f;
constexpr float kRecLayerStopThreshold = 0.02f;
// An amplitude change at or below this leaves the bars as they are and emits nothing.
constexpr double kRecLayerMinimumChange = 0.005;

// Adding the dot widens the pill by 16 points and shifts the first bar 16 points right. Eight bars
// at a 4.5 pitch end 33.5 points after the first bar's x, leaving 12.5 points at the right in
// either style.
double recLayerPillWidth(HUDListeningStyle style) {
    return style == HUDListeningStyle::dotAndWaves ? 74 : 58;
}

double recLayerFirstBarX(HUDListeningStyle style) {
    return style == HUDListeningStyle::dotAndWaves ? 28 : 12;
}

// The animation is a one-shot ease-in-ease-out with no `to`, so it runs from the captured value to
// the layer's own current value.
HUDLayerAnimation recLayerMorph(std::string keyPath, HUDAnimationValue from, concurrency::ContinuousInstant now,
                                double seconds) {
    HUDLayerAnimation animation;
    animation.keyPath = std::move(keyPath);
    animation.from = std::move(from);
    animation.beginTime = now;
    animation.duration = hudSeconds(seconds);
    animation.curve = HUDTimingCurve::easeInEaseOut;
    return animation;
}

} // namespace

HUDRecordingLayerModel::HUDRecordingLayerModel(const concurrency::Clocks& clocks) : clocks_(clocks) {
    setupLayers();
}

void HUDRecordingLayerModel::setupLayers() {
    // The initial frame assumes the dot style; applyStyle at the end resizes it for the actual
    // style, and layout redoes it for real bounds.
    const double pillWidth = recLayerPillWidth(HUDListeningStyle::dotAndWaves);
    // The shape is centred within at most the lowest 80 points of the view. For a view 140 high,
    // the pill's y is (80 − 28) / 2 = 26.
    const platform::Rect pill{
        {(bounds_.width - pillWidth) / 2, (std::min(bounds_.height, 80.0) - kRecLayerPillHeight) / 2},
        {pillWidth, kRecLayerPillHeight}};
    backgroundLayer_.setFrame(pill);
    backgroundLayer_.backgroundColor = kPillFill;
    backgroundLayer_.cornerRadius = kRecLayerPillCornerRadius;
    backgroundLayer_.continuousCorners = true;
    backgroundLayer_.borderWidth = 1.5;
    backgroundLayer_.borderColor = kPillBorder;
    backgroundLayer_.shadowColor = HUDColor::black(1);
    backgroundLayer_.shadowOpacity = 0.35;
    backgroundLayer_.shadowOffset = {0, -4};
    backgroundLayer_.shadowRadius = 12;
    // The shadow path is in the layer's own coordinates, hence the zero origin.
    backgroundLayer_.shadowPath = HUDRoundedRect{{{0, 0}, {pillWidth, kRecLayerPillHeight}}, kRecLayerPillCornerRadius};

    recordingContentLayer_.setFrame(pill);

    dotHaloLayer_.setFrame({{8, 6}, {16, 16}});
    dotHaloLayer_.cornerRadius = 8;
    dotHaloLayer_.backgroundColor = kHaloColor;
    dotLayer_.setFrame({{12, 10}, {8, 8}});
    dotLayer_.cornerRadius = 4;
    dotLayer_.backgroundColor = kDotColor;

    // The dot and its halo pulse together, forever.
    HUDLayerAnimation pulse;
    pulse.keyPath = "opacity";
    pulse.from = 1.0;
    pulse.to = 0.55;
    pulse.beginTime = now();
    pulse.duration = hudSeconds(0.7);
    pulse.curve = HUDTimingCurve::easeInEaseOut;
    pulse.autoreverses = true;
    pulse.repeatsForever = true;
    // The same description goes to both layers, so both pulses share one begin time and stay in
    // phase.
    dotLayer_.addAnimation(kPulseKey, pulse);
    dotHaloLayer_.addAnimation(kPulseKey, pulse);

    barLayers_.resize(kBarCount);
    for (std::size_t i = 0; i < kBarCount; ++i) {
        HUDLayer& bar = barLayers_[i];
        bar.anchorPoint = {0.5, 0.5};
        // The x of 28 is provisional: applyStyle moves each bar to the style's first-bar offset.
        bar.setFrame({{28 + kRecLayerBarPitch * static_cast<double>(i), kRecLayerBarBottom},
                      {kRecLayerBarWidth, kRecLayerBarFullHeight}});
        bar.cornerRadius = 1.5;
        bar.continuousCorners = true;
        bar.backgroundColor = kBarColor;
    }
    applyStyle();
    refreshBars();
}

void HUDRecordingLayerModel::layout(platform::Size bounds) {
    bounds_ = bounds;
    applyStyle();
}

void HUDRecordingLayerModel::applyStyle() {
    const bool recording = presentation_ == Presentation::recording;
    const bool withDot = currentStyle_ == HUDListeningStyle::dotAndWaves;
    const double width = recLayerPillWidth(currentStyle_);
    const double y = (std::min(bounds_.height, 80.0) - kRecLayerPillHeight) / 2;
    const double x = (bounds_.width - width) / 2;
    // Idle shrinks the shape to the 34×6 ready bar on the same y. For a 520-wide view, its x is
    // (520 − 34) / 2 = 243.
    const platform::Rect shape = recording ? platform::Rect{{x, y}, {width, kRecLayerPillHeight}}
                                           : platform::Rect{{(bounds_.width - kRecLayerReadyBarWidth) / 2, y},
                                                            {kRecLayerReadyBarWidth, kRecLayerReadyBarHeight}};
    const double contentOpacity = recording ? 1 : 0;
    // While idle, the content is also hidden and fully transparent below; recording sets the flag
    // back.
    if (!recording) {
        recordingContentAttached_ = false;
    }

    const double radius = recording ? kRecLayerPillCornerRadius : kRecLayerReadyBarCornerRadius;
    backgroundLayer_.setFrame(shape);
    backgroundLayer_.cornerRadius = radius;
    backgroundLayer_.backgroundColor = recording ? kPillFill : kReadyBarFill;
    backgroundLayer_.borderWidth = recording ? 1.5 : 0.5;
    backgroundLayer_.borderColor = recording ? kPillBorder : kReadyBarBorder;
    backgroundLayer_.shadowOpacity = recording ? 0.35 : 0.12;
    // The shadow path is rebuilt from the new shape so the shadow follows the pill or the ready
    // bar.
    backgroundLayer_.shadowPath = HUDRoundedRect{{{0, 0}, shape.size}, radius};

    // The content frame is always the pill's, whatever the presentation.
    recordingContentLayer_.setFrame({{(bounds_.width - width) / 2, y}, {width, kRecLayerPillHeight}});
    recordingContentLayer_.hidden = !recording;
    recordingContentLayer_.opacity = contentOpacity;
    if (recording && !recordingContentAttached_) {
        recordingContentAttached_ = true; // back on top of the shape
    }
    for (HUDLayer* dotPart : {&dotHaloLayer_, &dotLayer_}) {
        // The dot parts show only when recording with the dot style. In waves-only style their
        // opacity stays zero.
        dotPart->hidden = !(recording && withDot);
        dotPart->opacity = withDot ? contentOpacity : 0;
    }
    const double firstBarX = recLayerFirstBarX(currentStyle_);
    for (std::size_t i = 0; i < barLayers_.size(); ++i) {
        HUDLayer& bar = barLayers_[i];
        bar.hidden = !recording;
        // Bars are re-placed on every call, so a style change moves them to the new first-bar
        // offset.
        bar.setFrame({{firstBarX + kRecLayerBarPitch * static_cast<double>(i), kRecLayerBarBottom},
                      {kRecLayerBarWidth, kRecLayerBarFullHeight}});
        bar.opacity = contentOpacity;
    }
    refreshBars();
}

void HUDRecordingLayerModel::setLevel(float level) {
    // Single precision throughout, as the levels arrive; anything not a level (negative, not a number) is silence.
    float scaled = level >= 0 ? level : 0.0f;
    // Levels above 0.5 clamp to 0.5 / 0.03 ≈ 16.67, and the rest are divided by 0.03, so 0.003
    // gives 0.1. The 0.45 power then lifts quiet levels (0.1 gives about 0.355), and any level
    // from 0.03 up reaches the cap of 1.
    scaled = scaled > 0.5f ? 16.666668f : scaled / 0.03f;
    const float amplitude = std::min(std::pow(scaled, 0.45f), 1.0f);
    // Hysteresis: the oscillation starts above 0.06 and stops below 0.02, never while capture is live.
    if (isOscillating_) {
        // Stopping needs both a quiet level and no live capture, so a live capture keeps the bars
        // moving through silence.
        if (amplitude < kRecLayerStopThreshold && !audioCaptureLive_) {
            stopOscillation();
        }
    } else if (amplitude > kRecLayerStartThreshold) {
        // Every bar's oscillation starts with one fresh begin time; nothing happens here while the
        // bars already oscillate.
        for (std::size_t i = 0; i < barLayers_.size(); ++i) {
            startOscillation(i);
        }
        isOscillating_ = true;
    }
    // Example: from 0.30, a new 0.304 is ignored, while 0.31 is stored and redrawn. A skipped
    // value never updates currentAmplitude_.
    if (std::abs(static_cast<double>(amplitude) - currentAmplitude_) > kRecLayerMinimumChange) {
        currentAmplitude_ = amplitude;
        refreshBars();
    }
}

void HUDRecordingLayerModel::setCaptureLive(bool live) {
    // A repeated call with the same state does nothing.
    if (live == audioCaptureLive_) {
        return;
    }
    audioCaptureLive_ = live;
    if (live && !isOscillating_) {
        for (std::size_t i = 0; i < barLayers_.size(); ++i) {
            startOscillation(i);
        }
        isOscillating_ = true;
        // The signal is emitted here because startOscillation does not emit; the stopping path
        // emits inside stopOscillation.
        changed_.emit();
    } else if (!live && isOscillating_) {
        // Capture ending stops the oscillation at once, whatever the current level.
        stopOscillation();
    }
}

void HUDRecordingLayerModel::startOscillation(std::size_t index) {
    // at throws for an index outside the bars.
    HUDLayer& bar = barLayers_.at(index);
    bar.scaleY = 0.1;
    HUDLayerAnimation oscillation;
    oscillation.keyPath = "transform.scale.y";
    oscillation.from = 0.1;
    oscillation.to = 1.0;
    oscillation.beginTime = now();
    // Durations cycle through 0.42, 0.48 and 0.54 s by index mod 3, and each bar starts 0.07 s per
    // index further in (bar 7: 0.49 s). This keeps neighbouring bars out of phase.
    oscillation.duration = hudSeconds(0.42 + 0.06 * static_cast<double>(index % 3));
    oscillation.timeOffset = hudSeconds(0.07 * static_cast<double>(index));
    oscillation.curve = HUDTimingCurve::easeInEaseOut;
    oscillation.autoreverses = true;
    oscillation.repeatsForever = true;
    // Adding under the same key replaces any oscillation the bar already runs.
    bar.addAnimation(kOscillationKey, std::move(oscillation));
}

void HUDRecordingLayerModel::stopOscillation() {
    // Resting bars stand 18 × 0.2 = 3.6 points high on the shape's middle line: 14 for the 28-high
    // pill, 3 for the ready bar.
    const double middle = backgroundLayer_.bounds.size.height / 2;
    for (HUDLayer& bar : barLayers_) {
        bar.removeAnimation(kOscillationKey);
        bar.scaleY = 1;
        bar.setBoundsHeight(kRecLayerBarFullHeight * kRecLayerRestingShare);
        bar.position.y = middle;
    }
    isOscillating_ = false;
    changed_.emit();
}

void HUDRecordingLayerModel::refreshBars() {
    // Height never drops below the resting share: amplitude 0.5 gives 9 points, and 0.1 gives 3.6.
    const double height = kRecLayerBarFullHeight * std::max(currentAmplitude_, kRecLayerRestingShare);
    // With the bars' anchor at the centre, setting position.y centres each bar on the shape's
    // middle line.
    const double middle = backgroundLayer_.bounds.size.height / 2;
    for (HUDLayer& bar : barLayers_) {
        bar.setBoundsHeight(height);
        bar.position.y = middle;
    }
    changed_.emit();
}

void HUDRecordingLayerModel::applyLockedRecording() {
    dotLayer_.backgroundColor = isLockedRecording_ ? kLockedDotColor : kDotColor;
    dotHaloLayer_.backgroundColor = isLockedRecording_ ? kLockedHaloColor : kHaloColor;
    changed_.emit();
}

void HUDRecordingLayerModel::setPresentation(Presentation presentation, bool animated) {
    // A repeated presentation still lays out again, picking up a changed style, but adds no morph.
    if (presentation == presentation_) {
        applyStyle();
        return;
    }
    // What is on screen now, also in the middle of a running morph.
    const auto at = now();
    // Finished one-shot morphs are dropped before the on-screen values are read and new morphs are
    // added.
    dropFinishedAnimations(at);
    const platform::Rect bounds = backgroundLayer_.presentationBounds(at);
    const platform::Point position = backgroundLayer_.presentationPosition(at);
    const double cornerRadius = backgroundLayer_.presentationCornerRadius(at);
    const std::optional<HUDRoundedRect> shadowPath = backgroundLayer_.presentationShadowPath(at);
    // The first bar's opacity stands for all content, so every content layer gets the same fade.
    const double barOpacity = barLayers_.empty() ? 0.0 : barLayers_.front().presentationOpacity(at);

    presentation_ = presentation;
    applyStyle();
    // Unanimated, the new layout takes effect at once; applyStyle has already emitted the change.
    if (!animated) {
        return;
    }
    // Each morph runs from the captured value to the value the layer holds now.
    backgroundLayer_.addAnimation("readyBarMorph.bounds", recLayerMorph("bounds", bounds, at, kRecLayerMorphSeconds));
    backgroundLayer_.addAnimation("readyBarMorph.position",
                                  recLayerMorph("position", position, at, kRecLayerMorphSeconds));
    backgroundLayer_.addAnimation("readyBarMorph.cornerRadius",
                                  recLayerMorph("cornerRadius", cornerRadius, at, kRecLayerMorphSeconds));
    if (shadowPath) {
        backgroundLayer_.addAnimation("readyBarMorph.shadowPath",
                                      recLayerMorph("shadowPath", *shadowPath, at, kRecLayerMorphSeconds));
    }
    // Only the switch to recording fades content in; going idle, applyStyle hides the content at
    // once.
    if (presentation == Presentation::recording) {
        const HUDLayerAnimation fadeIn = recLayerMorph("opacity", barOpacity, at, kRecLayerContentFadeSeconds);
        for (HUDLayer& bar : barLayers_) {
            bar.addAnimation("readyBarMorph.opacity", fadeIn);
        }
        dotHaloLayer_.addAnimation("readyBarMorph.opacity", fadeIn);
        dotLayer_.addAnimation("readyBarMorph.opacity", fadeIn);
    }
    // One emission covers all the morphs added above.
    changed_.emit();
}

// A one-shot animation that has run its course is gone, as the view drops it.
void HUDRecordingLayerModel::dropFinishedAnimations(concurrency::ContinuousInstant now) {
    // Every layer the model owns is pruned, the bars included.
    const auto prune = [now](HUDLayer& layer) {
        std::erase_if(layer.animations, [now](const auto& entry) { return entry.second.isFinishedAt(now); });
    };
    prune(backgroundLayer_);
    prune(dotHaloLayer_);
    prune(dotLayer_);
    for (HUDLayer& bar : barLayers_) {
        prune(bar);
    }
}

} // namespace orvane
