// The finalization handler's own parts, the request to finalize at release, the memory-safety controller's pressure
// levels, the start of finalization with its deadline and watchdog, and the timed-out path.
#include "orvane/session/handlers/FinalizationHandler.h"

#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Sleep.h"
#include "orvane/capture/AudioCaptureRecoveryIdentity.h"
#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/diagnostics/trace/SessionTraceEntry.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/session/components/RealtimeBridgeHolder.h"
#include "orvane/session/handlers/CaptureHandler.h"
#include "orvane/session/handlers/DeliveryHandler.h"
#include "orvane/session/handlers/ResultsHandler.h"
#include "orvane/session/handlers/UndoHandler.h"
#include "orvane/session/rules/FinalizationTimeoutNotice.h"
#include "orvane/session/rules/FinalizationTraceDetails.h"
#include "orvane/session/rules/MemoryHardLimitHold.h"
#include "orvane/session/rules/TimedOutFinalizationSessions.h"
#include "orvane/transcription/TranscriptionManager.h"

#include <chrono>
#include <cmath>

namespace orvane {
namespace {

// Delay in milliseconds passed to scheduleProgressReset after a finalization timeout, so the
// failed state stays visible for 7.8 seconds before progress resets.
constexpr std::int64_t kFinalizationTimeoutProgressResetMilliseconds = 7'800;
// Published as the debug message when each transcription step begins; a timeout notice later
// overwrites it.
constexpr std::string_view kFinalizationUploadingDebugMessage =
    "Uploading captured audio to the cloud transcription provider.";

// Cancels and then empties the handle, so hasTask() and hasWatchdog() report false at once; an
// empty handle is left as it is.
void cancelAndClearFinalizationTask(std::optional<concurrency::TaskHandle<void>>& task) {
    if (task) {
        task->cancel();
        task.reset();
    }
}

} // namespace

// Collaborators holds references, so the capture, delivery, undo and results handlers must outlive
// this handler.
FinalizationHandler::FinalizationHandler(SessionContext& context, Dependencies dependencies,
                                         Collaborators collaborators)
    : SessionHandlerBase(context), dependencies_(std::move(dependencies)), handlers_(collaborators) {}

FinalizationHandler::~FinalizationHandler() {
    // The tasks hold the handler weakly; cancelled, those still asleep end now instead of lingering on their executor.
    for (auto* task : {&task_, &watchdogTask_}) {
        // Handles are only cancelled here, not reset; empty ones are skipped.
        if (*task) {
            (*task)->cancel();
        }
    }
}

// ---- Release.

void FinalizationHandler::requestFinalization(ReleaseAnchorPolicy::FinalizeSource stopReason, double holdSeconds) {
    assertOnMain();
    // These belong to the gesture that just ended; applyMemoryPressure computes its hold before
    // calling here, because that computation reads sessionStartDate.
    press_.sessionStartDate.reset();
    press_.doubleTapAnchorPressUptime.reset();
    // The lock state is read before it is cleared, so the stop telemetry below can report whether
    // the gesture was locked at finalize.
    const bool wasLocked = published_.isRecordingLocked.get();
    published_.isRecordingLocked = false;
    recordTrace(
        finalizationtrace::kRequested, dictation_.id, std::nullopt,
        finalizationtrace::requestedDetails(holdSeconds, binding_.postReleaseCaptureTailMilliseconds, stopReason));

    // Counted from the release: the whole cloud dictation, capture stop included, must fit the backend's budget.
    std::optional<CloudDictationDeadline> deadline;
    // Without a transcription manager there is no deadline, so the stored one is reset below and
    // no watchdog is armed at release.
    if (transcriptionManager_) {
        deadline = transcriptionManager_->cloudDictationDeadline(dictation_.transcriptionModel,
                                                                 runtime_.clocks().continuousNow());
    }
    if (deadline) {
        // Bound to the current session id, so stopCaptureAfterRelease and beginFinalization use it
        // only for this same session.
        finalization_.cloudDictationDeadline = SessionBound<CloudDictationDeadline>{dictation_.id, *deadline};
    } else {
        finalization_.cloudDictationDeadline.reset();
    }

    handlers_.delivery.evaluateReleaseAnchor(stopReason, holdSeconds);
    // The release uptime is taken after the anchor is evaluated; the same value later reaches
    // capture stop and, through beginFinalization, the finalization run.
    const std::int64_t releaseUptimeMillis = context_.currentUptimeMillis();
    // Drops any snapshot left from an earlier session; captureReleaseInsertionSnapshot may refill
    // it once capture stop has started.
    finalization_.releaseInsertionSnapshot.reset();
    binding_.stopTelemetry = {{"gesture_mode", std::string(ReleaseAnchorPolicy::rawValue(stopReason))},
                              {"gesture_locked_at_finalize", wasLocked ? "true" : "false"}};
    binding_.stopTelemetrySessionID = dictation_.id;
    // This must come before stopCaptureAfterRelease, which does nothing unless the state is
    // already finalizing.
    transition(DictationSessionEvent::sessionStopRequested());
    // No capture continues after release: the tail is always 0.
    stopCaptureAfterRelease(stopReason, dictation_.id, releaseUptimeMillis, holdSeconds);
}

void FinalizationHandler::stopCaptureAfterRelease(ReleaseAnchorPolicy::FinalizeSource stopReason,
                                                  platform::Uuid sessionID, std::int64_t releaseUptimeMillis,
                                                  double holdSeconds) {
    assertOnMain();
    // A stale session id or any state other than finalizing ends the call before the watchdog is
    // armed or capture is stopped.
    if (dictation_.id != sessionID || !published_.state->is(DictationSessionState::Kind::finalizing)) {
        return;
    }
    if (finalization_.cloudDictationDeadline && finalization_.cloudDictationDeadline->belongsTo(sessionID)) {
        // This watchdog covers the time from release until finalization begins; beginFinalization
        // cancels it and starts its own.
        armFinalizationWatchdog(finalization_.cloudDictationDeadline->value, sessionID);
    }
    // Order: capture stop is started first, then the field snapshot is taken, then the release
    // anchor is resolved.
    handlers_.capture.startReleaseCaptureStop(stopReason, sessionID, releaseUptimeMillis, holdSeconds);
    captureReleaseInsertionSnapshot(sessionID);
    handlers_.delivery.resolveReleaseAnchor(sessionID);
}

void FinalizationHandler::captureReleaseInsertionSnapshot(platform::Uuid sessionID) {
    assertOnMain();
    // Only the backend's own model fits its separators to the field; the others would ignore the snapshot.
    if (dictation_.id != sessionID || dictation_.transcriptionModel != TranscriptionModel::tavrin ||
        !textInjectionService_) {
        // Also returns when the session id has moved on or no injection service exists; the
        // snapshot then stays empty from the reset in requestFinalization.
        return;
    }
    // When the service returns no snapshot, nothing is stored.
    if (auto snapshot = textInjectionService_->captureInsertionSnapshot(dictation_.textStylePreferences)) {
        finalization_.releaseInsertionSnapshot =
            SessionBound<InsertionFormattingSnapshot>{sessionID, std::move(*snapshot)};
    }
}

// ---- Memory pressure.

void FinalizationHandler::applyMemoryPressure(AppMemoryPressureLevel level) {
    assertOnMain();
    // Playback stops at every level, not only at the severe ones.
    historyStore_.stopPlayback();
    if (const auto& recorder = context_.traceRecorder()) {
        recorder->applyMemoryPressure(level);
        // The trace entry is overwritten with the recorder's events and snapshot as they stand
        // after trimming.
        context_.traceEntry().traceEvents() = recorder->recentEvents();
        context_.traceEntry().diagnosticsSnapshot() = recorder->diagnosticsSnapshot();
    }
    // At critical and above, the landing label queue is replaced with an empty vector and the
    // delivery follow-up monitors are removed.
    if (level >= AppMemoryPressureLevel::critical) {
        published_.electronLandingLabelQueue = std::vector<ElectronLandingLabelEntry>{};
        handlers_.delivery.removeFollowupMonitors();
    }
    if (level == AppMemoryPressureLevel::hardLimit && published_.state->is(DictationSessionState::Kind::recording)) {
        // The hold is computed before requestFinalization runs, since that call clears
        // sessionStartDate.
        const double hold =
            memoryHardLimitHoldSeconds(binding_.pressDate, press_.sessionStartDate, runtime_.clocks().wallNow());
        recordTrace(finalizationtrace::kMemoryHardLimitFinalize, dictation_.id, std::nullopt,
                    finalizationtrace::kMemoryHardLimitDetails);
        // Finalized as an ordinary release, so the capture goes through the normal stop and
        // transcription path.
        requestFinalization(ReleaseAnchorPolicy::FinalizeSource::release, hold);
    }
}

// ---- Finalization start.

void FinalizationHandler::beginFinalization(AudioCaptureSessionResult captureResult, platform::Uuid sessionID,
                                            std::int64_t releaseUptimeMillis,
                                            std::optional<TavrinAudioEncoding> earlyEncoding) {
    assertOnMain();
    if (captureResult.recoveryLease) {
        // A crash during finalization must leave the spool file for the next launch.
        captureResult.recoveryLease->keepFileWhenDropped();
    }
    // The undo hold receives the capture together with the session's frozen options, plus the
    // bundle identifier only when a focus target was captured.
    handlers_.undo.holds().setFinalizingCapture(
        HeldUndoAudio{sessionID, captureResult, releaseUptimeMillis,
                      delivery_.capturedFocusTarget ? delivery_.capturedFocusTarget->bundleIdentifier : std::nullopt,
                      dictation_.textProcessingMode, dictation_.textStylePreferences, dictation_.transcriptionModel});
    // Any earlier task, the release watchdog and the machine's pending timers are cleared, so
    // nothing left over can act on this run.
    cancelAndClearFinalizationTask(task_);
    cancelAndClearFinalizationTask(watchdogTask_);
    machine().cancelProgressReset();
    machine().cancelReturnToIdle();

    // The session's own cloud deadline always wins; one stored for another session is ignored.
    std::optional<CloudDictationDeadline> ownDeadline;
    if (finalization_.cloudDictationDeadline && finalization_.cloudDictationDeadline->belongsTo(sessionID)) {
        ownDeadline = finalization_.cloudDictationDeadline->value;
    }
    // Both the session's own cloud deadline and the capture duration go into the deadline; a
    // deadline stored for another session counts as absent.
    const auto deadline =
        FinalizationDeadline::forSession(ownDeadline, captureResult.duration, dictation_.transcriptionModel);
    recordTrace(finalizationtrace::kDeadlineScheduled, sessionID, std::nullopt,
                finalizationtrace::deadlineScheduledDetails(deadline.timeoutSeconds));
    // The watchdog starts before the task is spawned, so the deadline is already running when
    // transcription begins.
    startFinalizationWatchdog(deadline, sessionID);

    FinalizationRun run{sessionID, releaseUptimeMillis, std::move(captureResult), std::move(earlyEncoding),
                        dictation_.textStylePreferences};
    // The task gets only a weak reference to the handler and runs on the main executor.
    task_ = runtime_.scope().spawn(runtime_.main(), runFinalizationTask(weakThis(), std::move(run)));
}

// ---- Watchdogs.

void FinalizationHandler::armFinalizationWatchdog(const CloudDictationDeadline& deadline, platform::Uuid sessionID) {
    assertOnMain();
    startFinalizationWatchdog(FinalizationDeadline::forCloudDeadline(deadline), sessionID);
}

void FinalizationHandler::startFinalizationWatchdog(const FinalizationDeadline& deadline, platform::Uuid sessionID) {
    // At most one watchdog runs; a new one replaces the previous after cancelling it.
    cancelAndClearFinalizationTask(watchdogTask_);
    watchdogTask_ = runtime_.scope().spawn(runtime_.main(), runFinalizationWatchdog(weakThis(), deadline, sessionID));
}

concurrency::Task<void> FinalizationHandler::runFinalizationWatchdog(std::weak_ptr<FinalizationHandler> weak,
                                                                     FinalizationDeadline deadline,
                                                                     platform::Uuid sessionID) {
    // A cancelled sleep throws and ends the watchdog without effect.
    if (deadline.expiresAt) {
        // An absolute expiry is preferred; otherwise the watchdog sleeps for the relative
        // timeoutSeconds.
        co_await concurrency::sleepUntil(*deadline.expiresAt);
    } else {
        co_await concurrency::sleepFor(std::chrono::seconds(deadline.timeoutSeconds));
    }
    // A cancellation that did not throw during the sleep is caught here.
    if (concurrency::isCancelled()) {
        co_return;
    }
    // If the handler has already been destroyed, the timeout is dropped.
    if (const auto coordinator = weak.lock()) {
        coordinator->handleFinalizationTimeout(sessionID, deadline.timeoutSeconds);
    }
}

// ---- Timed-out path.

void FinalizationHandler::handleFinalizationTimeout(platform::Uuid sessionID, std::uint64_t timeoutSeconds) {
    assertOnMain();
    // A watchdog of an earlier session, or one that fires after the state has left finalizing, has
    // no effect.
    if (dictation_.id != sessionID || !published_.state->is(DictationSessionState::Kind::finalizing)) {
        return;
    }
    // Preservation runs first because the notice text depends on whether recovery is available and
    // whether cloud delivery holds a record for this session.
    const bool recoveryAvailable = preserveTimedOutCapture(sessionID);
    const auto notice = FinalizationTimeoutNotice::make(
        timeoutSeconds, recoveryAvailable, handlers_.results.cloudDelivery().records().contains(sessionID));
    published_.lastErrorMessage = notice.message;
    published_.lastTranscriptionIssue = notice.issue();
    published_.lastErrorKind = DictationErrorKind::transcriptionUnavailable;
    published_.lastTranscriptionDebugMessage = notice.message;
    recordTrace(finalizationtrace::kTimedOut, sessionID, std::nullopt,
                finalizationtrace::timedOutDetails(timeoutSeconds, recoveryAvailable), std::nullopt,
                HotkeyDiagnosticDetail::transcriptionTimeout);
    // The session is added to the list of timed-out sessions.
    recordTimedOutFinalization(finalization_.timedOutSessionIDs, sessionID);

    // Nothing of the timed-out session may match the active session any more, late answers included.
    dictation_.id = makeUuid_();
    // The realtime bridge is torn down under the old id, which is still held in sessionID.
    handlers_.capture.realtime().tearDown(sessionID);
    cancelAndClearFinalizationTask(task_);
    // The running watchdog (or one already finished): cleared, not cancelled.
    watchdogTask_.reset();
    // The undo hold is forgotten after preservation has read the lease from it.
    handlers_.undo.holds().forgetFinalizingCapture();
    transition(DictationSessionEvent::finalizationFailed(notice.message));
    // Order: cloud delivery replay, return to idle, then the progress reset after 7800 ms.
    handlers_.results.cloudDelivery().scheduleReplay();
    machine().scheduleReturnToIdle();
    machine().scheduleProgressReset(kFinalizationTimeoutProgressResetMilliseconds);
}

bool FinalizationHandler::preserveTimedOutCapture(const platform::Uuid& sessionID) {
    const auto& namespaceName = published_.recoveryAccountNamespaceDirectoryName.get();
    const auto& finalizingCapture = handlers_.undo.holds().finalizingCapture();
    // Requires a recovery namespace that passes isSpoolNamespaceName and a held finalizing
    // capture; if either is missing, false is returned.
    if (!namespaceName || !isSpoolNamespaceName(*namespaceName) || !finalizingCapture) {
        return false;
    }
    const auto& lease = finalizingCapture->captureResult.recoveryLease;
    const AudioCaptureRecoveryIdentity expected{*namespaceName, sessionID, std::nullopt};
    // The lease must carry the identity of exactly this namespace and session, with an empty third
    // field; a lease from any other session is left alone.
    if (!lease || lease->record().identity != expected) {
        return false;
    }
    // True only when the spool file is intact and no discard was scheduled: then the user can save it.
    return lease->preserveForNextLaunch();
}

// ---- The finalization task's first steps.

void FinalizationHandler::markTranscribing(platform::Uuid sessionID) {
    assertOnMain();
    // Only the live, finalizing session changes the phase; otherwise it keeps its earlier value.
    if (dictation_.id == sessionID && published_.state->is(DictationSessionState::Kind::finalizing)) {
        published_.progressPhase = DictationProgressPhase::transcribing;
    }
}

std::int64_t FinalizationHandler::beginTranscriptionStep(const FinalizationRun& run) {
    assertOnMain();
    // Taken once and used for the log, the trace and the return value; for example, a release at
    // 10000 and a start at 10250 gives 250 ms from release to finalize start.
    const std::int64_t transcriptionStartUptimeMs = context_.currentUptimeMillis();
    logger_.info("pipeline_finalize_start",
                 {{"request_id", run.sessionID.upperString(), platform::Privacy::privateValue},
                  {"release_to_finalize_start_ms", transcriptionStartUptimeMs - run.releaseUptimeMillis,
                   platform::Privacy::privateValue}});
    published_.lastTranscriptionIssue = std::nullopt;
    published_.lastErrorKind = std::nullopt;
    // Uploading is set and then, inside markTranscribing, immediately replaced by transcribing
    // when the session is still live and finalizing; otherwise it stays uploading.
    published_.progressPhase = DictationProgressPhase::uploading;
    markTranscribing(run.sessionID);
    recordTrace(finalizationtrace::kStarted, run.sessionID, std::nullopt,
                finalizationtrace::startedDetails(run.captureResult.duration, run.captureResult.samples.size(),
                                                  transcriptionStartUptimeMs - run.releaseUptimeMillis,
                                                  delivery_.sessionAnchor));
    published_.lastCaptureDuration = run.captureResult.duration;
    // The segment list and processed count are cleared for the new transcription.
    published_.segments = std::vector<VADSegment>{};
    published_.processedSegmentCount = 0;
    published_.lastTranscriptionDebugMessage = std::string(kFinalizationUploadingDebugMessage);
    return transcriptionStartUptimeMs;
}

} // namespace orvane
