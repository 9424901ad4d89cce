#include "orvane/session/coordinator/DictationSessionCoordinator.h"

namespace orvane {

// Least forms of the manual-paste toast's actions until the undo transcription, the cancelled-text replay and the
// manual-paste copy are built: with no text to offer they dismiss the toast as the full forms do; otherwise they log
// that the action is not available and change nothing, so the toast stays until its countdown ends (a copy answers
// false, and the card shakes).
namespace {

void leastToastActionUnavailable(const platform::Logger& logger, std::string_view action) {
    logger.notice("hud_toast_action_unavailable", {{"action", action, platform::Privacy::publicValue}});
}

} // namespace

bool DictationSessionCoordinator::transcribeHeldUndoAudio() {
    assertOnMain();
    leastToastActionUnavailable(logger_, "transcribeHeldUndoAudio");
    return true;
}

bool DictationSessionCoordinator::replayCancelledText() {
    assertOnMain();
    const std::optional<std::string>& text = published_.lastRecoverableTranscript.get();
    if (!text || text->empty()) {
        dismissManualPaste();
        return false;
    }
    leastToastActionUnavailable(logger_, "replayCancelledText");
    return false;
}

bool DictationSessionCoordinator::copyManualPasteText() {
    assertOnMain();
    const std::optional<std::string>& text = published_.lastRecoverableTranscript.get();
    if (!text || text->empty()) {
        dismissManualPaste();
        return false;
    }
    leastToastActionUnavailable(logger_, "copyManualPasteText");
    return false;
}

} // namespace orvane
