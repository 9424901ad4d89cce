/*
 * Delivers a finished transcript into the focused target in three phases. deliverTranscript first
 * works on main while holding the coordinator: prepareDelivery accepts the final focus and stamps
 * the start time, and makeDeliveryRequest builds the InjectionRequest. It then releases the
 * coordinator and awaits the injection service. Last, finishDelivery records telemetry and arms
 * follow-ups, and only for the still-active session hands off to settleDeliveredHistory and
 * applyDeliveryOutcome, or to showUndoBannerForTranscript when Escape turned the delivery into an
 * undo. The DeliveryRun carries shared holders that the request's callbacks fill during the
 * injection and that finishDelivery reads once it ends.
 */
#include "concurrency/Clocks.h"
#include "concurrency/Runtime.h"
#include "orvane/injection/pipeline/InjectionPipeline.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/targeting/AnchorProviders.h"
#include "orvane/records/UnicodeText.h"
#include "orvane/session/coordinator/DeliveryRun.h"
#include "orvane/session/coordinator/DictationSessionCoordinator.h"
#include "orvane/session/rules/DeliveryOutcome.h"
#include "orvane/session/rules/RecoverableReplayTarget.h"

#include <algorithm>
#include <chrono>

namespace orvane {
namespace {

// Turns the uptime clock's time since its epoch into fractional seconds and passes it to
// anchorMillisecondsRounded. The inject start, paste dispatch and record timestamps all come from
// here, so their differences compare like with like.
std::int64_t deliveryUptimeMillis(const concurrency::Clocks& clocks) {
    return anchorMillisecondsRounded(std::chrono::duration<double>(clocks.uptime().time_since_epoch()).count());
}

} // namespace

// Takes a weak pointer so the suspended task never keeps the coordinator alive. It returns at once
// when the coordinator is gone, another session is active, or no injection service is set.
concurrency::Task<void> DictationSessionCoordinator::deliverTranscript(std::weak_ptr<DictationSessionCoordinator> weak,
                                                                       platform::Uuid sessionID,
                                                                       std::int64_t releaseUptimeMillis) {
    // Declared outside the locked block so they outlive the lock. The service's own shared_ptr
    // keeps it alive across the await even if the coordinator is destroyed.
    std::shared_ptr<TextInjectionService> injection;
    DeliveryRun run;
    InjectionRequest request;
    {
        const auto coordinator = weak.lock();
        if (!coordinator || coordinator->activeSessionID_ != sessionID || !coordinator->textInjectionService_) {
            co_return;
        }
        injection = coordinator->textInjectionService_;
        // prepareDelivery must run first: its acceptFinalFocus sets the captured target, anchor
        // and own-app flag that makeDeliveryRequest copies into the request.
        run = coordinator->prepareDelivery(sessionID, releaseUptimeMillis);
        request = coordinator->makeDeliveryRequest(run);
    }
    // The injection may wait for seconds: the coordinator is not held meanwhile, and a session that was replaced in
    // the meantime only sees its telemetry recorded.
    const auto result = co_await injection->inject(std::move(request));
    // If the coordinator was destroyed during the injection, the result is dropped and no
    // telemetry is recorded.
    if (const auto coordinator = weak.lock()) {
        coordinator->finishDelivery(run, result);
    }
}

// Builds the per-delivery record on main and moves the published progress to injecting.
DeliveryRun DictationSessionCoordinator::prepareDelivery(platform::Uuid sessionID, std::int64_t releaseUptimeMillis) {
    assertOnMain();
    DeliveryRun run;
    run.sessionID = sessionID;
    run.releaseUptimeMillis = releaseUptimeMillis;
    // Escape sets this token while the injection runs; the token a later session gets is another one.
    run.cancelToken = activeCancelToken_;
    // Resolves the final focus before the anchor is read on the next line, because
    // acceptFinalFocus replaces delivery_.sessionAnchor.
    acceptFinalFocus(sessionID);
    run.anchorIsPress = delivery_.sessionAnchor.isPress();
    published_.progressPhase = DictationProgressPhase::injecting;
    recordTrace("injection_started", sessionID, std::nullopt, deliveryStartTraceDetails(published_.transcript.get()));
    // Stamped after focus resolution and the trace, so the measured injection time does not
    // include the focus capture.
    run.injectStartUptimeMillis = deliveryUptimeMillis(runtime_.clocks());
    return run;
}

// Copies the delivery state into a request whose callbacks write into the run's shared holders.
InjectionRequest DictationSessionCoordinator::makeDeliveryRequest(const DeliveryRun& run) {
    assertOnMain();
    // The final focus always anchors fresh, so the press-time selection probe is not waited for.
    delivery_.recentInjectionShape = textInjectionService_->recentInjectionShapeForTarget(delivery_.capturedFocusTarget,
                                                                                          runtime_.clocks().wallNow());
    if (selectionProbeTask_) {
        selectionProbeTask_->cancel();
        selectionProbeTask_.reset();
    }
    // The callbacks capture only this weak pointer; they may fire while the injection runs and
    // must not extend the coordinator's life.
    const std::weak_ptr<DictationSessionCoordinator> weak = weak_from_this();
    InjectionRequest request;
    request.text = published_.transcript.get();
    // A session that started with the app's own window focused sends no target.
    request.target = delivery_.startedWithOwnAppFocus ? std::nullopt : delivery_.capturedFocusTarget;
    // The holder is the same shared object stored in run, so the text the injector actually
    // rendered is visible to finishDelivery afterwards.
    request.onRenderedText = [holder = run.deliveredText](const std::string& text) { *holder = text; };
    // Server formatting is offered only when finalization marked this very session's insertion as
    // ready.
    request.serverFormattingAvailable = finalization_.readyInsertionSessionID == run.sessionID;
    request.recentInjectionShape = delivery_.recentInjectionShape;
    request.selectionProbe = SelectionProbeResult::notAttempted("fresh_anchor");
    request.trailingWasIncompleteSignal = delivery_.lastTrailingWasIncompleteSignal;
    request.textStyle = delivery_.lastTextStylePresentation;
    // Copies the token into a new const shared object so the request does not alias delivery_. On
    // the deliverTranscript path, acceptFinalFocus has just reset the token, so this yields
    // nullptr.
    request.warmStimulusToken =
        delivery_.warmStimulusToken ? std::make_shared<const WarmStimulusToken>(*delivery_.warmStimulusToken) : nullptr;
    request.anchor = delivery_.sessionAnchor;
    // The same token the run holds, so an Escape that cancels it is seen both by the injector and
    // by finishDelivery.
    request.cancellationToken = run.cancelToken;
    request.isUndoRestore = false;
    request.onPasteDispatched = [weak, sessionID = run.sessionID, holder = run.pasteDispatched] {
        markPasteDispatched(weak, sessionID, *holder);
    };
    request.onPlannerMetadata = [weak, sessionID = run.sessionID,
                                 holder = run.plannerMetadata](const DiagnosticFields& metadata) {
        recordPlannerMetadata(weak, sessionID, *holder, metadata);
    };
    return request;
}

// Runs when the injector reports the paste as sent. The timestamp lands in the holder even for a
// session that is no longer active, so its telemetry still gets the dispatch time.
void DictationSessionCoordinator::markPasteDispatched(const std::weak_ptr<DictationSessionCoordinator>& weak,
                                                      const platform::Uuid& sessionID,
                                                      PasteDispatchedTimestampHolder& holder) {
    const auto coordinator = weak.lock();
    if (!coordinator) {
        return;
    }
    holder.uptimeMillis = deliveryUptimeMillis(coordinator->runtime_.clocks());
    // The processing pill goes as soon as the paste is out, without waiting for its verification.
    if (coordinator->activeSessionID_ == sessionID && !coordinator->press_.pendingSessionStart) {
        coordinator->published_.progressPhase = DictationProgressPhase::idle;
    }
}

// Stores the planner's diagnostics for the delivery report.
void DictationSessionCoordinator::recordPlannerMetadata(const std::weak_ptr<DictationSessionCoordinator>& weak,
                                                        const platform::Uuid& sessionID, PlannerMetadataHolder& holder,
                                                        const DiagnosticFields& metadata) {
    // Copied into the holder before locking, so the report keeps the metadata even if the
    // coordinator is gone; only the trace needs the coordinator.
    holder.metadata = std::map<std::string, std::string>(metadata.begin(), metadata.end());
    if (const auto coordinator = weak.lock()) {
        coordinator->recordTrace("planner_metadata", sessionID, std::nullopt, "boundary+plan diagnostic", metadata);
    }
}

// Completes a delivery. Telemetry and follow-up arming happen for any session, while the published
// state changes only for the active one.
void DictationSessionCoordinator::finishDelivery(const DeliveryRun& run, const TextInjectionResult& result) {
    assertOnMain();
    const auto& sessionID = run.sessionID;
    // The stop telemetry is attached only when requestFinalization stored it for this same
    // session; otherwise the pointer is null.
    const DeliveryTelemetry::Delivery telemetry{
        .sessionID = sessionID,
        .result = result,
        .target = delivery_.capturedFocusTarget,
        .transcript = published_.transcript.get(),
        .injectStartUptimeMillis = run.injectStartUptimeMillis,
        .pasteDispatchedUptimeMillis = run.pasteDispatched->uptimeMillis,
        .releaseUptimeMillis = run.releaseUptimeMillis,
        .anchorIsPress = run.anchorIsPress,
        .anchorDecision = delivery_.sessionAnchorDecision,
        .sessionStopTelemetry = binding_.stopTelemetrySessionID == sessionID ? &binding_.stopTelemetry : nullptr,
    };
    // record returns the derived timings that the blind-repaste follow-up and the report below
    // both use.
    const auto measured = deliveryTelemetry_->record(telemetry, deliveryUptimeMillis(runtime_.clocks()));
    if (result.unknownHostBlindRepasteArm) {
        armUnknownHostBlindFollowup(sessionID, *result.unknownHostBlindRepasteArm,
                                    std::max<std::int64_t>(0, measured.timings.releaseToInjectionDoneMs));
    }
    if (result.electronLanding) {
        const auto mode = result.electronLanding->find("elp_mode");
        // Falls back to "unknown" when the landing diagnostics carry no elp_mode entry.
        const std::string modeToken = mode != result.electronLanding->end() ? mode->second : "unknown";
        // The queue is copied, appended to and assigned back whole, so the published value is
        // replaced rather than changed in place.
        auto queue = published_.electronLandingLabelQueue.get();
        appendElectronLandingLabel(
            queue, ElectronLandingLabelEntry{
                       .id = sessionID,
                       .bundleIdentifier = delivery_.capturedFocusTarget
                                               ? delivery_.capturedFocusTarget->bundleIdentifier.value_or("nil")
                                               : std::string("nil"),
                       .date = runtime_.clocks().wallNow(),
                       .snippet = ElectronLandingLabelEntry::snippetOf(published_.transcript.get()),
                       .modeToken = modeToken});
        published_.electronLandingLabelQueue = std::move(queue);
        // The repaste follow-up is armed only when landing diagnostics exist, and it reuses the
        // same mode token as the label.
        if (result.electronLandingRepasteArm) {
            armElectronLandingFollowup(sessionID, *result.electronLandingRepasteArm, modeToken);
        }
    }
    // Computed before the stale-session return so the telemetry report always says whether Escape
    // turned this delivery into an undo.
    const bool cancelledForUndo =
        escapeTurnsDeliveryIntoUndo(undoCancelBannerEnabled(), *run.cancelToken, published_.transcript.get());
    deliveryTelemetry_->report(telemetry, measured, run.plannerMetadata->metadata, cancelledForUndo);
    // A replaced session ends here, with only its telemetry recorded.
    if (activeSessionID_ != sessionID) {
        return;
    }

    // The stages are written both to the live list and to the pending ready result, so the history
    // entry saved later carries them too.
    const auto stages = deliveredStageTexts(activeDictationStages_, sessionID, *run.deliveredText, result.outcome);
    activeDictationStages_ = stages;
    if (auto* pending = readyResults_.pendingOf(sessionID)) {
        pending->dictationStages = stages;
    }
    published_.latestFeedbackTarget = makeDeliveryFeedbackTarget(
        sessionID, run.deliveredText->value_or(published_.transcript.get()), result.outcome, stages);
    published_.lastInjectionResultDescription = result.statusDescription;
    published_.lastInjectionDebugMessage = result.debugDescription;

    if (cancelledForUndo) {
        // Nothing went out: the text waits for «Вернуть», and its pending history result stays pending.
        showUndoBannerForTranscript(sessionID);
        return;
    }
    // History is settled first, then the outcome is applied, then the not-saved notice is shown;
    // the notice runs after the hand-off has been attempted.
    settleDeliveredHistory(sessionID, result.outcome);
    applyDeliveryOutcome(run, result);
    presentReadyResultNotSavedNotice(sessionID);
}

// Decides whether the pending ready result of this session is saved. It does nothing when no
// result is pending.
void DictationSessionCoordinator::settleDeliveredHistory(const platform::Uuid& sessionID,
                                                         TextInjectionOutcome outcome) {
    const auto* pending = readyResults_.pendingOf(sessionID);
    if (!pending) {
        return;
    }
    // Both outcomes drop the pending result without saving it; any other outcome hands it to
    // history, and that call's result is ignored.
    if (outcome == TextInjectionOutcome::blockedSecureField ||
        outcome == TextInjectionOutcome::skippedEmptyTranscript) {
        logger_.info("History save skipped —",
                     {{"outcome", std::string(caseName(outcome)), platform::Privacy::privateValue}});
        if (outcome == TextInjectionOutcome::blockedSecureField) {
            // Audio dictated into a secure field must not stay on disk.
            discardRecoveryLeaseForPrivacy(pending->recoveryLease);
        }
        readyResults_.forget();
        return;
    }
    (void)handOffReadyResult(*pending);
}

// Maps the injection result through DeliveryOutcomeDecision onto the recoverable text, the
// published phase, the trace and the state machine.
void DictationSessionCoordinator::applyDeliveryOutcome(const DeliveryRun& run, const TextInjectionResult& result) {
    const auto& sessionID = run.sessionID;
    const auto decision = DeliveryOutcomeDecision::decide(result);
    const auto transcript = published_.transcript.get();

    switch (decision.recoverable) {
    case DeliveryOutcomeDecision::Recoverable::clear:
        recoverable_.clear();
        break;
    case DeliveryOutcomeDecision::Recoverable::keep:
        // The replay target depends on the captured focus, whether the result allows copy-only
        // manual recovery, whether the anchor was not a press, and the own-app focus flag.
        recoverable_.keep(
            transcript, recoverableReplayTarget(delivery_.capturedFocusTarget, result.copyOnlyManualRecovery,
                                                !delivery_.sessionAnchor.isPress(), delivery_.startedWithOwnAppFocus));
        break;
    case DeliveryOutcomeDecision::Recoverable::untouched:
        break;
    }
    // A manual-paste reason set here is never persistent.
    if (decision.manualPasteReason) {
        published_.manualPasteReason = *decision.manualPasteReason;
        published_.manualPastePersistent = false;
    }
    // The error phase always publishes the secure-field refusal message and kind.
    if (decision.phase == DeliveryOutcomeDecision::Phase::error) {
        published_.lastErrorMessage = std::string(kSecureFieldRefusalMessage);
        published_.lastErrorKind = DictationErrorKind::secureInputRefused;
    }
    switch (decision.phase) {
    case DeliveryOutcomeDecision::Phase::idleUnlessQueued:
        // When the next press is already queued, the phase is left as it is instead of going idle.
        if (!press_.pendingSessionStart) {
            published_.progressPhase = DictationProgressPhase::idle;
        }
        break;
    case DeliveryOutcomeDecision::Phase::manualPaste:
        published_.progressPhase = DictationProgressPhase::manualPaste;
        break;
    case DeliveryOutcomeDecision::Phase::error:
        published_.progressPhase = DictationProgressPhase::error;
        break;
    }
    recordTrace(decision.traceEvent, sessionID, std::nullopt,
                deliveryOutcomeTraceDetails(decision.details, result, transcript));
    // A finishing decision steps the machine through injectionCompleted to idle at once. Otherwise
    // it reports injectionFailed with the secure-field message and schedules the return to idle.
    if (decision.finishes) {
        transition(DictationSessionEvent::injectionCompleted());
        transition(DictationSessionEvent::returnedToIdle());
    } else {
        transition(DictationSessionEvent::injectionFailed(std::string(kSecureFieldRefusalMessage)));
        scheduleReturnToIdle();
    }
    if (decision.progressResetMilliseconds) {
        scheduleProgressReset(*decision.progressResetMilliseconds);
    }
}

// Ends a delivery that Escape cancelled by keeping the transcript for undo and showing the banner.
void DictationSessionCoordinator::showUndoBannerForTranscript(platform::Uuid sessionID) {
    assertOnMain();
    if (const auto* pending = readyResults_.pendingOf(sessionID)) {
        // The cancelled dictation still goes to history.
        (void)handOffReadyResult(*pending);
    }
    const auto transcript = published_.transcript.get();
    // The undo copy keeps the trailing-incomplete signal and text style, so a later restore can be
    // injected the same way.
    recoverable_.keepForUndo(transcript, delivery_.lastTrailingWasIncompleteSignal,
                             delivery_.lastTextStylePresentation);
    published_.manualPasteReason = ManualPasteReason::cancelledUndo;
    published_.manualPastePersistent = false;
    recordTrace("undo_cancel_banner_shown", sessionID, std::nullopt,
                "chars=" + std::to_string(unicode::graphemeCount(transcript)) +
                    " words=" + std::to_string(wordCount(transcript)));
    published_.progressPhase = DictationProgressPhase::manualPaste;
    // The session still finishes normally; only the progress phase shows the undo banner until the
    // scheduled reset.
    transition(DictationSessionEvent::injectionCompleted());
    transition(DictationSessionEvent::returnedToIdle());
    scheduleProgressReset(kUndoTranscriptBannerMilliseconds);
    presentReadyResultNotSavedNotice(sessionID);
}

} // namespace orvane
