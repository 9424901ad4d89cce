/*
 * Decides when the onboarding and settings windows show and keeps the hotkey gate in step with
 * them. Each window is made lazily and then reused; the onboarding window is released when
 * onboarding completes or restarts. Onboarding takes precedence while permissions are missing,
 * onboarding is recorded as in progress, or a required sign-in is absent, and showing it disallows
 * the hotkey. Content callbacks hold the manager weakly, so it must be created through make.
 * Around an account unmount, the settings content is swapped for a placeholder and is rebuilt
 * later by restoreSettingsContentIfNeeded.
 */
#include "orvane/shell/windows/DictationWindowManager.h"

#include "orvane/account/SupabaseAuthService.h"
#include "orvane/feedback/FeedbackComposerRole.h"
#include "orvane/history/HistoryAuthLifecycleAdapter.h"
#include "orvane/history/HistoryDeletionError.h"
#include "orvane/session/roles/SessionWindowRole.h"
#include "orvane/settings/TavrinSettingsNavigation.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "orvane/shell/windows/SettingsWindowSizeLimit.h"
#include "platform/Preferences.h"

#include <cassert>

namespace orvane {

namespace {

// This style is not resizable at creation. The settings window turns resizable only after its
// size, centring and resize clamp are set; the onboarding window stays fixed.
constexpr platform::WindowStyle kSettingsAndOnboardingStyle{
    .titled = true, .closable = true, .miniaturizable = true, .resizable = false, .fullSizeContentView = true};

// When the manager is already gone, the session pointer is null. The clear then fails with
// notMounted instead of doing nothing, so the caller learns the history was not cleared.
concurrency::Task<void> clearHistoryThrough(SessionWindowRole* session, HistoryWriteLease lease) {
    if (!session)
        throw HistoryDeletionError(HistoryDeletionErrorCode::notMounted);
    co_await session->clearHistory(std::move(lease));
}

// This returns a modified copy; callers apply it with setStyle.
platform::WindowStyle resizable(platform::WindowStyle style) {
    style.resizable = true;
    return style;
}

} // namespace

// observeMemoryAdmission uses weak_from_this, which only works once a shared_ptr owns the object.
// That is why it runs here and not in the constructor.
std::shared_ptr<DictationWindowManager> DictationWindowManager::make(Dependencies dependencies) {
    auto manager = std::make_shared<DictationWindowManager>(std::move(dependencies));
    manager->observeMemoryAdmission();
    return manager;
}

// presentation_ reads the moved-into dependencies_, not the moved-from parameter, so dependencies_
// must be initialised first. The settings navigation starts on the general page.
DictationWindowManager::DictationWindowManager(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), presentation_({.windows = dependencies_.windows,
                                                             .application = dependencies_.application,
                                                             .main = dependencies_.main,
                                                             .trace = dependencies_.trace}),
      settingsNavigation_(std::make_shared<TavrinSettingsNavigation>(TavrinSettingsDestination::general)) {}

DictationWindowManager::~DictationWindowManager() = default;

void DictationWindowManager::observeMemoryAdmission() {
    // Each reopening of admission starts a new episode, in which a refusal may bring the settings up again.
    memoryAdmissionCancellable_ = dependencies_.session.published().memoryAdmissionOpen.sink(
        [weak = weak_from_this()](bool open) {
            // Only an opening resets the flag; a closing leaves it as it is. removeDuplicates
            // stops a repeated true from counting as a new episode.
            if (auto self = weak.lock(); self && open)
                self->memoryRefusalWindowHandledThisEpisode_ = false;
        },
        {.removeDuplicates = true});
}

// ---- Onboarding and the gate.

bool DictationWindowManager::permissionsIncomplete() const {
    // Each permission must be at its granted value; any other status of either one counts as
    // incomplete.
    const auto& published = dependencies_.session.published();
    return published.microphonePermissionStatus.get() != MicrophonePermissionStatus::authorized ||
           published.accessibilityPermissionStatus.get() != AccessibilityPermissionStatus::granted;
}

bool DictationWindowManager::onboardingInProgress() const {
    // A missing stored flag means onboarding is not in progress.
    return dependencies_.defaults.boolValue(kOnboardingInProgressKey).value_or(false);
}

void DictationWindowManager::setOnboardingInProgress(bool inProgress) {
    // A refused write leaves the stored flag as it was; onboarding still shows, and the next write tries again.
    static_cast<void>(dependencies_.defaults.set(kOnboardingInProgressKey, inProgress));
}

// Missing permissions or an unfinished onboarding require onboarding first. After that, the
// sign-in condition applies only when onboardingSignInRequired is set and answers true. In that
// case a retired session, or any phase other than signedIn, requires onboarding.
bool DictationWindowManager::isOnboardingRequired() const {
    if (permissionsIncomplete() || onboardingInProgress())
        return true;
    if (!dependencies_.onboardingSignInRequired || !dependencies_.onboardingSignInRequired())
        return false;
    SupabaseAuthService& account = dependencies_.account;
    return account.sessionIsRetired() || account.state().get().phase != SupabaseAuthState::Phase::signedIn;
}

void DictationWindowManager::allowHotkey(std::string_view source) {
    // Registers the shortcut unless it is already allowed and running.
    dependencies_.session.setHotkeyActivationAllowed(true, source);
}

// This only lifts the defensive gate armed by a restart; with no gate armed it does nothing,
// leaving the hotkey as it is. The gate stays shut while onboarding is required or its window is
// still visible.
void DictationWindowManager::openHotkeyGateIfSatisfied(std::string_view source) {
    if (!defensiveReauthenticationGateActive_ || isOnboardingRequired())
        return;
    if (onboardingWindow_ && dependencies_.windows.isVisible(*onboardingWindow_))
        return;
    defensiveReauthenticationGateActive_ = false;
    allowHotkey(source);
}

void DictationWindowManager::showStatusWindow() {
    openHotkeyGateIfSatisfied("status_window_gate_satisfied");
    // While onboarding is required, onboarding is shown instead of settings. The gate attempt
    // above does nothing in that case, because it checks the same condition.
    if (isOnboardingRequired()) {
        dependencies_.trace.append("showStatusWindow deferred: permissions incomplete → onboarding");
        showOnboardingWindow(false);
        return;
    }
    showSettingsWindow(TavrinSettingsDestination::general);
}

void DictationWindowManager::showOnboardingWindow(bool restart) {
    auto& windows = dependencies_.windows;
    // A restart closes and releases any existing onboarding window, so a fresh one with new
    // content is made below.
    if (restart) {
        // Armed only when onboarding had been completed before: then it is a re-authentication, not a first run.
        defensiveReauthenticationGateActive_ = !onboardingInProgress();
        // The hotkey is disallowed on both paths for as long as onboarding is shown.
        dependencies_.session.setHotkeyActivationAllowed(false, "onboarding_presented");
        if (onboardingWindow_) {
            windows.close(*onboardingWindow_);
            windows.release(*std::exchange(onboardingWindow_, std::nullopt));
        }
    } else {
        // While a re-authentication gate is armed, the stored flag is left as it is. Otherwise it
        // is set, so onboardingInProgress keeps onboarding required until completeOnboarding
        // clears it.
        if (!defensiveReauthenticationGateActive_)
            setOnboardingInProgress(true);
        dependencies_.session.setHotkeyActivationAllowed(false, "onboarding_presented");
    }
    if (!onboardingWindow_) {
        // The finish callback holds the manager weakly and the defaults by reference. A gone
        // manager then only loses the window handling, not the stored flag.
        auto content = dependencies_.contents.makeOnboardingContent(
            {.selectedPreset = dependencies_.session.published().selectedHotkeyPreset.get(),
             .onFinish = [weak = weak_from_this(), &defaults = dependencies_.defaults] {
                 // Recorded even when the window manager is gone, so that the next launch does not ask again.
                 static_cast<void>(defaults.set(kOnboardingInProgressKey, false));
                 if (auto self = weak.lock())
                     self->completeOnboarding();
             }});
        // Unlike the settings window, this window stays up when the app deactivates and has no
        // saved frame.
        const platform::WindowID window = windows.makeWindow({.title = "Tavrin",
                                                              .contentSize = kOnboardingContentSize,
                                                              .style = kSettingsAndOnboardingStyle,
                                                              .titleHidden = true,
                                                              .titlebarTransparent = true,
                                                              .movableByBackground = true,
                                                              .releasedWhenClosed = false,
                                                              .backgroundToken = std::string(kBackgroundToken),
                                                              .hidesOnDeactivate = false},
                                                             std::move(content));
        windows.setContentSize(window, kOnboardingContentSize);
        windows.center(window);
        onboardingWindow_ = window;
    }
    // Shows whichever onboarding window exists, whether just made or reused.
    presentation_.showWindow(onboardingWindow_);
}

void DictationWindowManager::completeOnboarding() {
    // The stored flag and the gate are cleared before the hotkey is allowed, so the gate check
    // cannot block it.
    setOnboardingInProgress(false);
    defensiveReauthenticationGateActive_ = false;
    allowHotkey("onboarding_completed");
    if (onboardingWindow_) {
        dependencies_.windows.close(*onboardingWindow_);
        dependencies_.windows.release(*std::exchange(onboardingWindow_, std::nullopt));
    }
    // This goes to settings unless onboarding is required again, for instance because a permission
    // was lost in the meantime.
    showStatusWindow();
}

// ---- Settings.

void DictationWindowManager::presentSettingsWindow(const TavrinSettingsDestination* destination) {
    // Only the history page opens while permissions are missing; any other destination, or none,
    // goes to onboarding. A null destination keeps the page the navigation last held.
    const bool toHistory = destination != nullptr && *destination == TavrinSettingsDestination::history;
    if (!toHistory && permissionsIncomplete()) {
        dependencies_.trace.append("showSettingsWindow deferred: permissions incomplete → onboarding");
        showOnboardingWindow(false);
        return;
    }
    if (destination)
        settingsNavigation_->destination = *destination;
    auto& windows = dependencies_.windows;
    // An existing window is reused with its style set to resizable again; otherwise the window is
    // made now.
    if (settingsWindow_)
        windows.setStyle(*settingsWindow_, resizable(windows.style(*settingsWindow_)));
    else
        settingsWindow_ = makeSettingsWindow();
    // The window is fitted to the visible frame on every showing, not only when it is first made.
    presentation_.fitWindowToVisibleFrame(*settingsWindow_);
    presentation_.showWindow(settingsWindow_);
}

platform::WindowID DictationWindowManager::makeSettingsWindow() {
    auto& windows = dependencies_.windows;
    const platform::WindowID window = windows.makeWindow({.title = "Настройки",
                                                          .contentSize = kSettingsContentSize,
                                                          .style = kSettingsAndOnboardingStyle,
                                                          .titleHidden = true,
                                                          .titlebarTransparent = true,
                                                          .movableByBackground = true,
                                                          .releasedWhenClosed = false,
                                                          .backgroundToken = std::string(kBackgroundToken),
                                                          .hidesOnDeactivate = true,
                                                          .frameAutosaveName = std::string(kSettingsAutosaveName)},
                                                         makeSettingsContent());
    // The content size and centring are applied first; restoreSavedFrame below overrides them when
    // a frame was saved under kSettingsAutosaveName.
    windows.setContentSize(window, kSettingsContentSize);
    windows.center(window);
    // Each size proposed during a resize is clamped for the window's own screen and the main
    // screen. The handler captures the window collection by reference and the window ID by value.
    windows.setWillResizeHandler(window, [&windows, window](platform::Size proposed) {
        return clampedWindowSize(windows.screen(window), windows.mainScreen(), proposed);
    });
    windows.setStyle(window, resizable(windows.style(window)));
    // A frame saved by an earlier showing wins over the centring.
    windows.restoreSavedFrame(window);
    return window;
}

platform::WindowContent DictationWindowManager::makeSettingsContent() {
    SettingsContentInputs inputs;
    inputs.navigation = settingsNavigation_;
    const auto weak = weak_from_this();
    // Every callback built here holds the manager weakly and does nothing once it is gone, except
    // the history clear, which fails instead.
    inputs.onSignOut = [weak] {
        if (auto self = weak.lock())
            self->signOutFromSettings();
    };
    // The history feedback callback exists only while feedback is on. Even then it does nothing
    // unless the fromPendingDictation target maker is provided.
    if (feedbackEnabled()) {
        inputs.onHistoryFeedback = [weak](const DictationHistoryEntry& entry) {
            auto self = weak.lock();
            if (!self || !self->dependencies_.feedbackTargets.fromPendingDictation)
                return;
            self->openFeedbackComposer(
                self->dependencies_.feedbackTargets.fromPendingDictation(entry, self->historyEntryAudioURL(entry)));
        };
    }
    inputs.onMissingCorePermissions = [weak] {
        if (auto self = weak.lock())
            self->showOnboardingWindow(false);
    };
    // The clear task is returned, so the caller awaits it and sees its notMounted or session
    // errors.
    inputs.onClearHistory = [weak](HistoryWriteLease lease) {
        // The session outlives the window manager; the clearing need not keep the window manager.
        auto self = weak.lock();
        return clearHistoryThrough(self ? &self->dependencies_.session : nullptr, std::move(lease));
    };
    return dependencies_.contents.makeSettingsContent(std::move(inputs));
}

// The history teardown is prepared only when a manual sign-out is allowed. signOut is called in
// every case, and its returned task is discarded.
void DictationWindowManager::signOutFromSettings() {
    // A build that keeps its anonymous account forbids a manual sign-out: the account's history then stays mounted.
    if (dependencies_.account.isManualSignOutAllowed())
        dependencies_.historyAdapter.prepareSignOutTeardown();
    // The service refuses (and logs) a forbidden sign-out itself; its task runs on without us.
    static_cast<void>(dependencies_.account.signOut());
}

void DictationWindowManager::restoreSettingsContentIfNeeded() {
    if (!settingsContentNeedsAccountRestore_ || !settingsWindow_)
        return;
    // The flag is cleared before the rebuild, so each unmount restores the content once. The
    // rebuilt content picks up the navigation object made at unmount.
    settingsContentNeedsAccountRestore_ = false;
    dependencies_.windows.setContent(*settingsWindow_, makeSettingsContent());
    presentation_.fitWindowToVisibleFrame(*settingsWindow_);
}

// ---- Memory refusal and account teardown.

void DictationWindowManager::presentMemoryRefusal() {
    const auto& published = dependencies_.session.published();
    // Settings come up at most once per admission episode, and only while admission is closed now,
    // the last error is memoryPaused and onboarding is not required.
    if (dependencies_.session.isMemoryAdmissionOpenNow())
        return;
    if (published.lastErrorKind.get() != DictationErrorKind::memoryPaused)
        return;
    if (isOnboardingRequired() || memoryRefusalWindowHandledThisEpisode_)
        return;
    // The episode is marked handled even when settings are already visible. A later refusal in the
    // same episode then does not reopen settings after the user closes them.
    memoryRefusalWindowHandledThisEpisode_ = true;
    if (settingsWindow_ && dependencies_.windows.isVisible(*settingsWindow_))
        return;
    showSettingsWindow(std::nullopt);
}

void DictationWindowManager::prepareForAccountUnmount() {
    // Everything tied to the leaving account is dropped: the scoped hotkey handler, the feedback
    // composer (told its account is invalid) and the feedback window's content. The feedback
    // window is hidden and emptied but kept.
    dependencies_.session.setScopedHotkeyEventHandler({});
    if (auto composer = std::exchange(feedbackComposer_, nullptr))
        composer->invalidateAccount();
    if (feedbackWindow_) {
        dependencies_.windows.orderOut(*feedbackWindow_);
        dependencies_.windows.setContent(*feedbackWindow_, {});
    }
    // The new account's settings open where the user was, unless that page needs permissions that are missing.
    const TavrinSettingsDestination previous = settingsNavigation_->destination.get();
    // A history page is always kept. Any other page is kept only while permissions are complete;
    // otherwise the new account's settings open on the general page.
    const bool keepsPage = previous == TavrinSettingsDestination::history || !permissionsIncomplete();
    // A new navigation object is made instead of editing the old one: the content now shown keeps
    // the old object, and the content rebuilt after the unmount gets this one.
    settingsNavigation_ =
        std::make_shared<TavrinSettingsNavigation>(keepsPage ? previous : TavrinSettingsDestination::general);
    // With no settings window the flag stays false, so restoreSettingsContentIfNeeded has nothing
    // to rebuild.
    if (settingsWindow_) {
        settingsContentNeedsAccountRestore_ = true;
        presentation_.showAccountUpdatingPlaceholder(*settingsWindow_);
    }
}

} // namespace orvane
