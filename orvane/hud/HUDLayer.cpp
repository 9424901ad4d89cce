/*
 * Models a drawn layer's geometry and its keyed animations, and answers what a property shows at
 * an instant. Animations sit in insertion order, one per key, a new one replacing any with the
 * same key; presentationValue looks from the newest for an unfinished one on the property's key
 * path and interpolates its values through the timing curve, with a missing `to` taken from the
 * layer's own value. A value of the wrong kind falls back to the layer's own. Frame and position
 * are converted through the anchor point.
 */
#include "orvane/hud/HUDLayer.h"

#include <algorithm>
#include <cmath>

namespace orvane {
namespace {

// Linear mix: t = 0 gives a, t = 1 gives b; the overloads below mix points, rects and rounded
// rects component by component.
double hudMix(double a, double b, double t) {
    return a + (b - a) * t;
}

platform::Point hudMix(const platform::Point& a, const platform::Point& b, double t) {
    return {hudMix(a.x, b.x, t), hudMix(a.y, b.y, t)};
}

platform::Rect hudMix(const platform::Rect& a, const platform::Rect& b, double t) {
    return {hudMix(a.origin, b.origin, t),
            {hudMix(a.size.width, b.size.width, t), hudMix(a.size.height, b.size.height, t)}};
}

HUDRoundedRect hudMix(const HUDRoundedRect& a, const HUDRoundedRect& b, double t) {
    return {hudMix(a.rect, b.rect, t), hudMix(a.cornerRadius, b.cornerRadius, t)};
}

// Values of different kinds do not interpolate: the target holds.
HUDAnimationValue hudInterpolate(const HUDAnimationValue& from, const HUDAnimationValue& to, double t) {
    // Dispatches on the kind held by `from`; even at t = 0 a mismatched pair answers `to`.
    return std::visit(
        [&](const auto& a) -> HUDAnimationValue {
            using T = std::decay_t<decltype(a)>;
            if (const T* b = std::get_if<T>(&to)) {
                return hudMix(a, *b, t);
            }
            return to;
        },
        from);
}

// An animation of the wrong kind for its property shows the layer's own value.
template <class T>
T hudValueOr(const HUDAnimationValue& value, const T& fallback) {
    const T* typed = std::get_if<T>(&value);
    return typed ? *typed : fallback;
}

} // namespace

// A repeating animation never finishes; an autoreversing one lasts twice its duration, e.g. begin
// 0 and 1 s with autoreverse ends at 2 s, and timeOffset moves that end earlier.
bool HUDLayerAnimation::isFinishedAt(concurrency::ContinuousInstant now) const {
    return !repeatsForever && now + timeOffset >= beginTime + duration * (autoreverses ? 2 : 1);
}

HUDAnimationValue HUDLayerAnimation::valueAt(concurrency::ContinuousInstant now,
                                             const HUDAnimationValue& modelValue) const {
    const HUDAnimationValue& target = to ? *to : modelValue;
    if (duration <= concurrency::Duration::zero()) {
        return target;
    }
    const double cycle = static_cast<double>(duration.count());
    // Local time counts from beginTime, shifted forward by timeOffset.
    double local = static_cast<double>((now + timeOffset - beginTime).count());
    if (local < 0) {
        return from;
    }
    // Trace: autoreverse, 1 s duration, local 1.5 s gives period 2 s and progress 1.5, turned into
    // 0.5 on the way back.
    const double period = autoreverses ? 2 * cycle : cycle;
    if (repeatsForever) {
        // Repeating animations wrap into one period, so the value cycles.
        local = std::fmod(local, period);
    } else if (local >= period) {
        return modelValue; // a finished one-shot animation no longer shows
    }
    double progress = local / cycle;
    if (progress > 1) {
        progress = 2 - progress; // the way back
    }
    return hudInterpolate(from, target, evaluateTimingCurve(curve, progress));
}

// Position minus size times anchor: position (100, 50), size 40×20, anchor (0.5, 0.5) gives origin
// (80, 40).
platform::Rect HUDLayer::frame() const {
    return {{position.x - bounds.size.width * anchorPoint.x, position.y - bounds.size.height * anchorPoint.y},
            bounds.size};
}

// The inverse of frame(); bounds keeps its origin, only its size changes.
void HUDLayer::setFrame(const platform::Rect& frame) {
    bounds.size = frame.size;
    position = {frame.origin.x + frame.size.width * anchorPoint.x, frame.origin.y + frame.size.height * anchorPoint.y};
}

void HUDLayer::addAnimation(std::string_view key, HUDLayerAnimation animation) {
    // Removing first keeps keys unique and moves a replaced animation to the end, so it becomes
    // the newest that presentationValue sees.
    removeAnimation(key);
    animations.emplace_back(std::string(key), std::move(animation));
}

void HUDLayer::removeAnimation(std::string_view key) {
    std::erase_if(animations, [key](const auto& entry) { return entry.first == key; });
}

// The pointer points into the vector and holds only until the next add or remove.
const HUDLayerAnimation* HUDLayer::animation(std::string_view key) const {
    for (const auto& [name, animation] : animations) {
        if (name == key) {
            return &animation;
        }
    }
    return nullptr;
}

HUDAnimationValue HUDLayer::presentationValue(std::string_view keyPath, const HUDAnimationValue& modelValue,
                                              concurrency::ContinuousInstant now) const {
    // The last animation added for the property wins, as it is drawn on top of the others.
    for (auto it = animations.rbegin(); it != animations.rend(); ++it) {
        const HUDLayerAnimation& animation = it->second;
        // Finished animations are skipped, so an older one still running on the same key path can
        // show.
        if (animation.keyPath == keyPath && !animation.isFinishedAt(now)) {
            return animation.valueAt(now, modelValue);
        }
    }
    return modelValue;
}

platform::Rect HUDLayer::presentationBounds(concurrency::ContinuousInstant now) const {
    // The key path names here must match those given to the animations.
    return hudValueOr(presentationValue("bounds", bounds, now), bounds);
}

platform::Point HUDLayer::presentationPosition(concurrency::ContinuousInstant now) const {
    return hudValueOr(presentationValue("position", position, now), position);
}

double HUDLayer::presentationCornerRadius(concurrency::ContinuousInstant now) const {
    return hudValueOr(presentationValue("cornerRadius", cornerRadius, now), cornerRadius);
}

std::optional<HUDRoundedRect> HUDLayer::presentationShadowPath(concurrency::ContinuousInstant now) const {
    // Without a model shadow path no animation is consulted, even one on "shadowPath".
    if (!shadowPath) {
        return std::nullopt;
    }
    return hudValueOr(presentationValue("shadowPath", *shadowPath, now), *shadowPath);
}

double HUDLayer::presentationOpacity(concurrency::ContinuousInstant now) const {
    return hudValueOr(presentationValue("opacity", opacity, now), opacity);
}

} // namespace orvane
