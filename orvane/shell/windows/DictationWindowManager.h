#pragma once

#include "concurrency/Subscription.h"
#include "orvane/capture/hotkey/GlobalHotkeyEvent.h"
#include "orvane/capture/hotkey/RecordingActivationMode.h"
#include "orvane/session/rules/FeedbackTarget.h"
#include "orvane/settings/TavrinSettingsDestination.h"
#include "orvane/shell/windows/WindowContentFactory.h"
#include "orvane/shell/windows/WindowPresentation.h"
#include "orvane/shell/windows/WindowRequests.h"
#include "platform/ApplicationWindows.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace orvane::concurrency {
class Executor;
class ServiceScope;
} // namespace orvane::concurrency
namespace orvane::platform {
class Application;
class PreferencesSuite;
} // namespace orvane::platform

namespace orvane {

class DictationHistoryStore;
class HistoryAuthLifecycleAdapter;
class LaunchTrace;
class SessionWindowRole;
class SupabaseAuthService;
class TavrinSettingsNavigation;
struct DictationHistoryEntry;

// The application's three ordinary windows: settings, onboarding and the feedback composer. It decides which one the
// user sees when the application is opened (from the menu, a reopen, a second launch, the end of launching), keeps
// the global shortcut off while onboarding has to be done (again), brings up the settings once per episode of refused
// memory admission, and lets go of the account's windows before its history is unmounted. Windows are made on first
// use and kept for the run (onboarding is dropped when it completes or restarts); closing one only hides it.
//
// The contents are named views with their view models, made by the content factory; the feedback composer comes from
// the composer factory. Every closure it hands out holds it weakly. Main thread only.
class DictationWindowManager final : public WindowRequests,
                                     public std::enable_shared_from_this<DictationWindowManager> {
public:
    // Builds a feedback target from a stored dictation.
    struct FeedbackTargetSources {
        // The target with the stored entry's details added when the entry belongs to it; else unchanged.
        std::function<FeedbackTarget(const FeedbackTarget&, const std::optional<DictationHistoryEntry>&,
                                     const std::optional<std::filesystem::path>& audio)>
            fromHistoryEntry;
        // The target for a stored entry.
        std::function<FeedbackTarget(const DictationHistoryEntry&, const std::optional<std::filesystem::path>& audio)>
            fromPendingDictation;
    };

    struct Dependencies {
        platform::ApplicationWindows& windows;
        platform::Application& application;
        concurrency::Executor& main;
        // The latest-dictation report's entry load runs here, so that stopping the graph ends it.
        concurrency::ServiceScope& scope;
        const LaunchTrace& trace;
        // The channel defaults suite.
        platform::PreferencesSuite& defaults;
        // The session outlives the window manager.
        SessionWindowRole& session;
        SupabaseAuthService& account;
        HistoryAuthLifecycleAdapter& historyAdapter;
        WindowContentFactory& contents;
        // Read afresh at every call.
        std::function<bool()> onboardingSignInRequired;
        // The feedback switch; empty: feedback is off.
        std::function<bool()> isFriendFeedbackEnabled = {};
        // Empty: no composer can be opened.
        FeedbackComposerFactory composers = {};
        FeedbackTargetSources feedbackTargets = {};
        // Whether a file exists at a path (a composer can play the target's audio only then).
        std::function<bool(const std::filesystem::path&)> fileExists = {};
    };

    static constexpr std::string_view kOnboardingInProgressKey = "Tavrin.onboardingInProgress";
    static constexpr std::string_view kRecordingActivationModeKey = "Orvane.recordingActivationMode";
    static constexpr std::string_view kSettingsAutosaveName = "DictationSettingsWindow";
    static constexpr std::string_view kBackgroundToken = "windowBackgroundNSColor";
    static constexpr platform::Size kSettingsContentSize{1000, 760};
    static constexpr platform::Size kOnboardingContentSize{440, 520};
    static constexpr platform::Size kFeedbackContentSize{440, 570};

    static std::shared_ptr<DictationWindowManager> make(Dependencies dependencies);
    explicit DictationWindowManager(Dependencies dependencies);
    ~DictationWindowManager() override;
    DictationWindowManager(const DictationWindowManager&) = delete;
    DictationWindowManager& operator=(const DictationWindowManager&) = delete;

    // The feedback queue handed to every composer; none keeps the composer closed.
    void setFeedbackQueue(std::shared_ptr<FeedbackQueue> queue) { feedbackQueue_ = std::move(queue); }

    // ---- What the runtime asks (WindowRequests).
    void showStatusWindow() override;
    // Without a destination the page stays as it is.
    void showSettingsWindow() override { showSettingsWindow(std::nullopt); }
    void showOnboardingWindow(bool restart) override;
    void presentMemoryRefusal() override;
    void prepareForAccountUnmount() override;

    // ---- Onboarding and the shortcut's gate.
    // Microphone or accessibility missing, onboarding marked in progress, or a required sign-in not done.
    bool isOnboardingRequired() const;
    // Microphone or accessibility missing.
    bool permissionsIncomplete() const;
    // Lifts the gate of a restarted onboarding once onboarding is no longer required and its window is off screen.
    void openHotkeyGateIfSatisfied(std::string_view source);
    void completeOnboarding();
    bool isHotkeyGateActive() const { return defensiveReauthenticationGateActive_; }

    // ---- Settings.
    // The History page is reachable with incomplete permissions; any other (or none) sends to onboarding instead.
    void showSettingsWindow(std::optional<TavrinSettingsDestination> destination) {
        presentSettingsWindow(destination ? &*destination : nullptr);
    }
    // After an account synchronisation: new content in place of the placeholder, once.
    void restoreSettingsContentIfNeeded();

    // ---- Feedback.
    void openFeedbackForLatestDictation();
    void openFeedbackComposer(FeedbackTarget target);
    // Taken by the session before it handles a hotkey event: true while the composer's window is visible and key.
    bool routeScopedHotkey(const GlobalHotkeyEvent& event, const std::weak_ptr<FeedbackComposerRole>& composer,
                           bool holdToTalk);
    // The audio file of a stored dictation: none when its audio is not kept or the history has no folder.
    std::optional<std::filesystem::path> historyEntryAudioURL(const DictationHistoryEntry& entry) const;

    // ---- State, for the runtime and tests.
    std::optional<platform::WindowID> settingsWindow() const { return settingsWindow_; }
    std::optional<platform::WindowID> onboardingWindow() const { return onboardingWindow_; }
    std::optional<platform::WindowID> feedbackWindow() const { return feedbackWindow_; }
    const std::shared_ptr<FeedbackComposerRole>& feedbackComposer() const { return feedbackComposer_; }
    const TavrinSettingsNavigation& settingsNavigation() const { return *settingsNavigation_; }
    bool memoryRefusalWindowHandledThisEpisode() const { return memoryRefusalWindowHandledThisEpisode_; }
    bool settingsContentNeedsAccountRestore() const { return settingsContentNeedsAccountRestore_; }
    WindowPresentation& presentation() { return presentation_; }

private:
    // The destination by pointer, none for "stay on the page": GCC's optimiser compares an optional's payload before
    // its flag, so an empty optional's uninitialised payload decided a branch (which memcheck reports); a pointer is
    // never read before it is tested.
    void presentSettingsWindow(const TavrinSettingsDestination* destination);
    void observeMemoryAdmission();
    platform::WindowContent makeSettingsContent();
    platform::WindowID makeSettingsWindow();
    void allowHotkey(std::string_view source);
    bool onboardingInProgress() const;
    void setOnboardingInProgress(bool inProgress);
    void signOutFromSettings();
    void presentFeedbackWindow(FeedbackTarget target, std::shared_ptr<FeedbackQueue> queue);
    void requestFeedbackWindowClose();
    void observeFeedbackWindowResignKey(const std::shared_ptr<FeedbackComposerRole>& composer);
    RecordingActivationMode recordingActivationMode() const;
    bool feedbackEnabled() const;

    Dependencies dependencies_;
    WindowPresentation presentation_;
    bool memoryRefusalWindowHandledThisEpisode_ = false;
    concurrency::Subscription memoryAdmissionCancellable_;
    std::optional<platform::WindowID> settingsWindow_;
    std::shared_ptr<TavrinSettingsNavigation> settingsNavigation_;
    bool settingsContentNeedsAccountRestore_ = false;
    std::optional<platform::WindowID> onboardingWindow_;
    bool defensiveReauthenticationGateActive_ = false;
    std::optional<platform::WindowID> feedbackWindow_;
    std::shared_ptr<FeedbackComposerRole> feedbackComposer_;
    concurrency::Subscription feedbackWindowResignKeyObserver_;
    std::shared_ptr<FeedbackQueue> feedbackQueue_;
};

} // namespace orvane
