// Turning a press into a recording session: the begin with its second look at the gates, the microphone check that
// may wait as long as the user needs to answer the system prompt, and the entry into recording that adopts the
// press's capture or starts one.

#include "orvane/session/handlers/CaptureHandler.h"
#include "orvane/session/handlers/DeliveryHandler.h"
#include "orvane/session/handlers/HotkeyControl.h"
#include "orvane/session/handlers/PressHandler.h"
#include "orvane/session/handlers/StartGates.h"
#include "orvane/session/handlers/UndoHandler.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Runtime.h"
#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/AudioCaptureError.h"
#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticDetailMapping.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "orvane/session/rules/SessionCaptureRecoveryIdentity.h"
#include "orvane/session/rules/SessionStartTraceTexts.h"
#include "orvane/transcription/TranscriptionManager.h"

#include <chrono>
#include <utility>

namespace orvane {
namespace {

using SessionBeginKind = DictationSessionState::Kind;

// The debug texts a begin publishes. The first three replace the transcription and injection
// messages when the press's findings are adopted. The fourth is set once the previous outputs are
// reset on entering recording. The fifth traces a begin abandoned because the hotkey was let go
// during the microphone check.
constexpr std::string_view kBeginWaitingTranscription = "Waiting for cloud transcription finalization.";
constexpr std::string_view kBeginWaitingInjection = "Waiting for the transcript before injection.";
constexpr std::string_view kBeginInjectionNotRun = "The injection fallback chain has not run yet.";
constexpr std::string_view kBeginRecordingInProgress = "Recording in progress.";
constexpr std::string_view kBeginReleasedDuringCheck = "The hotkey was released before recording could start.";

// True only while a bring-up is in progress and this session claimed it. An idle bring-up belongs
// to no session, so its phase's sessionID is never compared.
bool bringUpBelongsTo(const TapToggleBringUpState& bringUp, const platform::Uuid& sessionID) {
    return !bringUp.isIdle() && bringUp.phase.sessionID == sessionID;
}

// Returns the bring-up to idle only for its owner, so a stale begin cannot clear a bring-up that a
// newer press has claimed.
void releaseBringUpOf(TapToggleBringUpState& bringUp, const platform::Uuid& sessionID) {
    if (bringUpBelongsTo(bringUp, sessionID))
        bringUp.phase = TapToggleBringUpState::Phase::idle();
}

// Wall time elapsed, in milliseconds. For example, a press at t and now at t + 0.35 s gives 350.
double beginMillisecondsSince(concurrency::WallInstant since, concurrency::WallInstant now) {
    return concurrency::toMilliseconds(now - since);
}

} // namespace

// The path runs in order: the state check, the pending start (given or captured now), the gates'
// admission, the tap-to-lock ownership check, the ground clearing, the press's findings, and then
// the single await for the microphone answer. After it, finishBeginAfterMicrophoneCheck either
// gives up or enters recording. Every exit before recording undoes what the press prepared, or at
// least tears down the realtime bridge for the session.
concurrency::Task<void> CaptureHandler::beginSession(std::optional<PendingSessionStart> given, std::string source) {
    assertOnMain();
    const auto state = published_.state.get();
    // Only idle or done may begin. Any other state goes to ignoreBegin, which releases what this
    // press claimed.
    if (!state.is(SessionBeginKind::idle) && !state.is(SessionBeginKind::done)) {
        ignoreBegin(given, state);
        co_return;
    }
    // Without a queued or press start, one is captured now, with a fresh session id and the
    // current wall time as its press date.
    auto pending = given ? std::move(*given)
                         : handlers_.gates.capturePendingSessionStart(makeUuid_(), runtime_.clocks().wallNow());
    const auto sessionID = pending.sessionID;

    // The gates get a second look here. Their reason carries the source, e.g.
    // "begin_session_direct".
    if (!handlers_.gates.admitDictationStart(sessionID, "begin_session_" + source)) {
        undoRefusedBegin(pending);
        co_return;
    }
    // In hold-to-talk mode the bring-up is not consulted; in tap-to-lock mode only the session that claimed it begins.
    const bool ownsBringUp = bringUpBelongsTo(press_.tapToggleBringUpState, sessionID);
    // A tap-to-lock begin whose session does not hold the bring-up stops here. Only the realtime
    // bridge is torn down on this path.
    if (context_.isTapToggleMode() && !ownsBringUp) {
        recordTrace("begin_session_rejected_missing_tap_owner", sessionID, std::nullopt, "source=" + source);
        realtime_->tearDown(sessionID);
        co_return;
    }
    // Clearing comes only after admission, so a refused or ignored begin leaves the last session's
    // timers, queued start and undo audio as they were.
    clearGroundForSession();
    recordTrace("begin_session_started", sessionID, std::nullopt,
                SessionStartTraceTexts::beginSessionStarted(
                    pending.capturedFocusTargetDescription, source,
                    beginMillisecondsSince(pending.hotkeyPressDate, runtime_.clocks().wallNow())));
    // Adopting before the await makes this press's focus target and delivery anchor the session's
    // own. It also makes the debug texts read "waiting" while the prompt may be up.
    adoptPressFindings(pending);

    // The only suspension: the answer may take as long as the user needs; the capture of the press keeps recording.
    const auto awaitStart = runtime_.clocks().uptime();
    const auto status = co_await dependencies_.microphonePermissionRequest();
    // A quit while the prompt was up: nothing begins.
    if (concurrency::isCancelled()) {
        co_return;
    }
    const double awaitMilliseconds = concurrency::toMilliseconds(runtime_.clocks().uptime() - awaitStart);
    finishBeginAfterMicrophoneCheck(pending, source, ownsBringUp, status, awaitMilliseconds);
}

// Runs on main after the permission await. There are three exits before recording: the bring-up
// was taken away (stale), the hotkey is no longer held, or the hotkeys report blocking reasons.
// Only when none of them applies does the session enter recording.
void CaptureHandler::finishBeginAfterMicrophoneCheck(const PendingSessionStart& pending, const std::string& source,
                                                     bool ownsBringUp, MicrophonePermissionStatus status,
                                                     double awaitMilliseconds) {
    assertOnMain();
    const auto sessionID = pending.sessionID;
    // A second tap or a cancel took the bring-up away while the prompt was up.
    if (ownsBringUp && !bringUpBelongsTo(press_.tapToggleBringUpState, sessionID)) {
        if (pending.selectionProbeTask)
            pending.selectionProbeTask->cancel();
        recordTrace("begin_session_stale_after_microphone_await", sessionID, std::nullopt,
                    SessionStartTraceTexts::staleAfterMicrophoneAwait(source, awaitMilliseconds));
        realtime_->tearDown(sessionID);
        return;
    }
    // The answer is published and the hotkey permission statuses are refreshed before the exits
    // below. Even a begin that gives up leaves the current permission visible.
    published_.microphonePermissionStatus = status;
    handlers_.hotkeys.refreshPermissionStatuses();
    recordTrace("microphone_permission_checked", sessionID, std::nullopt,
                SessionStartTraceTexts::microphonePermissionChecked(status, awaitMilliseconds), std::nullopt,
                hotkeyDiagnosticDetailForMicrophonePermission(status));

    // Unlike the blocked case below, the capture bound to this session is not released here,
    // because the release path stops it.
    if (!press_.hotkeyIsHeld) {
        // The release path handles the capture; this only gives up the start.
        if (ownsBringUp)
            releaseBringUpOf(press_.tapToggleBringUpState, sessionID);
        resumeMedia();
        published_.lastHotkeyDebugMessage =
            "Microphone permission changed while the shortcut was no longer held. Press and hold " +
            std::string(displayName(published_.selectedHotkeyPreset.get())) + " again to start dictation.";
        recordTrace("begin_session_aborted_hotkey_released", sessionID, std::nullopt, kBeginReleasedDuringCheck);
        appendLaunchTraceLine("begin_session_aborted_hotkey_released reason=release_during_mic_permission_check");
        realtime_->tearDown(sessionID);
        return;
    }

    // With any reason present, the press's capture bound to this session is stopped and the
    // machine moves to degraded, carrying those reasons.
    const auto reasons = handlers_.hotkeys.blockingReasons(true);
    if (!reasons.empty()) {
        if (ownsBringUp)
            releaseBringUpOf(press_.tapToggleBringUpState, sessionID);
        resumeMedia();
        releaseCaptureBoundTo(sessionID);
        recordTrace("begin_session_blocked", sessionID, std::nullopt, SessionStartTraceTexts::sessionBlocked(reasons),
                    std::nullopt, hotkeyDiagnosticDetailForBlockingReasons(reasons));
        transition(DictationSessionEvent::degraded(reasons));
        realtime_->tearDown(sessionID);
        return;
    }
    enterRecording(pending, source, ownsBringUp);
}

// Only a begin that carries a pending start has a session to release; without one, the trace
// records no session id. The press's capture is stopped only when the machine is in error or
// degraded. In other busy states it is left alone.
void CaptureHandler::ignoreBegin(const std::optional<PendingSessionStart>& given, const DictationSessionState& state) {
    std::optional<platform::Uuid> sessionID;
    if (given)
        sessionID = given->sessionID;
    if (sessionID) {
        releaseBringUpOf(press_.tapToggleBringUpState, *sessionID);
        // A failed or blocked session leaves no use for the capture this press started.
        if ((state.is(SessionBeginKind::error) || state.is(SessionBeginKind::degraded)) &&
            releaseCaptureBoundTo(*sessionID))
            resumeMedia();
    }
    recordTrace("begin_session_ignored", sessionID, std::nullopt, "state=" + std::string(state.traceName()));
    if (sessionID)
        realtime_->tearDown(*sessionID);
}

// Everything runs in order: cancel the selection probe, drop the queued start if it is this one,
// release the bring-up and the bound capture, resume media, stop observing activations, and tear
// down the realtime bridge.
void CaptureHandler::undoRefusedBegin(const PendingSessionStart& pending) {
    // The gates traced their own refusal; everything the press prepared for this session is undone.
    const auto sessionID = pending.sessionID;
    if (pending.selectionProbeTask)
        pending.selectionProbeTask->cancel();
    // Only the queued start of this very session is dropped; a queued start of a later press
    // survives.
    if (press_.pendingSessionStart && press_.pendingSessionStart->sessionID == sessionID)
        press_.pendingSessionStart.reset();
    releaseBringUpOf(press_.tapToggleBringUpState, sessionID);
    releaseCaptureBoundTo(sessionID);
    resumeMedia();
    handlers_.delivery.stopObservingActivations();
    realtime_->tearDown(sessionID);
}

// Runs before the press's findings are adopted, so the last session's held undo audio and any undo
// in flight never mix with this one.
void CaptureHandler::clearGroundForSession() {
    machine().cancelReturnToIdle();
    machine().cancelProgressReset();
    press_.pendingSessionStart.reset();
    ++press_.dictationPressGeneration;
    handlers_.undo.discardHeldUndoAudio();
    handlers_.undo.holds().forgetPendingHold();
    handlers_.undo.inFlight().stop();
}

// Copies the press's findings into the delivery state. The anchor restarts as the press anchor,
// with no earlier decision or fresh-anchor intent left over. A probe still held from before is
// cancelled before the press's probe takes its place.
void CaptureHandler::adoptPressFindings(const PendingSessionStart& pending) {
    delivery_.capturedFocusTarget = pending.capturedFocusTarget;
    published_.capturedFocusTargetDescription = pending.capturedFocusTargetDescription;
    delivery_.startedWithOwnAppFocus = pending.routeDeliveryToManualPasteHUD;
    delivery_.recentInjectionShape = pending.recentInjectionShape;
    delivery_.warmStimulusToken = pending.warmStimulusToken;
    delivery_.sessionAnchor = InjectionAnchor::press();
    delivery_.sessionAnchorDecision.reset();
    delivery_.pendingFreshAnchorIntent.reset();
    if (delivery_.selectionProbeTask)
        delivery_.selectionProbeTask->cancel();
    delivery_.selectionProbeTask = pending.selectionProbeTask;
    published_.lastTranscriptionDebugMessage = std::string(kBeginWaitingTranscription);
    published_.lastInjectionResultDescription = std::string(kBeginWaitingInjection);
    published_.lastInjectionDebugMessage = std::string(kBeginInjectionNotRun);
}

// The realtime bridge is prepared and the old outputs are reset before the dictation's fields are
// filled from the pending start. The capture is then adopted or started. The history namespace
// comes from the binding when the binding is this session's; otherwise the namespace current now
// is used.
void CaptureHandler::enterRecording(const PendingSessionStart& pending, const std::string& source, bool ownsBringUp) {
    const auto sessionID = pending.sessionID;
    realtime_->prepare(pending);
    resetPreviousDictationOutputs();
    dictation_.id = sessionID;
    dictation_.textProcessingMode = pending.textProcessingMode;
    dictation_.textStylePreferences = pending.textStylePreferences;
    dictation_.transcriptionModel = pending.transcriptionModel;
    dictation_.historyWriteLease = historyStore_.currentWriteLease();
    dictation_.captureHistoryNamespace =
        binding_.sessionID == sessionID ? binding_.historyNamespace : currentCaptureHistoryNamespace();
    dictation_.cancelToken = std::make_shared<InjectionCancellationToken>();
    press_.sessionStartDate = pending.hotkeyPressDate;

    // A capture the service already wants running (the optimistic one from the press) is adopted
    // without a second start.
    const bool adopted = dependencies_.captureService->desiredRecording();
    if (adopted) {
        recordTrace("capture_started", sessionID, std::nullopt,
                    SessionStartTraceTexts::captureStarted(SessionStartTraceTexts::CaptureSource::adopted));
        transition(DictationSessionEvent::sessionStarted());
    } else if (!startCaptureForBegin(pending, ownsBringUp)) {
        return;
    }
    // The source gets a suffix. For example, "direct" becomes "direct_optimistic" when the capture
    // was adopted, or "direct_preflight" when it was started here.
    recordingDidStart(pending, source + (adopted ? "_optimistic" : "_preflight"), adopted, ownsBringUp);
}

void CaptureHandler::resetPreviousDictationOutputs() {
    dictation_.transcript.clear();
    published_.transcript = std::string();
    published_.latestFeedbackTarget = std::nullopt;
    dictation_.stages.reset();
    delivery_.lastTrailingWasIncompleteSignal = false;
    delivery_.lastTextStylePresentation = DictationTextStylePresentation{};
    published_.segments = std::vector<VADSegment>{};
    published_.processedSegmentCount = 0;
    published_.lastCaptureDuration = 0.0;
    published_.lastErrorMessage = std::nullopt;
    published_.lastTranscriptionIssue = std::nullopt;
    published_.lastErrorKind = std::nullopt;
    published_.recordingAutoStoppedAtLimit = false;
    published_.lastCaptureWasTruncated = false;
    published_.lastTranscriptionDebugMessage = std::string(kBeginRecordingInProgress);
}

// The binding is set and media is paused before the blocking start. On failure, media is resumed
// and the binding already names this session.
bool CaptureHandler::startCaptureForBegin(const PendingSessionStart& pending, bool ownsBringUp) {
    const auto sessionID = pending.sessionID;
    recordTrace("audio_start_requested", sessionID, std::nullopt,
                SessionStartTraceTexts::audioStartRequested(
                    beginMillisecondsSince(pending.hotkeyPressDate, runtime_.clocks().wallNow()),
                    SessionStartTraceTexts::CaptureSource::preflight));
    binding_.sessionID = sessionID;
    binding_.pressDate = pending.hotkeyPressDate;
    pauseMedia();
    try {
        // Blocks the main thread until the capture queue has started the engine or failed; it runs only when no
        // capture was requested, so there is nothing quicker to adopt.
        const auto account =
            dictation_.captureHistoryNamespace ? dictation_.captureHistoryNamespace : currentCaptureHistoryNamespace();
        dependencies_.captureService->startCaptureSynchronously(sessionCaptureRecoveryIdentity(account, pending));
    } catch (const AudioCaptureError& error) {
        // The binding stays: the service has already dropped the failed request, so a release finds nothing to stop.
        if (ownsBringUp)
            releaseBringUpOf(press_.tapToggleBringUpState, sessionID);
        resumeMedia();
        recordTrace("capture_start_failed", sessionID, std::nullopt, SessionStartTraceTexts::captureStartFailed(error),
                    std::nullopt, hotkeyDiagnosticDetailForAudioError(error));
        // The session ends in error. Returning false keeps enterRecording from reaching
        // recordingDidStart.
        failSessionOnCaptureError(error);
        return false;
    }
    recordTrace("capture_started", sessionID, std::nullopt,
                SessionStartTraceTexts::captureStarted(SessionStartTraceTexts::CaptureSource::preflight));
    transition(DictationSessionEvent::sessionStarted());
    return true;
}

// After recording is entered, the steps run in order: cloud preparation, the tap-to-lock latch,
// the double-tap anchor, completion of the bring-up, and a short-hold cancel if the key was
// already released.
void CaptureHandler::recordingDidStart(const PendingSessionStart& pending, const std::string& source, bool adopted,
                                       bool ownsBringUp) {
    const auto sessionID = pending.sessionID;
    // Without a transcription manager, neither the early cloud capture nor the preparation runs.
    // The early capture also needs a history namespace.
    if (transcriptionManager_) {
        // The cloud client, authorization and route of this request are prepared while the user speaks.
        if (dictation_.captureHistoryNamespace)
            transcriptionManager_->startEarlyCloudCapture(sessionID,
                                                          dictation_.captureHistoryNamespace->directoryName());
        // Holds the session until the manager's preparation returns.
        static_cast<void>(runtime_.scope().spawn(
            runtime_.main(), prepareTranscriptionForRecording(context_.sharedOf(*this), pending.transcriptionModel)));
    }
    handlers_.press.latchTapToLock(sessionID, source);

    const auto& clocks = runtime_.clocks();
    // heldSeconds runs from the press to now. For example, a press 0.4 s ago gives 0.4, so the
    // anchor is the current uptime in seconds minus 0.4, which is the press on the uptime clock.
    // An anchor already set is kept.
    const double heldSeconds = beginMillisecondsSince(pending.hotkeyPressDate, clocks.wallNow()) / 1000.0;
    if (!press_.doubleTapAnchorPressUptime)
        press_.doubleTapAnchorPressUptime =
            std::chrono::duration<double>(clocks.uptime().time_since_epoch()).count() - heldSeconds;
    // When the bring-up completion reports that it finished the session, nothing is logged and the
    // short-hold check is skipped.
    if (ownsBringUp && handlers_.press.completeTapToggleBringUp(sessionID, pending.hotkeyPressDate, source))
        return; // a stop asked for during the bring-up finished the session

    logger_.info(adopted ? "Dictation session started (capture was already running from optimistic start)"
                         : "Dictation session started");
    // A key still held is the normal case. Otherwise it was released between the press and
    // recording, and the short hold is cancelled with the held seconds.
    if (press_.hotkeyIsHeld)
        return;
    recordTrace("short_hold_cancelled_after_start", sessionID, std::nullopt,
                adopted ? "Hotkey released before .recording state was reached (optimistic path); cancelling short "
                          "hold."
                        : "Hotkey released before .recording state was reached; cancelling short hold.");
    appendLaunchTraceLine(adopted ? "short_hold_cancelled_after_start reason=release_before_recording_state_optimistic"
                                  : "short_hold_cancelled_after_start reason=release_before_recording_state");
    handlers_.press.cancelShortHold(adopted ? "beginSession_optimistic" : "beginSession_slow", heldSeconds);
}

// Static, and taking the shared pointer by value, so the coroutine frame owns the handler across
// the await.
concurrency::Task<void> CaptureHandler::prepareTranscriptionForRecording(std::shared_ptr<CaptureHandler> self,
                                                                         TranscriptionModel model) {
    co_await self->transcriptionManager_->prepareForRecordingSession(model);
}

} // namespace orvane
