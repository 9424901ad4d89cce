// The delivery handler's own parts and the delivery itself: the last look at the field, the injection, and the end
// of the session by its result.
#include "orvane/session/handlers/DeliveryHandler.h"

#include "concurrency/Clocks.h"
#include "concurrency/Runtime.h"
#include "orvane/injection/pipeline/InjectionPipeline.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/SelfActivationLog.h"
#include "orvane/injection/targeting/AnchorProviders.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "orvane/records/UnicodeText.h"
#include "orvane/session/components/DeliveryTelemetry.h"
#include "orvane/session/components/RepasteFollowups.h"
#include "orvane/session/handlers/DeliveryRun.h"
#include "orvane/session/handlers/ResultsHandler.h"
#include "orvane/session/handlers/UndoHandler.h"
#include "orvane/session/rules/DeliveryOutcome.h"
#include "orvane/session/rules/InjectionTimingClientBuild.h"
#include "orvane/session/rules/RecoverableReplayTarget.h"
#include "orvane/session/rules/TranscriptText.h"

#include <algorithm>
#include <chrono>

namespace orvane {
namespace {

std::int64_t deliveryUptimeMillis(const concurrency::Clocks& clocks) {
    return anchorMillisecondsRounded(std::chrono::duration<double>(clocks.uptime().time_since_epoch()).count());
}

} // namespace

DeliveryHandler::DeliveryHandler(SessionContext& context, Dependencies dependencies, Collaborators collaborators)
    : SessionHandlerBase(context), dependencies_(std::move(dependencies)), handlers_(collaborators),
      injectionTimingClientBuild_(orvane::injectionTimingClientBuild(context.process())) {
    if (!dependencies_.selfActivationLog) {
        dependencies_.selfActivationLog = std::make_shared<const SelfActivationLog>();
    }
}

DeliveryHandler::~DeliveryHandler() = default;

void DeliveryHandler::install() {
    const std::weak_ptr<DeliveryHandler> weak = weakThis();
    deliveryTelemetry_ = std::make_unique<DeliveryTelemetry>(DeliveryTelemetry::Dependencies{
        .runtime = runtime_,
        .workspace = dependencies_.workspace,
        .process = process_,
        .injectionLogger = platform::Logger(context_.log(), context_.logSubsystem(), "injection"),
        .transcriptionManager = transcriptionManager_,
        .trace =
            [weak](std::string_view event, const platform::Uuid& sessionID, DiagnosticFields metadata) {
                if (const auto delivery = weak.lock()) {
                    delivery->recordTrace(event, sessionID, std::nullopt, "", metadata);
                }
            },
        .clientBuild = injectionTimingClientBuild_,
    });
    followups_ = RepasteFollowups::make(RepasteFollowups::Dependencies{
        .runtime = runtime_,
        .keyboard = dependencies_.keyboard,
        .workspace = dependencies_.workspace,
        .pasteboard = dependencies_.pasteboard,
        .trace =
            [weak](std::string_view event, const platform::Uuid& sessionID, DiagnosticFields metadata) {
                if (const auto delivery = weak.lock()) {
                    delivery->recordTrace(event, sessionID, std::nullopt, "", metadata);
                }
            },
        .reportBlindRepaste =
            [weak](const platform::Uuid& sessionID, std::int64_t clientTotalMilliseconds) {
                if (const auto delivery = weak.lock()) {
                    delivery->deliveryTelemetry_->reportBlindRepaste(sessionID, clientTotalMilliseconds);
                }
            },
    });
}

void DeliveryHandler::beginActivationWindow() {
    if (dependencies_.holdActivationTracker && (ReleaseAnchorPolicy::holdMoveFreshAnchorEnabled(*defaults_) ||
                                                ReleaseAnchorPolicy::lockMoveFreshAnchorEnabled(*defaults_))) {
        dependencies_.holdActivationTracker->beginWindow();
    }
}

void DeliveryHandler::stopObservingActivations() {
    if (dependencies_.holdActivationTracker) {
        dependencies_.holdActivationTracker->stopObserving();
    }
}

concurrency::Task<void> DeliveryHandler::deliverTranscript(std::weak_ptr<DeliveryHandler> weak,
                                                           platform::Uuid sessionID, std::int64_t releaseUptimeMillis) {
    std::shared_ptr<TextInjectionService> injection;
    DeliveryRun run;
    InjectionRequest request;
    {
        const auto coordinator = weak.lock();
        if (!coordinator || coordinator->dictation_.id != sessionID || !coordinator->textInjectionService_) {
            co_return;
        }
        injection = coordinator->textInjectionService_;
        run = coordinator->prepareDelivery(sessionID, releaseUptimeMillis);
        request = coordinator->makeDeliveryRequest(run);
    }
    // The injection may wait for seconds: the coordinator is not held meanwhile, and a session that was replaced in
    // the meantime only sees its telemetry recorded.
    const auto result = co_await injection->inject(std::move(request));
    if (const auto coordinator = weak.lock()) {
        coordinator->finishDelivery(run, result);
    }
}

DeliveryRun DeliveryHandler::prepareDelivery(platform::Uuid sessionID, std::int64_t releaseUptimeMillis) {
    assertOnMain();
    DeliveryRun run;
    run.sessionID = sessionID;
    run.releaseUptimeMillis = releaseUptimeMillis;
    // Escape sets this token while the injection runs; the token a later session gets is another one.
    run.cancelToken = dictation_.cancelToken;
    acceptFinalFocus(sessionID);
    run.anchorIsPress = delivery_.sessionAnchor.isPress();
    published_.progressPhase = DictationProgressPhase::injecting;
    recordTrace("injection_started", sessionID, std::nullopt, deliveryStartTraceDetails(published_.transcript.get()));
    run.injectStartUptimeMillis = deliveryUptimeMillis(runtime_.clocks());
    return run;
}

InjectionRequest DeliveryHandler::makeDeliveryRequest(const DeliveryRun& run) {
    assertOnMain();
    // The final focus always anchors fresh, so the press-time selection probe is not waited for.
    delivery_.recentInjectionShape = textInjectionService_->recentInjectionShapeForTarget(delivery_.capturedFocusTarget,
                                                                                          runtime_.clocks().wallNow());
    if (delivery_.selectionProbeTask) {
        delivery_.selectionProbeTask->cancel();
        delivery_.selectionProbeTask.reset();
    }
    const std::weak_ptr<DeliveryHandler> weak = weakThis();
    InjectionRequest request;
    request.text = published_.transcript.get();
    request.target = delivery_.startedWithOwnAppFocus ? std::nullopt : delivery_.capturedFocusTarget;
    request.onRenderedText = [holder = run.deliveredText](const std::string& text) { *holder = text; };
    request.serverFormattingAvailable = finalization_.readyInsertionSessionID == run.sessionID;
    const auto& sent = finalization_.releaseInsertionSnapshot;
    const bool snapshotWent = sent && sent->belongsTo(run.sessionID);
    request.serverSawLeftOfCaret = snapshotWent && sent->value.describesLeftOfCaret();
    request.serverSawRightOfCaret = snapshotWent && sent->value.describesRightOfCaret();
    request.recentInjectionShape = delivery_.recentInjectionShape;
    request.selectionProbe = SelectionProbeResult::notAttempted("fresh_anchor");
    request.trailingWasIncompleteSignal = delivery_.lastTrailingWasIncompleteSignal;
    request.textStyle = delivery_.lastTextStylePresentation;
    request.warmStimulusToken =
        delivery_.warmStimulusToken ? std::make_shared<const WarmStimulusToken>(*delivery_.warmStimulusToken) : nullptr;
    request.anchor = delivery_.sessionAnchor;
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

void DeliveryHandler::markPasteDispatched(const std::weak_ptr<DeliveryHandler>& weak, const platform::Uuid& sessionID,
                                          PasteDispatchedTimestampHolder& holder) {
    const auto coordinator = weak.lock();
    if (!coordinator) {
        return;
    }
    holder.uptimeMillis = deliveryUptimeMillis(coordinator->runtime_.clocks());
    // The processing pill goes as soon as the paste is out, without waiting for its verification.
    if (coordinator->dictation_.id == sessionID && !coordinator->press_.pendingSessionStart) {
        coordinator->published_.progressPhase = DictationProgressPhase::idle;
    }
}

void DeliveryHandler::recordPlannerMetadata(const std::weak_ptr<DeliveryHandler>& weak, const platform::Uuid& sessionID,
                                            PlannerMetadataHolder& holder, const DiagnosticFields& metadata) {
    holder.metadata = std::map<std::string, std::string>(metadata.begin(), metadata.end());
    if (const auto coordinator = weak.lock()) {
        coordinator->recordTrace("planner_metadata", sessionID, std::nullopt, "boundary+plan diagnostic", metadata);
    }
}

void DeliveryHandler::finishDelivery(const DeliveryRun& run, const TextInjectionResult& result) {
    assertOnMain();
    const auto& sessionID = run.sessionID;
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
    const auto measured = deliveryTelemetry_->record(telemetry, deliveryUptimeMillis(runtime_.clocks()));
    if (result.unknownHostBlindRepasteArm) {
        armUnknownHostBlindFollowup(sessionID, *result.unknownHostBlindRepasteArm,
                                    std::max<std::int64_t>(0, measured.timings.releaseToInjectionDoneMs));
    }
    if (result.electronLanding) {
        const auto mode = result.electronLanding->find("elp_mode");
        const std::string modeToken = mode != result.electronLanding->end() ? mode->second : "unknown";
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
        if (result.electronLandingRepasteArm) {
            armElectronLandingFollowup(sessionID, *result.electronLandingRepasteArm, modeToken);
        }
    }
    const bool cancelledForUndo =
        escapeTurnsDeliveryIntoUndo(context_.undoCancelBannerEnabled(), *run.cancelToken, published_.transcript.get());
    deliveryTelemetry_->report(telemetry, measured, run.plannerMetadata->metadata, cancelledForUndo);
    if (dictation_.id != sessionID) {
        return;
    }

    const auto stages = deliveredStageTexts(dictation_.stages, sessionID, *run.deliveredText, result.outcome);
    dictation_.stages = stages;
    if (auto* pending = handlers_.results.readyResults().pendingOf(sessionID)) {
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
    settleDeliveredHistory(sessionID, result.outcome);
    applyDeliveryOutcome(run, result);
    handlers_.results.presentReadyResultNotSavedNotice(sessionID);
}

void DeliveryHandler::settleDeliveredHistory(const platform::Uuid& sessionID, TextInjectionOutcome outcome) {
    const auto* pending = handlers_.results.readyResults().pendingOf(sessionID);
    if (!pending) {
        return;
    }
    if (outcome == TextInjectionOutcome::blockedSecureField ||
        outcome == TextInjectionOutcome::skippedEmptyTranscript) {
        logger_.info("History save skipped —",
                     {{"outcome", std::string(caseName(outcome)), platform::Privacy::privateValue}});
        if (outcome == TextInjectionOutcome::blockedSecureField) {
            // Audio dictated into a secure field must not stay on disk.
            handlers_.results.discardRecoveryLeaseForPrivacy(pending->recoveryLease);
        }
        handlers_.results.readyResults().forget();
        return;
    }
    (void)handlers_.results.handOffReadyResult(*pending);
}

void DeliveryHandler::applyDeliveryOutcome(const DeliveryRun& run, const TextInjectionResult& result) {
    const auto& sessionID = run.sessionID;
    const auto decision = DeliveryOutcomeDecision::decide(result);
    const auto transcript = published_.transcript.get();

    switch (decision.recoverable) {
    case DeliveryOutcomeDecision::Recoverable::clear:
        handlers_.undo.recoverable().clear();
        break;
    case DeliveryOutcomeDecision::Recoverable::keep:
        handlers_.undo.recoverable().keep(
            transcript, recoverableReplayTarget(delivery_.capturedFocusTarget, result.copyOnlyManualRecovery,
                                                !delivery_.sessionAnchor.isPress(), delivery_.startedWithOwnAppFocus));
        break;
    case DeliveryOutcomeDecision::Recoverable::untouched:
        break;
    }
    if (decision.manualPasteReason) {
        published_.manualPasteReason = *decision.manualPasteReason;
        published_.manualPastePersistent = false;
    }
    if (decision.phase == DeliveryOutcomeDecision::Phase::error) {
        published_.lastErrorMessage = std::string(kSecureFieldRefusalMessage);
        published_.lastErrorKind = DictationErrorKind::secureInputRefused;
    }
    switch (decision.phase) {
    case DeliveryOutcomeDecision::Phase::idleUnlessQueued:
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
    if (decision.finishes) {
        transition(DictationSessionEvent::injectionCompleted());
        transition(DictationSessionEvent::returnedToIdle());
    } else {
        transition(DictationSessionEvent::injectionFailed(std::string(kSecureFieldRefusalMessage)));
        machine().scheduleReturnToIdle();
    }
    if (decision.progressResetMilliseconds) {
        machine().scheduleProgressReset(*decision.progressResetMilliseconds);
    }
}

void DeliveryHandler::showUndoBannerForTranscript(platform::Uuid sessionID) {
    assertOnMain();
    if (const auto* pending = handlers_.results.readyResults().pendingOf(sessionID)) {
        // The cancelled dictation still goes to history.
        (void)handlers_.results.handOffReadyResult(*pending);
    }
    const auto transcript = published_.transcript.get();
    handlers_.undo.recoverable().keepForUndo(transcript, delivery_.lastTrailingWasIncompleteSignal,
                                             delivery_.lastTextStylePresentation);
    published_.manualPasteReason = ManualPasteReason::cancelledUndo;
    published_.manualPastePersistent = false;
    recordTrace("undo_cancel_banner_shown", sessionID, std::nullopt,
                "chars=" + std::to_string(unicode::graphemeCount(transcript)) +
                    " words=" + std::to_string(transcriptWordCount(transcript)));
    published_.progressPhase = DictationProgressPhase::manualPaste;
    transition(DictationSessionEvent::injectionCompleted());
    transition(DictationSessionEvent::returnedToIdle());
    machine().scheduleProgressReset(kUndoTranscriptBannerMilliseconds);
    handlers_.results.presentReadyResultNotSavedNotice(sessionID);
}

} // namespace orvane
