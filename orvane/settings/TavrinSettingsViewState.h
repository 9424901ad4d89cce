#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Clocks.h"
#include "concurrency/Published.h"
#include "concurrency/Subscription.h"
#include "orvane/capture/hotkey/CustomHotkeyStore.h"
#include "orvane/diagnostics/report/PreparedDictationTechnicalReport.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/hud/TavrinAppearanceMode.h"
#include "orvane/records/TextOptions.h"
#include "orvane/settings/TavrinSettingsDestination.h"
#include "orvane/settings/TavrinSettingsVersionPresentation.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace concurrency {
class Executor;
}
namespace platform {
class Application;
class Logger;
class NotificationCenter;
struct Notification;
class Process;
} // namespace platform

class LaunchAtLoginController;
class SessionSettingsRole;
class SettingsMicrophonePicker;
class TavrinSettingsNavigation;

// The settings window's state, kept by the window for its lifetime: which popover, sheet or alert is up, the working
// copies of the text, model and appearance settings, and the reactions to the view showing, the application becoming
// active and the stores' change notifications. The pages read and write it and hand every change to the owner of the
// setting. Main thread only.
class TavrinSettingsViewState {
public:
    struct Dependencies {
        SessionSettingsRole& session;
        TavrinSettingsNavigation& navigation;
        ChannelDefaults& defaults;
        platform::NotificationCenter& notifications;
        concurrency::Executor& main;
        platform::Application& application;
        const platform::Process& process;
        // The speech log the transcription model's store reports its rewrite on, and the settings' own log.
        const platform::Logger& asr;
        const platform::Logger& log;
        LaunchAtLoginController& launchAtLogin;
        SettingsMicrophonePicker& microphonePicker;
    };

    static constexpr std::string_view kPauseMusicKey = "mediaPauseDuringDictationEnabled";
    static constexpr std::string_view kKeepLastDictationKey = "Tavrin.keepLastDictationInClipboard";
    static constexpr std::string_view kOpenAccountSettings = "TavrinOpenAccountSettings";
    static constexpr std::string_view kHotkeyChangeDuringDictationMessage =
        "Завершите или отмените диктовку перед изменением горячей клавиши.";
    static constexpr std::string_view kLaunchAtLoginAlertTitle = "Не удалось изменить автозапуск";
    static constexpr std::string_view kLaunchAtLoginAlertButton = "ОК";
    static constexpr std::string_view kLaunchAtLoginUnknownError = "Произошла неизвестная ошибка.";

    // Reads the initial values; applies nothing (the appearance takes effect only on a user's choice).
    TavrinSettingsViewState(Dependencies dependencies, std::function<void()> onMissingCorePermissions);
    TavrinSettingsViewState(const TavrinSettingsViewState&) = delete;
    TavrinSettingsViewState& operator=(const TavrinSettingsViewState&) = delete;

    // The stored initial values: a text mode other than the four raw values reads as minimal, an appearance other than
    // "light" or "dark" as system; neither is rewritten.
    static TextProcessingMode storedTextProcessingMode(const ChannelDefaults& defaults);

    const TavrinSettingsVersionPresentation& versionPresentation() const { return versionPresentation_; }
    SessionSettingsRole& session() const { return session_; }
    TavrinSettingsNavigation& navigation() const { return navigation_; }
    LaunchAtLoginController& launchAtLogin() const { return launchAtLogin_; }
    SettingsMicrophonePicker& microphonePicker() const { return microphonePicker_; }
    concurrency::Executor& mainExecutor() const { return main_; }

    // ---- Pages and the permission gate.
    // Microphone authorized and Accessibility granted, read now.
    bool corePermissionsGranted() const;
    // The sidebar, the memory-pause notice's Account link and the account notification: through the gate.
    bool requestDestination(TavrinSettingsDestination destination);
    // The memory-pause notice's History link: History needs no permission.
    void openHistory();

    // ---- Showing and activation.
    // Each time the view shows: permissions, model, text mode and style, appearance, microphones, login item.
    void appear();
    // The application became active: the login item and the microphones are read again.
    void applicationDidBecomeActive();

    // ---- Stored switches (written at once, read by their users at the next dictation).
    const concurrency::Published<bool>& pauseMusicWhileDictating() const { return pauseMusicWhileDictating_; }
    const concurrency::Published<bool>& keepLastDictationInClipboard() const { return keepLastDictationInClipboard_; }
    void setPauseMusicWhileDictating(bool on);
    void setKeepLastDictationInClipboard(bool on);

