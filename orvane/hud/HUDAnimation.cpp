/*
 * Maps an animation's elapsed share to the share of its change through the cubic Bézier curves
 * named by HUDTimingCurve, and uses that to answer a scalar animation's on-screen value.
 * evaluateTimingCurve solves the curve's x for the given progress, first by Newton steps and then
 * by bisection if those do not settle, and returns y at that parameter. valueAt clamps the instant
 * to the animation's span and scales from→to by that result.
 */
#include "orvane/hud/HUDAnimation.h"

#include <algorithm>
#include <cmath>

namespace orvane {
namespace {

struct HudBezier {
    double x1, y1, x2, y2;
};

// Inner control points of each curve, whose ends are fixed at (0,0) and (1,1); the return after
// the switch covers a value outside the enum.
HudBezier hudControlPoints(HUDTimingCurve curve) {
    switch (curve) {
    case HUDTimingCurve::linear:
        return {0, 0, 1, 1};
    case HUDTimingCurve::easeIn:
        return {0.42, 0, 1, 1};
    case HUDTimingCurve::easeOut:
        return {0, 0, 0.58, 1};
    case HUDTimingCurve::easeInEaseOut:
        return {0.42, 0, 0.58, 1};
    }
    return {0, 0, 1, 1};
}

// One coordinate of the Bézier at t with P0 = 0 and P3 = 1, so only the inner points enter: t =
// 0.5, p1 = 0.42, p2 = 0.58 gives 0.1575 + 0.2175 + 0.125 = 0.5.
double hudBezierComponent(double t, double p1, double p2) {
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

// dx/dt, the divisor of each Newton step.
double hudBezierSlope(double t, double p1, double p2) {
    const double u = 1 - t;
    return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

} // namespace

double evaluateTimingCurve(HUDTimingCurve curve, double progress) {
    // Written as a negation so that NaN also returns 0.
    if (!(progress > 0)) {
        return 0;
    }
    if (progress >= 1) {
        return 1;
    }
    if (curve == HUDTimingCurve::linear) {
        return progress;
    }
    const HudBezier b = hudControlPoints(curve);
    // Solve x(t) = progress: Newton steps, falling back to bisection where the slope is flat.
    double t = progress;
    // At most 8 Newton steps, each kept within [0, 1]; a near-flat slope stops them before a huge
    // step.
    for (int i = 0; i < 8; ++i) {
        const double error = hudBezierComponent(t, b.x1, b.x2) - progress;
        if (std::abs(error) < 1e-7) {
            return hudBezierComponent(t, b.y1, b.y2);
        }
        const double slope = hudBezierSlope(t, b.x1, b.x2);
        if (std::abs(slope) < 1e-6) {
            break;
        }
        t = std::clamp(t - error / slope, 0.0, 1.0);
    }
    // Bisection starts over, narrowing the bracket to about 2^-40; it relies on x rising with t,
    // which holds while the x control values lie in [0, 1].
    double low = 0;
    double high = 1;
    t = progress;
    for (int i = 0; i < 40; ++i) {
        const double x = hudBezierComponent(t, b.x1, b.x2);
        if (std::abs(x - progress) < 1e-7) {
            break;
        }
        (x < progress ? low : high) = t;
        t = (low + high) / 2;
    }
    return hudBezierComponent(t, b.y1, b.y2);
}

// With from 0, to 10 and a linear curve, an instant halfway through the duration gives 5; a
// non-positive duration jumps straight to `to`.
double HUDScalarAnimation::valueAt(concurrency::ContinuousInstant now) const {
    if (duration <= concurrency::Duration::zero() || now >= begin + duration) {
        return to;
    }
    if (now <= begin) {
        return from;
    }
    const double progress = static_cast<double>((now - begin).count()) / static_cast<double>(duration.count());
    return from + (to - from) * evaluateTimingCurve(curve, progress);
}

} // namespace orvane
