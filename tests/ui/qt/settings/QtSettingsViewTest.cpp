// The settings window of the host on Qt's offscreen platform: the settings view over the session stand-in, the stored
// settings and a scripted login item; clicks go through Qt to the models, what they change is read back from the
// views and the stores.
#include "tests/ui/qt/settings/SettingsWindowQtWorld.h"

#include "orvane/settings/TavrinSettingsGeneralPage.h"

#include <gtest/gtest.h>

namespace orvane::ui::testing {
namespace {

class QtSettingsViewTest : public SettingsWindowQtWorld {
protected:
    void open() {
        showSettingsWindow(
            TavrinSettingsView::Inputs{.navigation = navigation,
                                       .loginItems = loginItemsStandIn(),
                                       .microphonePicker = microphone,
                                       .onMissingCorePermissions = [this] { ++onboardingRequests; },
                                       .pages = {.appearance = appearancePage(), .history = {}, .account = {}}});
    }
    // The Appearance slot holds a page of another area: here the host tests' form, a registered view of its own.
    TavrinSettingsView::PageFactory appearancePage() {
        return [this](TavrinSettingsViewState&) {
            return platform::WindowContent{.viewName = "formFixture", .viewModel = appearanceForm};
        };
    }
    std::string stored(std::string_view key) { return defaults.string(key).value_or("(none)"); }

