// The settings window's content as a whole: the pages and slots it shows, the sidebar
// through the page gate, and the choosers and the custom-shortcut sheet that exist while their flags are set.
#include "orvane/settings/TavrinSettingsView.h"
#include "tests/orvane/settings/SettingsViewFixture.h"

namespace orvane {
namespace {

namespace flag = platform::modifier_flag;

// Builds the whole settings view over the fixture's fakes, with optional page factories per test,
// and counts its change callbacks.
class TavrinSettingsViewTest : public SettingsViewFixture {
protected:
    TavrinSettingsView& view(TavrinSettingsView::PageFactories pages = {}) {
        // The application's own process is brought to the front before the view is built.
        desktop.workspace().bringToFront(desktop.ownPid());
        // emplace destroys any earlier view first, so each call starts from a fresh view.
        view_.emplace(
            TavrinSettingsView::Dependencies{.session = session,
                                             .defaults = defaults,
                                             .notifications = notifications,
                                             .main = time.main(),
                                             .application = desktop.application(),
                                             .process = desktop.process(),
                                             .keyboard = desktop.keyboard(),
                                             .asr = asr,
                                             .log = settingsLog},
            TavrinSettingsView::Inputs{.navigation = sharedNavigation,
                                       .loginItems = std::make_unique<SettingsLoginItemsStandIn>(loginItems),
                                       .microphonePicker = std::make_shared<SettingsMicrophonePickerStandIn>(),
                                       .onMissingCorePermissions = [this] { ++onboardingRequests; },
                                       .pages = std::move(pages)});
        // Each call replaces the change subscription, so changes counts callbacks from the current
        // view only.
        changes_ = view_->onChange([this] { ++changes; });
        return *view_;
    }

