#pragma once

#include "orvane/capture/hotkey/RecordingActivationMode.h"
#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"
#include "orvane/settings/HotkeyPresetPopover.h"
#include "orvane/settings/SettingsRow.h"

#include <array>
#include <string_view>

namespace orvane {

class TavrinSettingsViewState;

// One row of a settings page as the page fills it: the label and description, and whether it is marked active.
struct SettingsPageRow {
    SettingsRow row;
    bool active = false;
};

// The General page ("Основное"): the hotkey and recording mode, the microphone and pausing music, keeping the last
// dictation on the clipboard, and launching at login. It keeps nothing of its own: it reads the settings view's
// state, the session's published choices, the microphone picker and the login-item controller on every draw, and
// hands each change to the owner of the setting. Main thread only.
class TavrinSettingsGeneralPage {
public:
    static constexpr std::string_view kTitle = "Основное";
    static constexpr std::array<std::string_view, 4> kSectionTitles{"Диктовка", "Аудио", "После диктовки",
                                                                    "Приложение"};
    static constexpr std::array kOfferedPresets{
        GlobalHotkeyShortcutPreset::leftOption, GlobalHotkeyShortcutPreset::rightOption,
        GlobalHotkeyShortcutPreset::leftCommand, GlobalHotkeyShortcutPreset::rightCommand,
        GlobalHotkeyShortcutPreset::fn};
    static constexpr std::string_view kPauseMusicTitle = "Приостанавливать музыку во время диктовки";
    static constexpr std::string_view kKeepLastDictationTitle = "Сохранять последнюю диктовку в буфере обмена";
    static constexpr std::string_view kLaunchAtLoginTitle = "Запускать при входе";
    static constexpr std::string_view kApproveLaunchAtLoginTitle = "Разрешить…";
    static constexpr std::string_view kLaunchAtLoginDescription = "Автоматически запускать Tavrin после входа в Linux";
    static constexpr std::string_view kLaunchAtLoginTurnedOffDescription =
        "Запуск выключен в настройках автозапуска Linux. Включите его там или удалите выключенную запись Tavrin в "
        "папке автозапуска («Разрешить…»)";
    static constexpr double kLaunchAtLoginControlSpacing = 8;
    static constexpr double kDividerLeadingInset = 16;
    static constexpr std::string_view kDividerColor = "divider";

    explicit TavrinSettingsGeneralPage(TavrinSettingsViewState& state) : state_(state) {}

    // The hotkey row's description follows the recording mode.
    static std::string_view hotkeyDescription(RecordingActivationMode mode);

    // ---- Section "Диктовка".
    SettingsPageRow hotkeyRow() const;
    GlobalHotkeyShortcutPreset hotkeyPillPreset() const;
    void clickHotkeyPill();
    // The chooser's content over the session's current preset, wired to the two picks below.
    HotkeyPresetPopover::Configuration hotkeyPopoverConfiguration();
    // The session stores and registers it (or refuses it mid-dictation: the pill keeps the published preset).
    void pickHotkeyPreset(GlobalHotkeyShortcutPreset preset);
    void pickCustomHotkey();
    SettingsPageRow recordingModeRow() const;
    RecordingActivationMode recordingModePillMode() const;
    void clickRecordingModePill();
    void pickRecordingMode(RecordingActivationMode mode);

    // ---- Section "Аудио".
    SettingsPageRow microphoneRow() const;
    std::string microphonePillTitle() const;
    // The device list is refreshed before the popover opens, so it is current.
    void clickMicrophonePill();
    void microphonePicked();
    SettingsPageRow pauseMusicRow() const;
    bool pauseMusicSwitch() const;
    void setPauseMusicSwitch(bool on);

    // ---- Section "После диктовки".
    SettingsPageRow keepLastDictationRow() const;
    bool keepLastDictationSwitch() const;
    void setKeepLastDictationSwitch(bool on);

    // ---- Section "Приложение".
    // While the entry waits for the user's approval, the description says why nothing starts and how to turn it on.
    SettingsPageRow launchAtLoginRow() const;
    // Only while the entry waits for the user's approval; it opens the autostart folder.
    bool showsApproveLaunchAtLoginButton() const;
    void clickApproveLaunchAtLogin();
    // On only while the application starts at the next login; disabled while a change runs or the status cannot be
    // read.
    bool launchAtLoginSwitch() const;
    bool launchAtLoginSwitchEnabled() const;
    void setLaunchAtLoginSwitch(bool on);

private:
    TavrinSettingsViewState& state_;
};

} // namespace orvane
