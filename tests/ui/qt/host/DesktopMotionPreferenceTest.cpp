/*
 * Checks reducesMotion against a table of desktop settings: each source alone, no source at all,
 * and a portal answer combined with the GNOME animations switch. Each row names its desktop so a
 * failure says which setting was misread.
 */
#include "ui/qt/host/DesktopMotionPreference.h"

#include <gtest/gtest.h>

namespace orvane::ui {
namespace {

struct MotionCase {
    const char* desktop;
    DesktopMotionSettings settings;
    bool reduces;
};

TEST(DesktopMotionPreference, AnySettingThatTurnsMotionDownReducesItAndSilenceKeepsIt) {
    // An empty settings value counts as no reduction. The KDE factor reduces only at zero, so a
    // slower 2.5 still animates. When two sources disagree, either one asking for less motion
    // wins.
    const MotionCase cases[] = {
        {"says nothing", {}, false},
        {"portal: no preference", {.reducedMotion = 0u}, false},
        {"portal: reduced", {.reducedMotion = 1u}, true},
        {"GNOME: animations on", {.gnomeAnimations = true}, false},
        {"GNOME: animations off", {.gnomeAnimations = false}, true},
        {"KDE: normal speed", {.kdeAnimationFactor = 1.0}, false},
        {"KDE: slower", {.kdeAnimationFactor = 2.5}, false},
        {"KDE: instant", {.kdeAnimationFactor = 0.0}, true},
        {"portal no preference, GNOME off", {.reducedMotion = 0u, .gnomeAnimations = false}, true},
        {"portal reduced, GNOME on", {.reducedMotion = 1u, .gnomeAnimations = true}, true},
    };
    for (const auto& motion : cases)
        EXPECT_EQ(reducesMotion(motion.settings), motion.reduces) << motion.desktop;
}

} // namespace
} // namespace orvane::ui
