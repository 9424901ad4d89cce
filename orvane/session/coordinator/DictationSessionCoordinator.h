#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Clocks.h"
#include "concurrency/Published.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Signal.h"
#include "concurrency/Spawn.h"
#include "concurrency/Subscription.h"
#include "concurrency/Task.h"
#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/AudioCaptureDeadlineReason.h"
#include "orvane/capture/AudioCaptureError.h"
#include "orvane/capture/AudioCaptureSessionResult.h"
#include "orvane/capture/CaptureDiskAdmission.h"
#include "orvane/capture/hotkey/GlobalHotkeyEvent.h"
#include "orvane/diagnostics/evidence/AppMemoryPressureLevel.h"
#include "orvane/diagnostics/evidence/MemorySafetyVocabulary.h"
#include "orvane/diagnostics/journal/HotkeyDiagnosticDetail.h"
#include "orvane/diagnostics/journal/HotkeyMonitorDiagnosticEvent.h"
#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/diagnostics/trace/DictationDiagnosticsSnapshot.h"
#include "orvane/diagnostics/trace/DictationSessionTraceEvent.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/history/HistoryAccountNamespace.h"
#include "orvane/history/HistorySaveResults.h"
#include "orvane/injection/targeting/AnchorProviders.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InjectionRecords.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"
#include "orvane/injection/targeting/ReleaseAnchorPolicy.h"
#include "orvane/injection/targeting/ReleaseAnchorResolver.h"
#include "orvane/injection/targeting/SelectionProbeResult.h"
#include "orvane/providers/RealtimeVivoraCaptureBridge.h"
#include "orvane/records/CloudDictationRecords.h"
#include "orvane/records/CloudDictationTimeoutPolicy.h"
#include "orvane/records/DictationStageTexts.h"
#include "orvane/records/HistoryWriteLease.h"
#include "orvane/records/InsertionFormatting.h"
#include "orvane/records/TextOptions.h"
#include "orvane/records/TranscriptionRecords.h"
#include "orvane/session/components/CloudDeliveryLedger.h"
#include "orvane/session/components/DeliveryTelemetry.h"
#include "orvane/session/components/PermissionPolling.h"
#include "orvane/session/components/ReadyResultHandOff.h"
#include "orvane/session/components/ReadyResultReplayScheduler.h"
#include "orvane/session/components/RealtimeBridgeHolder.h"
#include "orvane/session/components/RecoverableTranscript.h"
#include "orvane/session/components/RepasteFollowups.h"
#include "orvane/session/components/TechnicalReportPreparation.h"
#include "orvane/session/components/TranscriptBuilder.h"
#include "orvane/session/components/UndoAudioHolds.h"
#include "orvane/session/components/UndoInFlight.h"
#include "orvane/session/coordinator/FinalizationRun.h"
#include "orvane/session/coordinator/SessionFieldGroups.h"
#include "orvane/session/coordinator/UndoTranscriptionRun.h"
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
#include "orvane/session/rules/AudioCaptureDeadlineOwnership.h"
#include "orvane/session/rules/AudioCaptureStopTraceEvent.h"
#include "orvane/session/rules/CloudResultOwner.h"
#include "orvane/session/rules/DictationBlockingReason.h"
#include "orvane/session/rules/DictationSessionEvent.h"
#include "orvane/session/rules/DictationSessionPublishedState.h"
#include "orvane/session/rules/DictationSessionState.h"
#include "orvane/session/rules/ElectronLandingLabelEntry.h"
#include "orvane/session/rules/FinalizationDeadline.h"
#include "orvane/session/rules/HeldUndoAudio.h"
#include "orvane/session/rules/PendingHistoryPayload.h"
#include "orvane/session/rules/PendingSessionStart.h"
#include "orvane/session/rules/ReadyResultReplayPhase.h"
#include "orvane/session/rules/ReadyResultReplayTrigger.h"
#include "orvane/session/rules/RecordingAutostopSource.h"
#include "orvane/session/rules/RecoverableWorkPolicy.h"
#include "orvane/session/rules/SessionBound.h"
#include "orvane/session/rules/SessionReferenceHolders.h"
#include "orvane/session/rules/TapToggleBringUpState.h"
#include "orvane/session/rules/UndoTranscriptCandidate.h"
#include "orvane/session/rules/WarmStimulusToken.h"
#include "orvane/transcription/TavrinAudioEncoding.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace concurrency {
class Runtime;
} // namespace concurrency
namespace platform {
class Application;
class HttpSession;
class KeyboardEvents;
class NetworkPathMonitor;
class NetworkPathMonitorFactory;
class Pasteboard;
class Permissions;
class Process;
class Workspace;
} // namespace platform

class AudioCaptureControlling;
struct CaptureSignalEvidence;

class AudioCaptureRecoveryLease;
class CaptureRecoveryPrivacyDiscards;
struct AudioCaptureCallbacks;
struct AudioCaptureRouteDiagnostics;
struct AudioCaptureStartupDiagnostics;
class DictationHistoryStore;
struct DeliveryRun;
class DictationSessionTraceRecorder;
class FrontmostActivationTracker;
class GlobalHotkeyMonitor;
class HotkeyDiagnosticsController;
struct InjectionRequest;
class MediaPlaybackPauseService;
class OrdinaryHotkeyDiagnosticTimelineBuffer;
class RealtimeVivoraCaptureBridge;
class SelectionProbeService;
class SelfActivationLog;
class SessionTraceEntry;
class SupportDiagnosticJournal;
class TavrinIdleActivityCounters;
class TextInjectionService;
struct TextInjectionResult;
class TranscriptionManager;
struct ReadyResultGateSnapshot;

// Tests reach the coordinator's fields through a specialisation of their own, keyed by a tag type of the test file.
template <class Tag>
struct DictationSessionCoordinatorAccess;

