/*
 * Builds the General page's rows and pills from current values on every call: the session's
 * published hotkey preset and recording mode, the view state's switches and popover flags, the
 * microphone picker, and the login-item controller. Pill clicks toggle a popover flag on the view
 * state. Picks hand the value to the session or controller and then close the popover, and the row
 * shows whatever that owner publishes afterwards.
 */
#include "orvane/settings/TavrinSettingsGeneralPage.h"

#include "orvane/session/roles/SessionSettingsRole.h"
#include "orvane/settings/LaunchAtLoginController.h"
#include "orvane/settings/SettingsMicrophonePicker.h"
#include "orvane/settings/TavrinSettingsViewState.h"

namespace orvane {

std::string_view TavrinSettingsGeneralPage::hotkeyDescription(RecordingActivationMode mode) {
    return mode == RecordingActivationMode::holdToTalk ? "Удерживайте клавишу, пока говорите."
                                                       : "Нажмите, говорите и нажмите ещё раз, чтобы закончить.";
}

SettingsPageRow TavrinSettingsGeneralPage::hotkeyRow() const {
    // The hotkey row is always active. Its description follows the published recording mode, not
    // the chosen preset.
    return {{"Горячая клавиша", std::string(hotkeyDescription(recordingModePillMode()))}, true};
}

GlobalHotkeyShortcutPreset TavrinSettingsGeneralPage::hotkeyPillPreset() const {
    return *state_.session().published().selectedHotkeyPreset;
}

void TavrinSettingsGeneralPage::clickHotkeyPill() {
    // Toggling means a second click on the pill closes the popover it opened.
    state_.showHotkeyPopover = !*state_.showHotkeyPopover;
}

HotkeyPresetPopover::Configuration TavrinSettingsGeneralPage::hotkeyPopoverConfiguration() {
    // The chooser lists a copy of the five offered presets and a custom row but no none row. Its
    // callbacks capture this page, so the configuration must not be used after the page is gone.
    return {
        .selected = hotkeyPillPreset(),
        .presets = {kOfferedPresets.begin(), kOfferedPresets.end()},
        .includeCustomRow = true,
        .includeNoneRow = false,
        .onPick = [this](GlobalHotkeyShortcutPreset preset) { pickHotkeyPreset(preset); },
        .onPickCustom = [this] { pickCustomHotkey(); },
    };
}

void TavrinSettingsGeneralPage::pickHotkeyPreset(GlobalHotkeyShortcutPreset preset) {
    state_.session().selectHotkeyPreset(preset);
    // The popover closes whether or not the session accepts the preset. A refused pick leaves the
    // pill showing the published preset.
    state_.showHotkeyPopover = false;
}

void TavrinSettingsGeneralPage::pickCustomHotkey() {
    state_.openCustomHotkeySheetFromChooser();
}

SettingsPageRow TavrinSettingsGeneralPage::recordingModeRow() const {
    // The recording-mode row has no description and is always active.
    return {{"Режим записи", std::nullopt}, true};
}

RecordingActivationMode TavrinSettingsGeneralPage::recordingModePillMode() const {
    return *state_.session().published().recordingActivationMode;
}

void TavrinSettingsGeneralPage::clickRecordingModePill() {
    state_.showRecordingModePopover = !*state_.showRecordingModePopover;
}

void TavrinSettingsGeneralPage::pickRecordingMode(RecordingActivationMode mode) {
    state_.session().setRecordingActivationMode(mode);
    state_.showRecordingModePopover = false;
}

SettingsPageRow TavrinSettingsGeneralPage::microphoneRow() const {
    const SettingsMicrophonePicker& picker = state_.microphonePicker();
    // The picker's notice, if any, is the description. The row is active only while the picker has
    // an effective device.
    return {{"Микрофон", *picker.notice()}, picker.hasEffectiveDevice()};
}

std::string TavrinSettingsGeneralPage::microphonePillTitle() const {
    return state_.microphonePicker().pillTitle();
}

void TavrinSettingsGeneralPage::clickMicrophonePill() {
    // The device list is refreshed on every click, including a click that closes the popover.
    state_.microphonePicker().refresh();
    state_.showMicrophonePopover = !*state_.showMicrophonePopover;
}

void TavrinSettingsGeneralPage::microphonePicked() {
    state_.showMicrophonePopover = false;
}

SettingsPageRow TavrinSettingsGeneralPage::pauseMusicRow() const {
    return {{std::string(kPauseMusicTitle), std::nullopt}, pauseMusicSwitch()};
}

bool TavrinSettingsGeneralPage::pauseMusicSwitch() const {
    return *state_.pauseMusicWhileDictating();
}

void TavrinSettingsGeneralPage::setPauseMusicSwitch(bool on) {
    state_.setPauseMusicWhileDictating(on);
}

SettingsPageRow TavrinSettingsGeneralPage::keepLastDictationRow() const {
    return {{std::string(kKeepLastDictationTitle), "Текст останется доступен для вставки в другие приложения"},
            keepLastDictationSwitch()};
}

bool TavrinSettingsGeneralPage::keepLastDictationSwitch() const {
    return *state_.keepLastDictationInClipboard();
}

void TavrinSettingsGeneralPage::setKeepLastDictationSwitch(bool on) {
    state_.setKeepLastDictationInClipboard(on);
}

SettingsPageRow TavrinSettingsGeneralPage::launchAtLoginRow() const {
    const LaunchAtLoginStatus status = *state_.launchAtLogin().status;
    // Only the requiresApproval status gets the turned-off explanation. Every other status,
    // including unknown, gets the plain description, and the row is active only when the status is
    // enabled.
    const std::string_view description = status == LaunchAtLoginStatus::requiresApproval
                                             ? kLaunchAtLoginTurnedOffDescription
                                             : kLaunchAtLoginDescription;
    return {{std::string(kLaunchAtLoginTitle), std::string(description)}, status == LaunchAtLoginStatus::enabled};
}

bool TavrinSettingsGeneralPage::showsApproveLaunchAtLoginButton() const {
    return *state_.launchAtLogin().status == LaunchAtLoginStatus::requiresApproval;
}

void TavrinSettingsGeneralPage::clickApproveLaunchAtLogin() {
    state_.launchAtLogin().openLoginItemsSettings();
}

bool TavrinSettingsGeneralPage::launchAtLoginSwitch() const {
    return state_.launchAtLogin().isEnabled();
}

bool TavrinSettingsGeneralPage::launchAtLoginSwitchEnabled() const {
    const LaunchAtLoginController& controller = state_.launchAtLogin();
    // The switch is disabled while a change is running or the status is unknown. For example, an
    // enabled status with a change still in progress yields false.
    return !*controller.isChanging && *controller.status != LaunchAtLoginStatus::unknown;
}

void TavrinSettingsGeneralPage::setLaunchAtLoginSwitch(bool on) {
    state_.launchAtLogin().setEnabled(on);
}

} // namespace orvane
