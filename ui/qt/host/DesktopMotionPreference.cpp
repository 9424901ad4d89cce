/*
 * Decides whether the desktop's settings ask for reduced motion.
 */
#include "ui/qt/host/DesktopMotionPreference.h"

namespace orvane::ui {

namespace {

constexpr unsigned kReducedMotion = 1;

} // namespace

// Any one signal suffices: the reduced-motion value equal to the constant, animations turned off,
// or a present animation factor at or below zero.
bool reducesMotion(const DesktopMotionSettings& settings) {
    return settings.reducedMotion == kReducedMotion || settings.gnomeAnimations == false ||
           (settings.kdeAnimationFactor && *settings.kdeAnimationFactor <= 0.0);
}

} // namespace orvane::ui
