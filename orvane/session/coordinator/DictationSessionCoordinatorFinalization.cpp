/*
 * Carries a session from hotkey release to the start of transcription, and handles the timeout and
 * memory-pressure paths. requestFinalization records stop telemetry and a session-bound cloud
 * deadline, fires sessionStopRequested and calls stopCaptureAfterRelease. That call, only while
 * the session is still finalizing, arms a watchdog, starts the capture stop, snapshots insertion
 * formatting and resolves the release anchor. beginFinalization receives the capture result, keeps
 * it as the finalizing capture, restarts the watchdog with the session's deadline and spawns the
 * finalization task, whose first step beginTranscriptionStep clears issue state and publishes
 * progress. When the watchdog fires during finalizing, handleFinalizationTimeout preserves the
 * spool file when it can and retires the session identifier.
 */
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "concurrency/Runtime.h"
#include "concurrency/Sleep.h"
#include "orvane/capture/AudioCaptureRecoveryIdentity.h"
#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/diagnostics/trace/SessionTraceEntry.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/session/rules/FinalizationTimeoutNotice.h"
#include "orvane/session/rules/FinalizationTraceDetails.h"
#include "orvane/session/rules/MemoryHardLimitHold.h"
#include "orvane/session/rules/TimedOutFinalizationSessions.h"
#include "orvane/transcription/TranscriptionManager.h"

#include <chrono>
#include <cmath>

