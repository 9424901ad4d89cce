#pragma once

#include "orvane/hud/DictationShellSupport.h"
#include "orvane/session/rules/DictationProgressPhase.h"
#include "platform/Geometry.h"
#include "platform/Screens.h"

#include <optional>
#include <vector>

namespace orvane {

// The HUD panel's rules: which HUD phase a progress phase shows, how large the panel is and where it stands.
namespace hudpanel {

// The panel's size when it is first made.
inline constexpr platform::Size kInitialSize{520, 140};
// The panel's bottom edge stands 20 points below the visible frame (never lower than 20 points below the screen's
// bottom edge); the toast's 25 points above it; the slow-processing notice 23 points higher still.
inline constexpr double kBelowVisibleFrame = -20;
inline constexpr double kToastAboveVisibleFrame = 25;
inline constexpr double kSlowNoticeLift = 23;
// The bottom of the ordinary toast that is its copy row.
inline constexpr double kCopyRowHeight = 40;

// Resting progress phases show the ready bar only when it is switched on and the shortcut is usable.
DictationHUDPhase hudPhaseFor(DictationProgressPhase phase, bool readyBarAllowed);

// The panel's size in a phase that shows something. The copy toast's panel is 102 high, or as high as its card
// (`copyCardHeight`, as its view laid it out) where the card needs more.
platform::Size panelSize(DictationHUDPhase phase, bool processingIsSlow, bool isUndoAction, double copyCardHeight = 0);

// The origin that centres the panel at the bottom of the first screen (the one with the menu bar); none without a
// screen.
std::optional<platform::Point> panelOrigin(const std::vector<platform::Screen>& screens, platform::Size panelSize,
                                           DictationHUDPhase phase, bool processingIsSlow);

// The part of the toast whose clicks copy: all of the undo strip, the bottom 40 points of the ordinary toast.
platform::Rect copyRowRect(platform::Size panelSize, bool isUndoAction);

} // namespace hudpanel
} // namespace orvane
