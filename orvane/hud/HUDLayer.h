#pragma once

#include "concurrency/Clocks.h"
#include "orvane/hud/HUDAnimation.h"
#include "orvane/hud/HUDColor.h"
#include "platform/Geometry.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvane {

// A rounded rectangle, as a shadow path.
struct HUDRoundedRect {
    platform::Rect rect;
    double cornerRadius = 0;

    friend bool operator==(const HUDRoundedRect&, const HUDRoundedRect&) = default;
};

using HUDAnimationValue = std::variant<double, platform::Rect, platform::Point, HUDRoundedRect>;

// An explicit animation of one property of a layer, as a view runs it: from a value towards `to` (none: towards the
// layer's own current value), starting at `beginTime` shifted by `timeOffset`, optionally reversing and repeating
// forever. Nothing else ever animates: every other change of a layer takes effect at once.
struct HUDLayerAnimation {
    std::string keyPath; // "bounds", "position", "cornerRadius", "shadowPath", "opacity", "transform.scale.y"
    HUDAnimationValue from;
    std::optional<HUDAnimationValue> to;
    concurrency::ContinuousInstant beginTime{};
    concurrency::Duration duration{};
    concurrency::Duration timeOffset{};
    HUDTimingCurve curve = HUDTimingCurve::linear;
    bool autoreverses = false;
    bool repeatsForever = false;

    // Whether a one-shot animation has run its course at `now` (a view then drops it).
    bool isFinishedAt(concurrency::ContinuousInstant now) const;
    // The animated value at `now`, given the layer's own value of the property.
    HUDAnimationValue valueAt(concurrency::ContinuousInstant now, const HUDAnimationValue& modelValue) const;

    friend bool operator==(const HUDLayerAnimation&, const HUDLayerAnimation&) = default;
};

// One drawn layer: geometry (bounds, position of the anchor point in the parent), shape, colours, shadow, a vertical
// scale transform and its explicit animations by key. y grows upwards.
struct HUDLayer {
    platform::Rect bounds;
    platform::Point position;
    platform::Point anchorPoint{0.5, 0.5};
    double cornerRadius = 0;
    bool continuousCorners = false;
    double opacity = 1;
    bool hidden = false;
    HUDColor backgroundColor = HUDColor::clear();
    double borderWidth = 0;
    HUDColor borderColor = HUDColor::clear();
    HUDColor shadowColor = HUDColor::black(1);
    double shadowOpacity = 0;
    platform::Point shadowOffset;
    double shadowRadius = 0;
    std::optional<HUDRoundedRect> shadowPath;
    double scaleY = 1; // the transform: a scale of (1, scaleY, 1)
    std::vector<std::pair<std::string, HUDLayerAnimation>> animations;

    // The frame in the parent's coordinates (without the transform).
    platform::Rect frame() const;
    void setFrame(const platform::Rect& frame);
    // Keeps the origin and width of the bounds.
    void setBoundsHeight(double height) { bounds.size.height = height; }

    // Adds under `key`, replacing an animation of the same key.
    void addAnimation(std::string_view key, HUDLayerAnimation animation);
    void removeAnimation(std::string_view key);
    const HUDLayerAnimation* animation(std::string_view key) const;

    // The values on screen at `now`: the layer's own, or where a running animation of the property has it.
    platform::Rect presentationBounds(concurrency::ContinuousInstant now) const;
    platform::Point presentationPosition(concurrency::ContinuousInstant now) const;
    double presentationCornerRadius(concurrency::ContinuousInstant now) const;
    std::optional<HUDRoundedRect> presentationShadowPath(concurrency::ContinuousInstant now) const;
    double presentationOpacity(concurrency::ContinuousInstant now) const;

    friend bool operator==(const HUDLayer&, const HUDLayer&) = default;

private:
    HUDAnimationValue presentationValue(std::string_view keyPath, const HUDAnimationValue& modelValue,
                                        concurrency::ContinuousInstant now) const;
};

} // namespace orvane
