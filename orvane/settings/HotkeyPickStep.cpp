/*
 * Drives the onboarding step in which the user chooses a dictation hotkey. The pill toggles a
 * preset popover; picking a preset writes the shared selected value and closes the popover.
 * Picking the custom row closes it and, after kCustomSheetDelay on the main executor, opens a
 * CustomHotkeyCaptureSheet whose confirm stores the shortcut and selects custom. Callbacks that
 * can outlive a call hold the step weakly, so the step must be made through make.
 */
#include "orvane/settings/HotkeyPickStep.h"

#include "concurrency/Executor.h"
#include "orvane/capture/hotkey/RecordingActivationMode.h"

namespace orvane {

using enum GlobalHotkeyShortcutPreset;

const std::array<GlobalHotkeyShortcutPreset, 7>& HotkeyPickStep::presets() {
    // Only single-key presets appear in the popover; the chords, custom and noHotkey are left out,
    // and the popover adds the custom row itself.
    static constexpr std::array<GlobalHotkeyShortcutPreset, 7> kPresets = {
        fn, leftCommand, rightCommand, leftOption, rightOption, rightControl, rightShift};
    return kPresets;
}

std::shared_ptr<HotkeyPickStep> HotkeyPickStep::make(Dependencies dependencies,
                                                     concurrency::Published<GlobalHotkeyShortcutPreset>& selected,
                                                     std::function<void()> onContinue) {
    return std::make_shared<HotkeyPickStep>(std::move(dependencies), selected, std::move(onContinue));
}

HotkeyPickStep::HotkeyPickStep(Dependencies dependencies, concurrency::Published<GlobalHotkeyShortcutPreset>& selected,
                               std::function<void()> onContinue)
    : dependencies_(std::move(dependencies)), selected_(selected), onContinue_(std::move(onContinue)) {}

std::string_view HotkeyPickStep::modeSentence() const {
    // Read from the defaults on each call, so a mode change shows the next time the sentence is
    // drawn.
    return loadRecordingActivationMode(dependencies_.defaults) == RecordingActivationMode::holdToTalk
               ? kHoldToTalkSentence
               : kTapToggleSentence;
}

HotkeyRecommendation HotkeyPickStep::recommendationText() const {
    switch (selected()) {
    case noHotkey:
        return kNoHotkeyRecommendation;
    case rightOption:
        return kRightOptionRecommendation;
    default:
        return kGenericRecommendation;
    }
}

HotkeyPill HotkeyPickStep::pill() {
    return HotkeyPill(
        selected(), true,
        [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->togglePicker();
        },
        dependencies_.defaults);
}

void HotkeyPickStep::togglePicker() {
    setShowPicker(!showPicker_.get());
}

void HotkeyPickStep::dismissPicker() {
    setShowPicker(false);
}

void HotkeyPickStep::setShowPicker(bool show) {
    // An open popover is kept as it is, so its selection stays the one that was current when it
    // opened.
    if (show && !popover_) {
        popover_ = std::make_unique<HotkeyPresetPopover>(
            HotkeyPresetPopover::Configuration{
                .selected = selected(),
                .presets = {presets().begin(), presets().end()},
                .includeCustomRow = true,
                .includeNoneRow = false,
                .onPick = [this](GlobalHotkeyShortcutPreset preset) { pickPreset(preset); },
                .onPickCustom = [this] { pickCustom(); },
            },
            dependencies_.defaults);
    } else if (!show) {
        popover_.reset();
    }
    showPicker_.set(show);
}

void HotkeyPickStep::pickPreset(GlobalHotkeyShortcutPreset preset) {
    selected_.set(preset);
    setShowPicker(false);
}

void HotkeyPickStep::pickCustom() {
    setShowPicker(false);
    // The picker closes first and the sheet comes only after the delay; a step destroyed in
    // between is skipped through the weak pointer.
    dependencies_.main.postAfter(kCustomSheetDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->presentCustomSheet();
    });
}

void HotkeyPickStep::presentCustomSheet() {
    // A request while a sheet is shown is ignored, so the existing sheet and its monitor stay in
    // place.
    if (showCustomSheet_.get())
        return;
    customSheet_ = std::make_unique<CustomHotkeyCaptureSheet>(
        dependencies_.keyboard, [this] { cancelCustomHotkey(); },
        [this](const CustomHotkeyStore::Captured& captured) { confirmCustomHotkey(captured); });
    customSheet_->startMonitoring();
    showCustomSheet_.set(true);
}

void HotkeyPickStep::confirmCustomHotkey(const CustomHotkeyStore::Captured& captured) {
    if (auto saved = CustomHotkeyStore::save(captured, dependencies_.defaults); !saved)
        // The choice still goes to custom: the session registers whatever is stored when onboarding finishes.
        dependencies_.logger.error("onboarding_custom_hotkey_save_failed", {});
    selected_.set(custom);
    closeCustomSheet();
}

void HotkeyPickStep::cancelCustomHotkey() {
    closeCustomSheet();
}

void HotkeyPickStep::closeCustomSheet() {
    // The sheet may be the caller (its buttons and Escape end here): it is destroyed last and touches nothing after.
    auto sheet = std::move(customSheet_);
    // The flag is cleared while the moved-out sheet is still alive; the sheet is destroyed only
    // when this function returns.
    showCustomSheet_.set(false);
}

void HotkeyPickStep::continueTapped() const {
    // onContinue_ may be empty; the tap then does nothing.
    if (isContinueEnabled() && onContinue_)
        onContinue_();
}

} // namespace orvane
