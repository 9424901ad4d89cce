/*
 * Tests the general settings page: the hotkey and recording-mode pills with their popovers, the
 * microphone row, two stored switches and the launch-at-login row. Popover and sheet visibility
 * live in the fixture's state() flags, which the page sets on a pill click and clears when an item
 * is picked. Some effects are deferred. The custom-hotkey sheet appears only after virtual time
 * passes, and launch-at-login status changes come through the fixture's launchAtLogin() status.
 */
#include "orvane/settings/TavrinSettingsGeneralPage.h"
#include "tests/orvane/settings/SettingsViewFixture.h"

namespace orvane {
namespace {

class TavrinSettingsGeneralPageTest : public SettingsViewFixture {
protected:
    TavrinSettingsGeneralPage& page() {
        if (!page_)
            page_.emplace(make());
        return *page_;
    }

private:
    std::optional<TavrinSettingsGeneralPage> page_;
};

TEST_F(TavrinSettingsGeneralPageTest, TheHotkeyDescriptionFollowsTheRecordingMode) {
    EXPECT_EQ(page().hotkeyRow().row.label, "Горячая клавиша");
    EXPECT_EQ(page().hotkeyRow().row.description, "Нажмите, говорите и нажмите ещё раз, чтобы закончить.");
    EXPECT_TRUE(page().hotkeyRow().active);

    // Picking a mode closes its popover and rewrites the hotkey description. The mode row itself
    // carries no description.
    page().clickRecordingModePill();
    EXPECT_TRUE(*state().showRecordingModePopover);
    page().pickRecordingMode(RecordingActivationMode::holdToTalk);
    EXPECT_FALSE(*state().showRecordingModePopover);
    EXPECT_EQ(page().hotkeyRow().row.description, "Удерживайте клавишу, пока говорите.");
    EXPECT_EQ(page().recordingModePillMode(), RecordingActivationMode::holdToTalk);
    EXPECT_EQ(page().recordingModeRow().row.label, "Режим записи");
    EXPECT_EQ(page().recordingModeRow().row.description, std::nullopt);
}

TEST_F(TavrinSettingsGeneralPageTest, TheChooserOffersFivePresetsAndCustomAndARefusedPresetKeepsThePill) {
    page().clickHotkeyPill();
    EXPECT_TRUE(*state().showHotkeyPopover);
    // The popover is built from the page's configuration and the shared defaults, standing in for
    // the view the pill would present.
    HotkeyPresetPopover popover(page().hotkeyPopoverConfiguration(), defaults);
    std::vector<HotkeyPresetPopover::ItemKind> kinds;
    for (const auto& item : popover.items().get())
        kinds.push_back(item.kind);
    using enum HotkeyPresetPopover::ItemKind;
    // The layout is five preset rows, a divider, then the custom row. So click index 0 is the
    // first preset and index 6 is the custom row.
    EXPECT_EQ(kinds, (std::vector{presetRow, presetRow, presetRow, presetRow, presetRow, divider, customRow}));

    // While a dictation is in progress the preset request is still sent but refused. The pill
    // keeps its earlier right-Command preset and the popover closes anyway.
    session.inProgress = true;
    popover.click(0); // left Option, refused mid-dictation
    EXPECT_EQ(session.requests, std::vector<std::string>{"preset leftOption"});
    EXPECT_EQ(page().hotkeyPillPreset(), GlobalHotkeyShortcutPreset::rightCommand);
    EXPECT_FALSE(*state().showHotkeyPopover);

    session.inProgress = false;
    page().clickHotkeyPill();
    page().pickHotkeyPreset(GlobalHotkeyShortcutPreset::fn);
    EXPECT_EQ(page().hotkeyPillPreset(), GlobalHotkeyShortcutPreset::fn);
    EXPECT_FALSE(*state().showHotkeyPopover);
}

TEST_F(TavrinSettingsGeneralPageTest, TheCustomRowClosesTheChooserAndOpensTheSheetLater) {
    page().clickHotkeyPill();
    HotkeyPresetPopover popover(page().hotkeyPopoverConfiguration(), defaults);
    // The custom row closes the chooser at once, but the sheet opens only after 150 ms of virtual
    // time: still closed at 149 ms, open at 150.
    popover.click(6);
    EXPECT_FALSE(*state().showHotkeyPopover);
    EXPECT_FALSE(*state().showCustomHotkeySheet);
    navigation.destination = TavrinSettingsDestination::text; // a page change does not cancel it
    time.advance(std::chrono::milliseconds(149));
    EXPECT_FALSE(*state().showCustomHotkeySheet);
    time.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(*state().showCustomHotkeySheet);
}

TEST_F(TavrinSettingsGeneralPageTest, TheMicrophoneRowFollowsThePicker) {
    EXPECT_EQ(page().microphoneRow().row.label, "Микрофон");
    EXPECT_TRUE(page().microphoneRow().active);
    EXPECT_EQ(page().microphonePillTitle(), "MacBook Pro Microphone");
    EXPECT_EQ(page().microphoneRow().row.description, std::nullopt);

    // With no device name and a notice set, the row turns inactive, the pill shows the unavailable
    // title and the notice becomes the description.
    microphone.deviceName = std::nullopt;
    microphone.notice_ = std::string("Выбранный микрофон отключён");
    EXPECT_FALSE(page().microphoneRow().active);
    EXPECT_EQ(page().microphonePillTitle(), "Микрофон недоступен");
    EXPECT_EQ(page().microphoneRow().row.description, "Выбранный микрофон отключён");

    microphone.events.clear();
    // The willChange hook writes into the same event log as the picker. The expected order
    // therefore proves that the picker refreshes before the popover opens.
    auto flips = state().showMicrophonePopover.onWillChange([this](bool) { microphone.events.push_back("flip"); });
    page().clickMicrophonePill();
    EXPECT_EQ(microphone.events, (std::vector<std::string>{"refresh", "flip"}));
    EXPECT_TRUE(*state().showMicrophonePopover);
    page().microphonePicked();
    EXPECT_FALSE(*state().showMicrophonePopover);
}

TEST_F(TavrinSettingsGeneralPageTest, TheTwoSwitchesAreMarkedActiveWhileOnAndStoreAtOnce) {
    EXPECT_EQ(page().pauseMusicRow().row.label, "Приостанавливать музыку во время диктовки");
    EXPECT_FALSE(page().pauseMusicRow().active);
    page().setPauseMusicSwitch(true);
    EXPECT_TRUE(page().pauseMusicRow().active);
    EXPECT_EQ(defaults.boolValue("mediaPauseDuringDictationEnabled"), true);

    EXPECT_EQ(page().keepLastDictationRow().row.label, "Сохранять последнюю диктовку в буфере обмена");
    EXPECT_EQ(page().keepLastDictationRow().row.description,
              "Текст останется доступен для вставки в другие приложения");
    page().setKeepLastDictationSwitch(true);
    EXPECT_TRUE(page().keepLastDictationSwitch());
    EXPECT_EQ(defaults.boolValue("Tavrin.keepLastDictationInClipboard"), true);
}

TEST_F(TavrinSettingsGeneralPageTest, TheLaunchAtLoginRowForEachStatus) {
    struct Case {
        LaunchAtLoginStatus status;
        bool active;
        bool approveButton;
        bool on;
        bool enabled;
        std::string_view description;
    };
    using enum LaunchAtLoginStatus;
    constexpr std::string_view kUsual = "Автоматически запускать Tavrin после входа в Linux";
    // An entry the user turned off starts nothing: the switch shows it off, and the row says why and what to do.
    constexpr std::string_view kTurnedOff = "Запуск выключен в настройках автозапуска Linux. Включите его там или "
                                            "удалите выключенную запись Tavrin в папке автозапуска («Разрешить…»)";
    // Only enabled makes the row active and the switch on. Only requiresApproval shows the approve
    // button and the turned-off text. Only unknown disables the switch.
    const Case cases[] = {
        {notRegistered, false, false, false, true, kUsual},
        {enabled, true, false, true, true, kUsual},
        {requiresApproval, false, true, false, true, kTurnedOff},
        {notFound, false, false, false, true, kUsual},
        {unknown, false, false, false, false, kUsual},
    };
    // The page exists before any status changes, so every refresh below is seen by a live page.
    page();
    for (const Case& c : cases) {
        loginItems->status = c.status;
        launchAtLogin().refresh(false);
        const SettingsPageRow row = page().launchAtLoginRow();
        EXPECT_EQ(row.row.label, "Запускать при входе");
        EXPECT_EQ(row.row.description, c.description) << static_cast<int>(c.status);
        EXPECT_EQ(row.active, c.active) << static_cast<int>(c.status);
        EXPECT_EQ(page().showsApproveLaunchAtLoginButton(), c.approveButton) << static_cast<int>(c.status);
        EXPECT_EQ(page().launchAtLoginSwitch(), c.on) << static_cast<int>(c.status);
        EXPECT_EQ(page().launchAtLoginSwitchEnabled(), c.enabled) << static_cast<int>(c.status);
    }

    loginItems->status = requiresApproval;
    launchAtLogin().refresh(false);
    // In the approval state the approve button opens the login-item settings exactly once.
    page().clickApproveLaunchAtLogin();
    EXPECT_EQ(loginItems->settingsOpened, 1);

    // The switch is disabled while a change runs.
    loginItems->status = notRegistered;
    launchAtLogin().refresh(false);
    std::vector<bool> enabledDuringChange;
    // Sampling the enabled state inside the status callback captures it mid-change. Exactly one
    // status change is expected, and it sees the switch disabled.
    auto watch = launchAtLogin().status.onDidChange(
        [&](LaunchAtLoginStatus) { enabledDuringChange.push_back(page().launchAtLoginSwitchEnabled()); });
    page().setLaunchAtLoginSwitch(true);
    EXPECT_EQ(enabledDuringChange, std::vector<bool>{false});
    // Once the change has finished, the switch reads on and is enabled again.
    EXPECT_TRUE(page().launchAtLoginSwitch());
    EXPECT_TRUE(page().launchAtLoginSwitchEnabled());
}

} // namespace
} // namespace orvane
