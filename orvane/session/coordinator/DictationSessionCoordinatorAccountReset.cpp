// Account reset: what the history unmount tears down, handler by handler, in this order.
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "orvane/diagnostics/trace/DiagnosticsPlaceholderTexts.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/session/components/ReadyResultReplayScheduler.h"
#include "orvane/session/components/RealtimeBridgeHolder.h"
#include "orvane/session/handlers/SessionHandlers.h"

namespace orvane {

// The cloud delivery is reset and the pending result handed off before the write lease, history
// namespace and stages of the dictation are reset below. Later steps then tear down replay,
// session work, capture, the store, undo state and followups, and finally restore the placeholders
// and return to idle.
void DictationSessionCoordinator::unmountAccountState() {
    SessionHandlers& handlers = *handlers_;
    SessionContext& context = handlers.context;
    DictationSession& dictation = context.dictation();
    context.assertOnMain();
    handlers.results.cloudDelivery().reset();
    handlers.results.handOffPendingResultBeforeUnmount();

    dictation.historyWriteLease.reset();
    dictation.captureHistoryNamespace.reset();
    dictation.stages.reset();
    handlers.results.forgetMountedAccount();

    // Ready-result replay stops before the session's work is cancelled and before the store is
    // unmounted.
    handlers.results.readyResultReplay().reset();
    cancelSessionWorkForUnmount();
    handlers.capture.releaseForUnmount();
    context.historyStore().unmount();
    // Clearing the holds only forgets the captures. Their leases decide their spool files, and
    // stop then cancels any undo transcription and restore injection.
    handlers.undo.holds().clear();
    handlers.undo.inFlight().stop();
    handlers.undo.recoverable().reset();
    published_.electronLandingLabelQueue = std::vector<ElectronLandingLabelEntry>{};
    handlers.delivery.resetFollowups();

    if (const auto& injection = context.textInjectionService()) {
        injection->resetInjectionMemory();
    }
    dictation.transcript.clear();
    restoreDiagnosticsPlaceholders();
    returnToIdleAfterUnmount();
    // The phase is set last, so it is idle whatever phase the transition above left.
    published_.progressPhase = DictationProgressPhase::idle;
}

void DictationSessionCoordinator::cancelSessionWorkForUnmount() {
    SessionHandlers& handlers = *handlers_;
    DictationSession& dictation = handlers.context.dictation();
    // The cancel token is set first, so work of the old session that checks it stops before the
    // realtime bridge is torn down.
    dictation.cancelToken->isCancelled = true;
    handlers.capture.realtime().tearDown(std::nullopt);
    // Late work of the old account's session can no longer match.
    dictation.id = handlers.context.makeUuid()();
    handlers.finalization.cancelTasks();
    // The dropped start's probe and the session's own give the clipboard back now.
    handlers.press.dropPendingStart();
    if (auto& probe = dictation.delivery.selectionProbeTask) {
        probe->cancel();
        probe.reset();
    }
    // Dropping the scoped handler means hotkey events from the old account's scope no longer reach
    // it.
    scopedHotkeyEventHandler_ = nullptr;
}

void DictationSessionCoordinator::restoreDiagnosticsPlaceholders() {
    DictationSession& dictation = handlers_->context.dictation();
    // Every published diagnostic field goes back to empty, zero, false or its placeholder text, as
    // before any dictation.
    published_.transcript = std::string();
    published_.latestFeedbackTarget = std::nullopt;
    dictation.stages.reset();
    published_.segments = std::vector<VADSegment>{};
    published_.processedSegmentCount = 0;
    published_.lastCaptureDuration = 0.0;
    published_.lastErrorMessage = std::nullopt;
    published_.lastTranscriptionDebugMessage = std::string(diagnosticstexts::kNoTranscriptionDiagnostics);
    published_.lastTranscriptionIssue = std::nullopt;
    published_.recordingAutoStoppedAtLimit = false;
    published_.lastCaptureWasTruncated = false;
    published_.lastErrorKind = std::nullopt;
    published_.capturedFocusTargetDescription = std::string(diagnosticstexts::kNoFocusTarget);
    published_.lastInjectionResultDescription = std::string(diagnosticstexts::kNoInjectionAttempts);
    published_.lastInjectionDebugMessage = std::string(diagnosticstexts::kNoInjectionDiagnostics);
    dictation.delivery.lastTrailingWasIncompleteSignal = false;
    dictation.delivery.lastTextStylePresentation = {};
    // The manual paste state falls back to noFieldSelected and non-persistent.
    published_.manualPasteReason = ManualPasteReason::noFieldSelected;
    published_.manualPastePersistent = false;
}

void DictationSessionCoordinator::returnToIdleAfterUnmount() {
    using Kind = DictationSessionState::Kind;
    const auto& state = published_.state.get();
    // Active states are cancelled, and done or error go back to idle. For example, a recording
    // session gets cancelRequested. Any other state, idle included, gets no transition.
    if (state.is(Kind::recording) || state.is(Kind::finalizing) || state.is(Kind::injecting)) {
        transition(DictationSessionEvent::cancelRequested());
    } else if (state.is(Kind::done) || state.is(Kind::error)) {
        transition(DictationSessionEvent::returnedToIdle());
    }
}

} // namespace orvane
