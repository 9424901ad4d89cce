/*
 * Pure rules for the dictation HUD panel. A progress phase maps to a HUD phase, and that phase
 * (with the slow and undo flags) picks the panel's size. The size and phase together place the
 * panel at the bottom of the first screen; panelOrigin needs the size from panelSize because
 * centring uses its width.
 */
#include "orvane/hud/HUDPanelRules.h"

#include <algorithm>
#include <cmath>

namespace orvane::hudpanel {

DictationHUDPhase hudPhaseFor(DictationProgressPhase phase, bool readyBarAllowed) {
    switch (phase) {
    case DictationProgressPhase::recording:
        return DictationHUDPhase::recording;
    case DictationProgressPhase::uploading:
    case DictationProgressPhase::transcribing:
    case DictationProgressPhase::injecting:
        return DictationHUDPhase::transcribing;
    case DictationProgressPhase::manualPaste:
        return DictationHUDPhase::manualPaste;
    case DictationProgressPhase::needsAttention:
        return DictationHUDPhase::hidden;
    case DictationProgressPhase::error:
        return DictationHUDPhase::error;
    case DictationProgressPhase::idle:
    case DictationProgressPhase::completed:
    case DictationProgressPhase::cancelled:
        return readyBarAllowed ? DictationHUDPhase::idle : DictationHUDPhase::hidden;
    }
    // Reached only for a value outside the enumeration, which then hides the panel.
    return DictationHUDPhase::hidden;
}

platform::Size panelSize(DictationHUDPhase phase, bool processingIsSlow, bool isUndoAction, double copyCardHeight) {
    if (phase == DictationHUDPhase::transcribing && processingIsSlow) {
        return {360, 34};
    }
    if (phase == DictationHUDPhase::manualPaste) {
        // Example: a card laid out 120.3 high gives a 300×121 panel, and a 90-high card still gets
        // 102. The undo strip is always 50 high.
        return isUndoAction ? platform::Size{300, 50} : platform::Size{300, std::max(102.0, std::ceil(copyCardHeight))};
    }
    if (phase == DictationHUDPhase::error) {
        return {480, 64};
    }
    return kInitialSize;
}

std::optional<platform::Point> panelOrigin(const std::vector<platform::Screen>& screens, platform::Size panelSize,
                                           DictationHUDPhase phase, bool processingIsSlow) {
    if (screens.empty()) {
        return std::nullopt;
    }
    const platform::Rect& visible = screens.front().visibleFrame;
    const platform::Rect& full = screens.front().frame;
    const double offset = phase == DictationHUDPhase::manualPaste ? kToastAboveVisibleFrame : kBelowVisibleFrame;
    const double x = visible.minX() + visible.size.width / 2 - panelSize.width * 0.5;
    // Example: with visible minY 25 and full minY 0, recording gives max(5, -20) = 5 and a toast
    // gives max(50, -20) = 50. The second operand matters only when the visible frame reaches the
    // screen's bottom.
    double y = std::max(visible.minY() + offset, full.minY() + kBelowVisibleFrame);
    if (phase == DictationHUDPhase::transcribing && processingIsSlow) {
        y += kSlowNoticeLift;
    }
    return platform::Point{x, y};
}

platform::Rect copyRowRect(platform::Size panelSize, bool isUndoAction) {
    return {{0, 0}, {panelSize.width, isUndoAction ? panelSize.height : kCopyRowHeight}};
}

} // namespace orvane::hudpanel
