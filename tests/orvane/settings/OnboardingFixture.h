#pragma once

// A headless onboarding: the flow's model over a scripted session (published permissions and shortcut, counted
// requests and selections), an account state, a sign-in switch, the launch-trace lines it writes, and a simulated
// desktop for the main executor and the keyboard, all on virtual time.

#include "concurrency/VirtualTime.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/session/roles/SessionHotkeySelectionRole.h"
#include "orvane/session/roles/SessionPermissionRequestRole.h"
#include "orvane/session/rules/DictationSessionPublishedState.h"
#include "orvane/settings/TavrinOnboardingView.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"

#include <memory>
#include <string>
#include <vector>

namespace orvane::onboarding_test {

class ScriptedOnboardingSession final : public SessionPermissionRequestRole, public SessionHotkeySelectionRole {
public:
    void requestAccessibilityPermission() override { ++accessibilityRequests; }
    void requestMicrophonePermission() override { ++microphoneRequests; }
    // Like the session: refused during a dictation, otherwise the new published choice.
    void selectHotkeyPreset(GlobalHotkeyShortcutPreset preset) override {
        selections.push_back(preset);
        if (refuseSelections)
            return;
        published.selectedHotkeyPreset = preset;
    }

    DictationSessionPublishedState published{
        MicrophonePermissionStatus::notDetermined, AccessibilityPermissionStatus::denied,
        GlobalHotkeyShortcutPreset::rightOption, RecordingActivationMode::tapToggle};
    int accessibilityRequests = 0;
    int microphoneRequests = 0;
    bool refuseSelections = false;
    std::vector<GlobalHotkeyShortcutPreset> selections;
};

class OnboardingWorld {
public:
    OnboardingWorld() { desktop.workspace().bringToFront(desktop.ownPid()); }

    // The view as the shell makes it: at welcome with the session's shortcut. `onFinish` is recorded as a trace line
    // "finished" so the order against the session's selection shows.
    std::unique_ptr<TavrinOnboardingView> makeView(OnboardingStep step = OnboardingStep::welcome) {
        return std::make_unique<TavrinOnboardingView>(
            TavrinOnboardingView::Dependencies{
                .session = session.published,
                .permissionRequests = session,
                .hotkeySelection = session,
                .authState = authState,
                .onboardingSignInRequired = [this] { return signInRequired; },
                .appendLaunchTrace = [this](std::string_view line) { lines.emplace_back(line); },
                .defaults = defaults,
                .main = time.main(),
                .keyboard = desktop.keyboard(),
                .logger = platform::Logger(desktop.log(), "com.varnel.dictation", "onboarding")},
            step, session.published.selectedHotkeyPreset.get(), [this] {
                ++finishes;
                selectionsAtFinish = session.selections.size();
            });
    }

    void grant(bool microphone, bool accessibility) {
        session.published.microphonePermissionStatus =
            microphone ? MicrophonePermissionStatus::authorized : MicrophonePermissionStatus::denied;
        session.published.accessibilityPermissionStatus =
            accessibility ? AccessibilityPermissionStatus::granted : AccessibilityPermissionStatus::denied;
    }

    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.v2.prod.defaults"};
    ScriptedOnboardingSession session;
    concurrency::Published<SupabaseAuthState> authState{SupabaseAuthState::signedOut()};
    bool signInRequired = false;
    std::vector<std::string> lines;
    int finishes = 0;
    std::size_t selectionsAtFinish = 0;
};

} // namespace orvane::onboarding_test
