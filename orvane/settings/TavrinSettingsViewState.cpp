/*
 * Keeps the settings window's working copies in step with the stored defaults and passes each user
 * change on to its store. The constructor reads every value once, then subscribes to the stores'
 * change notifications, the application's activation and the navigation's destination; all of
 * these subscriptions live in subscriptions_. Every notification except the account request is
 * acted on only when it names this instance's own defaults suite, and the handlers reread the
 * defaults rather than the notification. The setters update the published copy first and then
 * write it, logging a failed write without undoing the copy.
 */
#include "orvane/settings/TavrinSettingsViewState.h"

#include "concurrency/Executor.h"
#include "orvane/records/TextOptionStores.h"
#include "orvane/session/roles/SessionSettingsRole.h"
#include "orvane/settings/LaunchAtLoginController.h"
#include "orvane/settings/SettingsMicrophonePicker.h"
#include "orvane/settings/TavrinSettingsNavigation.h"
#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

namespace orvane {
namespace {

// The settings' form of the model's load: the public release admits only the default model and no custom one.
TranscriptionModel settingsTranscriptionModel(ChannelDefaults& defaults, platform::NotificationCenter& notifications,
                                              const platform::Logger& asr) {
    // Used at construction and on every model change notification, so the working copy always
    // comes from the store's own reading with these two flags.
    return TranscriptionModelStore::load(defaults, /*publicRelease=*/true, /*customAllowed=*/false, notifications, asr);
}

} // namespace

TavrinSettingsViewState::TavrinSettingsViewState(Dependencies dependencies,
                                                 std::function<void()> onMissingCorePermissions)
    : session_(dependencies.session), navigation_(dependencies.navigation), defaults_(dependencies.defaults),
      notifications_(dependencies.notifications), main_(dependencies.main), application_(dependencies.application),
      asr_(dependencies.asr), log_(dependencies.log), launchAtLogin_(dependencies.launchAtLogin),
      microphonePicker_(dependencies.microphonePicker), onMissingCorePermissions_(std::move(onMissingCorePermissions)),
      versionPresentation_(TavrinSettingsVersionPresentation::of(dependencies.process)),
      pauseMusicWhileDictating_(defaults_.boolValue(kPauseMusicKey).value_or(false)),
      keepLastDictationInClipboard_(defaults_.boolValue(kKeepLastDictationKey).value_or(false)),
      transcriptionModel_(settingsTranscriptionModel(defaults_, notifications_, asr_)),
      textProcessingMode_(storedTextProcessingMode(defaults_)), textStylePreferences_(TextStyleStore::load(defaults_)),
      appearanceMode_(storedTavrinAppearanceMode(defaults_)) {
    // Every handler captures this and is registered through observe, which passes the main
    // executor to the notification center along with the handler.
    observe(kOpenAccountSettings, [this] {
        // Posted with no object: any component may ask for the Account page.
        requestDestination(TavrinSettingsDestination::account);
    });
    observe(TranscriptionModelStore::kDidChange, [this] { reloadTranscriptionModel(); });
    observe(TextProcessingModeStore::kDidChange, [this] { reloadTextOptions(); });
    observe(TextStyleStore::kDidChange, [this] { textStylePreferences_ = TextStyleStore::load(defaults_); });
    // Activation rereads only the login item and the microphones; the stored copies are left to
    // appear and the change notifications.
    subscriptions_.push_back(application_.addObserver(platform::ApplicationEvent::didBecomeActive,
                                                      [this] { applicationDidBecomeActive(); }));
    // No mode card keeps the Return shortcut once the Text page is gone.
    subscriptions_.push_back(navigation_.destination.onDidChange([this](TavrinSettingsDestination destination) {
        // The has_value check skips the write when no card is focused, so leaving a page other
        // than Text changes nothing.
        if (destination != TavrinSettingsDestination::text && focusedTextMode->has_value())
            focusedTextMode = std::nullopt;
    }));
}

TextProcessingMode TavrinSettingsViewState::storedTextProcessingMode(const ChannelDefaults& defaults) {
    const std::optional<std::string> stored = defaults.string(TextProcessingModeStore::kKey);
    // An absent key and a string that textProcessingModeFromRaw rejects both give nullopt here;
    // for example, an unknown raw string yields minimal below, and the stored string is left as it
    // is.
    const std::optional<TextProcessingMode> mode = stored ? textProcessingModeFromRaw(*stored) : std::nullopt;
    return mode.value_or(TextProcessingMode::minimal);
}

bool TavrinSettingsViewState::corePermissionsGranted() const {
    const DictationSessionPublishedState& published = session_.published();
    // Both statuses are read from the session's published state at the moment of the call;
    // microphone authorized with Accessibility not granted gives false.
    return *published.microphonePermissionStatus == MicrophonePermissionStatus::authorized &&
           *published.accessibilityPermissionStatus == AccessibilityPermissionStatus::granted;
}

bool TavrinSettingsViewState::requestDestination(TavrinSettingsDestination destination) {
    // The gate is evaluated per request; navigation decides whether to move and whether to call
    // onMissingCorePermissions_, and its answer is returned unchanged.
    return navigation_.requestDestination(destination, corePermissionsGranted(), onMissingCorePermissions_);
}

void TavrinSettingsViewState::openHistory() {
    // Writes the destination directly and skips the permission gate; the destination observer
    // still runs and clears focusedTextMode.
    navigation_.destination = TavrinSettingsDestination::history;
}

void TavrinSettingsViewState::appear() {
    // The session is asked to refresh permissions before anything else; every stored copy below is
    // then reread from defaults whether or not a notification arrived.
    session_.refreshPermissions();
    reloadTranscriptionModel();
    textProcessingMode_ = storedTextProcessingMode(defaults_);
    textStylePreferences_ = TextStyleStore::load(defaults_);
    appearanceMode_ = storedTavrinAppearanceMode(defaults_);
    microphonePicker_.refresh();
    launchAtLogin_.refresh(/*clearingErrorOnChange=*/true);
}

void TavrinSettingsViewState::applicationDidBecomeActive() {
    launchAtLogin_.refresh(/*clearingErrorOnChange=*/true);
    microphonePicker_.refresh();
}

void TavrinSettingsViewState::setPauseMusicWhileDictating(bool on) {
    // The copy changes even when the write fails, so the switch shows the new value until the next
    // construction rereads the defaults.
    pauseMusicWhileDictating_ = on;
    if (auto stored = defaults_.set(kPauseMusicKey, on); !stored)
        logUnsaved(kPauseMusicKey, stored.error().message());
}

void TavrinSettingsViewState::setKeepLastDictationInClipboard(bool on) {
    keepLastDictationInClipboard_ = on;
    if (auto stored = defaults_.set(kKeepLastDictationKey, on); !stored)
        logUnsaved(kKeepLastDictationKey, stored.error().message());
}

void TavrinSettingsViewState::openCustomHotkeySheetFromChooser() {
    // The chooser popover is closed first; the sheet flag is set only by the delayed task, whose
    // handle is kept in customHotkeySheetOpening_.
    showHotkeyPopover = false;
    customHotkeySheetOpening_ = main_.postAfter(kCustomHotkeySheetDelay, [this] { showCustomHotkeySheet = true; });
}

void TavrinSettingsViewState::cancelCustomHotkey() {
    showCustomHotkeySheet = false;
}

void TavrinSettingsViewState::confirmCustomHotkey(const CustomHotkeyStore::Captured& captured) {
    // During a dictation nothing is saved and the preset stays unchanged; the sheet still closes
    // at the end.
    if (session_.isDictationInProgress()) {
        session_.showErrorMessage(std::string(kHotkeyChangeDuringDictationMessage));
    } else {
        if (auto stored = CustomHotkeyStore::save(captured, defaults_); !stored)
            logUnsaved("custom hotkey", stored.error().message());
        // The custom preset is selected even when the save failed; the failure is only logged.
        session_.selectHotkeyPreset(GlobalHotkeyShortcutPreset::custom);
    }
    showCustomHotkeySheet = false;
}

void TavrinSettingsViewState::accountEmailSheetDismissed() {
    showAccountEmailSheet = false;
    changingAccountEmail = false;
}

void TavrinSettingsViewState::setTechnicalReportSheetPresented(bool presented) {
    if (!presented)
        preparedTechnicalReport = std::nullopt;
}

bool TavrinSettingsViewState::isLaunchAtLoginAlertPresented() const {
    return launchAtLogin_.errorMessage->has_value();
}

std::string TavrinSettingsViewState::launchAtLoginAlertMessage() const {
    const std::optional<std::string>& error = *launchAtLogin_.errorMessage;
    // An empty error yields the fallback text, so a read after dismissLaunchAtLoginAlert still
    // returns a message.
    return error ? *error : std::string(kLaunchAtLoginUnknownError);
}

void TavrinSettingsViewState::dismissLaunchAtLoginAlert() {
    launchAtLogin_.errorMessage = std::nullopt;
}

void TavrinSettingsViewState::chooseAppearanceMode(TavrinAppearanceMode mode) {
    appearanceMode_ = mode;
    if (auto stored = defaults_.set(kTavrinAppearanceModeKey, std::string(rawValue(mode))); !stored)
        logUnsaved(kTavrinAppearanceModeKey, stored.error().message());
    // The appearance is applied even when the write above failed, so the window follows the choice
    // for this run.
    applyAppearanceMode(mode, application_);
}

void TavrinSettingsViewState::selectTextProcessingMode(TextProcessingMode mode) {
    textProcessingMode_ = mode;
    // The store is handed the notification center; when its post names this suite, this object's
    // own observer then rereads mode and style from defaults.
    if (auto stored = TextProcessingModeStore::save(mode, defaults_, notifications_); !stored)
        logUnsaved(TextProcessingModeStore::kKey, stored.error().message());
}

void TavrinSettingsViewState::updateTextStyle(std::optional<DictationGreetingSign> greeting,
                                              std::optional<DictationQuoteStyle> quotes,
                                              std::optional<bool> alwaysLowercase) {
    DictationTextStylePreferences preferences = *textStylePreferences_;
    preferences.greeting = greeting.value_or(preferences.greeting);
    preferences.quotes = quotes.value_or(preferences.quotes);
    // Each absent field keeps its current value; for example, (nullopt, nullopt, true) changes
    // only alwaysLowercase.
    preferences.alwaysLowercase = alwaysLowercase.value_or(preferences.alwaysLowercase);
    // Set on every call, even when no given field differs from the current one.
    preferences.customizationEnabled = true;
    textStylePreferences_ = preferences;
    if (auto stored = TextStyleStore::save(preferences, defaults_, notifications_); !stored)
        logUnsaved("text style", stored.error().message());
}

bool TavrinSettingsViewState::isFromOwnSuite(const platform::Notification& notification) const {
    const auto suite = notification.userInfo.find(std::string(kNotificationSuiteKey));
    // A post without the suite key, or with a non-string value (asString gives null), counts as
    // foreign and is ignored.
    if (suite == notification.userInfo.end())
        return false;
    const std::string* name = suite->second.asString();
    return name && *name == defaults_.name();
}

void TavrinSettingsViewState::reloadTranscriptionModel() {
    transcriptionModel_ = settingsTranscriptionModel(defaults_, notifications_, asr_);
}

void TavrinSettingsViewState::reloadTextOptions() {
    textProcessingMode_ = storedTextProcessingMode(defaults_);
    textStylePreferences_ = TextStyleStore::load(defaults_);
}

void TavrinSettingsViewState::observe(std::string_view name, std::function<void()> reload) {
    // Only the account request is accepted from any sender; every other name has to pass the suite
    // check.
    const bool anyObject = name == kOpenAccountSettings;
    subscriptions_.push_back(notifications_.addObserver(
        std::string(name),
        [this, anyObject, reload = std::move(reload)](const platform::Notification& notification) {
            if (anyObject || isFromOwnSuite(notification))
                reload();
        },
        &main_));
}

void TavrinSettingsViewState::logUnsaved(std::string_view what, const std::string& reason) const {
    // Logged as one event carrying the key or label and the store's error message.
    log_.error("settings_value_not_saved", {{"key", std::string(what)}, {"reason", reason}});
}

} // namespace orvane