    std::shared_ptr<TavrinSettingsNavigation> navigation = std::make_shared<TavrinSettingsNavigation>();
    std::shared_ptr<SettingsMicrophonePickerStandIn> microphone = std::make_shared<SettingsMicrophonePickerStandIn>();
    int onboardingRequests = 0;
    std::shared_ptr<FormFixtureModel> appearanceForm = std::make_shared<FormFixtureModel>();
};

TEST_F(QtSettingsViewTest, TheSidebarSwitchesPagesThroughTheGateAndTheOtherAreasPagesShowInTheirSlots) {
    open();
    EXPECT_EQ(session.permissionRefreshes, 1); // the window came on screen
    EXPECT_EQ(text("settingsFrameTitle"), "Настройки");
    EXPECT_TRUE(shown("settingsGeneralPage"));
    EXPECT_EQ(text("settingsGeneralPageFrameTitle"), "Основное");
    EXPECT_FALSE(shown("settingsTextPage"));

    click("settings-sidebar-text");
    EXPECT_EQ(navigation->destination.get(), TavrinSettingsDestination::text);
    EXPECT_TRUE(shown("settingsTextPage"));
    EXPECT_EQ(text("settingsTextPageFrameTitle"), "Текст");
    EXPECT_FALSE(shown("settingsGeneralPage"));

    click("settings-sidebar-appearance");
    EXPECT_TRUE(shown("settingsPageSlot_appearance"));
    QQuickItem* page = ViewEngine::findItem(item("settingsPageSlot_appearance"), QStringLiteral("formSubmit"));
    ASSERT_NE(page, nullptr) << "the slot does not hold its area's view";
    ASSERT_TRUE(QtDesktopWorld::clickCentre(qt, *page));
    EXPECT_EQ(appearanceForm->submitted, 1) << "the slot's view acts on its own model";
    // A slot without its factory holds no page.
    EXPECT_EQ(ViewEngine::findItem(item("settingsPageSlot_account"), QStringLiteral("formSubmit")), nullptr);

    // Without the microphone every page but History stays shut and the onboarding is asked for.
    session.published_.microphonePermissionStatus = MicrophonePermissionStatus::denied;
    click("settings-sidebar-account");
    EXPECT_EQ(navigation->destination.get(), TavrinSettingsDestination::appearance);
    EXPECT_EQ(onboardingRequests, 1);
    click("settings-sidebar-history");
    EXPECT_TRUE(shown("settingsPageSlot_history"));
    EXPECT_FALSE(shown("settingsPageSlot_appearance"));

    // The window manager moves the navigation itself.
    navigation->destination = TavrinSettingsDestination::general;
    EXPECT_TRUE(shown("settingsGeneralPage"));
}

TEST_F(QtSettingsViewTest, TheGeneralPagesChoosersAndSwitchesReachTheSessionAndTheStore) {
    open();
    EXPECT_EQ(text("settingsGeneralHotkeyRowDescription"), "Нажмите, говорите и нажмите ещё раз, чтобы закончить.");
    click("settingsGeneralRecordingModePill");
    ASSERT_TRUE(shown("settingsGeneralRecordingModePopover"));
    click("settingsGeneralRecordingModePopoverItem1");
    EXPECT_EQ(*session.published_.recordingActivationMode, RecordingActivationMode::holdToTalk);
    EXPECT_FALSE(shown("settingsGeneralRecordingModePopover"));
    EXPECT_EQ(text("settingsGeneralHotkeyRowDescription"), "Удерживайте клавишу, пока говорите.");

    click("settingsGeneralHotkeyPill");
    ASSERT_TRUE(shown("settingsGeneralHotkeyPopover"));
    // Under its pill, right-aligned with it.
    const QRectF pill = item("settingsGeneralHotkeyPill")
                            ->mapRectToScene(QRectF(0, 0, item("settingsGeneralHotkeyPill")->width(),
                                                    item("settingsGeneralHotkeyPill")->height()));
    const QPointF popoverCorner = item("settingsGeneralHotkeyPopover")->mapToScene(QPointF(0, 0));
    EXPECT_NEAR(popoverCorner.y(), pill.bottom() + 6, 1);
    EXPECT_NEAR(popoverCorner.x() + item("settingsGeneralHotkeyPopover")->width(), pill.right(), 1);
    EXPECT_EQ(text("settingsGeneralHotkeyPopoverItem4Title"), "Fn");
    click("settingsGeneralHotkeyPopoverItem4");
    EXPECT_EQ(session.requests, std::vector<std::string>({"mode holdToTalk", "preset fn"}));
    EXPECT_FALSE(shown("settingsGeneralHotkeyPopover"));
    ASSERT_NE(item("settingsGeneralHotkeyPillCap0"), nullptr);
    EXPECT_EQ(item("settingsGeneralHotkeyPillCap0")->property("label").toString(), "fn");

    // A refused preset (mid-dictation) leaves the pill as it was.
    session.inProgress = true;
    click("settingsGeneralHotkeyPill");
    click("settingsGeneralHotkeyPopoverItem0");
    EXPECT_EQ(session.requests.size(), 3u);
    EXPECT_EQ(session.requests.at(2), "preset leftOption");
    EXPECT_EQ(item("settingsGeneralHotkeyPillCap0")->property("label").toString(), "fn");
    session.inProgress = false;

    // "Своя…" closes the chooser; the sheet comes 0.15 s later and its cancel closes it.
    click("settingsGeneralHotkeyPill");
    click("settingsGeneralHotkeyPopoverItem6");
    EXPECT_FALSE(shown("settingsGeneralHotkeyPopover"));
    EXPECT_FALSE(shown("settingsCustomSheet"));
    ASSERT_TRUE(world.runUntil([&] { return shown("settingsCustomSheet"); }));
    click("settingsCustomSheetCancel");
    EXPECT_FALSE(shown("settingsCustomSheet"));

    click("settingsGeneralKeepLastDictation");
    EXPECT_EQ(defaults.boolValue("Tavrin.keepLastDictationInClipboard"), true);
    click("settingsGeneralPauseMusic");
    EXPECT_EQ(defaults.boolValue("mediaPauseDuringDictationEnabled"), true);
    EXPECT_EQ(text("settingsGeneralMicrophonePillTitle"), "MacBook Pro Microphone");

    // The window going off screen with the sheet up cancels it, and the keyboard is given back.
    view->state().openCustomHotkeySheetFromChooser();
    ASSERT_TRUE(world.runUntil([&] { return shown("settingsCustomSheet"); }));
    EXPECT_EQ(desktop.keyboard().localMonitorCount(), 1u);
    world.desktop.windows().orderOut(window);
    EXPECT_EQ(view->customHotkeySheet(), nullptr);
    EXPECT_EQ(desktop.keyboard().localMonitorCount(), 0u);
}

TEST_F(QtSettingsViewTest, TheLaunchAtLoginRowFollowsTheStatusAndAFailureShowsTheAlertUntilOK) {
    loginItems->status = LaunchAtLoginStatus::requiresApproval;
    open();
    // An entry the user turned off starts nothing at login: the switch shows it off, the row says how to turn it on.
    EXPECT_TRUE(shown("settingsGeneralApproveLaunchAtLogin"));
    EXPECT_EQ(item("settingsGeneralLaunchAtLogin")->property("checked").toBool(), false);
    EXPECT_EQ(text("settingsGeneralLaunchAtLoginRowDescription").toStdString(),
              TavrinSettingsGeneralPage::kLaunchAtLoginTurnedOffDescription);
    click("settingsGeneralApproveLaunchAtLogin");
    EXPECT_EQ(loginItems->settingsOpened, 1);

    loginItems->status = LaunchAtLoginStatus::unknown;
    view->launchAtLogin().refresh(false);
    EXPECT_FALSE(shown("settingsGeneralApproveLaunchAtLogin"));
    EXPECT_EQ(item("settingsGeneralLaunchAtLogin")->property("checked").toBool(), false);
    EXPECT_EQ(item("settingsGeneralLaunchAtLogin")->property("disabled").toBool(), true);
    EXPECT_EQ(text("settingsGeneralLaunchAtLoginRowDescription").toStdString(),
              TavrinSettingsGeneralPage::kLaunchAtLoginDescription);

    // Switching on leaves the item unregistered: the controller reports it, the alert shows it once.
    loginItems->status = LaunchAtLoginStatus::notRegistered;
    loginItems->statusAfterChange = LaunchAtLoginStatus::notRegistered;
    view->launchAtLogin().refresh(false);
    EXPECT_FALSE(shown("settingsAlert"));
    click("settingsGeneralLaunchAtLogin");
    ASSERT_TRUE(shown("settingsAlert"));
    EXPECT_EQ(text("settingsAlertTitle"), "Не удалось изменить автозапуск");
    EXPECT_EQ(text("settingsAlertMessage").toStdString(),
              LaunchAtLoginController::failureMessage(true, LaunchAtLoginStatus::notRegistered));
    EXPECT_EQ(item("settingsAlertButton")->property("title").toString(), "ОК");
    click("settingsAlertButton");
    EXPECT_FALSE(shown("settingsAlert"));
    EXPECT_FALSE(view->launchAtLogin().errorMessage->has_value());

    // A second failure shows it again; Escape dismisses it as the system would.
    click("settingsGeneralLaunchAtLogin");
    ASSERT_TRUE(shown("settingsAlert"));
    QTest::keyClick(qt, Qt::Key_Escape);
    EXPECT_FALSE(shown("settingsAlert"));
    EXPECT_FALSE(view->launchAtLogin().errorMessage->has_value());
}

TEST_F(QtSettingsViewTest, TheTextPagesCardsMenusAndSwitchWriteTheStoresAndRedrawTheExample) {
    navigation->destination = TavrinSettingsDestination::text;
    open();
    ASSERT_TRUE(shown("settingsTextPageModeCard2"));
    EXPECT_EQ(text("settingsTextPageModeCard0Title"), "Без редактуры");
    EXPECT_EQ(text("settingsTextPageResultHeader"), "Результат · Минимальная");
    EXPECT_EQ(item("settingsTextPageLegend")->opacity(), 1.0);

    click("settingsTextPageModeCard2");
    EXPECT_EQ(stored("Orvane.textProcessingMode"), "light");
    EXPECT_EQ(text("settingsTextPageResultHeader"), "Результат · Усиленная");
    EXPECT_EQ(text("settings-text-style-example").toStdString(),
              textStyleExample(TextProcessingMode::light, *view->state().textStylePreferences()));
    click("settingsTextPageModeCard0");
    EXPECT_EQ(item("settingsTextPageLegend")->opacity(), 0.0);
    EXPECT_EQ(item("settingsTextPageModeCard0Symbol")->property("name").toString(), "checkmark.circle.fill");
    // The invisible copy is the longest (unedited) one, whatever the mode.
    EXPECT_EQ(text("settingsTextPageHiddenResult"), text("settings-text-style-example"));

    click("settingsTextPageGreetingMenu");
    ASSERT_TRUE(shown("settingsTextPageGreetingPopover"));
    EXPECT_EQ(text("settingsTextPageGreetingPopoverRow1Title"), "Точка (.)");
    click("settingsTextPageGreetingPopoverRow1");
    EXPECT_FALSE(shown("settingsTextPageGreetingPopover"));
    EXPECT_EQ(stored("Orvane.textStyle.greeting.v1"), "period");
    EXPECT_EQ(text("settingsTextPageGreetingMenuTitle"), "Точка (.)");
    EXPECT_TRUE(text("settings-text-style-example").startsWith("Саша, привет.\n\n"));

    click("settingsTextPageLowercase");
    EXPECT_EQ(defaults.boolValue("Orvane.textStyle.alwaysLowercase.v1"), true);
    EXPECT_TRUE(text("settings-text-style-example").contains("«Итоги квартала» в пятницу, нет, в субботу. я я"));

    // Return activates the card that holds the focus, and only that one.
    item("settingsTextPageModeCard1")->forceActiveFocus();
    EXPECT_EQ(*view->state().focusedTextMode, TextProcessingMode::minimal);
    QTest::keyClick(qt, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(stored("Orvane.textProcessingMode"), "repair_only");
    QTest::keyClick(qt, Qt::Key_Return);
    EXPECT_EQ(stored("Orvane.textProcessingMode"), "minimal");
    click("settingsTextPageModeCard2"); // a click selects; the focus stays where it was
    EXPECT_EQ(stored("Orvane.textProcessingMode"), "light");
    click("settings-sidebar-general");
    EXPECT_EQ(*view->state().focusedTextMode, std::nullopt);
    click("settings-sidebar-text");
    EXPECT_EQ(*view->state().focusedTextMode, std::nullopt);
    QTest::keyClick(qt, Qt::Key_Return); // no card holds the focus on the way back
    EXPECT_EQ(stored("Orvane.textProcessingMode"), "light");
    EXPECT_FALSE(item("settingsTextPageModeCard1")->hasActiveFocus());
}

} // namespace
} // namespace orvane::ui::testing
