#pragma once

#include "concurrency/Spawn.h"
#include "concurrency/Subscription.h"
#include "orvane/session/handlers/SessionStateMachine.h"
#include "orvane/session/roles/HotkeyRouterEntry.h"
#include "orvane/session/roles/SessionHistoryAccountRole.h"
#include "orvane/session/roles/SessionHistoryClearingRole.h"
#include "orvane/session/roles/SessionHotkeySelectionRole.h"
#include "orvane/session/roles/SessionHudRole.h"
#include "orvane/session/roles/SessionLaunchRole.h"
#include "orvane/session/roles/SessionMemorySafetyOwner.h"
#include "orvane/session/roles/SessionPermissionRequestRole.h"
#include "orvane/session/roles/SessionSettingsRole.h"
#include "orvane/session/roles/SessionStatusMenuRole.h"
#include "orvane/session/roles/SessionTechnicalReportRole.h"
#include "orvane/session/roles/SessionWindowRole.h"
#include "orvane/session/rules/DictationBlockingReason.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane {

struct SessionDependencies;
struct SessionHandlers;

// The one object that runs dictation sessions, from the press on the global shortcut through recording, finalization
// and delivery back to idle: the conductor. It keeps the session's state machine and its published status (the
// progress phase with its transient phases, the return to idle), routes every event to the phase handler that owns
// it (orvane/session/handlers/: hotkey control, press, start gates, capture, finalization, delivery, undo, results),
// and plays the roles its callers see (orvane/session/roles/). The dictation in progress is one value the handlers
// share (DictationSession.h).
//
// Main-thread confined. Held by a shared pointer; hooks, closures and tasks hold it (or a handler of it) weakly and do
// nothing once it is gone; every task belongs to the runtime's scope. Its member functions live in
// DictationSessionCoordinator<Topic>.cpp: (no topic) construction and hooks; Transitions, the state machine and the
// progress phase; Routing, the events and the shell's hooks to the handlers; Roles, the roles' answers; AccountReset,
// what the unmount of an account tears down, handler by handler.
class DictationSessionCoordinator : public std::enable_shared_from_this<DictationSessionCoordinator>,
                                    public SessionStateMachine,
                                    public SessionHudRole,
                                    public SessionStatusMenuRole,
                                    public SessionMemorySafetyOwner,
                                    public SessionHistoryAccountRole,
                                    public SessionHistoryClearingRole,
                                    public SessionPermissionRequestRole,
                                    public SessionHotkeySelectionRole,
                                    public SessionWindowRole,
                                    public HotkeyRouterEntry,
                                    public SessionSettingsRole,
                                    public SessionLaunchRole,
                                    public SessionTechnicalReportRole {
public:
    using Dependencies = SessionDependencies;

    static constexpr std::string_view kInitializedTraceDetails = "Phase 4 timing trace recorder is ready.";
    static constexpr std::string_view kInitialRefreshSource = "coordinator_init_async";

    // Builds the session on the main thread, installs its hooks, moves it to idle and schedules the first hotkey
    // monitor refresh on the main executor. Cannot fail.
    static std::shared_ptr<DictationSessionCoordinator> make(Dependencies dependencies);
    ~DictationSessionCoordinator();
    DictationSessionCoordinator(const DictationSessionCoordinator&) = delete;
    DictationSessionCoordinator& operator=(const DictationSessionCoordinator&) = delete;

    // The published status (only the session and its handlers assign it), and the handlers it routes to.
    DictationSessionPublishedState& published() { return published_; }
    const DictationSessionPublishedState& published() const override { return published_; }
    SessionHandlers& handlers() { return *handlers_; }

    // ---- The state machine and the progress phase (SessionStateMachine, for the handlers).
    void transition(const DictationSessionEvent& event) override;
    void syncProgressPhase() override;
    // Arms or disarms the hotkey monitor's Escape capture.
    void syncEscapeCapture() override;
    bool isUndoBannerEscapeArmed() const override;
    std::optional<platform::Uuid> liveSessionID() const override;
    std::optional<platform::Uuid> pendingOrLiveSessionID() const override;
    void scheduleProgressReset(std::int64_t delayMilliseconds) override;
    void cancelProgressReset() override;
    void scheduleReturnToIdle() override;
    void cancelReturnToIdle() override;
    void showErrorPhase() override;
    void presentManualPaste(ManualPasteReason reason, std::int64_t resetMilliseconds) override;
    // The monitor's question when Escape arrives: may it cancel now.
    bool isEscapeCancelGestureExpected() const;
    // The monitor accepted Escape as a cancel: the in-flight delivery must not start a paste or a write.
    void armInFlightEscapeCancel();
    std::vector<DictationBlockingReason> blockingReasons(bool includeMicrophone) const;

    // ---- The roles (their headers say what each answer means).
    bool hasUsableHotkey() const override;
    concurrency::Signal<float>& audioLevelPublisher() override;
    bool hasHeldUndoAudio() const override;
    void dismissManualPaste() override;
    bool transcribeHeldUndoAudio() override;
    bool replayCancelledText() override;
    bool copyManualPasteText() override;
    void cancelRecordingFromStatusMenu() override;
    void startManualPasteReplay() override;
    void labelElectronLanding(const platform::Uuid& entryID, const std::string& label) override;
    void removeLateCloudCopyTarget(const platform::Uuid& requestID) override;
    DictationHistoryStore& historyStore() override;
    void applyMemoryPressure(AppMemoryPressureLevel level) override;
    bool isSafeToTerminateUnderMemoryLimit() override;
    bool protectRecoverableRecordings() override;
    void reevaluateMemoryAdmission(MemorySafetyDiagnosticAction action, std::optional<std::uint64_t> footprint,
                                   std::optional<std::uint64_t> peak, std::uint64_t hardLimit) override;
    bool mountHistory(const std::string& accessToken) override;
    void unmountAccountState() override;
    concurrency::Task<void> clearHistory(HistoryWriteLease lease) override;
    void requestAccessibilityPermission() override;
    void requestMicrophonePermission() override;
    void selectHotkeyPreset(GlobalHotkeyShortcutPreset preset) override;
    void setHotkeyActivationAllowed(bool allowed, std::string_view source) override;
    void setScopedHotkeyEventHandler(ScopedHotkeyEventHandler handler) override;
    void setFeedbackContentOwnershipProvider(std::function<bool()> provider) override;
    bool isMemoryAdmissionOpenNow() const override;
    void handleHotkeyEvent(const GlobalHotkeyEvent& event) override;
    MemoryPauseSummary memoryPauseSummary() const override;
    const HistoryStorePublishedState& historyPublished() const override;
    void refreshPermissions() override;
    void setRecordingActivationMode(RecordingActivationMode mode) override;
    bool isDictationInProgress() const override;
    void showErrorMessage(std::string message) override;
    MicrophonePermissionStatus microphonePermissionStatus() const override;
    bool accessibilityPermissionGranted() const override;
    bool isHotkeyActivationAllowed() const override;
    bool isHotkeyMonitorStarted() const override;
    void refreshHotkeyMonitor(std::string_view source) override;
    concurrency::Task<std::optional<PreparedDictationTechnicalReport>> prepareTechnicalDiagnosticReport() override;

private:
    explicit DictationSessionCoordinator(Dependencies dependencies);

    // Construction.
    void install();
    void installPublishedHooks();
    void installTraceEntry();
    void installHooks();
    void logInitialization();
    void progressPhaseDidChange(DictationProgressPhase previous);
    // Routing: the hotkey monitor's events, debug texts and Escape questions, and the application's lifecycle.
    void installHotkeyRoutingHooks();
    void handleHotkeyDebugMessage(std::string text);
    void installLifecycleObservers();
    // The phase timers.
    static concurrency::Task<void> returnToIdleAfterDelay(std::weak_ptr<DictationSessionCoordinator> weak);
    static concurrency::Task<void> runProgressReset(std::weak_ptr<DictationSessionCoordinator> weak,
                                                    concurrency::Duration delay);
    void applyProgressReset();
    DictationProgressPhase restingPhase() const;
    // The account reset's steps, in their order.
    void cancelSessionWorkForUnmount();
    void restoreDiagnosticsPlaceholders();
    void returnToIdleAfterUnmount();

    DictationSessionPublishedState published_;
    DictationProgressPhase phaseBeforeChange_ = DictationProgressPhase::idle;
    std::unique_ptr<SessionHandlers> handlers_;
    // Go before the handlers: none of them runs once the handlers are going.
    std::vector<concurrency::Subscription> ownPublishedHooks_;
    ScopedHotkeyEventHandler scopedHotkeyEventHandler_;
    // The application's did-finish-launching and did-become-active observers; kept for the whole run.
    std::vector<concurrency::Subscription> lifecycleObservers_;
    std::optional<concurrency::TaskHandle<void>> progressResetTask_;
    std::optional<concurrency::TaskHandle<void>> returnToIdleTask_;
};

} // namespace orvane
