#pragma once

#include "concurrency/Published.h"
#include "concurrency/Signal.h"
#include "concurrency/Subscription.h"
#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/settings/HotkeyPickStep.h"
#include "orvane/settings/OnboardingStep.h"
#include "orvane/settings/PermissionsStep.h"
#include "orvane/settings/PrivacyStep.h"
#include "orvane/settings/WelcomeStep.h"
#include "platform/Log.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace orvane {
namespace concurrency {
class Executor;
}
namespace platform {
class KeyboardEvents;
}

struct DictationSessionPublishedState;
struct SupabaseAuthState;

// The name the onboarding window's content is drawn under; its view model is a std::shared_ptr<TavrinOnboardingView>.
inline constexpr std::string_view kOnboardingViewName = "onboarding";
class SessionHotkeySelectionRole;
class SessionPermissionRequestRole;

// The whole first-run onboarding in its window: one page at a time out of welcome, privacy, sign-in (only in builds
// that require signing in first), permissions and hotkey, with a bottom bar of a back button and step dots. The pages
// only report that the user wants to go on; this model decides what comes next, writes each move to the launch trace,
// and at the end hands the chosen shortcut to the session and calls `onFinish`, whatever the session answers. The
// step list is worked out again at every use, so a changed sign-in requirement takes effect at once. Every change the
// view shows (the step, the choice, the session's permissions and shortcut, the account's state, the hotkey page's
// chooser and sheet) fires `changed`. Main thread.
class TavrinOnboardingView {
public:
    static constexpr std::string_view kWindowTitle = "Tavrin";
    static constexpr std::string_view kBackTitle = "Назад";
    static constexpr std::string_view kBackSymbol = "chevron.left";

    struct Dependencies {
        // The session's published permissions and shortcut, its permission requests and its shortcut choice.
        const DictationSessionPublishedState& session;
        SessionPermissionRequestRole& permissionRequests;
        SessionHotkeySelectionRole& hotkeySelection;
        // The account service's published state: going back is refused while it signs in.
        const concurrency::Published<SupabaseAuthState>& authState;
        // Whether the build requires signing in first; read afresh at every use.
        std::function<bool()> onboardingSignInRequired;
        // Writes one line to the launch trace.
        std::function<void(std::string_view)> appendLaunchTrace;
        ChannelDefaults& defaults;
        concurrency::Executor& main;
        platform::KeyboardEvents& keyboard;
        platform::Logger logger;
    };

    TavrinOnboardingView(Dependencies dependencies, OnboardingStep step, GlobalHotkeyShortcutPreset selectedPreset,
                         std::function<void()> onFinish);
    ~TavrinOnboardingView();
    TavrinOnboardingView(const TavrinOnboardingView&) = delete;
    TavrinOnboardingView& operator=(const TavrinOnboardingView&) = delete;

    // ---- What the view shows.
    std::span<const OnboardingStep> activeSteps() const;
    // The stored step when the active list has it, else the list's first.
    OnboardingStep currentStep() const;
    OnboardingStep storedStep() const { return step_.get(); }
    GlobalHotkeyShortcutPreset selectedPreset() const { return selectedPreset_.get(); }
    std::size_t dotsTotal() const { return activeSteps().size(); }
    std::size_t dotsCurrent() const;
    // The back button, or its transparent placeholder while the stored step is the list's first.
    bool showsBackButton() const;
    bool isBackEnabled() const;

    // The page models; the hotkey page's exists only while it is the current page (and starts with its chooser and
    // sheet closed each time it is shown).
    const WelcomeStep& welcomeStep() const { return welcome_; }
    const PrivacyStep& privacyStep() const { return privacy_; }
    const PermissionsStep& permissionsStep() const { return permissions_; }
    HotkeyPickStep* hotkeyStep() const { return hotkeyStep_.get(); }

    // Fires after every change the view shows.
    concurrency::Subscription onChange(std::function<void()> callback) const { return changed_.connect(callback); }

    // ---- Actions.
    // The welcome, privacy and permissions pages' continue: the next step of the active list, if any.
    void advance();
    // The back button: the previous step, refused while the account signs in.
    void goBack();
    // The hotkey page's continue.
    void finish();
    // Each time the view comes on screen: a trace line, and the choice reset to the session's shortcut.
    void handleAppear();

private:
    bool signInRequired() const;
    void trace(std::string_view line) const;
    void moveTo(OnboardingStep to);
    void syncHotkeyStep();
    void observeHotkeyStep();
    void notify() const { changed_.emit(); }

    Dependencies dependencies_;
    std::function<void()> onFinish_;
    concurrency::Published<OnboardingStep> step_;
    concurrency::Published<GlobalHotkeyShortcutPreset> selectedPreset_;
    WelcomeStep welcome_;
    PrivacyStep privacy_;
    PermissionsStep permissions_;
    std::shared_ptr<HotkeyPickStep> hotkeyStep_;
    mutable concurrency::Signal<> changed_;
    std::vector<concurrency::Subscription> observations_;
    std::vector<concurrency::Subscription> hotkeyStepObservations_;
    concurrency::Subscription popoverObservation_;
    concurrency::Subscription sheetObservation_;
};

} // namespace orvane
