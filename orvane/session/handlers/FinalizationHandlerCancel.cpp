// Escape while finalizing or injecting: the undo hold of a finished capture, a note that the delivery already went
// out, or the full cancel.
#include "orvane/session/handlers/FinalizationHandler.h"

#include "orvane/session/components/RealtimeBridgeHolder.h"
#include "orvane/session/handlers/CaptureHandler.h"
#include "orvane/session/handlers/ResultsHandler.h"
#include "orvane/session/handlers/UndoHandler.h"
#include "orvane/session/rules/SessionCancelTexts.h"

namespace orvane {
namespace {

using InFlightStateKind = DictationSessionState::Kind;

// Progress-reset delay after a full cancel with no queued start: the cancelled phase stays visible
// for 1.5 seconds before the reset.
constexpr std::int64_t kCancelledPhaseMilliseconds = 1'500;
// Progress-reset delay for the undo ending: the manualPaste phase with reason cancelledUndo stays
// visible for 5.5 seconds before the reset.
constexpr std::int64_t kUndoBannerMilliseconds = 5'500;

} // namespace

// Must run on the main thread. The checks run in order. The gesture is ignored unless the feature
// is on and the state is finalizing or injecting. After dispatch it does nothing. Otherwise
// realtime is torn down and cloud delivery settled before one of three endings is picked: the
// injecting undo hold left to delivery, the held finished capture, or the full cancel.
void FinalizationHandler::cancelInFlight() {
    assertOnMain();
    // Read once here; cancelInFlightFully reads the same kind again because nothing has
    // transitioned the state by then.
    const auto kind = published_.state->kind();
    if (!context_.escapeCancelInFlightEnabled() ||
        (kind != InFlightStateKind::finalizing && kind != InFlightStateKind::injecting)) {
        // Only a trace is written, keyed by the machine's live session ID and the current state's
        // trace name; no state changes.
        recordTrace("cancel_in_flight_ignored", machine().liveSessionID(), std::nullopt,
                    session_cancel_text::ignoredGestureDetails(published_.state->traceName()));
        return;
    }
    // Captured before any branch because the undo and full paths replace dictation_.id with a
    // fresh UUID, while teardown, traces and holds must still name the old session.
    const platform::Uuid sessionID = dictation_.id;
    // Once delivery has been dispatched the text is already on its way, so Escape can no longer
    // stop it and is only traced.
    if (dictation_.cancelToken->deliveryDispatched) {
        recordTrace("cancel_in_flight_post_dispatch_noop", sessionID, std::nullopt,
                    session_cancel_text::kPostDispatchNoop);
        return;
    }
    // Teardown and settle run for every remaining ending, including the injecting undo path, which
    // returns without touching any other state.
    handlers_.capture.realtime().tearDown(sessionID);
    handlers_.results.cloudDelivery().settle(sessionID);
    if (context_.undoCancelBannerEnabled() && kind == InFlightStateKind::injecting) {
        // The delivery in flight sees its cancelled token and shows the undo banner itself.
        recordTrace("cancel_in_flight_undo_injecting", sessionID, std::nullopt, session_cancel_text::kUndoInjecting);
        return;
    }
    // Needs both the undo flag and a finalizing capture that the undo holds recorded for this very
    // session; anything else falls through to the full cancel.
    if (context_.undoCancelBannerEnabled() && kind == InFlightStateKind::finalizing &&
        handlers_.undo.holds().isFinalizingCaptureOf(sessionID)) {
        holdFinishedCaptureForUndo(sessionID);
        return;
    }
    cancelInFlightFully(sessionID);
}

// Keeps the finished capture so the cancel can be undone. It cancels the token, swaps the session
// ID, stops tasks and capture, and drops the ready history payload instead of handing it off. It
// then shows the undo banner, unless a new dictation is already queued.
void FinalizationHandler::holdFinishedCaptureForUndo(platform::Uuid sessionID) {
    recordTrace("cancel_in_flight_undo_finalizing", sessionID, std::nullopt, session_cancel_text::kUndoFinalizing);
    // The shared token tells any code still holding it that this session was cancelled.
    dictation_.cancelToken->isCancelled = true;
    // A fresh identifier makes any late result of the cancelled session stale.
    dictation_.id = makeUuid_();
    // Runs after the ID swap, so task_ and watchdogTask_ are cancelled and cleared while no result
    // can match the new ID.
    cancelTasks();
    // The stop result is ignored here; the binding is cleared so the next press does not attach to
    // the cancelled session.
    if (handlers_.capture.isCaptureRequested()) {
        handlers_.capture.stopAudioCapture(sessionID, [](CaptureHandler::CaptureStopResult) {});
        binding_.sessionID.reset();
        binding_.pressDate.reset();
    }
    handlers_.capture.resumeMedia();
    handlers_.undo.holds().holdFinalizingCapture();
    // Unlike the full cancel, the pending history payload of this session is forgotten, not handed
    // to history.
    handlers_.results.readyResults().forget(sessionID);
    handlers_.undo.recoverable().clear();
    handlers_.capture.resetLiveTranscript();
    published_.lastInjectionResultDescription = std::string(session_cancel_text::kFinalizingHeldResult);
    published_.lastTranscriptionDebugMessage = std::string(session_cancel_text::kFinalizingHeldTranscription);
    // Sampled before the transition; it decides whether the undo banner is shown or the held audio
    // is dropped.
    const bool startPending = press_.pendingSessionStart.has_value();
    transition(DictationSessionEvent::cancelRequested());
    if (!startPending) {
        published_.manualPasteReason = ManualPasteReason::cancelledUndo;
        published_.manualPastePersistent = false;
        published_.progressPhase = DictationProgressPhase::manualPaste;
        // With no queued start, the banner runs for kUndoBannerMilliseconds (5,500 ms) and then
        // the progress phase resets.
        machine().scheduleProgressReset(kUndoBannerMilliseconds);
        return;
    }
    // The user already started the next dictation: the audio just held would only sit in memory.
    handlers_.undo.discardHeldUndoAudio();
    recordTrace("undo_cancel_dropped_queued_press", sessionID, std::nullopt,
                session_cancel_text::kUndoDroppedQueuedPress);
}

// Full cancel. It marks a pending undo hold when finalizing with the undo flag on, cancels the
// token, ID and tasks, stops capture, and hands any ready result to history. It then clears undo
// state, transitions, and shows the cancelled phase plus a not-saved notice.
void FinalizationHandler::cancelInFlightFully(platform::Uuid sessionID) {
    const auto kind = published_.state->kind();
    recordTrace("cancel_in_flight", sessionID, std::nullopt,
                session_cancel_text::cancelInFlightDetails(published_.state->traceName(), published_.transcript.get()));
    // The pending hold is what lets the capture-stop callback below pass the stopped audio to
    // UndoHandler.
    if (context_.undoCancelBannerEnabled() && kind == InFlightStateKind::finalizing)
        handlers_.undo.holds().markPendingHold(sessionID);
    dictation_.cancelToken->isCancelled = true;
    dictation_.id = makeUuid_();
    cancelTasks();
    if (handlers_.capture.isCaptureRequested()) {
        // Matches only when a pending hold was marked for this session, for example just above
        // when finalizing with the undo flag on.
        if (handlers_.undo.holds().pendingHold() == sessionID) {
            // A weak pointer lets the callback run after UndoHandler is gone; in that case the
            // stop result is simply dropped.
            std::weak_ptr<UndoHandler> weakUndo = context_.weakOf(handlers_.undo);
            handlers_.capture.stopAudioCapture(sessionID,
                                               [weakUndo, sessionID](CaptureHandler::CaptureStopResult result) {
                                                   if (auto undo = weakUndo.lock())
                                                       undo->completeFinalizingEscapeStop(sessionID, std::move(result));
                                               });
        } else {
            handlers_.capture.stopAudioCapture(sessionID, [](CaptureHandler::CaptureStopResult) {});
        }
        binding_.sessionID.reset();
        binding_.pressDate.reset();
    }
    handlers_.capture.resumeMedia();
    // A finished result of the cancelled session still goes to history.
    if (const auto* pending = handlers_.results.readyResults().pendingOf(sessionID))
        handlers_.results.handOffReadyResult(*pending);
    handlers_.undo.recoverable().clear();
    // Clears any finalizing-capture hold and held undo audio, so the full cancel leaves nothing to
    // undo except what the pending-hold callback delivers.
    handlers_.undo.holds().forgetFinalizingCapture();
    handlers_.undo.discardHeldUndoAudio();
    handlers_.capture.resetLiveTranscript();
    published_.lastInjectionResultDescription = std::string(session_cancel_text::kInFlightCancelledResult);
    published_.lastTranscriptionDebugMessage = std::string(session_cancel_text::kInFlightCancelledTranscription);
    // Sampled before the transition; a queued start skips the cancelled phase and its 1,500 ms
    // reset.
    const bool startPending = press_.pendingSessionStart.has_value();
    transition(DictationSessionEvent::cancelRequested());
    if (!startPending) {
        published_.progressPhase = DictationProgressPhase::cancelled;
        machine().scheduleProgressReset(kCancelledPhaseMilliseconds);
    }
    // Called with the old session ID whether or not a start is queued.
    handlers_.results.presentReadyResultNotSavedNotice(sessionID);
}

// Cancels and resets both task_ and watchdogTask_; empty handles are skipped, so repeated calls
// are no-ops.
void FinalizationHandler::cancelTasks() {
    for (auto* task : {&task_, &watchdogTask_}) {
        if (*task) {
            (*task)->cancel();
            task->reset();
        }
    }
}

} // namespace orvane