// The one object that runs dictation sessions, from the press on the global shortcut through recording, finalization
// and delivery back to idle. Main-thread confined: every member asserts it. Held by a shared pointer; hooks, closures
// and tasks hold it weakly and do nothing once it is gone. Its callers see it only through the roles it implements
// (orvane/session/roles/).
//
// State with tasks or rules of its own lives in components it holds (orvane/session/components/): the cloud delivery
// ledger, the ready-result hand-off and replay scheduler, the realtime bridge holder, the undo holds, the recoverable
// text, the undo in flight, the re-paste follow-ups, the delivery telemetry, the technical report. Its own fields
// are grouped per topic (SessionFieldGroups.h). The member functions live in topic files,
// DictationSessionCoordinator<Topic>.cpp:
//   (no topic)             construction and hooks
//   Transitions, Trace     the state machine and progress phase; the one way into the session trace
//   HotkeyRouting          the router of shortcut gestures and of the status menu's cancel
//   PressHandling          a press: start gates, repeat filter, second taps, focus capture, optimistic start
//   TapToLock              locking a tap-to-toggle recording
//   QueuedSessions         a press kept while the previous session is busy; the return to idle
//   Gates                  start admission, the memory pause, the secure-target refusal, manual-paste dismissal
//   HotkeyMonitorControl   shortcut registration, onboarding gate, preset choice
//   Lifecycle              launch and activation hooks, the permission statuses, the hotkey support snapshot
//   Permissions            the onboarding's two permission requests and the poll that follows them
//   SessionBegin           the begin with its microphone check, entering recording
//   CaptureStart           the optimistic capture, binding and releasing it, the traced capture stop
//   CaptureProgress        the capture service's reports; RouteLoss, RecordingDeadline: the recording's limits
//   CaptureStop            the release stop and the admission of its capture
//   Finishing              release, cancels and the progress reset; UndoHolds: audio held for «Вернуть»
//   Finalization           release to finalizing, deadline and watchdog, memory pressure
//   ReleaseAnchor          whether the text follows the user into the application frontmost at release
//   TranscriptionDispatch  the finalization task and its roads (realtime, provider, batch)
//   ResultHandling         the answer taken over, suppressed or failed
//   FinalFocus, Delivery   the last look at the field, the injection, its outcome and its telemetry
//   ReadyResults           the recoverable text, the hand-off to history, the mount
//   CloudDelivery          the components with tasks, and what the cloud delivery ledger reads of the session
//   Protection, PrivacyDiscard  the memory-safety owner's answers; erasing spooled audio for privacy
//   AccountReset           what the unmount of an account tears down
//   HistoryClearing        emptying the account's history between dictations
//   ManualPaste            the undelivered text pasted again or copied by hand
//   UndoTranscription, UndoReplay  «Вернуть»: the held audio transcribed again, the cancelled text put back
//   RepasteFollowups       the watches after a blind paste, the Electron landing labels
//   TechnicalReport        the content-free technical report, prepared by a component of its own
// Each topic declares its members in one block below, introduced by a comment naming the topic.
class DictationSessionCoordinator : public std::enable_shared_from_this<DictationSessionCoordinator>,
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
                                    public SessionTechnicalReportRole,
                                    private CloudDeliverySessionView {
public:
    // The names the design nests in the coordinator.
    using PendingSessionStart = orvane::PendingSessionStart;
    using HeldUndoAudio = orvane::HeldUndoAudio;
    using PendingHistoryPayload = orvane::PendingHistoryPayload;
    using RecordingAutostopSource = orvane::RecordingAutostopSource;
    using CloudResultOwner = orvane::CloudResultOwner;
    using ReadyResultReplayPhase = orvane::ReadyResultReplayPhase;
    using ElectronLandingLabelEntry = orvane::ElectronLandingLabelEntry;

    // Transcribes a cancelled capture again for the undo action: capture, client bundle identifier, request
    // identifier, release uptime in milliseconds. Throws the transcription's error.
    using UndoCancelTranscriptionOperation = std::function<concurrency::Task<TranscriptionResponse>(
        AudioCaptureSessionResult, std::optional<std::string>, platform::Uuid, std::int64_t)>;
    // Delivers the undone text: text, request identifier, whether its trailing sentence was incomplete.
    using UndoCancelDeliveryOperation =
        std::function<concurrency::Task<ReplayPasteOutcome>(std::string, platform::Uuid, bool)>;
    using MemoryAdmissionProvider = std::function<bool()>;
    using MemoryAdmissionBlockReasonProvider = std::function<MemoryAdmissionBlockReason()>;
    using CaptureDiskAdmissionProvider = std::function<CaptureDiskAdmission()>;
    using MicrophonePermissionStatusProvider = std::function<MicrophonePermissionStatus()>;
    using MicrophonePermissionRequest = std::function<concurrency::Task<MicrophonePermissionStatus>()>;
    // Answers whether a hotkey event was taken by someone else (the feedback composer while it records).
    using ScopedHotkeyEventHandler = std::function<bool(const GlobalHotkeyEvent&)>;
    // Fires the accessibility warm-up read for a field the session now targets: process, bundle identifier, whether it
    // is a secure text field. Answers what was done, to be carried to the delivery.
    using WarmStimulus = std::function<WarmStimulusToken(std::int32_t, const std::optional<std::string>&, bool)>;
    // Whether a capture spool file of the account (its namespace directory name) is still held by this process.
    using LiveCaptureSpoolProvider = std::function<bool(const std::string&)>;

    static constexpr std::string_view kLogCategory = "state";
    static constexpr std::string_view kInitializedTraceDetails = "Phase 4 timing trace recorder is ready.";
    static constexpr std::string_view kInitialRefreshSource = "coordinator_init_async";

    // What the coordinator works with. The composition root builds the long-lived services the coordinator drives
    // (hotkey monitor, media pause, injection, trace recorder, activation tracker, selection probe, hotkey timeline)
    // and hands them over; the coordinator is their only driver for the whole run.
    struct Dependencies {
        concurrency::Runtime& runtime;
        platform::Log& log;
        std::string logSubsystem; // the bundle identifier
        std::shared_ptr<ChannelDefaults> defaults;
        const platform::Process& process;
        platform::Permissions& permissions;
        platform::Workspace& workspace;
        platform::Application& application;
        // The keyboard's global monitors, which the re-paste follow-ups watch.
        platform::KeyboardEvents& keyboard;
        std::function<platform::Uuid()> makeUuid;
        // A line for the launch trace; empty: none is written.
        std::function<void(std::string_view)> appendLaunchTrace;

        std::shared_ptr<TranscriptionManager> transcriptionManager;
        UndoCancelTranscriptionOperation undoCancelTranscriptionOperation; // empty: the built-in undo transcription
        UndoCancelDeliveryOperation undoCancelDeliveryOperation;           // empty: the built-in undo delivery
        bool hotkeyActivationAllowed = false;
        HotkeyDiagnosticsController& hotkeyDiagnostics;
        MemoryAdmissionProvider memoryAdmissionProvider;
        MemoryAdmissionBlockReasonProvider memoryAdmissionBlockReasonProvider;
        CaptureDiskAdmissionProvider captureDiskAdmissionProvider;
        DictationHistoryStore& historyStore;
        std::shared_ptr<AudioCaptureControlling> captureService;
        // Installs the capture service's progress callbacks (once, before its first start).
        std::function<void(AudioCaptureCallbacks)> installCaptureCallbacks;
        MicrophonePermissionStatusProvider microphonePermissionStatusProvider;
        MicrophonePermissionRequest microphonePermissionRequest;

        std::shared_ptr<GlobalHotkeyMonitor> hotkeyMonitor;
        std::shared_ptr<MediaPlaybackPauseService> mediaPauseService;
        std::shared_ptr<TextInjectionService> textInjectionService;
        std::shared_ptr<DictationSessionTraceRecorder> traceRecorder;
        std::shared_ptr<FrontmostActivationTracker> holdActivationTracker;
        std::shared_ptr<SelectionProbeService> selectionProbeService;
        std::shared_ptr<OrdinaryHotkeyDiagnosticTimelineBuffer> ordinaryHotkeyTimeline;
        std::shared_ptr<SupportDiagnosticJournal> supportJournal;
        // The general clipboard (the press-time selection probe borrows it, the manual-paste copy writes it, the
        // re-paste follow-ups read its change count), and the transcription model a press freezes for its session
        // (the build's release rules apply; empty: the default model).
        platform::Pasteboard& pasteboard;
        std::function<TranscriptionModel()> loadTranscriptionModel;
        // Opens the realtime streaming session of a dictation with the realtime model; empty: such dictations
        // stream nothing and are transcribed in batch.
        RealtimeVivoraCaptureBridge::SessionFactory realtimeSessionFactory;

        // The applications this application brought forward itself (the injection service records them), so that the
        // release anchor does not take them for a move by the user; none: no activation counts as its own.
        std::shared_ptr<const SelfActivationLog> selfActivationLog;
        // Empty: no target (at the press, the release or the final focus) gets a warm-up, no delivery carries a token.
        WarmStimulus warmStimulus;
        // Empty: no spool counts as live (captures that write no spool file).
        LiveCaptureSpoolProvider liveCaptureSpoolProvider;
        // The trace recorder's side of a technical report (client, launch records, runtime evidence, the build);
        // none: no report can be prepared.
        std::shared_ptr<TechnicalReportGathering> technicalReportGathering;
    };

    // Builds the coordinator on the main thread, installs its hooks, moves it to idle and schedules the first hotkey
    // monitor refresh on the main executor. Cannot fail.
    static std::shared_ptr<DictationSessionCoordinator> make(Dependencies dependencies);
    ~DictationSessionCoordinator();
    DictationSessionCoordinator(const DictationSessionCoordinator&) = delete;
    DictationSessionCoordinator& operator=(const DictationSessionCoordinator&) = delete;

    // ---- Published status.
    DictationSessionPublishedState& published() { return published_; }
    const DictationSessionPublishedState& published() const override { return published_; }
    concurrency::Published<std::vector<DictationSessionTraceEvent>>& traceEvents();
    concurrency::Published<DictationDiagnosticsSnapshot>& diagnosticsSnapshot();
    // Input levels for the HUD, emitted on the capture thread.
    concurrency::Signal<float>& audioLevelPublisher() override { return audioLevelPublisher_; }
    bool isTapToggleMode() const {
        return published_.recordingActivationMode.get() == RecordingActivationMode::tapToggle;
    }

    // ---- Hooks and switches of the application shell.
    // The launch's questions (SessionLaunchRole).
    MicrophonePermissionStatus microphonePermissionStatus() const override {
        return published_.microphonePermissionStatus.get();
    }
    bool accessibilityPermissionGranted() const override {
        return published_.accessibilityPermissionStatus.get() == AccessibilityPermissionStatus::granted;
    }
    bool isHotkeyActivationAllowed() const override { return hotkeyActivationAllowed_; }
    bool isHotkeyMonitorStarted() const override { return hotkeyMonitorStarted_; }
    void setFeedbackContentOwnershipProvider(std::function<bool()> provider) override;
    void setScopedHotkeyEventHandler(ScopedHotkeyEventHandler handler) override {
        scopedHotkeyEventHandler_ = std::move(handler);
    }
    // The memory admission provider's answer now (the window manager's memory refusal asks it afresh).
    bool isMemoryAdmissionOpenNow() const override { return memoryAdmissionProvider_ && memoryAdmissionProvider_(); }
    void setOnMemoryHotkeyRefusal(std::function<void()> hook) { onMemoryHotkeyRefusal_ = std::move(hook); }
    DictationHistoryStore& historyStore() override { return historyStore_; }

    // ---- States, progress phases and transitions.
    // Applies an event to the state through the transition table, settles what leaving or entering recording
    // requires, re-derives the progress phase, traces "state_transition" and starts a queued dictation if one waits.
    void transition(const DictationSessionEvent& event);
    // Derives the progress phase from the state.
    void syncProgressPhase();
    // Arms or disarms the hotkey monitor's Escape capture.
    void syncEscapeCapture();
    bool isUndoBannerEscapeArmed() const;
    // The monitor's question when Escape arrives: may it cancel now.
    bool isEscapeCancelGestureExpected() const;
    // The monitor accepted Escape as a cancel: the in-flight delivery must not start a paste or a write.
    void armInFlightEscapeCancel();
    // What blocks dictation: the failed shortcut registration, then (when asked) a microphone that is not authorized.
    std::vector<DictationBlockingReason> blockingReasons(bool includeMicrophone) const;
    // The active session while one is live (error, recording, finalizing, cleanup pending, injecting, done).
    std::optional<platform::Uuid> liveSessionID() const;
    // A queued start's session first, else the live session.
    std::optional<platform::Uuid> pendingOrLiveSessionID() const;

    // ---- Trace.
    // The one way into the session trace. Without a state the current one is recorded; events of the active session
    // carry its text-processing fields; a failure code becomes "support_failure". Published 0.25 s after the first
    // event of a burst.
    void recordTrace(std::string_view event, const std::optional<platform::Uuid>& sessionID,
                     const std::optional<DictationSessionState>& state, std::string_view details,
                     const std::optional<DiagnosticFields>& fields = std::nullopt,
                     std::optional<HotkeyDiagnosticDetail> failureCode = std::nullopt);

    // ---- Settings.
    // Accepted only between dictations; stored in the channel defaults and traced either way.
    void setRecordingActivationMode(RecordingActivationMode mode) override;
    // The settings view's reads and messages.
    void refreshPermissions() override { refreshPermissionStatuses(); }
    bool isDictationInProgress() const override { return shouldDeferHotkeyReconfiguration(); }
    void showErrorMessage(std::string message) override { published_.lastErrorMessage = std::move(message); }

    // ---- Transcript.
    const TranscriptBuilder& transcriptBuilder() const { return transcriptBuilder_; }
    static std::size_t wordCount(std::string_view text);

    // ---- Telemetry: the build number every delivery's timing trace reports, read once at construction.
    const std::string& injectionTimingClientBuild() const { return injectionTimingClientBuild_; }

    // (Topics add their public blocks below this line.)

    // ---- Manual recovery: the undelivered text taken by hand (pasted again, copied) and «Вернуть» (the held audio
    // transcribed again, or the cancelled text put back). ManualPaste, UndoTranscription and UndoReplay.
    // Whether the audio of a cancelled dictation is held for «Вернуть».
    bool hasHeldUndoAudio() const override { return undoHolds_.held().has_value(); }
    // «Вернуть» with audio held: transcribed as an undo session of its own and delivered into the field focused now.
    // True in every case (also when an undo transcription already runs, or nothing is held).
    bool transcribeHeldUndoAudio() override;
    // «Вернуть» without audio: the cancelled text goes in again after the focus settled. False without a text.
    bool replayCancelledText() override;
    // The toast's copy: the recoverable text onto the clipboard, marked for clipboard managers to skip. True when it is
    // there; the text is then forgotten unless a result still waits for history.
    bool copyManualPasteText() override;
    // The status menu's paste of the last transcript: the recoverable text is pasted again into its field (or the
    // frontmost application). Without a text the manual-paste state goes.
    void startManualPasteReplay() override;

    // ---- Hotkey routing, press handling and queued dictation.
    // The router of every gesture on the global shortcut, and of the status menu's cancel: records and drops, hands
    // to a scoped consumer, blocks during onboarding, or dispatches by kind and activation mode.
    void handleHotkeyEvent(const GlobalHotkeyEvent& event) override;
    // The status menu's cancel: a recording is cancelled as by a cancel request on the shortcut; nothing else is.
    void cancelRecordingFromStatusMenu() override;
    // A debug text of the hotkey monitor: published, and traced when it tells of keys, registration or Escape.
    void handleHotkeyDebugMessage(std::string text);
    // Keeps a press that arrived while the previous session is still busy; a newer press replaces an older one.
    void queueSessionStart(PendingSessionStart start);
    // Moves a finished session back to idle 600 ms from now; a new call restarts the delay.
    void scheduleReturnToIdle();
    // The onboarding gate: false stops the shortcut (and takes back a dictation that is starting) until it is allowed
    // again; true registers it when it is not running yet. `source` names the occasion in the trace.
    void setHotkeyActivationAllowed(bool allowed, std::string_view source) override;
    // Re-reads both permissions and registers the selected shortcut again when activation is allowed (forced for
    // "manual", "app_did_become_active" and a changed accessibility grant); deferred while a dictation is in progress.
    // `source` names the occasion in the trace.
    void refreshHotkeyMonitor(std::string_view source) override;
    // The settings' and onboarding's shortcut choice: registered at once (the previous one stays on failure), stored
    // once registered; refused while a dictation is in progress.
    void selectHotkeyPreset(GlobalHotkeyShortcutPreset preset) override;

    // Ready results: hand-off to history and replay.
    // The history adapter's mount closure: mounts the token's account, offers it a result of that account still
    // waiting for history, replays the account's outbox and arms the cloud delivery for the new lease.
    bool mountHistory(const std::string& accessToken) override;
    // Gives a finished result to history (staged and saved), to the in-memory hold when the store refuses it, or drops
    // it when the account keeps no history. False: refused; the result stays pending.
    bool handOffReadyResult(PendingHistoryPayload payload);
    // The persistent manual-paste state for a result that is still pending; nothing for one that was taken.
    void presentReadyResultNotSavedNotice(const platform::Uuid& requestID);
    // Holds a result in the store's memory only (shown unsaved, not written).
    bool acceptHiddenReadyResultHold(const PendingHistoryPayload& payload);
    const ReadyResultHandOff& readyResults() const { return readyResults_; }
    const RecoverableTranscript& recoverableTranscript() const { return recoverable_; }
    const ReadyResultReplayScheduler& readyResultReplay() const { return *readyResultReplay_; }
    // The history adapter's unmount closure: tears down every account-bound field and puts the diagnostics back to
    // their placeholders. Every step runs.
    void unmountAccountState() override;
    // Where the ready-result replay's runs are counted among the idle activity; none: not counted.
    void countIdleActivityIn(TavrinIdleActivityCounters* counters);

    // ---- Permissions: the onboarding's requests (each polls both permissions every second for 30 s afterwards).
    static constexpr std::string_view kMicrophonePrivacySettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
    void requestAccessibilityPermission() override;
    void requestMicrophonePermission() override;
    const PermissionPolling& permissionPolling() const { return permissionPolling_; }

    // ---- History clearing: refused while any dictation state could still write to history, or while a clear runs.
    concurrency::Task<void> clearHistory(HistoryWriteLease lease) override;

    // Cloud delivery: the ledger of unsettled cloud dictations, which settles them with the backend.
    // Wakes the cloud delivery replay on a usable network (none given: no monitor is ever started).
    void setCloudDeliveryNetworkPathMonitors(std::shared_ptr<platform::NetworkPathMonitorFactory> factory);
    // The status menu copied that late result.
    void removeLateCloudCopyTarget(const platform::Uuid& requestID) override;
    const CloudDeliveryLedger& cloudDelivery() const { return *cloudDelivery_; }

    // ---- Re-paste follow-ups and Electron landing labels.
    // The status menu's label for a queued Electron landing: traced, and the entry leaves the queue; nothing for an
    // entry no longer queued.
    void labelElectronLanding(const platform::Uuid& entryID, const std::string& label) override;
    const RepasteFollowups& repasteFollowups() const { return *followups_; }

    // Protection of recoverable recordings.
    static constexpr std::string_view kProtectedRecordingsMessage =
        "Tavrin stopped unfinished cloud work to protect recoverable recording data.";
    static constexpr std::string_view kPrivacyDiscardFailedMessage =
        "Не удалось очистить временную запись. Она осталась на этом Mac. Попробуйте выйти из Tavrin снова; если "
        "ошибка повторится, отправьте отчёт.";
    // The process's record of privacy erasures of spooled audio, read by the memory decisions.
    void setCaptureRecoveryPrivacyDiscards(std::shared_ptr<CaptureRecoveryPrivacyDiscards> discards);
    // A recording is being started, brought up or captured.
    bool hasLiveCapture() const;
    // The memory-safety owner's answers (installMemorySafetyOwner): may the process end now without losing anything,
    // and the protective stop of unfinished cloud work before a forced end.
    bool isSafeToTerminateUnderMemoryLimit() override;
    bool protectRecoverableRecordings() override;
    MemoryPauseSummary memoryPauseSummary() const override;
    const HistoryStorePublishedState& historyPublished() const override;

    // ---- Stop: finishing, cancelling, the progress reset and the tap-to-lock latch.
    // The release of a hold-to-talk press: a hold under 0.45 s is cancelled, a longer one finalized; in any other
    // state the release only rolls back an optimistic capture that never reached recording.
    void finishSession();
    // Escape while finalizing or injecting: the undo hold of a finished capture, a note that the delivery already
    // went out, or the full cancel.
    void cancelInFlight();
    // Escape while recording with the undo banner on: the capture is stopped and kept for «Вернуть».
    void cancelRecordingToUndo();
    // Every other cancel of a recording: the audio is discarded.
    void cancelSession();
    // The undo banner went (dismissed, timed out, a new dictation): the held audio is forgotten and its spool file
    // discarded unless the pending result or the finalizing capture still owns it.
    void discardHeldUndoAudio();
    // The held audio of `sessionID` served its undo: forgotten, its spool file left to the result built from it.
    void releaseHeldUndoAudio(const platform::Uuid& sessionID);
    const UndoAudioHolds& undoHolds() const { return undoHolds_; }
    const UndoInFlight& undoInFlight() const { return undoInFlight_; }
    // Shows the error phase for 7.8 s, unless a result waits for manual paste.
    void showErrorPhase();
    // The ring's capacity and the bytes of held audio, for the memory admission trace.
    std::string describeCaptureMemory() const;
    // The one timer that returns the HUD phase after a transient phase; every call replaces the previous one.
    void scheduleProgressReset(std::int64_t delayMilliseconds);
    // Locks a tap-to-toggle recording once it records.
    void latchTapToLock(platform::Uuid sessionID, std::string_view source);
    // Ends the bring-up the session owns; true when a stop requested meanwhile finalized the session.
    bool completeTapToggleBringUp(platform::Uuid sessionID, concurrency::WallInstant pressDate,
                                  std::string_view source);
    // Ends a session whose key was let go too early, without transcription.
    void cancelShortHold(std::string_view source, double holdSeconds);
    // Starts the stop of the microphone after release for the finalizing session; its capture is admitted or dropped
    // on the main thread when the stop completes.
    void startReleaseCaptureStop(ReleaseAnchorPolicy::FinalizeSource finalizeSource, platform::Uuid sessionID,
                                 std::int64_t releaseUptimeMillis, double holdDurationSeconds);

    // Gates before recording: the memory pause, the manual-paste dismissal and the HUD's shortcut test.
    // The memory-safety controller reported an event: follow its admission (pausing or resuming new dictations) and
    // trace the event with the coordinator's memory holdings.
    void reevaluateMemoryAdmission(MemorySafetyDiagnosticAction action, std::optional<std::uint64_t> footprint,
                                   std::optional<std::uint64_t> peak, std::uint64_t hardLimit) override;
    // The process memory breakdown (key=value words) the periodic memory event carries after the idle counters.
    void setProcessMemoryBreakdownProvider(std::function<std::string()> provider);
    // The manual-paste HUD was dismissed (or a new press replaces it).
    void dismissManualPaste() override;
    // Whether the HUD's idle ready bar may offer the shortcut.
    bool hasUsableHotkey() const override;
    // Whole milliseconds held, fraction dropped; 0 when the press seems to lie in the future.
    static std::int64_t holdMilliseconds(double pressUptime, double nowUptime);

    // ---- Finalization: the memory-safety controller's pressure levels (main thread). Every level stops history
    // playback and trims the trace; from critical on the re-paste watches go; at the hard limit a running recording
    // is finalized at once, so its audio is transcribed rather than lost with the process.
    void applyMemoryPressure(AppMemoryPressureLevel level) override;
    // The HTTP session of the backend's text cleanup after the outside provider's batch transcription; without one
    // such transcripts are typed uncleaned.
    void setTextCleanupSession(std::shared_ptr<platform::HttpSession> session);

    // ---- Technical report: the settings window's request. Reads the session's collaborators, never the session.
    concurrency::Task<std::optional<PreparedDictationTechnicalReport>> prepareTechnicalDiagnosticReport() override;

private:
    template <class Tag>
    friend struct DictationSessionCoordinatorAccess;

    explicit DictationSessionCoordinator(Dependencies dependencies);

    // ---- Construction.
    void install();
    void installPublishedHooks();
    void installTraceEntry();
    void installHooks();
    void logInitialization();
    void progressPhaseDidChange(DictationProgressPhase previous);
    void assertOnMain() const;
    bool escapeCancelInFlightEnabled() const;
    bool pendingResultOwnsSpoolOf(const HeldUndoAudio& audio) const;
    bool undoCancelBannerEnabled() const;
    // Reads both permissions again and warms the audio engine when the microphone is authorized.
    void refreshPermissionStatuses();
    void installHotkeyDiagnosticHook();
    void installLifecycleObservers();
    // Every hotkey diagnostic event with the hotkey facts into the ordinary timeline, and a guided capture's to it.
    void recordHotkeyDiagnosticEvent(const HotkeyMonitorDiagnosticEvent& event);

    // Operations that construction and the transitions call; their full forms live in their topics' files.
    void startQueuedSessionIfIdle();
    void armRecordingWallClockDeadline(platform::Uuid sessionID);
    void disarmRecordingWallClockDeadline();
    void applyPendingRouteLoss();

    // Capture progress: the capture service's reports, each handed to the main thread as a task of its own; the
    // input level goes to the HUD at once, on the reporting thread.
    AudioCaptureCallbacks captureProgressCallbacks();
    void handleAudioConfigurationChange(AudioCaptureConfigurationChange change,
                                        std::optional<platform::Uuid> notedSession);
    void handleFirstAudioBuffer(concurrency::WallInstant stamped);
    void handleFirstNonSilentFrame(concurrency::WallInstant stamped, float rms);
    void handleAudioDispatchStarted(concurrency::WallInstant requestedAt, concurrency::WallInstant dispatchedAt);
    void handleAudioEngineStarted(concurrency::WallInstant startBeganAt, concurrency::WallInstant runningAt,
                                  const AudioCaptureStartupDiagnostics& diagnostics);
    void handleAudioRouteResolved(const AudioCaptureRouteDiagnostics& route);
    // The press of the running capture (else the session start), and the session its reports belong to.
    std::optional<concurrency::WallInstant> capturePressInstant() const;
    platform::Uuid captureEventSessionID() const;
    // Recording limits: the auto-stop decision, and the end of a recording whose audio route changed.
    void handleRecordingWallClockDeadline(platform::Uuid sessionID, double capSeconds);
    void autoStopRecording(const RecordingAutostopSource& source, double capSeconds);
    void finalizeAfterAudioRouteChange();
    void requestFinalization(ReleaseAnchorPolicy::FinalizeSource stopReason, double holdSeconds);

    // ---- Manual recovery.
    // The manual-paste HUD for `reason`, for `resetMilliseconds`.
    void presentManualPaste(ManualPasteReason reason, std::int64_t resetMilliseconds);
    static concurrency::Task<void> runManualPasteReplay(std::weak_ptr<DictationSessionCoordinator> weak,
                                                        std::string text, std::optional<FocusedElementCapture> target,
                                                        std::uint64_t generation, platform::Uuid sessionID);
    // The replay's outcome: it clears the text or changes the HUD only while it still owns the recoverable text.
    void finishManualPasteReplay(std::uint64_t generation, const ReplayPasteOutcome& outcome,
                                 const platform::Uuid& sessionID);
    // The undo transcription (UndoTranscription): the task, its request, and its steps on the main thread.
    static concurrency::Task<void> runUndoTranscription(std::weak_ptr<DictationSessionCoordinator> weak,
                                                        UndoTranscriptionRun run);
    concurrency::Task<TranscriptionResponse> requestUndoTranscription(const UndoTranscriptionRun& run);
    // The undo is still the active session under the press generation it began with.
    bool isUndoCurrent(const UndoTranscriptionRun& run) const;
    // Frees the single flight; true when the undo is still current.
    bool claimUndoTranscriptionResult(const UndoTranscriptionRun& run);
    // The text published, the receipt recorded and the result handed to history; false when there is nothing to
    // deliver (suppressed or empty, each handled).
    bool takeUndoTranscriptionResult(const UndoTranscriptionRun& run, const TranscriptionResponse& response,
                                     const UndoTranscriptCandidate& candidate);
    static concurrency::Task<ReplayPasteOutcome>
    deliverUndoTranscript(std::weak_ptr<DictationSessionCoordinator> weak, std::string text, platform::Uuid undoID,
                          bool trailingIncomplete, DictationTextStylePresentation textStyle, bool serverFormatted);
    void applyUndoTranscriptionOutcome(const UndoTranscriptionRun& run, const UndoTranscriptCandidate& candidate,
                                       const ReplayPasteOutcome& outcome);
    // A delivery that failed or met a secure field: the text waits in the manual-paste HUD for 17 s.
    void offerUndoTranscriptByHand(const UndoTranscriptCandidate& candidate, ManualPasteReason reason);
    void handleUndoSilenceSuppressed(const UndoTranscriptionRun& run, const TranscriptionResponse& response,
                                     const UndoTranscriptCandidate& candidate);
    void handleUndoTranscriptionEmpty(const UndoTranscriptionRun& run);
    void handleUndoTranscriptionError(const UndoTranscriptionRun& run, const std::exception_ptr& error);
    // The banner once more for 5.5 s while audio is still held, so «Вернуть» can be tried again.
    void reshowUndoBannerForHeldAudio();
    void finishUndoTranscriptionTask(const UndoTranscriptionRun& run);
    void endCancelledUndoTranscription(const UndoTranscriptionRun& run);
    // The cancelled text's replay (UndoReplay), and the boundary-aware restore both undo flows deliver through.
    static concurrency::Task<void> runUndoReplay(std::weak_ptr<DictationSessionCoordinator> weak,
                                                 platform::Uuid sessionID, std::uint64_t pressGeneration,
                                                 std::string text, bool serverFormatted, std::uint64_t generation);
    void finishUndoReplay(std::uint64_t generation, const ReplayPasteOutcome& outcome, const platform::Uuid& sessionID);
    // Injects `text` into the field focused now (none when it is this application's), traced under `sessionID`.
    static concurrency::Task<ReplayPasteOutcome>
    restoreUndoText(std::weak_ptr<DictationSessionCoordinator> weak, std::string text, platform::Uuid sessionID,
                    bool trailingIncomplete, DictationTextStylePresentation presentation, bool serverFormatted);

    // ---- Ports and collaborators received at construction.
    concurrency::Runtime& runtime_;
    platform::Log& log_;
    std::string logSubsystem_;
    std::shared_ptr<ChannelDefaults> defaults_;
    const platform::Process& process_;
    platform::Permissions& permissions_;
    platform::Workspace& workspace_;
    platform::Application& application_;
    platform::KeyboardEvents& keyboard_;
    std::function<platform::Uuid()> makeUuid_;
    std::function<void(std::string_view)> appendLaunchTrace_;
    const std::string injectionTimingClientBuild_;

    std::shared_ptr<TranscriptionManager> transcriptionManager_;
    UndoCancelTranscriptionOperation undoCancelTranscriptionOperation_;
    UndoCancelDeliveryOperation undoCancelDeliveryOperation_;
    bool hotkeyActivationAllowed_ = false;
    HotkeyDiagnosticsController& hotkeyDiagnostics_;
    MemoryAdmissionProvider memoryAdmissionProvider_;
    MemoryAdmissionBlockReasonProvider memoryAdmissionBlockReasonProvider_;
    CaptureDiskAdmissionProvider captureDiskAdmissionProvider_;
    DictationHistoryStore& historyStore_;
    std::shared_ptr<AudioCaptureControlling> captureService_;
    std::function<void(AudioCaptureCallbacks)> installCaptureCallbacks_;
    MicrophonePermissionStatusProvider microphonePermissionStatusProvider_;
    MicrophonePermissionRequest microphonePermissionRequest_;

    // ---- Published status (first, as observers see it).
    DictationSessionPublishedState published_;
    DictationProgressPhase phaseBeforeChange_ = DictationProgressPhase::idle;
    std::vector<concurrency::Subscription> ownPublishedHooks_;

    // ---- Services the coordinator drives for the whole run.
    platform::Logger logger_;
    std::shared_ptr<GlobalHotkeyMonitor> hotkeyMonitor_;
    std::shared_ptr<MediaPlaybackPauseService> mediaPauseService_;
    TranscriptBuilder transcriptBuilder_;
    std::shared_ptr<TextInjectionService> textInjectionService_;
    std::shared_ptr<DictationSessionTraceRecorder> traceRecorder_;
    std::shared_ptr<SessionTraceEntry> traceEntry_;
    std::shared_ptr<FrontmostActivationTracker> holdActivationTracker_;
    std::shared_ptr<SelectionProbeService> selectionProbeService_;
    // Shared with the delivery in flight, which checks it before every paste or write.
    std::shared_ptr<InjectionCancellationToken> activeCancelToken_ = std::make_shared<InjectionCancellationToken>();
    std::shared_ptr<OrdinaryHotkeyDiagnosticTimelineBuffer> ordinaryHotkeyTimeline_;
    std::shared_ptr<SupportDiagnosticJournal> supportJournal_;
    concurrency::Signal<float> audioLevelPublisher_;
    // The application's did-finish-launching and did-become-active observers; kept for the whole run.
    std::vector<concurrency::Subscription> lifecycleObservers_;

    // ---- Hooks set by the application shell.
    std::function<bool()> feedbackContentOwnershipProvider_ = [] { return false; };
    ScopedHotkeyEventHandler scopedHotkeyEventHandler_;
    std::function<void()> onMemoryHotkeyRefusal_;
    // Where the replay runs are counted, and whose fields the periodic memory event carries; none: neither.
    TavrinIdleActivityCounters* idleActivityCounters_ = nullptr;

    // ---- Hotkey and gesture state.
    bool hotkeyReconfigurationDeferredRecorded_ = false;
    bool hotkeyMonitorStarted_ = false;
    bool hotkeyRegistrationFailed_ = false;
    std::optional<HotkeyDiagnosticDetail> hotkeyMonitorFailureDetail_;

    // ---- The topics' field groups: the press and a waiting start, the capture binding, the finalization run, the
    // delivery.
    SessionPressFields press_;
    SessionCaptureBindingFields binding_;
    SessionFinalizationFields finalization_;
    SessionDeliveryFields delivery_;

    // ---- The session itself.
    platform::Uuid activeSessionID_;
    TextProcessingMode activeTextProcessingMode_ = TextProcessingMode::light;
    DictationTextStylePreferences activeTextStylePreferences_{.alwaysLowercase = false,
                                                              .greeting = DictationGreetingSign::exclamation,
                                                              .quotes = DictationQuoteStyle::guillemets,
                                                              .customizationEnabled = false};
    TranscriptionModel activeTranscriptionModel_ = TranscriptionModel::tavrin;
    std::optional<HistoryAccountNamespace> activeHistoryNamespace_;
    std::optional<HistoryAccountNamespace> activeCaptureHistoryNamespace_;
    bool historyClearInProgress_ = false;

    // ---- Tasks and timers. Cancel and clear: `cancel()` on the handle, then reset the field.
    std::optional<concurrency::TaskHandle<SelectionProbeResult>> selectionProbeTask_;
    std::optional<concurrency::TaskHandle<void>> progressResetTask_;
    std::optional<concurrency::TaskHandle<void>> returnToIdleTask_;
    // The pending trace publication lives in the trace entry.

    // ---- Finalization, delivery, undo and the ready-result outbox.
    std::optional<DictationStageTexts> activeDictationStages_;
    std::optional<HistoryWriteLease> activeHistoryWriteLease_;
    // The text that did not reach its field, with its target, shape and generation.
    RecoverableTranscript recoverable_;
    // The finalizing capture, the audio held for «Вернуть» and the Escape-started stops still under way.
    UndoAudioHolds undoHolds_;
    // The undo transcription and the restore injection that run.
    UndoInFlight undoInFlight_;

    // (Topics add their private blocks below this line.)

    // ---- Hotkey routing, press handling and queued dictation.
    static constexpr concurrency::Duration kReturnToIdleDelay = std::chrono::milliseconds(600);
    // Sets the monitor's event and debug closures: each becomes its own turn of the main executor.
    void installHotkeyRoutingHooks();
    void ignoreTapToggleRelease(const GlobalHotkeyEvent& event);
    void handleHeldRelease(const GlobalHotkeyEvent& event, const DiagnosticFields& transitionFields);
    void handleCancelRequest();
    // The HUD showed recording for a press whose session never began: back to idle.
    void resetRecordingPhaseOfUnstartedPress();
    // A start that waits in the queue while nothing records is dropped with its selection probe.
    void dropPendingStartBeforeRecording();
    std::string hotkeyPresetName() const;
    double systemUptimeSeconds() const;
    void appendRoutingLaunchTrace(std::string_view line) const;
    // The start gates and the repeat filter; false when the press ends there.
    bool admitHotkeyPress(const GlobalHotkeyEvent& event, const DiagnosticFields& transitionFields);
    void handlePress(const GlobalHotkeyEvent& event, const DiagnosticFields& transitionFields);
    void cancelOnQuickSecondTap(double intervalMilliseconds);
    void requestStopDuringBringUp(const platform::Uuid& sessionID);
    void finalizeLockedRecording(double lockHoldSeconds);
    void acceptPress(const GlobalHotkeyEvent& event, const DiagnosticFields& transitionFields);
    void logAcceptedPress(const std::string& presetName) const;
    // The press task: the continuation runs in a later turn, so a release or cancel can be handled in between.
    void startPressContinuation(concurrency::WallInstant pressDate, platform::Uuid sessionID,
                                std::optional<PendingSessionStart> pending);
    static concurrency::Task<void> runPressContinuation(std::weak_ptr<DictationSessionCoordinator> weak,
                                                        concurrency::WallInstant pressDate, platform::Uuid sessionID,
                                                        std::optional<PendingSessionStart> pending);
    concurrency::Task<void> continuePress(concurrency::WallInstant pressDate, platform::Uuid sessionID,
                                          std::optional<PendingSessionStart> pending);
    static concurrency::Task<void> returnToIdleAfterDelay(std::weak_ptr<DictationSessionCoordinator> weak);
    void dropQueuedSessionStart(std::string_view reason);
    static concurrency::Task<void> beginQueuedSession(std::weak_ptr<DictationSessionCoordinator> weak,
                                                      PendingSessionStart queued);
    // A dictation is in progress: re-registering the shortcut now would lose the held key's release.
    bool shouldDeferHotkeyReconfiguration() const;
    void startHotkeyMonitor(bool forceReinstall);
    void storeSelectedHotkeyPreset(GlobalHotkeyShortcutPreset preset);
    void markHotkeyMonitorRunning();
    void markHotkeyRegistrationFailed(const std::exception& error, std::string_view status);
    void markHotkeyMonitorAwaitingOnboarding();
    void recoverFromRegistrationFailure();
    // Takes back a start that has not reached recording (a quick second tap, onboarding shown meanwhile): the hold,
    // the queued start, the realtime bridge, the activation window and a capture already requested all end, and the
    // message is published. A recording session is cancelled as a whole instead.
    void cancelStartBeforeRecording(std::string_view message);

    // Ready results: hand-off to history and replay.
    void installReadyResultHooks();
    // The recoverable text just assigned is the active session's transcript as the backend formatted it.
    bool isReadyInsertionTranscript(const std::optional<std::string>& text) const;
    ReadyResultHandOff readyResults_;
    std::shared_ptr<ReadyResultReplayScheduler> readyResultReplay_;
    // The account reset's steps, in their order.
    void handOffPendingResultBeforeUnmount();
    void cancelSessionWorkForUnmount();
    void releaseCaptureForUnmount();
    void clearUndoAndRecoverableState();
    void restoreDiagnosticsPlaceholders();
    void returnToIdleAfterUnmount();

    // Cloud delivery.
    // The components with tasks of their own, built first.
    void installComponents();
    // The session as the ledger reads it.
    bool isHistoryClearInProgress() const override { return historyClearInProgress_; }
    bool isDeliveringRequest(const platform::Uuid& requestID) const override;
    std::shared_ptr<CloudDeliveryLedger> cloudDelivery_;
    // The watches after a blind paste, and what every delivery reports of itself.
    std::shared_ptr<RepasteFollowups> followups_;
    std::unique_ptr<DeliveryTelemetry> deliveryTelemetry_;

    // Permissions: the poll after a request. The timer's block only hands a tick to the main executor, holding the
    // coordinator weakly; the tick re-reads both permissions, registers the shortcut and decides whether to go on.
    void startPermissionPolling(double windowSeconds);
    void handlePermissionPollingTick();
    void stopPermissionPolling();
    static void handlePermissionPollingTimer(const std::weak_ptr<DictationSessionCoordinator>& weak,
                                             concurrency::Executor& main);
    void openMicrophonePrivacySettings();
    static concurrency::Task<void> runMicrophonePermissionRequest(std::shared_ptr<DictationSessionCoordinator> self);
    void appendPermissionLaunchTrace(std::string_view line) const;
    PermissionPolling permissionPolling_;

    // History clearing.
    static concurrency::Task<void> runHistoryClear(std::shared_ptr<DictationSessionCoordinator> self,
                                                   HistoryWriteLease lease);
    // The first state that could still write to history, named for the log; none when a clear may start.
    std::optional<std::string_view> historyClearBlocker(const HistoryWriteLease& lease) const;
    LiveCaptureSpoolProvider liveCaptureSpoolProvider_;

    // Protection of recoverable recordings.
    RecoverableWorkFacts recoverableWorkFacts() const;
    void prepareForHardLimitDecision();
    std::shared_ptr<CaptureRecoveryPrivacyDiscards> captureRecoveryPrivacyDiscards_;

    // ---- Stop: the release stop and the admission of its capture.
    struct ReleaseStopContext {
        platform::Uuid sessionID;
        std::int64_t releaseUptimeMillis = 0;
        std::int64_t stopRequestUptimeMillis = 0;
        double holdDurationSeconds = 0;
        ReleaseAnchorPolicy::FinalizeSource finalizeSource = ReleaseAnchorPolicy::FinalizeSource::release;
    };
    using CaptureStopResult = std::expected<AudioCaptureSessionResult, AudioCaptureError>;
    using ReleaseStopCompletion =
        std::function<void(CaptureStopResult, std::optional<float>, std::optional<TavrinAudioEncoding>)>;
    void stopReleaseCapture(platform::Uuid sessionID, ReleaseStopCompletion completion);
    static void handleReleaseCaptureStop(const std::weak_ptr<DictationSessionCoordinator>& weakSelf,
                                         const ReleaseStopContext& context, CaptureStopResult result,
                                         std::optional<float> wholeCaptureRMS,
                                         std::optional<TavrinAudioEncoding> encoding);
    void finishReleaseCaptureStop(const ReleaseStopContext& context, CaptureStopResult result,
                                  std::optional<float> wholeCaptureRMS, std::optional<TavrinAudioEncoding> encoding);
    void failReleaseCaptureStop(const ReleaseStopContext& context, const AudioCaptureError& error);
    void recordReleaseStopTelemetry(const ReleaseStopContext& context, const AudioCaptureSessionResult& capture);
    void admitReleasedCapture(AudioCaptureSessionResult capture, ReleaseAnchorPolicy::FinalizeSource finalizeSource,
                              platform::Uuid sessionID, std::int64_t releaseUptimeMillis,
                              std::optional<TavrinAudioEncoding> encoding, float wholeCaptureRMS,
                              double holdDurationSeconds);
    void dropSilentCapture(const CaptureSignalEvidence& evidence, platform::Uuid sessionID);
    void dropShortHoldCapture(const CaptureSignalEvidence& evidence, platform::Uuid sessionID,
                              double holdDurationSeconds);
    // Empties the live transcript and its presentation, as every drop and cancel does.
    void resetLiveTranscript();
    // The full cancel and the undo hold of cancelInFlight.
    void holdFinishedCaptureForUndo(platform::Uuid sessionID);
    void cancelInFlightFully(platform::Uuid sessionID);
    void cancelAndClearFinalizationTasks();
    // What a cancelled recording forgets of its gesture: the held key, its times, the lock and a parked fresh anchor.
    void forgetGestureOfCancelledRecording();
    // The completions of Escape-started capture stops (recording, finalizing; they run on the main executor): the
    // capture is held for «Вернуть» when it is worth it and its session was not superseded meanwhile.
    void completeRecordingEscapeStop(platform::Uuid sessionID, CaptureStopResult result,
                                     std::optional<std::string> clientAppBundleID);
    void completeFinalizingEscapeStop(platform::Uuid sessionID, CaptureStopResult result);
    // The capture of a finalizing session Escape marked for the undo hold arrived (from its Escape-started stop with
    // release uptime 0, or from the release stop); nothing for any other session, whose caller keeps the capture.
    void holdFinalizingEscapeAudio(AudioCaptureSessionResult capture, platform::Uuid sessionID,
                                   std::int64_t releaseUptimeMillis);
    void showUndoAudioBanner(HeldUndoAudio held);
    void appendStopLaunchTrace(std::string_view line) const;
    static concurrency::Task<void> runProgressReset(std::weak_ptr<DictationSessionCoordinator> weakSelf,
                                                    concurrency::Duration delay);
    // Operations of other topics that the stop side calls.
    void beginFinalization(AudioCaptureSessionResult captureResult, platform::Uuid sessionID,
                           std::int64_t releaseUptimeMillis, std::optional<TavrinAudioEncoding> earlyEncoding);
    void stopAudioCapture(platform::Uuid sessionID, std::function<void(CaptureStopResult)> completion);
    void applyProgressReset();

    // ---- Delivery: the last look at the focused field, the injection, and the end of the session by its result.
    static constexpr std::int64_t kUndoTranscriptBannerMilliseconds = 6'000;
    // The hand-over from result handling: the session is injecting with its transcript taken over. Nothing happens
    // for a session that is no longer the active one.
    static concurrency::Task<void> deliverTranscript(std::weak_ptr<DictationSessionCoordinator> weak,
                                                     platform::Uuid sessionID, std::int64_t releaseUptimeMillis);
    // Settles the delivery's target: the field focused now when it is safe, else none (manual delivery). The anchor
    // is fresh afterwards.
    void acceptFinalFocus(platform::Uuid sessionID);
    DeliveryRun prepareDelivery(platform::Uuid sessionID, std::int64_t releaseUptimeMillis);
    InjectionRequest makeDeliveryRequest(const DeliveryRun& run);
    // The injection's callbacks; they hold the coordinator weakly.
    static void markPasteDispatched(const std::weak_ptr<DictationSessionCoordinator>& weak,
                                    const platform::Uuid& sessionID, PasteDispatchedTimestampHolder& holder);
    static void recordPlannerMetadata(const std::weak_ptr<DictationSessionCoordinator>& weak,
                                      const platform::Uuid& sessionID, PlannerMetadataHolder& holder,
                                      const DiagnosticFields& metadata);
    void finishDelivery(const DeliveryRun& run, const TextInjectionResult& result);
    void settleDeliveredHistory(const platform::Uuid& sessionID, TextInjectionOutcome outcome);
    void applyDeliveryOutcome(const DeliveryRun& run, const TextInjectionResult& result);
    // Escape stopped the delivery before anything went out: the text is offered for «Вернуть».
    void showUndoBannerForTranscript(platform::Uuid sessionID);
    // The watches for the user's own Command-V after a blind paste (RepasteFollowups).
    void armUnknownHostBlindFollowup(platform::Uuid sessionID, const UnknownHostBlindPasteRepasteArm& arm,
                                     std::int64_t clientTotalMilliseconds);
    void armElectronLandingFollowup(platform::Uuid sessionID, const ElectronLandingRepasteArm& arm,
                                    std::string modeToken);
    // Erases a recording's spooled audio because it must not stay on the machine; a failure is shown to the user.
    void discardRecoveryLeaseForPrivacy(std::shared_ptr<AudioCaptureRecoveryLease> lease);

    // Gates before recording and the secure-target preflight.
    // The start gates for a start from `source`: history clearing, unsaved results, memory admission, disk space,
    // in that order. A refusal has set its error, traced itself and shown itself when this answers false.
    [[nodiscard]] bool admitDictationStart(const std::optional<platform::Uuid>& sessionID, std::string_view source);
    // What the press freezes for its session: the focused target, the secure-target verdict, text options and the
    // selection probe. Changes nothing on the coordinator.
    PendingSessionStart capturePendingSessionStart(platform::Uuid sessionID, concurrency::WallInstant pressDate);
    // Refuses a press at a secure target: undoes what the press prepared and reports it.
    void refusePreRecordStart(const PendingSessionStart& pending, const CapturedFocusBlock& reason);
    ReadyResultGateSnapshot readyResultGateSnapshot();
    void presentMemoryRefusal(std::string_view source);
    void presentMemoryPause();
    void showStandingMemoryPause();
    void liftMemoryPause();
    DictationProgressPhase restingPhase() const;
    std::string memorySafetyEventDetails(MemorySafetyDiagnosticAction action, std::optional<std::uint64_t> footprint,
                                         std::optional<std::uint64_t> peak, std::uint64_t hardLimit);
    void clearRefusedSessionStatus(const PendingSessionStart& pending, const std::string& message);
    platform::Pasteboard& pasteboard_;
    std::function<TranscriptionModel()> loadTranscriptionModel_;
    std::function<std::string()> processMemoryBreakdownProvider_;

    // ---- Capture: the optimistic capture at the press, the session begin with its microphone check, the entry into
    // recording, the realtime bridge of a streaming dictation, and the discarding capture stop.
    // At the press, with the microphone authorized: starts capturing for the press's session unless a capture is
    // already requested, without waiting for the engine.
    void startOptimisticCapture(const PendingSessionStart& pending, concurrency::WallInstant pressDate);
    void handleOptimisticCaptureStartResult(platform::Uuid sessionID,
                                            const std::expected<void, AudioCaptureError>& result);
    void handleOptimisticCaptureStartFailure(platform::Uuid sessionID, const AudioCaptureError& error);
    // A start that failed while its session records ends the session in error.
    void failSessionOnCaptureError(const AudioCaptureError& error);
    // The namespace a capture started now belongs to: the active one, else the mounted one.
    std::optional<HistoryAccountNamespace> currentCaptureHistoryNamespace() const;
    // stopAudioCapture(sessionID, completion) (declared with the stop side's block): stops the capture with its stop
    // stages traced for `sessionID`; the completion runs on the main executor.
    static void traceStopStall(std::weak_ptr<DictationSessionCoordinator> weak, concurrency::Executor& main,
                               const AudioCaptureStopTraceBinding& binding,
                               const AudioCaptureStopStallEvidence& evidence);
    static void completeStopWithAnomalyCheck(std::weak_ptr<DictationSessionCoordinator> weak,
                                             concurrency::Executor& main, const AudioCaptureStopTraceBinding& binding,
                                             std::expected<AudioCaptureSessionResult, AudioCaptureError> result,
                                             AudioCaptureControlling::StopCompletion completion);
    static void postStopTraceEvent(std::weak_ptr<DictationSessionCoordinator> weak, concurrency::Executor& main,
                                   AudioCaptureStopTraceEvent event);
    // A session abandoned before recording: stops its capture when it is bound to it and still requested, and clears
    // the binding. True when the binding was that session's (the caller resumes media where it should).
    bool releaseCaptureBoundTo(platform::Uuid sessionID);
    // Turns a press (or, without one, a start made now) into a recording session; `source` is "direct" or "queued".
    concurrency::Task<void> beginSession(std::optional<PendingSessionStart> pending, std::string source);
    void finishBeginAfterMicrophoneCheck(const PendingSessionStart& pending, const std::string& source,
                                         bool ownsBringUp, MicrophonePermissionStatus status, double awaitMilliseconds);
    void ignoreBegin(const std::optional<PendingSessionStart>& pending, const DictationSessionState& state);
    void undoRefusedBegin(const PendingSessionStart& pending);
    void clearGroundForSession();
    void adoptPressFindings(const PendingSessionStart& pending);
    void enterRecording(const PendingSessionStart& pending, const std::string& source, bool ownsBringUp);
    void resetPreviousDictationOutputs();
    // Starts capture for a begin that found none running; false when it failed (the session is then in error).
    bool startCaptureForBegin(const PendingSessionStart& pending, bool ownsBringUp);
    void recordingDidStart(const PendingSessionStart& pending, const std::string& source, bool adopted,
                           bool ownsBringUp);
    static concurrency::Task<void> prepareTranscriptionForRecording(std::shared_ptr<DictationSessionCoordinator> self,
                                                                    TranscriptionModel model);
    void appendSessionLaunchTrace(std::string_view line);

    // The realtime bridge of the dictation that streams now (built with the other components).
    RealtimeVivoraCaptureBridge::SessionFactory realtimeSessionFactory_;
    std::shared_ptr<RealtimeBridgeHolder> realtime_;

    // ---- Finalization: release, deadline and watchdog, transcription dispatch and fallback.
    // (requestFinalization, declared above with the capture progress, moves recording -> finalizing.)
    void stopCaptureAfterRelease(ReleaseAnchorPolicy::FinalizeSource stopReason, platform::Uuid sessionID,
                                 std::int64_t releaseUptimeMillis, double holdSeconds);
    void captureReleaseInsertionSnapshot(platform::Uuid sessionID);
    // (beginFinalization, declared above with the stop side, starts the finalization of an admitted capture.)
    // The capture-stop watchdog: the cloud deadline covers release until finalization begins.
    void armFinalizationWatchdog(const CloudDictationDeadline& deadline, platform::Uuid sessionID);
    void startFinalizationWatchdog(const FinalizationDeadline& deadline, platform::Uuid sessionID);
    void handleFinalizationTimeout(platform::Uuid sessionID, std::uint64_t timeoutSeconds);
    bool preserveTimedOutCapture(const platform::Uuid& sessionID);
    void markTranscribing(platform::Uuid sessionID);
    std::int64_t currentUptimeMillis() const;
    // Steps of the finalization task before the transcription; returns the transcription's start uptime.
    std::int64_t beginTranscriptionStep(const FinalizationRun& run);
    static concurrency::Task<void> runFinalizationWatchdog(std::weak_ptr<DictationSessionCoordinator> weak,
                                                           FinalizationDeadline deadline, platform::Uuid sessionID);
    static concurrency::Task<void> runFinalizationTask(std::weak_ptr<DictationSessionCoordinator> weak,
                                                       FinalizationRun run);
    static concurrency::Task<TranscriptionResponse> runTranscription(std::weak_ptr<DictationSessionCoordinator> weak,
                                                                     FinalizationRun run);
    static concurrency::Task<TranscriptionResponse>
    transcribeWithProvider(std::weak_ptr<DictationSessionCoordinator> weak, FinalizationRun run);
    static concurrency::Task<TranscriptionResponse>
    transcribeRealtime(std::weak_ptr<DictationSessionCoordinator> weak, FinalizationRun run,
                       std::shared_ptr<RealtimeVivoraCaptureBridge> bridge);
    static concurrency::Task<TranscriptionResponse> transcribeInBatch(std::weak_ptr<DictationSessionCoordinator> weak,
                                                                      FinalizationRun run, TranscriptionModel model,
                                                                      std::optional<TavrinAudioEncoding> encoding);
    // The request of the batch road (not a coroutine: the manager's task holds what it needs).
    concurrency::Task<TranscriptionResponse> requestBatchTranscription(const FinalizationRun& run,
                                                                       TranscriptionModel model,
                                                                       std::optional<TavrinAudioEncoding> encoding);
    void recordFallbackToDefaultModel(std::string_view event, platform::Uuid sessionID,
                                      const std::exception_ptr& failure);
    void recordClientPipelineBreakdown(platform::Uuid sessionID, const ClientPipelineTimings& timings);
    void recordHTTPAttempt(platform::Uuid sessionID, const ClientHTTPAttemptDiagnostic& attempt);
    // The release anchor. At release, while the activation tracker still observes, a credible move into another
    // application is parked as an intent (every other outcome keeps the press target and is traced); right after the
    // stop was requested the intent is checked against the live system and the session keeps its target, takes the
    // fresh field, or refuses it (secure or terminal: nothing is typed anywhere).
    void evaluateReleaseAnchor(ReleaseAnchorPolicy::FinalizeSource stopReason, double holdSeconds);
    void resolveReleaseAnchor(platform::Uuid sessionID);
    void applyReleaseAnchorResolution(const ReleaseAnchorResolver::Resolution& resolution,
                                      const ReleaseAnchorPolicy::Intent& intent);
    // Gives up the press target after a refused fresh field: no target, no shape, no selection probe.
    void refuseFreshTarget(std::string_view decision, std::string_view description);
    // What both anchors ask of the live system: the frontmost application, a fresh capture of the focused field
    // (none once the coordinator is gone), the session's refusal rules and the terminal-input switch as set now.
    AnchorProviders sessionAnchorProviders();
    std::shared_ptr<const SelfActivationLog> selfActivationLog_;
    WarmStimulus warmStimulus_;
    // Result handling: whether an answer still belongs to the live session, its text taken over, suppression and
    // failure, and the backend's text cleanup of the outside provider's transcript.
    bool acceptTranscriptionResponse(const platform::Uuid& sessionID);
    void endFinalizationOf(const platform::Uuid& sessionID);
    void handleTranscriptionCompleted(const platform::Uuid& sessionID, const TranscriptionResponse& response,
                                      const AudioCaptureSessionResult& capture, const std::string& deliveryText,
                                      const std::string& trimmedText, std::int64_t resultReadyUptimeMs,
                                      std::int64_t transcriptionStartUptimeMs, std::int64_t releaseUptimeMs);
    void handleBackendSuppression(const platform::Uuid& sessionID, const std::string& reason);
    void handleTranscriptionFailed(const platform::Uuid& sessionID, const std::exception_ptr& error,
                                   std::int64_t transcriptionStartUptimeMs);
    static concurrency::Task<TranscriptionResponse>
    applyDirectTextCleanup(std::weak_ptr<DictationSessionCoordinator> weak, TranscriptionResponse response,
                           TranscriptionModel sourceModel, platform::Uuid sessionID);
    // (The hand-over to delivery is `deliverTranscript`, declared with the delivery.)
    std::shared_ptr<platform::HttpSession> textCleanupSession_;

    // ---- Technical report.
    TechnicalReportPreparation technicalReport_;
};

} // namespace orvane
