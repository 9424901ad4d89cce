/*
 * Ends or cancels sessions in response to user gestures. finishSession handles release: from
 * recording it either cancels a short hold or finalizes, and in other states it rolls back a
 * capture that started early. cancelInFlight handles Escape during finalizing or injecting. It
 * does nothing once delivery was dispatched; otherwise it leaves the running delivery to show the
 * undo banner, holds the finished capture for undo, or cancels fully. cancelRecordingToUndo and
 * cancelSession cancel from recording. The cancel paths flag the shared cancel token or tear down
 * the realtime and cloud work, stop capture only while the capture service still wants to record,
 * and reset progress through the single progressResetTask_.
 */
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "concurrency/Runtime.h"

#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "orvane/session/rules/CaptureAdmission.h"
#include "orvane/session/rules/SessionCancelTexts.h"
#include "orvane/session/rules/TapToLockRules.h"

#include "concurrency/Sleep.h"

#include <chrono>

namespace orvane {
namespace {

using FinishingStateKind = DictationSessionState::Kind;

// How long the cancelled phase stays up before the progress reset.
constexpr std::int64_t kCancelledPhaseMilliseconds = 1'500;
// How long the undo banner stays up after a finalizing capture is held.
constexpr std::int64_t kUndoBannerMilliseconds = 5'500;
// How long the error phase stays up before the progress reset.
constexpr std::int64_t kErrorPhaseMilliseconds = 7'800;

double finishingSecondsBetween(concurrency::WallInstant from, concurrency::WallInstant to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

// Handles the release gesture.
void DictationSessionCoordinator::finishSession() {
    assertOnMain();
    if (published_.state->is(FinishingStateKind::recording)) {
        // With neither a released hold nor a start date, there is no hold to measure, so it counts
        // as a short hold of 0 seconds.
        if (!press_.lastReleasedHoldDuration && !press_.sessionStartDate) {
            cancelShortHold("finishSession", 0);
            return;
        }
        std::optional<double> sinceStart;
        if (press_.sessionStartDate)
            sinceStart = finishingSecondsBetween(*press_.sessionStartDate, runtime_.clocks().wallNow());
        const auto hold = tap_to_lock::releaseHold(press_.lastReleasedHoldDuration, sinceStart);
        // Cleared so the same released hold is never counted twice.
        press_.lastReleasedHoldDuration.reset();
        if (hold.isShort)
            cancelShortHold("finishSession", hold.seconds);
        else
            requestFinalization(ReleaseAnchorPolicy::FinalizeSource::release, hold.seconds);
        return;
    }
    // Outside recording, the release is ignored, but paused media resumes and the activation
    // tracker stops.
    recordTrace("finish_session_ignored", pendingOrLiveSessionID(), std::nullopt,
                session_cancel_text::ignoredGestureDetails(published_.state->traceName()));
    if (mediaPauseService_)
        mediaPauseService_->resumeAfterDictation();
    if (holdActivationTracker_)
        holdActivationTracker_->stopObserving();
    const auto kind = published_.state->kind();
    // Only idle or done with capture still desired means the press started capture but its session
    // never began recording.
    if ((kind == FinishingStateKind::idle || kind == FinishingStateKind::done) && captureService_->desiredRecording()) {
        // The press started capture optimistically, but its session never reached recording.
        const platform::Uuid owner = binding_.sessionID           ? *binding_.sessionID
                                     : press_.pendingSessionStart ? press_.pendingSessionStart->sessionID
                                                                  : activeSessionID_;
        // The stop result is discarded; this capture is rolled back.
        stopAudioCapture(owner, [](CaptureStopResult) {});
        binding_.sessionID.reset();
        binding_.pressDate.reset();
        recordTrace("optimistic_capture_stopped_on_early_release", pendingOrLiveSessionID(), std::nullopt,
                    session_cancel_text::kEarlyReleaseRollback);
    }
}

// Handles Escape while a session is finalizing or injecting.
void DictationSessionCoordinator::cancelInFlight() {
    assertOnMain();
    const auto kind = published_.state->kind();
    // Ignored when the feature is off or in any other state.
    if (!escapeCancelInFlightEnabled() ||
        (kind != FinishingStateKind::finalizing && kind != FinishingStateKind::injecting)) {
        recordTrace("cancel_in_flight_ignored", liveSessionID(), std::nullopt,
                    session_cancel_text::ignoredGestureDetails(published_.state->traceName()));
        return;
    }
    const platform::Uuid sessionID = activeSessionID_;
    // Once delivery has been dispatched, the text has gone out, so Escape does nothing.
    if (activeCancelToken_->deliveryDispatched) {
        recordTrace("cancel_in_flight_post_dispatch_noop", sessionID, std::nullopt,
                    session_cancel_text::kPostDispatchNoop);
        return;
    }
    // The realtime and cloud work of the session are settled before any branch, so all three
    // outcomes below start from that.
    realtime_->tearDown(sessionID);
    cloudDelivery_->settle(sessionID);
    if (undoCancelBannerEnabled() && kind == FinishingStateKind::injecting) {
        // The delivery in flight sees its cancelled token and shows the undo banner itself.
        recordTrace("cancel_in_flight_undo_injecting", sessionID, std::nullopt, session_cancel_text::kUndoInjecting);
        return;
    }
    // Only a finalizing capture of this very session can be held; otherwise a full cancel follows.
    if (undoCancelBannerEnabled() && kind == FinishingStateKind::finalizing &&
        undoHolds_.isFinalizingCaptureOf(sessionID)) {
        holdFinishedCaptureForUndo(sessionID);
        return;
    }
    cancelInFlightFully(sessionID);
}

// Cancels finalization but keeps the finished capture for undo.
void DictationSessionCoordinator::holdFinishedCaptureForUndo(platform::Uuid sessionID) {
    recordTrace("cancel_in_flight_undo_finalizing", sessionID, std::nullopt, session_cancel_text::kUndoFinalizing);
    // Flags the shared token so any work still holding it sees the cancellation.
    activeCancelToken_->isCancelled = true;
    // A fresh identifier makes any late result of the cancelled session stale.
    activeSessionID_ = makeUuid_();
    // Cancels the finalization task, the watchdog, the delayed transcribing switch and the capture
    // stop task.
    cancelAndClearFinalizationTasks();
    if (captureService_->desiredRecording()) {
        stopAudioCapture(sessionID, [](CaptureStopResult) {});
        binding_.sessionID.reset();
        binding_.pressDate.reset();
    }
    if (mediaPauseService_)
        mediaPauseService_->resumeAfterDictation();
    undoHolds_.holdFinalizingCapture();
    // The session's pending ready result is dropped; the held capture stands in for it.
    readyResults_.forget(sessionID);
    recoverable_.clear();
    resetLiveTranscript();
    published_.lastInjectionResultDescription = std::string(session_cancel_text::kFinalizingHeldResult);
    published_.lastTranscriptionDebugMessage = std::string(session_cancel_text::kFinalizingHeldTranscription);
    // Read before the transition, which may act on a queued press.
    const bool startPending = press_.pendingSessionStart.has_value();
    transition(DictationSessionEvent::cancelRequested());
    // Without a queued press, the undo banner shows as a non-persistent manual paste until the
    // reset.
    if (!startPending) {
        published_.manualPasteReason = ManualPasteReason::cancelledUndo;
        published_.manualPastePersistent = false;
        published_.progressPhase = DictationProgressPhase::manualPaste;
        scheduleProgressReset(kUndoBannerMilliseconds);
        return;
    }
    // The user already started the next dictation: the audio just held would only sit in memory.
    discardHeldUndoAudio();
    recordTrace("undo_cancel_dropped_queued_press", sessionID, std::nullopt,
                session_cancel_text::kUndoDroppedQueuedPress);
}

// Cancels an in-flight session outright, with no undo offered except a pending hold when
// finalizing.
void DictationSessionCoordinator::cancelInFlightFully(platform::Uuid sessionID) {
    const auto kind = published_.state->kind();
    recordTrace("cancel_in_flight", sessionID, std::nullopt,
                session_cancel_text::cancelInFlightDetails(published_.state->traceName(), published_.transcript.get()));
    // With the undo banner on and the session finalizing, the hold is marked pending; the capture
    // stop result completes it.
    if (undoCancelBannerEnabled() && kind == FinishingStateKind::finalizing)
        undoHolds_.markPendingHold(sessionID);
    activeCancelToken_->isCancelled = true;
    activeSessionID_ = makeUuid_();
    cancelAndClearFinalizationTasks();
    if (captureService_->desiredRecording()) {
        // Routes the stop result to completeFinalizingEscapeStop only for the pending hold,
        // through a weak pointer so a destroyed coordinator is skipped.
        if (undoHolds_.pendingHold() == sessionID) {
            std::weak_ptr<DictationSessionCoordinator> weakSelf = weak_from_this();
            stopAudioCapture(sessionID, [weakSelf, sessionID](CaptureStopResult result) {
                if (auto self = weakSelf.lock())
                    self->completeFinalizingEscapeStop(sessionID, std::move(result));
            });
        } else {
            stopAudioCapture(sessionID, [](CaptureStopResult) {});
        }
        binding_.sessionID.reset();
        binding_.pressDate.reset();
    }
    if (mediaPauseService_)
        mediaPauseService_->resumeAfterDictation();
    // A finished result of the cancelled session still goes to history.
    if (const auto* pending = readyResults_.pendingOf(sessionID))
        handOffReadyResult(*pending);
    recoverable_.clear();
    undoHolds_.forgetFinalizingCapture();
    discardHeldUndoAudio();
    resetLiveTranscript();
    published_.lastInjectionResultDescription = std::string(session_cancel_text::kInFlightCancelledResult);
    published_.lastTranscriptionDebugMessage = std::string(session_cancel_text::kInFlightCancelledTranscription);
    // Read before the transition; with a queued press the cancelled phase is not shown, so it does
    // not cover the next session.
    const bool startPending = press_.pendingSessionStart.has_value();
    transition(DictationSessionEvent::cancelRequested());
    if (!startPending) {
        published_.progressPhase = DictationProgressPhase::cancelled;
        scheduleProgressReset(kCancelledPhaseMilliseconds);
    }
    presentReadyResultNotSavedNotice(sessionID);
}

// Escape during recording: the capture is stopped and kept for undo when its stop completes.
void DictationSessionCoordinator::cancelRecordingToUndo() {
    assertOnMain();
    if (!published_.state->is(FinishingStateKind::recording))
        return;
    const platform::Uuid sessionID = activeSessionID_;
    cloudDelivery_->settle(sessionID);
    realtime_->tearDown(sessionID);
    // The bundle is copied now, because the completion runs later and the captured target may have
    // changed by then.
    std::optional<std::string> bundleIdentifier;
    if (delivery_.capturedFocusTarget)
        bundleIdentifier = delivery_.capturedFocusTarget->bundleIdentifier;
    recordTrace("cancel_recording_to_undo", sessionID, std::nullopt,
                std::string("locked=") + (published_.isRecordingLocked.get() ? "true" : "false"));
    activeCancelToken_->isCancelled = true;
    forgetGestureOfCancelledRecording();
    if (captureService_->desiredRecording()) {
        // Records the pending stop before the capture stop starts, so completeRecordingEscapeStop
        // can match it.
        undoHolds_.notePendingStop(sessionID);
        std::weak_ptr<DictationSessionCoordinator> weakSelf = weak_from_this();
        stopAudioCapture(sessionID, [weakSelf, sessionID, bundleIdentifier](CaptureStopResult result) {
            if (auto self = weakSelf.lock())
                self->completeRecordingEscapeStop(sessionID, std::move(result), bundleIdentifier);
        });
        binding_.sessionID.reset();
        binding_.pressDate.reset();
    }
    if (mediaPauseService_)
        mediaPauseService_->resumeAfterDictation();
    resetLiveTranscript();
    published_.lastInjectionResultDescription = std::string(session_cancel_text::kRecordingHeldResult);
    published_.lastTranscriptionDebugMessage = std::string(session_cancel_text::kRecordingHeldTranscription);
    transition(DictationSessionEvent::cancelRequested());
}

// Discards a recording with no undo and no history.
void DictationSessionCoordinator::cancelSession() {
    assertOnMain();
    if (!published_.state->is(FinishingStateKind::recording)) {
        recordTrace("cancel_session_ignored", pendingOrLiveSessionID(), std::nullopt,
                    session_cancel_text::ignoredGestureDetails(published_.state->traceName()));
        return;
    }
    // Press state is cleared first, so no late release of this gesture finalizes it.
    forgetGestureOfCancelledRecording();
    const platform::Uuid sessionID = activeSessionID_;
    cloudDelivery_->settle(sessionID);
    realtime_->tearDown(sessionID);
    if (captureService_->desiredRecording()) {
        // The capture's own session identifier is used when one is bound, else the active one.
        stopAudioCapture(binding_.sessionID.value_or(sessionID), [](CaptureStopResult) {});
        binding_.sessionID.reset();
        binding_.pressDate.reset();
    }
    resetLiveTranscript();
    const std::string cancelText(session_cancel_text::cancelText(published_.selectedHotkeyPreset.get()));
    published_.lastTranscriptionDebugMessage = std::string(session_cancel_text::kSessionCancelledTranscription);
    published_.lastInjectionResultDescription = std::string(session_cancel_text::kSessionCancelledResult);
    published_.lastInjectionDebugMessage = cancelText;
    recordTrace("session_cancelled", sessionID, std::nullopt, cancelText);
    transition(DictationSessionEvent::cancelRequested());
    logger_.info("Dictation session canceled");
}

// Clears all press, lock and anchor state of the cancelled gesture and cancels any running capture
// stop task.
void DictationSessionCoordinator::forgetGestureOfCancelledRecording() {
    press_.hotkeyIsHeld = false;
    press_.hotkeyPressUptime.reset();
    press_.lastReleasedHoldDuration.reset();
    press_.sessionStartDate.reset();
    press_.doubleTapAnchorPressUptime.reset();
    published_.isRecordingLocked = false;
    delivery_.pendingFreshAnchorIntent.reset();
    if (binding_.stopCaptureTask) {
        binding_.stopCaptureTask->cancel();
        binding_.stopCaptureTask.reset();
    }
}

// Cancels the four finalization-related tasks; progress reset and return-to-idle tasks are left
// alone.
void DictationSessionCoordinator::cancelAndClearFinalizationTasks() {
    for (auto* task : {&finalization_.task, &finalization_.watchdogTask, &finalization_.delayedTranscribingTask,
                       &binding_.stopCaptureTask}) {
        if (*task) {
            (*task)->cancel();
            task->reset();
        }
    }
}

// Shows the error phase for a fixed time, unless manual paste is showing.
void DictationSessionCoordinator::showErrorPhase() {
    assertOnMain();
    if (published_.progressPhase.get() == DictationProgressPhase::manualPaste)
        return; // a result waiting for manual paste stays on screen
    published_.progressPhase = DictationProgressPhase::error;
    scheduleProgressReset(kErrorPhaseMilliseconds);
}

// Describes capture memory from the ring capacity and the sample counts of the finalizing and held
// captures; each count is absent when nothing is held.
std::string DictationSessionCoordinator::describeCaptureMemory() const {
    const auto samplesOf = [](const std::optional<HeldUndoAudio>& held) -> std::optional<std::size_t> {
        if (!held)
            return std::nullopt;
        return held->captureResult.samples.size();
    };
    return session_cancel_text::captureMemoryDescription(captureService_->ringCapacityDiagnosticBytes(),
                                                         samplesOf(undoHolds_.finalizingCapture()),
                                                         samplesOf(undoHolds_.held()));
}

// Keeps at most one pending reset: a new one cancels the old one before it is spawned.
void DictationSessionCoordinator::scheduleProgressReset(std::int64_t delayMilliseconds) {
    assertOnMain();
    if (progressResetTask_) {
        progressResetTask_->cancel();
        progressResetTask_.reset();
    }
    progressResetTask_ = runtime_.scope().spawn(
        runtime_.main(), runProgressReset(weak_from_this(), std::chrono::milliseconds(delayMilliseconds)));
}

concurrency::Task<void>
DictationSessionCoordinator::runProgressReset(std::weak_ptr<DictationSessionCoordinator> weakSelf,
                                              concurrency::Duration delay) {
    // Holds the coordinator only once the delay has passed, so a pending reset keeps nothing alive; a newer reset
    // cancels this one, also when its sleep has just ended.
    try {
        co_await concurrency::sleepFor(delay);
    } catch (const concurrency::CancellationError&) {
        co_return;
    }
    // Checked again because a newer reset may cancel this one just as its sleep ends.
    if (concurrency::isCancelled())
        co_return;
    if (auto self = weakSelf.lock())
        self->applyProgressReset();
}

} // namespace orvane
