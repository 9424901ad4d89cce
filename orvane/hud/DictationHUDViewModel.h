#pragma once

#include "concurrency/Published.h"
#include "concurrency/Signal.h"
#include "orvane/hud/DictationShellSupport.h"

#include <functional>
#include <string>

namespace orvane {

// The one model the HUD's views after recording read (the processing pill, the slow-processing notice, the auto-stop
// pill, the error pill and the manual-paste toast). The HUD controller makes it once, writes it whenever the HUD phase
// changes and fills its callback slots; the views themselves only raise the slow-processing flag after 5 s of
// transcribing and record that the user closed that notice. Every other user action goes to a callback.
// Main thread only.
class DictationHUDViewModel {
public:
    DictationHUDViewModel() = default;
    DictationHUDViewModel(const DictationHUDViewModel&) = delete;
    DictationHUDViewModel& operator=(const DictationHUDViewModel&) = delete;

    // The phase the views show. Every write clears the slow-processing flags when the phase really changed.
    const concurrency::Published<DictationHUDPhase>& phase() const { return phase_; }
    void setPhase(DictationHUDPhase phase);

    // Transcription has run for 5 s: the notice replaces the processing pill.
    const concurrency::Published<bool>& processingIsSlow() const { return processingIsSlow_; }
    // The user closed the notice in this transcribing phase.
    const concurrency::Published<bool>& processingDismissed() const { return processingDismissed_; }

    std::function<void()> onSlowProcessingShown;
    std::function<void()> onSlowProcessingDismissed;
    // The processing pill's three activity dots are visible.
    concurrency::Published<bool> processingActivityVisible{true};
    // The toast's action (copy, or «Вернуть»): true when it succeeded.
    std::function<bool()> onCopyTap;
    // Fires the toast's action from outside, as if the action had been clicked.
    concurrency::Signal<> externalCopyTrigger;
    // The toast asks to be taken away.
    std::function<void()> onDismissTap;
    concurrency::Published<std::string> errorTitle{"Не удалось вставить текст"};
    concurrency::Published<std::string> errorSubtitle; // empty: no second text
    concurrency::Published<std::string> manualPasteTitle{"Поле ввода не выбрано"};
    concurrency::Published<std::string> manualPasteSubtitle{"Перед диктовкой нажмите на поле ввода."};
    concurrency::Published<bool> manualPastePersistent{false};
    concurrency::Published<bool> manualPasteIsUndo{false};
    // The recording stopped at its length limit: the auto-stop pill replaces the processing pill.
    concurrency::Published<bool> autoStoppedAtLimit{false};
    // The copy toast's card as its view laid it out, with the texts it shows: the panel grows to hold it where the
    // texts wrap onto more lines than the panel's usual height has room for. 0 before the view has measured it.
    concurrency::Published<double> manualPasteCardHeight{0};

    // After 5 s of transcribing: raises the notice, unless the recording stopped at its limit or the user closed it.
    void markProcessingSlow();
    // The notice's close button, or a click on its spot: the notice goes for the rest of this transcribing phase.
    void dismissSlowProcessingNotice();

private:
    void phaseDidChange(DictationHUDPhase oldPhase);

    concurrency::Published<DictationHUDPhase> phase_{DictationHUDPhase::hidden};
    concurrency::Published<bool> processingIsSlow_{false};
    concurrency::Published<bool> processingDismissed_{false};
};

} // namespace orvane