    // ---- Popovers and sheets: the pages set and clear them.
    concurrency::Published<bool> showHotkeyPopover{false};
    concurrency::Published<bool> showCustomHotkeySheet{false};
    concurrency::Published<bool> showRecordingModePopover{false};
    concurrency::Published<bool> showTranscriptionModelPopover{false};
    concurrency::Published<bool> showTextProcessingModePopover{false};
    concurrency::Published<bool> showMicrophonePopover{false};
    concurrency::Published<bool> showAccountEmailSheet{false};
    concurrency::Published<bool> confirmAccountSignOut{false};
    concurrency::Published<bool> switchingNamedAccount{false};
    concurrency::Published<bool> changingAccountEmail{false};
    concurrency::Published<bool> showSupportContactSheet{false};
    concurrency::Published<std::optional<PreparedDictationTechnicalReport>> preparedTechnicalReport;
    concurrency::Published<bool> isPreparingTechnicalReport{false};
    concurrency::Published<std::optional<std::string>> technicalReportError;

    // The hotkey chooser's "Своя…" row: the chooser closes now, the custom-shortcut sheet opens 0.15 s later (once the
    // popover is gone), even when the page changed meanwhile.
    static constexpr concurrency::Duration kCustomHotkeySheetDelay = std::chrono::milliseconds(150);
    void openCustomHotkeySheetFromChooser();
    // The custom-shortcut sheet's two actions; both close the sheet. Confirming during a dictation stores nothing and
    // shows why through the session; otherwise the shortcut is stored and the custom preset selected.
    void cancelCustomHotkey();
    void confirmCustomHotkey(const CustomHotkeyStore::Captured& captured);
    // The account e-mail sheet went away, by any route.
    void accountEmailSheetDismissed();
    // The report sheet's presentation: false (its close action or a dismissal) clears the report; true does nothing.
    void setTechnicalReportSheetPresented(bool presented);

    // ---- The launch-at-login alert, up while the controller holds an error.
    bool isLaunchAtLoginAlertPresented() const;
    // The error, or the fallback once it is gone.
    std::string launchAtLoginAlertMessage() const;
    // "ОК" or a dismissal by the system.
    void dismissLaunchAtLoginAlert();

    // ---- Working copies.
    const concurrency::Published<TranscriptionModel>& transcriptionModel() const { return transcriptionModel_; }
    const concurrency::Published<TextProcessingMode>& textProcessingMode() const { return textProcessingMode_; }
    const concurrency::Published<DictationTextStylePreferences>& textStylePreferences() const {
        return textStylePreferences_;
    }
    const concurrency::Published<TavrinAppearanceMode>& appearanceMode() const { return appearanceMode_; }
    // The mode card holding the keyboard focus; cleared whenever the Text page is left.
    concurrency::Published<std::optional<TextProcessingMode>> focusedTextMode;

    // The Appearance page's choice: stored, then applied to the application.
    void chooseAppearanceMode(TavrinAppearanceMode mode);
    // A mode card: selected and stored, also when it is the current one (the store posts its change again).
    void selectTextProcessingMode(TextProcessingMode mode);
    // A style control: each given field replaces the current one; the style then counts as customised and is stored.
    void updateTextStyle(std::optional<DictationGreetingSign> greeting, std::optional<DictationQuoteStyle> quotes,
                         std::optional<bool> alwaysLowercase);

private:
    bool isFromOwnSuite(const platform::Notification& notification) const;
    void reloadTranscriptionModel();
    void reloadTextOptions();
    void observe(std::string_view name, std::function<void()> reload);
    void logUnsaved(std::string_view what, const std::string& reason) const;

    SessionSettingsRole& session_;
    TavrinSettingsNavigation& navigation_;
    ChannelDefaults& defaults_;
    platform::NotificationCenter& notifications_;
    concurrency::Executor& main_;
    platform::Application& application_;
    const platform::Logger& asr_;
    const platform::Logger& log_;
    LaunchAtLoginController& launchAtLogin_;
    SettingsMicrophonePicker& microphonePicker_;
    std::function<void()> onMissingCorePermissions_;

    TavrinSettingsVersionPresentation versionPresentation_;
    concurrency::Published<bool> pauseMusicWhileDictating_;
    concurrency::Published<bool> keepLastDictationInClipboard_;
    concurrency::Published<TranscriptionModel> transcriptionModel_;
    concurrency::Published<TextProcessingMode> textProcessingMode_;
    concurrency::Published<DictationTextStylePreferences> textStylePreferences_;
    concurrency::Published<TavrinAppearanceMode> appearanceMode_;
    std::vector<concurrency::Subscription> subscriptions_;
    concurrency::ScopedCancellable customHotkeySheetOpening_;
};

} // namespace orvane
