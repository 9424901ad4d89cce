/*
 * Tests TavrinSettingsViewState through the shared fixture. It covers the permission gate on
 * destinations, how stored values are read at construction and on appear, reloads on store
 * notifications filtered by suite name, the custom hotkey sheet, the report and email sheets, the
 * launch-at-login alert, appearance, and two stored switches. Several tests call make() inside a
 * loop or once per check, so each case reads a freshly built state. Some effects, such as the
 * account-settings notification and application activation, are seen only after the fake clock
 * runs until idle.
 */
#include "orvane/records/TextOptionStores.h"
#include "tests/orvane/settings/SettingsViewFixture.h"

namespace orvane {
namespace {

using Destination = TavrinSettingsDestination;

class TavrinSettingsViewStateTest : public SettingsViewFixture {};

// Requests for text or account succeed only when the microphone is authorized and accessibility is
// granted. Otherwise the destination stays general and onboarding is requested once. History
// always passes, even with nothing granted.
TEST_F(TavrinSettingsViewStateTest, ThePermissionGateLetsOnlyHistoryThroughWithoutBothPermissions) {
    enum class Route { sidebar, footerAccountLink, accountNotification, footerHistoryLink };
    struct Case {
        const char* name;
        Route route;
        Destination wanted;
        MicrophonePermissionStatus microphone;
        AccessibilityPermissionStatus accessibility;
        Destination shown;
        // The expected number of onboarding requests. For the two routes with a return value, 0
        // also means requestDestination returned true.
        int onboarding;
    };
    using enum MicrophonePermissionStatus;
    constexpr auto granted = AccessibilityPermissionStatus::granted;
    const Case cases[] = {
        {"sidebar text, both granted", Route::sidebar, Destination::text, authorized, granted, Destination::text, 0},
        {"sidebar text, no microphone", Route::sidebar, Destination::text, denied, granted, Destination::general, 1},
        {"sidebar account, no accessibility", Route::sidebar, Destination::account, authorized,
         AccessibilityPermissionStatus::denied, Destination::general, 1},
        {"sidebar history, nothing granted", Route::sidebar, Destination::history, notDetermined,
         AccessibilityPermissionStatus::denied, Destination::history, 0},
        {"footer account, granted", Route::footerAccountLink, Destination::account, authorized, granted,
         Destination::account, 0},
        {"footer account, microphone restricted", Route::footerAccountLink, Destination::account, restricted, granted,
         Destination::general, 1},
        {"notification, granted", Route::accountNotification, Destination::account, authorized, granted,
         Destination::account, 0},
        {"notification, no microphone", Route::accountNotification, Destination::account, denied, granted,
         Destination::general, 1},
        {"footer history, nothing granted", Route::footerHistoryLink, Destination::history, denied,
         AccessibilityPermissionStatus::denied, Destination::history, 0},
    };
    // One state serves every case; each case resets the destination and the counter and sets both
    // permissions directly on the session's published values.
    make();
    for (const Case& c : cases) {
        navigation.destination = Destination::general;
        onboardingRequests = 0;
        session.published_.microphonePermissionStatus = c.microphone;
        session.published_.accessibilityPermissionStatus = c.accessibility;
        switch (c.route) {
        case Route::sidebar:
        case Route::footerAccountLink:
            // For example, "sidebar text, no microphone" expects false, the general destination
            // and one onboarding request.
            EXPECT_EQ(state().requestDestination(c.wanted), c.onboarding == 0) << c.name;
            break;
        case Route::accountNotification:
            notifications.post(std::string(TavrinSettingsViewState::kOpenAccountSettings));
            // The notification has no return value, and its effect appears only after queued work
            // runs.
            time.runUntilIdle();
            break;
        case Route::footerHistoryLink:
            // openHistory is expected to reach history with nothing granted and no onboarding
            // request.
            state().openHistory();
            break;
        }
        EXPECT_EQ(*navigation.destination, c.shown) << c.name;
        EXPECT_EQ(onboardingRequests, c.onboarding) << c.name;
    }
}

// Only exact lowercase strings map: "MINIMAL", "Dark", "", "ultra" and non-string values fall back
// to minimal and system, and a missing key does the same.
TEST_F(TavrinSettingsViewStateTest, InitialValuesComeFromTheStoreWithoutRewritingIt) {
    struct Case {
        std::optional<platform::PropertyValue> mode;
        std::optional<platform::PropertyValue> appearance;
        TextProcessingMode expectedMode;
        TavrinAppearanceMode expectedAppearance;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, TextProcessingMode::minimal, TavrinAppearanceMode::system},
        {"MINIMAL", "Dark", TextProcessingMode::minimal, TavrinAppearanceMode::system},
        {"", "ultra", TextProcessingMode::minimal, TavrinAppearanceMode::system},
        {"light", "dark", TextProcessingMode::light, TavrinAppearanceMode::dark},
        {"no_llm", "light", TextProcessingMode::recognitionOnly, TavrinAppearanceMode::light},
        {platform::PropertyValue(3), platform::PropertyValue(true), TextProcessingMode::minimal,
         TavrinAppearanceMode::system},
    };
    for (const Case& c : cases) {
        // Both keys are cleared before each case so that values from the previous case cannot
        // carry over.
        ASSERT_TRUE(defaults.remove(TextProcessingModeStore::kKey));
        ASSERT_TRUE(defaults.remove(kTavrinAppearanceModeKey));
        if (c.mode)
            set(TextProcessingModeStore::kKey, *c.mode);
        if (c.appearance)
            set(kTavrinAppearanceModeKey, *c.appearance);
        // The snapshot comparison shows that construction leaves invalid values stored as they
        // were rather than replacing them with defaults.
        const auto before = defaults.snapshot();
        make();
        EXPECT_EQ(*state().textProcessingMode(), c.expectedMode);
        EXPECT_EQ(*state().appearanceMode(), c.expectedAppearance);
        EXPECT_EQ(defaults.snapshot(), before);
    }
    // Creating the view applies nothing to the application.
    EXPECT_EQ(desktop.application().appearanceOverride(), std::nullopt);
}

// A string is used as it is; the number 241 and an empty info dictionary both give "Unknown".
TEST_F(TavrinSettingsViewStateTest, TheVersionIsTheBundlesShortVersionTextOrUnknown) {
    desktop.process().setInfoValue("CFBundleShortVersionString", platform::PropertyValue("2.4.1"));
    EXPECT_EQ(make().versionPresentation().shortVersion, "2.4.1");
    desktop.process().setInfoValue("CFBundleShortVersionString", platform::PropertyValue(241));
    EXPECT_EQ(make().versionPresentation().shortVersion, "Unknown");
    desktop.process().setInfoDictionary({});
    EXPECT_EQ(make().versionPresentation().shortVersion, "Unknown");
}

// appear refreshes permissions once, reloads the model, mode, appearance and style, and refreshes
// the microphone once. Of the invalid stored values, only the model is written back.
TEST_F(TavrinSettingsViewStateTest, AppearingReloadsEverythingAndRewritesOnlyTheModel) {
    make();
    set(TextProcessingModeStore::kKey, "MINIMAL");
    set(kTavrinAppearanceModeKey, "sepia");
    set(TranscriptionModelStore::kKey, "ultra");
    set(TextStyleStore::kGreetingKey, "period");
    std::vector<std::string> posted;
    // Registered after the set() calls, so only postings made by appear are captured.
    auto watch = notifications.addObserver("", [&](const platform::Notification& n) { posted.push_back(n.name); });

    state().appear();

    EXPECT_EQ(session.permissionRefreshes, 1);
    EXPECT_EQ(*state().transcriptionModel(), TranscriptionModel::tavrin);
    EXPECT_EQ(defaults.string(TranscriptionModelStore::kKey), "tavrin");
    // Only the model's change is posted; the invalid mode and appearance values are read as
    // defaults without a post.
    EXPECT_EQ(posted, std::vector<std::string>{std::string(TranscriptionModelStore::kDidChange)});
    EXPECT_EQ(*state().textProcessingMode(), TextProcessingMode::minimal);
    EXPECT_EQ(defaults.string(TextProcessingModeStore::kKey), "MINIMAL");
    EXPECT_EQ(*state().appearanceMode(), TavrinAppearanceMode::system);
    EXPECT_EQ(defaults.string(kTavrinAppearanceModeKey), "sepia");
    EXPECT_EQ(state().textStylePreferences()->greeting, DictationGreetingSign::period);
    EXPECT_EQ(microphone.events, std::vector<std::string>{"refresh"});
}

TEST_F(TavrinSettingsViewStateTest, StoreNotificationsReloadOnlyFromTheChannelSuite) {
    make();
    set(TextStyleStore::kQuotesKey, "straight");
    set(TextProcessingModeStore::kKey, "light");

    // A different suite name, a different suite, and a posting with no object all leave the state
    // unchanged.
    post(TextStyleStore::kDidChange, "com.varnel.dictation.standard");
    post(TextProcessingModeStore::kDidChange, "other.suite");
    notifications.post(std::string(TextStyleStore::kDidChange)); // no object at all
    time.runUntilIdle();
    // The quotes stay at their guillemets default because none of these postings was accepted.
    EXPECT_EQ(state().textStylePreferences()->quotes, DictationQuoteStyle::guillemets);
    EXPECT_EQ(*state().textProcessingMode(), TextProcessingMode::minimal);

    // A style notification from the defaults' own suite reloads only the style; the mode waits for
    // its own notification.
    post(TextStyleStore::kDidChange, defaults.name());
    EXPECT_EQ(state().textStylePreferences()->quotes, DictationQuoteStyle::straight);
    EXPECT_EQ(*state().textProcessingMode(), TextProcessingMode::minimal);
    post(TextProcessingModeStore::kDidChange, defaults.name());
    EXPECT_EQ(*state().textProcessingMode(), TextProcessingMode::light);

    set(TranscriptionModelStore::kKey, "custom");
    // The stored "custom" is read as tavrin, as on appear.
    post(TranscriptionModelStore::kDidChange, defaults.name());
    EXPECT_EQ(*state().transcriptionModel(), TranscriptionModel::tavrin);
}

TEST_F(TavrinSettingsViewStateTest, AConfirmedShortcutIsRefusedDuringADictationAndStoredOtherwise) {
    make();
    const CustomHotkeyStore::Captured captured{.keyCode = 40, .carbonModifiers = 256 | 2048, .keyLabel = "K"};

    // While a dictation is in progress, the capture is refused: nothing is stored, the session
    // gets an error message and no request, and the sheet still closes.
    session.inProgress = true;
    state().showCustomHotkeySheet = true;
    state().confirmCustomHotkey(captured);
    for (const char* key :
         {CustomHotkeyStore::kKeyCodeKey, CustomHotkeyStore::kModifiersKey, CustomHotkeyStore::kKeyLabelKey})
        EXPECT_FALSE(defaults.hasObject(key)) << key;
    EXPECT_EQ(*session.published_.lastErrorMessage,
              "Завершите или отмените диктовку перед изменением горячей клавиши.");
    EXPECT_TRUE(session.requests.empty());
    EXPECT_FALSE(*state().showCustomHotkeySheet);

    // With no dictation running, the key is stored, the session gets "preset custom", and the
    // preset becomes custom.
    session.inProgress = false;
    state().showCustomHotkeySheet = true;
    state().confirmCustomHotkey(captured);
    EXPECT_EQ(CustomHotkeyStore::load(defaults), captured);
    EXPECT_EQ(session.requests, std::vector<std::string>{"preset custom"});
    EXPECT_EQ(*session.published_.selectedHotkeyPreset, GlobalHotkeyShortcutPreset::custom);
    EXPECT_FALSE(*state().showCustomHotkeySheet);

    state().showCustomHotkeySheet = true;
    // Cancelling closes the sheet without a new session request, so the count stays at 1.
    state().cancelCustomHotkey();
    EXPECT_FALSE(*state().showCustomHotkeySheet);
    EXPECT_EQ(session.requests.size(), 1u);
}

TEST_F(TavrinSettingsViewStateTest, ClosingTheReportSheetClearsTheReportAndOpeningItDoesNothing) {
    make();
    state().preparedTechnicalReport = PreparedDictationTechnicalReport{};
    // Presenting the sheet keeps the prepared report; only hiding it clears the report.
    state().setTechnicalReportSheetPresented(true);
    EXPECT_TRUE(state().preparedTechnicalReport->has_value());
    state().setTechnicalReportSheetPresented(false);
    EXPECT_FALSE(state().preparedTechnicalReport->has_value());

    state().changingAccountEmail = true;
    state().showAccountEmailSheet = true;
    // Dismissing the email sheet resets both the changing flag and the sheet flag.
    state().accountEmailSheetDismissed();
    EXPECT_FALSE(*state().changingAccountEmail);
    EXPECT_FALSE(*state().showAccountEmailSheet);
}

TEST_F(TavrinSettingsViewStateTest, TheLaunchAtLoginAlertShowsOneErrorUntilOK) {
    make();
    EXPECT_FALSE(state().isLaunchAtLoginAlertPresented());
    // A change that ends in notFound raises the alert with a message naming the failure.
    loginItems->statusAfterChange = LaunchAtLoginStatus::notFound;
    launchAtLogin().setEnabled(true);
    ASSERT_TRUE(state().isLaunchAtLoginAlertPresented());
    EXPECT_EQ(TavrinSettingsViewState::kLaunchAtLoginAlertTitle, "Не удалось изменить автозапуск");
    EXPECT_EQ(state().launchAtLoginAlertMessage(),
              "Не удалось зарегистрировать Tavrin. Linux не создал запись автозапуска для Tavrin.");
    EXPECT_EQ(TavrinSettingsViewState::kLaunchAtLoginAlertButton, "ОК");

    state().dismissLaunchAtLoginAlert();
    EXPECT_FALSE(state().isLaunchAtLoginAlertPresented());
    // After dismissal, the message falls back to the generic text.
    EXPECT_EQ(state().launchAtLoginAlertMessage(), "Произошла неизвестная ошибка.");

    // The next activation reads the status again but brings no error back.
    desktop.application().activeChanged(true);
    time.runUntilIdle();
    EXPECT_FALSE(state().isLaunchAtLoginAlertPresented());
    // Activation also refreshes the microphone list once.
    EXPECT_EQ(microphone.events, std::vector<std::string>{"refresh"});
}

TEST_F(TavrinSettingsViewStateTest, AnActivationAfterApprovalClearsTheErrorOfTheOldStatus) {
    loginItems->status = LaunchAtLoginStatus::notFound;
    make();
    launchAtLogin().errorMessage = std::string("Operation not permitted");
    desktop.application().activeChanged(true);
    time.runUntilIdle();
    // With the status unchanged, activation keeps the existing error message.
    EXPECT_TRUE(state().isLaunchAtLoginAlertPresented()); // same status: the error stays

    loginItems->status = LaunchAtLoginStatus::enabled;
    // The status changes to enabled, so this activation clears the error left from notFound.
    desktop.application().activeChanged(true);
    time.runUntilIdle();
    EXPECT_EQ(*launchAtLogin().status, LaunchAtLoginStatus::enabled);
    EXPECT_FALSE(state().isLaunchAtLoginAlertPresented());
}

TEST_F(TavrinSettingsViewStateTest, ChoosingAnAppearanceStoresItThenAppliesIt) {
    make();
    // The mode is stored first and then applied: dark sets the darkAqua override, and system
    // removes the override.
    state().chooseAppearanceMode(TavrinAppearanceMode::dark);
    EXPECT_EQ(defaults.string(kTavrinAppearanceModeKey), "dark");
    EXPECT_EQ(desktop.application().appearanceOverride(), platform::Appearance::darkAqua);
    state().chooseAppearanceMode(TavrinAppearanceMode::system);
    EXPECT_EQ(defaults.string(kTavrinAppearanceModeKey), "system");
    EXPECT_EQ(desktop.application().appearanceOverride(), std::nullopt);
    EXPECT_EQ(*state().appearanceMode(), TavrinAppearanceMode::system);
}

TEST_F(TavrinSettingsViewStateTest, TheTwoStoredSwitchesReadAndWriteTheChannelSuite) {
    set(TavrinSettingsViewState::kPauseMusicKey, true);
    make();
    EXPECT_TRUE(*state().pauseMusicWhileDictating());
    EXPECT_FALSE(*state().keepLastDictationInClipboard());
    state().setKeepLastDictationInClipboard(true);
    state().setPauseMusicWhileDictating(false);
    // The setters write these exact keys to the defaults.
    EXPECT_EQ(defaults.boolValue("Tavrin.keepLastDictationInClipboard"), true);
    EXPECT_EQ(defaults.boolValue("mediaPauseDuringDictationEnabled"), false);
}

} // namespace
} // namespace orvane