namespace orvane {
namespace {

// The time a timed-out session's error phase stays up before the progress reset.
constexpr std::int64_t kFinalizationTimeoutProgressResetMilliseconds = 7'800;
constexpr std::string_view kFinalizationUploadingDebugMessage =
    "Uploading captured audio to the cloud transcription provider.";

// Cancels and empties an optional task handle; an empty handle is left as it is.
void cancelAndClearFinalizationTask(std::optional<concurrency::TaskHandle<void>>& task) {
    if (task) {
        task->cancel();
        task.reset();
    }
}

} // namespace

// ---- Release.

void DictationSessionCoordinator::requestFinalization(ReleaseAnchorPolicy::FinalizeSource stopReason,
                                                      double holdSeconds) {
    // Ends a recording on release, forced or real, with holdSeconds as the measured hold.
    assertOnMain();
    press_.sessionStartDate.reset();
    press_.doubleTapAnchorPressUptime.reset();
    // Read before it is cleared so the stop telemetry can report whether the recording was locked.
    const bool wasLocked = published_.isRecordingLocked.get();
    published_.isRecordingLocked = false;
    recordTrace(
        finalizationtrace::kRequested, activeSessionID_, std::nullopt,
        finalizationtrace::requestedDetails(holdSeconds, binding_.postReleaseCaptureTailMilliseconds, stopReason));

    // Counted from the release: the whole cloud dictation, capture stop included, must fit the backend's budget.
    std::optional<CloudDictationDeadline> deadline;
    // Without a transcription manager, no cloud deadline exists and any stored one is cleared.
    if (transcriptionManager_) {
        deadline =
            transcriptionManager_->cloudDictationDeadline(activeTranscriptionModel_, runtime_.clocks().continuousNow());
    }
    if (deadline) {
        // Bound to the active session; belongsTo lets later code ignore a deadline that belongs to
        // another session.
        finalization_.cloudDictationDeadline = SessionBound<CloudDictationDeadline>{activeSessionID_, *deadline};
    } else {
        finalization_.cloudDictationDeadline.reset();
    }

    evaluateReleaseAnchor(stopReason, holdSeconds);
    // Taken after evaluateReleaseAnchor, so it is the reference point for the release-to-start and
    // release-to-injection timings.
    const std::int64_t releaseUptimeMillis = currentUptimeMillis();
    // Cleared so a snapshot from an earlier session can never be used by this one.
    finalization_.releaseInsertionSnapshot.reset();
    binding_.stopTelemetry = {{"gesture_mode", std::string(ReleaseAnchorPolicy::rawValue(stopReason))},
                              {"gesture_locked_at_finalize", wasLocked ? "true" : "false"}};
    // Pairs the telemetry with the session, so finishDelivery attaches it only to this session's
    // delivery.
    binding_.stopTelemetrySessionID = activeSessionID_;
    // Must come before stopCaptureAfterRelease, which returns without doing anything unless the
    // state is already finalizing.
    transition(DictationSessionEvent::sessionStopRequested());
    // Any capture stop still running from before is cancelled, so only the one started below
    // remains.
    cancelAndClearFinalizationTask(binding_.stopCaptureTask);
    // No capture continues after release: the tail is always 0.
    stopCaptureAfterRelease(stopReason, activeSessionID_, releaseUptimeMillis, holdSeconds);
}

// Does nothing if the session was replaced or has left finalizing in the meantime.
void DictationSessionCoordinator::stopCaptureAfterRelease(ReleaseAnchorPolicy::FinalizeSource stopReason,
                                                          platform::Uuid sessionID, std::int64_t releaseUptimeMillis,
                                                          double holdSeconds) {
    assertOnMain();
    if (activeSessionID_ != sessionID || !published_.state->is(DictationSessionState::Kind::finalizing)) {
        return;
    }
    if (finalization_.cloudDictationDeadline && finalization_.cloudDictationDeadline->belongsTo(sessionID)) {
        // Armed before the capture stop starts, so the stop's own time counts against the cloud
        // deadline.
        armFinalizationWatchdog(finalization_.cloudDictationDeadline->value, sessionID);
    }
    startReleaseCaptureStop(stopReason, sessionID, releaseUptimeMillis, holdSeconds);
    captureReleaseInsertionSnapshot(sessionID);
    resolveReleaseAnchor(sessionID);
}

// Stores the field's formatting at release, bound to the session, for the backend's model.
void DictationSessionCoordinator::captureReleaseInsertionSnapshot(platform::Uuid sessionID) {
    assertOnMain();
    // Only the backend's own model fits its separators to the field; the others would ignore the snapshot.
    if (activeSessionID_ != sessionID || activeTranscriptionModel_ != TranscriptionModel::tavrin ||
        !textInjectionService_) {
        return;
    }
    // When no snapshot is returned, the field stays empty, as requestFinalization cleared it.
    if (auto snapshot = textInjectionService_->captureInsertionSnapshot(activeTextStylePreferences_)) {
        finalization_.releaseInsertionSnapshot =
            SessionBound<InsertionFormattingSnapshot>{sessionID, std::move(*snapshot)};
    }
}

// ---- Memory pressure.

void DictationSessionCoordinator::applyMemoryPressure(AppMemoryPressureLevel level) {
    assertOnMain();
    // Playback stops at every level.
    historyStore_.stopPlayback();
    if (traceRecorder_) {
        traceRecorder_->applyMemoryPressure(level);
        // The trace entry is refreshed from the recorder after it trimmed itself, so both show the
        // same events.
        traceEntry_->traceEvents() = traceRecorder_->recentEvents();
        traceEntry_->diagnosticsSnapshot() = traceRecorder_->diagnosticsSnapshot();
    }
    if (level >= AppMemoryPressureLevel::critical) {
        published_.electronLandingLabelQueue = std::vector<ElectronLandingLabelEntry>{};
        followups_->removeMonitors();
    }
    // At the hard limit, a running recording is finalized as if released, with a hold worked out
    // from the press and start dates.
    if (level == AppMemoryPressureLevel::hardLimit && published_.state->is(DictationSessionState::Kind::recording)) {
        const double hold =
            memoryHardLimitHoldSeconds(binding_.pressDate, press_.sessionStartDate, runtime_.clocks().wallNow());
        recordTrace(finalizationtrace::kMemoryHardLimitFinalize, activeSessionID_, std::nullopt,
                    finalizationtrace::kMemoryHardLimitDetails);
        requestFinalization(ReleaseAnchorPolicy::FinalizeSource::release, hold);
    }
}

// ---- Finalization start.

void DictationSessionCoordinator::beginFinalization(AudioCaptureSessionResult captureResult, platform::Uuid sessionID,
                                                    std::int64_t releaseUptimeMillis,
                                                    std::optional<TavrinAudioEncoding> earlyEncoding) {
    assertOnMain();
    if (captureResult.recoveryLease) {
        // A crash during finalization must leave the spool file for the next launch.
        captureResult.recoveryLease->keepFileWhenDropped();
    }
    // The capture is kept as the finalizing capture together with its release time, target bundle
    // and active mode, style and model; the cancel paths later hold it for undo or forget it.
    undoHolds_.setFinalizingCapture(
        HeldUndoAudio{sessionID, captureResult, releaseUptimeMillis,
                      delivery_.capturedFocusTarget ? delivery_.capturedFocusTarget->bundleIdentifier : std::nullopt,
                      activeTextProcessingMode_, activeTextStylePreferences_, activeTranscriptionModel_});
    // Tasks left over from an earlier session are cancelled, including a pending progress reset
    // and return to idle that could otherwise change the new phase.
    cancelAndClearFinalizationTask(finalization_.task);
    cancelAndClearFinalizationTask(finalization_.watchdogTask);
    cancelAndClearFinalizationTask(finalization_.delayedTranscribingTask);
    cancelAndClearFinalizationTask(progressResetTask_);
    cancelAndClearFinalizationTask(returnToIdleTask_);

    // The session's own cloud deadline always wins; one stored for another session is ignored.
    std::optional<CloudDictationDeadline> ownDeadline;
    if (finalization_.cloudDictationDeadline && finalization_.cloudDictationDeadline->belongsTo(sessionID)) {
        ownDeadline = finalization_.cloudDictationDeadline->value;
    }
    // The deadline comes from the session's own cloud deadline, if any, the capture duration and
    // the model.
    const auto deadline =
        FinalizationDeadline::forSession(ownDeadline, captureResult.duration, activeTranscriptionModel_);
    recordTrace(finalizationtrace::kDeadlineScheduled, sessionID, std::nullopt,
                finalizationtrace::deadlineScheduledDetails(deadline.timeoutSeconds));
    // Replaces the watchdog armed at release with one sized for the whole finalization.
    startFinalizationWatchdog(deadline, sessionID);

    // The capture result is moved only after the copy above went into the undo hold.
    FinalizationRun run{sessionID, releaseUptimeMillis, std::move(captureResult), std::move(earlyEncoding),
                        activeTextStylePreferences_};
    // Runs on main and holds the coordinator only weakly.
    finalization_.task = runtime_.scope().spawn(runtime_.main(), runFinalizationTask(weak_from_this(), std::move(run)));
}

// ---- Watchdogs.

void DictationSessionCoordinator::armFinalizationWatchdog(const CloudDictationDeadline& deadline,
                                                          platform::Uuid sessionID) {
    // Restarts the watchdog from a cloud deadline alone.
    assertOnMain();
    startFinalizationWatchdog(FinalizationDeadline::forCloudDeadline(deadline), sessionID);
}

void DictationSessionCoordinator::startFinalizationWatchdog(const FinalizationDeadline& deadline,
                                                            platform::Uuid sessionID) {
    // At most one watchdog exists: the previous one is cancelled before the new one is stored.
    cancelAndClearFinalizationTask(finalization_.watchdogTask);
    finalization_.watchdogTask =
        runtime_.scope().spawn(runtime_.main(), runFinalizationWatchdog(weak_from_this(), deadline, sessionID));
}

// Sleeps to the absolute expiry when one is given, else for timeoutSeconds, then reports the
// timeout.
concurrency::Task<void>
DictationSessionCoordinator::runFinalizationWatchdog(std::weak_ptr<DictationSessionCoordinator> weak,
                                                     FinalizationDeadline deadline, platform::Uuid sessionID) {
    // A cancelled sleep throws and ends the watchdog without effect.
    if (deadline.expiresAt) {
        co_await concurrency::sleepUntil(*deadline.expiresAt);
    } else {
        co_await concurrency::sleepFor(std::chrono::seconds(deadline.timeoutSeconds));
    }
    // Cancellation is checked again after waking, since the task may be cancelled just as its
    // sleep ends.
    if (concurrency::isCancelled()) {
        co_return;
    }
    // The coordinator is locked only after the wait, so a pending watchdog keeps nothing alive.
    if (const auto coordinator = weak.lock()) {
        coordinator->handleFinalizationTimeout(sessionID, deadline.timeoutSeconds);
    }
}

// ---- Timed-out path.

void DictationSessionCoordinator::handleFinalizationTimeout(platform::Uuid sessionID, std::uint64_t timeoutSeconds) {
    assertOnMain();
    // A watchdog of a replaced session, or one that fires after finalizing ended, does nothing.
    if (activeSessionID_ != sessionID || !published_.state->is(DictationSessionState::Kind::finalizing)) {
        return;
    }
    // Done first, so the notice can say whether the audio can still be recovered.
    const bool recoveryAvailable = preserveTimedOutCapture(sessionID);
    const auto notice = FinalizationTimeoutNotice::make(timeoutSeconds, recoveryAvailable,
                                                        cloudDelivery_->records().contains(sessionID));
    published_.lastErrorMessage = notice.message;
    published_.lastTranscriptionIssue = notice.issue();
    published_.lastErrorKind = DictationErrorKind::transcriptionUnavailable;
    published_.lastTranscriptionDebugMessage = notice.message;
    recordTrace(finalizationtrace::kTimedOut, sessionID, std::nullopt,
                finalizationtrace::timedOutDetails(timeoutSeconds, recoveryAvailable), std::nullopt,
                HotkeyDiagnosticDetail::transcriptionTimeout);
    // Remembers the session as timed out.
    recordTimedOutFinalization(finalization_.timedOutSessionIDs, sessionID);

    // Nothing of the timed-out session may match the active session any more, late answers included.
    activeSessionID_ = makeUuid_();
    // The old sessionID is used from here on, because activeSessionID_ already holds the new
    // identifier.
    realtime_->tearDown(sessionID);
    cancelAndClearFinalizationTask(finalization_.task);
    cancelAndClearFinalizationTask(finalization_.delayedTranscribingTask);
    // The running watchdog (or one already finished): cleared, not cancelled.
    finalization_.watchdogTask.reset();
    undoHolds_.forgetFinalizingCapture();
    transition(DictationSessionEvent::finalizationFailed(notice.message));
    // Any cloud deliveries still recorded are replayed later.
    cloudDelivery_->scheduleReplay();
    scheduleReturnToIdle();
    scheduleProgressReset(kFinalizationTimeoutProgressResetMilliseconds);
}

// Keeps the finalizing capture's spool file for the next launch, when possible.
bool DictationSessionCoordinator::preserveTimedOutCapture(const platform::Uuid& sessionID) {
    const auto& namespaceName = published_.recoveryAccountNamespaceDirectoryName.get();
    const auto& finalizingCapture = undoHolds_.finalizingCapture();
    // Needs a spool namespace name and a finalizing capture; otherwise nothing is kept and false
    // is returned.
    if (!namespaceName || !isSpoolNamespaceName(*namespaceName) || !finalizingCapture) {
        return false;
    }
    const auto& lease = finalizingCapture->captureResult.recoveryLease;
    const AudioCaptureRecoveryIdentity expected{*namespaceName, sessionID, std::nullopt};
    // The lease must match exactly this namespace and session with an empty third identity part; a
    // lease of another session is never preserved.
    if (!lease || lease->record().identity != expected) {
        return false;
    }
    // True only when the spool file is intact and no discard was scheduled: then the user can save it.
    return lease->preserveForNextLaunch();
}

// ---- The finalization task's first steps.

std::int64_t DictationSessionCoordinator::currentUptimeMillis() const {
    return std::llround(
        std::chrono::duration<double, std::milli>(runtime_.clocks().uptime().time_since_epoch()).count());
}

// Replaces the delayed transcribing switch with an immediate one.
void DictationSessionCoordinator::markTranscribing(platform::Uuid sessionID) {
    assertOnMain();
    cancelAndClearFinalizationTask(finalization_.delayedTranscribingTask);
    // The phase changes only while this session is still the active finalizing one.
    if (activeSessionID_ == sessionID && published_.state->is(DictationSessionState::Kind::finalizing)) {
        published_.progressPhase = DictationProgressPhase::transcribing;
    }
}

// Runs at the start of the finalization task and returns the transcription start time in uptime
// milliseconds.
std::int64_t DictationSessionCoordinator::beginTranscriptionStep(const FinalizationRun& run) {
    assertOnMain();
    const std::int64_t transcriptionStartUptimeMs = currentUptimeMillis();
    // The logged gap is start minus release, e.g. a release at 10000 and a start at 10350 log 350.
    logger_.info("pipeline_finalize_start",
                 {{"request_id", run.sessionID.upperString(), platform::Privacy::privateValue},
                  {"release_to_finalize_start_ms", transcriptionStartUptimeMs - run.releaseUptimeMillis,
                   platform::Privacy::privateValue}});
    published_.lastTranscriptionIssue = std::nullopt;
    published_.lastErrorKind = std::nullopt;
    // Uploading is published first, and markTranscribing replaces it with transcribing at once
    // whenever the session is still finalizing.
    published_.progressPhase = DictationProgressPhase::uploading;
    markTranscribing(run.sessionID);
    recordTrace(finalizationtrace::kStarted, run.sessionID, std::nullopt,
                finalizationtrace::startedDetails(run.captureResult.duration, run.captureResult.samples.size(),
                                                  transcriptionStartUptimeMs - run.releaseUptimeMillis,
                                                  delivery_.sessionAnchor));
    published_.lastCaptureDuration = run.captureResult.duration;
    // Segments and their count are reset so the progress of a previous session is not shown.
    published_.segments = std::vector<VADSegment>{};
    published_.processedSegmentCount = 0;
    published_.lastTranscriptionDebugMessage = std::string(kFinalizationUploadingDebugMessage);
    return transcriptionStartUptimeMs;
}

} // namespace orvane
