#pragma once

#include "concurrency/Subscription.h"
#include "concurrency/Task.h"
#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"
#include "orvane/diagnostics/journal/HotkeyDiagnosticDetail.h"
#include "orvane/session/components/PermissionPolling.h"
#include "orvane/session/handlers/SessionHandlerBase.h"
#include "orvane/session/rules/DictationBlockingReason.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane {
namespace concurrency {
class Executor;
} // namespace concurrency
namespace platform {
class Application;
class Permissions;
class Workspace;
} // namespace platform

class CaptureHandler;
class GlobalHotkeyMonitor;
struct HotkeyMonitorDiagnosticEvent;
class OrdinaryHotkeyDiagnosticTimelineBuffer;
class PressHandler;
class StartGates;
class SupportDiagnosticJournal;

// The global shortcut and the two permissions: registering the selected shortcut (deferred while a dictation is in
// progress, withheld while onboarding runs), the preset and recording-mode choices, the permission statuses and the
// onboarding's requests with the poll that follows them, and what blocks dictation. Owns the monitor's state and the
// poll. Main-thread confined; a phase handler of the session, which routes the shell's hooks here.
class HotkeyControl : private SessionHandlerBase {
public:
    static constexpr std::string_view kMicrophonePrivacySettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";

    using MicrophonePermissionStatusProvider = std::function<MicrophonePermissionStatus()>;

    struct Dependencies {
        // Whether the shell lets the shortcut start dictations at first (the onboarding gate).
        bool hotkeyActivationAllowed = false;
        platform::Permissions& permissions;
        platform::Workspace& workspace;
        platform::Application& application;
        std::shared_ptr<GlobalHotkeyMonitor> hotkeyMonitor;
        // Empty: the platform's own answer.
        MicrophonePermissionStatusProvider microphonePermissionStatusProvider;
        std::shared_ptr<OrdinaryHotkeyDiagnosticTimelineBuffer> ordinaryHotkeyTimeline;
        std::shared_ptr<SupportDiagnosticJournal> supportJournal;
    };
    struct Collaborators {
        PressHandler& press;
        StartGates& gates;
        CaptureHandler& capture;
    };

    HotkeyControl(SessionContext& context, Dependencies dependencies, Collaborators collaborators);

    // The monitor's diagnostic events go to the journal, the ordinary timeline and a guided capture.
    void install();

    // Re-reads both permissions and registers the selected shortcut again when activation is allowed (forced for
    // "manual", "app_did_become_active" and a changed accessibility grant); deferred while a dictation is in progress.
    void refreshHotkeyMonitor(std::string_view source);
    // The onboarding gate: false stops the shortcut (and takes back a dictation that is starting) until it is allowed
    // again; true registers it when it is not running yet.
    void setHotkeyActivationAllowed(bool allowed, std::string_view source);
    // Registered at once (the previous one stays on failure), stored once registered; refused during a dictation.
    void selectHotkeyPreset(GlobalHotkeyShortcutPreset preset);
    // Accepted only between dictations; stored in the channel defaults and traced either way.
    void setRecordingActivationMode(RecordingActivationMode mode);
    // A dictation is in progress: re-registering the shortcut now would lose the held key's release.
    bool shouldDeferHotkeyReconfiguration() const;

    bool isActivationAllowed() const { return activationAllowed_; }
    bool isMonitorStarted() const { return monitorStarted_; }
    bool hasRegistrationFailed() const { return registrationFailed_; }
    const std::optional<HotkeyDiagnosticDetail>& failureDetail() const { return failureDetail_; }
    // What blocks dictation: the failed shortcut registration, then (when asked) a microphone that is not authorized.
    std::vector<DictationBlockingReason> blockingReasons(bool includeMicrophone) const;
    // Whether the HUD's idle ready bar may offer the shortcut.
    bool hasUsableHotkey() const;

    // Reads both permissions again and warms the audio engine when the microphone is authorized.
    void refreshPermissionStatuses();
    // The microphone as the provider answers now.
    bool isMicrophoneAuthorizedNow() const;
    // The onboarding's requests; each polls both permissions every second for 30 s afterwards.
    void requestAccessibilityPermission();
    void requestMicrophonePermission();
    const PermissionPolling& permissionPolling() const { return permissionPolling_; }
    const std::shared_ptr<GlobalHotkeyMonitor>& monitor() const { return dependencies_.hotkeyMonitor; }
    // The application whose launch and activation refresh the shortcut.
    platform::Application& application() { return dependencies_.application; }
    // The journal and the ordinary timeline the monitor's events reach (the technical report reads them too).
    const std::shared_ptr<SupportDiagnosticJournal>& supportJournal() const { return dependencies_.supportJournal; }
    const std::shared_ptr<OrdinaryHotkeyDiagnosticTimelineBuffer>& hotkeyTimeline() const {
        return dependencies_.ordinaryHotkeyTimeline;
    }
    void stopPermissionPolling();
    // The poll's timer block: only hands a tick to the main executor, holding the handler weakly.
    static void handlePermissionPollingTimer(const std::weak_ptr<HotkeyControl>& weak, concurrency::Executor& main);

private:
    void startHotkeyMonitor(bool forceReinstall);
    void storeSelectedHotkeyPreset(GlobalHotkeyShortcutPreset preset);
    void markHotkeyMonitorRunning();
    void markHotkeyRegistrationFailed(const std::exception& error, std::string_view status);
    void markHotkeyMonitorAwaitingOnboarding();
    void recoverFromRegistrationFailure();
    // Every hotkey diagnostic event with the hotkey facts into the ordinary timeline.
    void recordHotkeyDiagnosticEvent(const HotkeyMonitorDiagnosticEvent& event);
    void startPermissionPolling(double windowSeconds);
    void handlePermissionPollingTick();
    void openMicrophonePrivacySettings();
    static concurrency::Task<void> runMicrophonePermissionRequest(std::shared_ptr<HotkeyControl> self);
    std::weak_ptr<HotkeyControl> weakThis() { return context_.weakOf(*this); }

    Dependencies dependencies_;
    Collaborators handlers_;
    bool activationAllowed_ = false;
    bool monitorStarted_ = false;
    bool registrationFailed_ = false;
    bool reconfigurationDeferredRecorded_ = false;
    std::optional<HotkeyDiagnosticDetail> failureDetail_;
    PermissionPolling permissionPolling_;
};

} // namespace orvane
