#pragma once

#include "concurrency/Task.h"
#include "orvane/capture/hotkey/RecordingActivationMode.h"
#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"
#include "orvane/records/HistoryWriteLease.h"
#include "orvane/session/rules/FeedbackTarget.h"
#include "platform/ApplicationWindows.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

struct DictationHistoryEntry;
class FeedbackComposerRole;
class FeedbackQueue;
class TavrinSettingsNavigation;

// What the window manager hands to the settings view: the page navigation it owns and the actions only it can take.
// The view model's other inputs (the session, the account, the menu-bar setting, the stored switches, the update
// action) are the factory's own. Every closure holds the window manager weakly.
struct SettingsContentInputs {
    std::shared_ptr<TavrinSettingsNavigation> navigation = {};
    std::function<void()> onSignOut = {};
    // Absent when feedback was off as the content was built.
    std::function<void(const DictationHistoryEntry&)> onHistoryFeedback = {};
    std::function<void()> onMissingCorePermissions = {};
    // Fails (a HistoryDeletionError) as the session's clearing does, or when the window manager is gone.
    std::function<concurrency::Task<void>(HistoryWriteLease)> onClearHistory = {};
};

// What the window manager hands to the onboarding view, which starts at its first step.
struct OnboardingContentInputs {
    GlobalHotkeyShortcutPreset selectedPreset = {};
    std::function<void()> onFinish = {};
};

// What the window manager hands to the feedback composer's view.
struct FeedbackComposerContentInputs {
    std::shared_ptr<FeedbackComposerRole> composer = {};
    GlobalHotkeyShortcutPreset hotkey = {};
    RecordingActivationMode activationMode = {};
    std::function<void()> onClose = {};
};

// Makes the contents of the window manager's windows: each a named view with its view model, for the host to draw.
// The areas that build the views provide theirs; the window manager never looks inside a content.
class WindowContentFactory {
public:
    virtual ~WindowContentFactory() = default;
    virtual platform::WindowContent makeSettingsContent(SettingsContentInputs inputs) = 0;
    virtual platform::WindowContent makeOnboardingContent(OnboardingContentInputs inputs) = 0;
    virtual platform::WindowContent makeFeedbackComposerContent(FeedbackComposerContentInputs inputs) = 0;
};

// What a new feedback composer is made with (the rest — the transcription, the capture, the friend code, the history
// hand-off — the composer factory takes from the services it holds).
struct FeedbackComposerInputs {
    FeedbackTarget target = {};
    std::shared_ptr<FeedbackQueue> queue = {};
    // The mounted account's history when the composer was opened; none without one.
    std::optional<std::string> expectedAccountNamespaceDirectoryName = {};
    // The session's memory admission, read afresh.
    std::function<bool()> memoryAdmissionProvider = {};
    // The target names an audio file that exists.
    bool canPlayAudio = false;
};

using FeedbackComposerFactory = std::function<std::shared_ptr<FeedbackComposerRole>(FeedbackComposerInputs)>;

} // namespace orvane