    // Shared with the view so a test can move the destination from outside, as the window manager
    // does.
    std::shared_ptr<TavrinSettingsNavigation> sharedNavigation = std::make_shared<TavrinSettingsNavigation>();
    int changes = 0;

private:
    std::optional<TavrinSettingsView> view_;
    // Declared after view_, so it is destroyed first and the subscription ends before the view it
    // observes.
    concurrency::Subscription changes_;
};

TEST_F(TavrinSettingsViewTest, GeneralAndTextAreItsOwnAndTheOtherPagesComeFromTheirFactories) {
    TavrinSettingsViewState* seenState = nullptr;
    auto& settings =
        view({.appearance = {}, .history = {}, .account = [&](TavrinSettingsViewState& state) {
                  seenState = &state;
                  return platform::WindowContent{.viewName = "accountPage", .viewModel = std::make_shared<int>(7)};
              }});
    // A factory receives the view's own state object, not a copy.
    EXPECT_EQ(seenState, &settings.state());
    // General and text are built by the view itself, so they have no slot page.
    EXPECT_EQ(settings.slotPage(TavrinSettingsDestination::general), nullptr);
    EXPECT_EQ(settings.slotPage(TavrinSettingsDestination::text), nullptr);
    ASSERT_NE(settings.slotPage(TavrinSettingsDestination::account), nullptr);
    EXPECT_EQ(settings.slotPage(TavrinSettingsDestination::account)->viewName, "accountPage");

    struct Case {
        TavrinSettingsDestination destination;
        const char* title;
        bool compact;
    };
    for (const Case& c : {Case{TavrinSettingsDestination::general, "Основное", false},
                          Case{TavrinSettingsDestination::text, "Текст", true},
                          Case{TavrinSettingsDestination::appearance, "Оформление", false},
                          Case{TavrinSettingsDestination::history, "История", false}}) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(TavrinSettingsView::pageFrame(c.destination).title, c.title);
        // Of these four destinations, only text uses the compact frame.
        EXPECT_EQ(TavrinSettingsView::pageFrame(c.destination).compact, c.compact);
    }
    // A slot whose factory was not handed in has no page at all.
    EXPECT_EQ(settings.slotPage(TavrinSettingsDestination::appearance), nullptr);
    EXPECT_EQ(settings.slotPage(TavrinSettingsDestination::history), nullptr);
}

TEST_F(TavrinSettingsViewTest, TheSidebarGoesThroughThePermissionGateOfTheSharedNavigation) {
    auto& settings = view();
    // The sidebar as the host makes it, over the view's selection.
    TavrinSettingsSidebar sidebar(settings.sidebarSelection());
    // Selecting through the sidebar updates both the view and the shared navigation, and fires
    // onChange.
    sidebar.click(1); // "Текст"
    EXPECT_EQ(settings.destination(), TavrinSettingsDestination::text);
    EXPECT_EQ(sharedNavigation->destination.get(), TavrinSettingsDestination::text);
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(sidebar.rows().get()[1].selected);

    revokeMicrophone();
    // After revokeMicrophone, the account destination is refused by the permission gate.
    sidebar.click(4); // "Аккаунт": refused, onboarding instead
    EXPECT_EQ(settings.destination(), TavrinSettingsDestination::text);
    EXPECT_EQ(onboardingRequests, 1);
    sidebar.click(3); // "История" needs no permission
    EXPECT_EQ(settings.destination(), TavrinSettingsDestination::history);

    // The window manager moves the same navigation; the view follows.
    sharedNavigation->destination = TavrinSettingsDestination::general;
    // A change made directly on the shared navigation moves the view and the sidebar's selected
    // row.
    EXPECT_EQ(settings.destination(), TavrinSettingsDestination::general);
    EXPECT_TRUE(sidebar.rows().get()[0].selected);
}

TEST_F(TavrinSettingsViewTest, TheHotkeyChooserExistsWhileItsFlagIsSetAndItsRowsReachTheSession) {
    auto& settings = view();
    // The chooser exists only while its flag is set, so it is null until the pill is clicked.
    EXPECT_EQ(settings.hotkeyPopover(), nullptr);
    settings.generalPage().clickHotkeyPill();
    ASSERT_NE(settings.hotkeyPopover(), nullptr);
    EXPECT_EQ(settings.hotkeyPopover()->items().get().size(), 7u);
    const int before = changes;
    // Choosing a row closes the chooser, sends one preset request to the session, and updates the
    // pill.
    settings.hotkeyPopover()->click(4); // Fn
    EXPECT_EQ(settings.hotkeyPopover(), nullptr);
    EXPECT_GT(changes, before);
    EXPECT_EQ(session.requests, std::vector<std::string>{"preset fn"});
    EXPECT_EQ(settings.generalPage().hotkeyPillPreset(), GlobalHotkeyShortcutPreset::fn);

    settings.generalPage().clickRecordingModePill();
    ASSERT_NE(settings.recordingModePopover(), nullptr);
    // Row 1 of the recording-mode chooser selects holdToTalk and closes it.
    settings.recordingModePopover()->click(1);
    EXPECT_EQ(settings.recordingModePopover(), nullptr);
    EXPECT_EQ(settings.generalPage().recordingModePillMode(), RecordingActivationMode::holdToTalk);
}

TEST_F(TavrinSettingsViewTest, TheCustomRowOpensAnEmptySheetLaterThatTakesTheKeyboardAndStoresTheShortcut) {
    auto& settings = view();
    settings.generalPage().clickHotkeyPill();
    settings.hotkeyPopover()->click(6); // "Своя…"
    EXPECT_EQ(settings.hotkeyPopover(), nullptr);
    // The sheet is not shown at once; it appears only after kCustomHotkeySheetDelay.
    EXPECT_EQ(settings.customHotkeySheet(), nullptr);
    time.advance(TavrinSettingsViewState::kCustomHotkeySheetDelay);
    ASSERT_NE(settings.customHotkeySheet(), nullptr);
    EXPECT_TRUE(settings.customHotkeySheet()->isMonitoring());
    // Confirm stays disabled until a key has been captured.
    EXPECT_FALSE(settings.customHotkeySheet()->isConfirmEnabled());

    desktop.keyboard().userTypes({.type = platform::KeyEventType::keyDown,
                                  .keyCode = 40,
                                  .modifierFlags = flag::option | flag::control,
                                  .charactersIgnoringModifiers = "k"});
    time.runUntilIdle();
    // With option and control held, the key caps list control before option and show the key label
    // in upper case.
    EXPECT_EQ(settings.customHotkeySheet()->keyCaps(), (std::vector<std::string>{"⌃", "⌥", "K"}));
    settings.customHotkeySheet()->confirm();
    EXPECT_EQ(settings.customHotkeySheet(), nullptr);
    // Confirming removes the keyboard monitor and stores the key code under the customHotkey key.
    EXPECT_EQ(desktop.keyboard().localMonitorCount(), 0u);
    EXPECT_EQ(defaults.integer("Orvane.customHotkey.keyCode"), 40);
    EXPECT_EQ(settings.generalPage().hotkeyPillPreset(), GlobalHotkeyShortcutPreset::custom);

    // Opened again it starts empty; Escape cancels and lets the keyboard go.
    settings.state().openCustomHotkeySheetFromChooser();
    time.advance(TavrinSettingsViewState::kCustomHotkeySheetDelay);
    ASSERT_NE(settings.customHotkeySheet(), nullptr);
    // A previous capture is not carried over to a reopened sheet.
    EXPECT_TRUE(settings.customHotkeySheet()->keyCaps().empty());
    desktop.keyboard().userTypes(
        {.type = platform::KeyEventType::keyDown, .keyCode = 53, .charactersIgnoringModifiers = "\x1b"});
    time.runUntilIdle();
    EXPECT_EQ(settings.customHotkeySheet(), nullptr);
    EXPECT_FALSE(*settings.state().showCustomHotkeySheet);
    EXPECT_EQ(desktop.keyboard().localMonitorCount(), 0u);

    // The window closing while the sheet is up cancels it; the Text page's focus goes with the window too.
    settings.state().openCustomHotkeySheetFromChooser();
    time.advance(TavrinSettingsViewState::kCustomHotkeySheetDelay);
    // While the sheet is open, exactly one local keyboard monitor is installed.
    ASSERT_EQ(desktop.keyboard().localMonitorCount(), 1u);
    settings.textPage().focusModeCard(TextProcessingMode::light);
    // disappear clears the Text page's focus and cancels the open sheet.
    settings.disappear();
    EXPECT_EQ(*settings.state().focusedTextMode, std::nullopt);
    EXPECT_EQ(settings.customHotkeySheet(), nullptr);
    EXPECT_EQ(desktop.keyboard().localMonitorCount(), 0u);
    // The preset stays custom from the earlier confirm, because cancelling does not change it.
    EXPECT_EQ(settings.generalPage().hotkeyPillPreset(), GlobalHotkeyShortcutPreset::custom);
}

} // namespace
} // namespace orvane
