/*
 * Holds the HUD phase and the two slow-processing flags. setPhase clears both flags whenever the
 * phase really changes. markProcessingSlow and dismissSlowProcessingNotice can raise them only
 * during transcribing, and each then calls its callback slot if it is filled.
 */
#include "orvane/hud/DictationHUDViewModel.h"

namespace orvane {

void DictationHUDViewModel::setPhase(DictationHUDPhase phase) {
    const DictationHUDPhase oldPhase = phase_.get();
    phase_ = phase;
    phaseDidChange(oldPhase);
}

void DictationHUDViewModel::phaseDidChange(DictationHUDPhase oldPhase) {
    // Writing the phase it already had keeps both flags, so a repeated transcribing write does not
    // bring a closed notice back.
    if (phase_.get() == oldPhase) {
        return;
    }
    processingIsSlow_ = false;
    processingDismissed_ = false;
}

void DictationHUDViewModel::markProcessingSlow() {
    if (phase_.get() != DictationHUDPhase::transcribing || autoStoppedAtLimit.get() || processingDismissed_.get()) {
        return;
    }
    processingIsSlow_ = true;
    if (onSlowProcessingShown) {
        onSlowProcessingShown();
    }
}

void DictationHUDViewModel::dismissSlowProcessingNotice() {
    if (phase_.get() != DictationHUDPhase::transcribing || !processingIsSlow_.get() || processingDismissed_.get()) {
        return;
    }
    processingDismissed_ = true;
    if (onSlowProcessingDismissed) {
        onSlowProcessingDismissed();
    }
}

} // namespace orvane
