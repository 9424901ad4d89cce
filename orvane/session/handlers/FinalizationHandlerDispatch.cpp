/*
 * Runs the transcription step of a finished capture as coroutines that reach the handler only
 * through a weak pointer and lock it briefly at each step. runFinalizationTask starts the step and
 * awaits runTranscription. It then hands the failure or the response back to the handler and,
 * unless silence was suppressed, awaits transcript delivery. runTranscription marks the spool
 * lease, waits for the realtime bootstrap, and picks one road: the realtime bridge, provider batch
 * plus text cleanup, or ordinary batch. The first two roads can fall back to a tavrin batch when
 * TranscriptionRoad::fallsBack allows it. requestBatchTranscription builds the manager's arguments
 * on the main thread, with observers that post their traces back there.
 */
#include "orvane/session/handlers/FinalizationHandler.h"

#include "orvane/session/components/RealtimeBridgeHolder.h"
#include "orvane/session/handlers/DeliveryHandler.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Runtime.h"
#include "concurrency/SerialQueue.h"
#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticDetailMapping.h"
#include "orvane/providers/RealtimeVivoraCaptureBridge.h"
#include "orvane/session/handlers/CaptureHandler.h"
#include "orvane/session/rules/FinalizationTraceDetails.h"
#include "orvane/session/rules/HTTPAttemptTraceFields.h"
#include "orvane/session/rules/RealtimeTranscriptionResponse.h"
#include "orvane/session/rules/TranscriptDeliveryText.h"
#include "orvane/session/rules/TranscriptionRoad.h"
#include "orvane/transcription/ClientHTTPAttemptDiagnostic.h"
#include "orvane/transcription/TranscriptionManager.h"

namespace orvane {
namespace {

// The failure code a fallback trace carries for the error that caused it.
HotkeyDiagnosticDetail dispatchFailureCode(const std::exception_ptr& failure) {
    // Rethrows only to classify: a std::exception is mapped by
    // hotkeyDiagnosticDetailForTranscriptionError, and any other thrown type becomes
    // transcriptionUnknown.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return hotkeyDiagnosticDetailForTranscriptionError(error);
    } catch (...) {
        return HotkeyDiagnosticDetail::transcriptionUnknown;
    }
}

// File work off the main thread; its failure ends the run.
concurrency::Task<void> markDispatchSubmissionStarted(std::shared_ptr<concurrency::SerialQueue> queue,
                                                      std::shared_ptr<AudioCaptureRecoveryLease> lease) {
    // After the hop, markPhase runs on the given serial queue rather than on the caller's
    // executor.
    co_await concurrency::hopTo(*queue);
    lease->markPhase(CaptureRecoveryContext::Phase::submissionStarted);
}

// A coordinator that is gone ends the run like a cancellation: nothing is left to hand the result to.
std::shared_ptr<FinalizationHandler> lockDispatchCoordinator(const std::weak_ptr<FinalizationHandler>& weak) {
    auto coordinator = weak.lock();
    if (!coordinator) {
        // Thrown as a cancellation so the callers' catch blocks and TranscriptionRoad::fallsBack
        // treat a vanished handler like any other cancellation.
        throw concurrency::CancellationError();
    }
    return coordinator;
}

} // namespace

// ---- The finalization task.

concurrency::Task<void> FinalizationHandler::runFinalizationTask(std::weak_ptr<FinalizationHandler> weak,
                                                                 FinalizationRun run) {
    // Stays 0 only when the handler is already gone, and then the coroutine returns before the
    // value is used.
    std::int64_t transcriptionStartUptimeMs = 0;
    {
        // The strong reference lives only in this block, so it is released before the long await
        // below and does not keep the handler alive during the request.
        const auto coordinator = weak.lock();
        if (!coordinator) {
            // An encoding started early has no consumer once the handler is gone, so it is stopped
            // before returning.
            run.cancelEarlyEncoding();
            co_return;
        }
        transcriptionStartUptimeMs = coordinator->beginTranscriptionStep(run);
    }

    // Cancelling the finalization (Escape, timeout, a new session) must also stop the encoder.
    const concurrency::CancellationHandlerScope stopEncodingOnCancel([run] { run.cancelEarlyEncoding(); });
    std::optional<TranscriptionResponse> response;
    std::exception_ptr failure;
    // The failure is captured instead of propagated, so it can be reported after the handler is
    // locked again.
    try {
        response = co_await runTranscription(weak, run);
    } catch (...) {
        failure = std::current_exception();
    }

    // Re-locked after the await; if the handler died meanwhile, the run ends silently after
    // stopping the encoder.
    auto coordinator = weak.lock();
    if (!coordinator) {
        run.cancelEarlyEncoding();
        co_return;
    }
    if (failure) {
        // The handler itself ignores failures whose session ID no longer matches the current
        // dictation.
        coordinator->handleTranscriptionFailed(run.sessionID, failure, transcriptionStartUptimeMs);
        run.cancelEarlyEncoding();
        co_return;
    }
    // Taken right after the response arrives and before texts are composed;
    // handleTranscriptionCompleted subtracts the start time from it to get transcriptionMs.
    const std::int64_t resultReadyUptimeMs = coordinator->context_.currentUptimeMillis();
    const auto texts = TranscriptDeliveryText::compose(*response, run.textStylePreferences);
    coordinator->handleTranscriptionCompleted(run.sessionID, *response, run.captureResult, texts.deliveryText,
                                              texts.trimmedText, resultReadyUptimeMs, transcriptionStartUptimeMs,
                                              run.releaseUptimeMillis);
    // Only a weak pointer to the delivery handler is kept, and the coordinator is reset before the
    // delivery await, so neither handler is held alive across it.
    const std::weak_ptr<DeliveryHandler> delivery = coordinator->context_.weakOf(coordinator->handlers_.delivery);
    coordinator.reset();
    // A suppressed-silence response has already ended the session inside
    // handleTranscriptionCompleted, so nothing is delivered.
    if (!response->suppressedSilence) {
        co_await DeliveryHandler::deliverTranscript(delivery, run.sessionID, run.releaseUptimeMillis);
    }
    // Every co_return path of this coroutine stops the early encoding before leaving.
    run.cancelEarlyEncoding();
}

// ---- The run and its roads.

concurrency::Task<TranscriptionResponse> FinalizationHandler::runTranscription(std::weak_ptr<FinalizationHandler> weak,
                                                                               FinalizationRun run) {
    // The spool record says the audio went out, so a recovery after a crash knows the backend may hold it.
    if (auto lease = run.captureResult.recoveryLease) {
        // lockDispatchCoordinator throws CancellationError if the handler is gone, so no queue is
        // made for an orphaned run.
        auto queue = lockDispatchCoordinator(weak)->runtime_.makeSerialQueue("session-spool-phase");
        co_await markDispatchSubmissionStarted(std::move(queue), std::move(lease));
    }
    // A cancellation that arrived during the spool mark stops the run before any model choice or
    // network request.
    concurrency::throwIfCancelled();

    TranscriptionModel model;
    std::optional<concurrency::TaskHandle<void>> bootstrap;
    {
        const auto coordinator = lockDispatchCoordinator(weak);
        // Model and bootstrap handle are read under a single lock, then the lock is released
        // before awaiting the bootstrap.
        model = coordinator->dictation_.transcriptionModel;
        bootstrap = coordinator->handlers_.capture.realtime().bootstrapTask();
    }
    // Only the realtime model waits for bootstrap, so bridgeOf below sees the bridge the bootstrap
    // produced, if any.
    if (model == TranscriptionModel::vivoraV2Realtime && bootstrap) {
        co_await bootstrap->finished();
    }

    std::shared_ptr<RealtimeVivoraCaptureBridge> bridge;
    {
        const auto coordinator = lockDispatchCoordinator(weak);
        bridge = coordinator->handlers_.capture.realtime().bridgeOf(run.sessionID);
        // Without a bridge the realtime session state is torn down here, and choose() below is
        // told no bridge exists.
        if (model == TranscriptionModel::vivoraV2Realtime && !bridge) {
            // The bootstrap already traced why the bridge is missing.
            coordinator->handlers_.capture.realtime().tearDown(run.sessionID);
        }
    }
    // The ordinary batch road carries its own model in road.model, which is passed to
    // transcribeInBatch below.
    const auto road = TranscriptionRoad::choose(model, bridge != nullptr);
    switch (road.kind) {
    case TranscriptionRoad::Kind::realtime:
        co_return co_await transcribeRealtime(weak, std::move(run), std::move(bridge));
    case TranscriptionRoad::Kind::vivoraBatch:
        co_return co_await transcribeWithProvider(weak, std::move(run));
    case TranscriptionRoad::Kind::ordinaryBatch:
        break;
    }
    // Copied before run is moved into the call, because argument evaluation order is unspecified
    // and run may already be moved-from when read.
    auto encoding = run.earlyEncoding;
    co_return co_await transcribeInBatch(weak, std::move(run), road.model, std::move(encoding));
}

concurrency::Task<TranscriptionResponse>
FinalizationHandler::transcribeInBatch(std::weak_ptr<FinalizationHandler> weak, FinalizationRun run,
                                       TranscriptionModel model, std::optional<TavrinAudioEncoding> encoding) {
    // The manager's task refers to the manager, which this frame keeps alive; the coordinator it does not need.
    std::shared_ptr<TranscriptionManager> manager;
    std::optional<concurrency::Task<TranscriptionResponse>> request;
    {
        const auto coordinator = lockDispatchCoordinator(weak);
        manager = coordinator->transcriptionManager_;
        // The request task is created while the handler is locked, but awaited only after the lock
        // is released.
        request.emplace(coordinator->requestBatchTranscription(run, model, std::move(encoding)));
    }
    co_return co_await std::move(*request);
}

concurrency::Task<TranscriptionResponse>
FinalizationHandler::requestBatchTranscription(const FinalizationRun& run, TranscriptionModel model,
                                               std::optional<TavrinAudioEncoding> encoding) {
    // Main thread only, since the arguments are read from dictation_, delivery_, binding_ and
    // finalization_ state.
    assertOnMain();
    const std::weak_ptr<FinalizationHandler> weak = weakThis();
    concurrency::MainExecutor* main = &runtime_.main();
    const platform::Uuid sessionID = run.sessionID;

    TranscriptionManager::TranscribeArguments arguments;
    arguments.samples = run.captureResult.samples;
    arguments.sampleRate = run.captureResult.sampleRate;
    arguments.language = "ru";
    // The bundle identifier is sent only when a focus target was captured for the session.
    arguments.clientAppBundleID =
        delivery_.capturedFocusTarget ? delivery_.capturedFocusTarget->bundleIdentifier : std::nullopt;
    arguments.textProcessingMode = dictation_.textProcessingMode;
    arguments.textStyle = dictation_.textStylePreferences.wire();
    arguments.postReleaseCaptureTailMilliseconds = binding_.postReleaseCaptureTailMilliseconds;
    arguments.requestID = sessionID;
    arguments.releaseUptimeMillis = run.releaseUptimeMillis;
    // The observers may be called on any thread: the trace is written on the main thread, if the coordinator lives.
    arguments.onPipelineTimings = [weak, main, sessionID](const ClientPipelineTimings& timings) {
        main->post([weak, sessionID, timings] {
            if (const auto coordinator = weak.lock()) {
                coordinator->recordClientPipelineBreakdown(sessionID, timings);
            }
        });
    };
    arguments.onHTTPAttempt = [weak, main, sessionID](const ClientHTTPAttemptDiagnostic& attempt) {
        main->post([weak, sessionID, attempt] {
            if (const auto coordinator = weak.lock()) {
                coordinator->recordHTTPAttempt(sessionID, attempt);
            }
        });
    };
    // A release snapshot is used only if it was recorded for this session; a snapshot left from an
    // earlier session is ignored.
    if (finalization_.releaseInsertionSnapshot && finalization_.releaseInsertionSnapshot->belongsTo(sessionID)) {
        arguments.insertionSnapshot = finalization_.releaseInsertionSnapshot->value;
    }
    if (dictation_.captureHistoryNamespace) {
        arguments.historyNamespace = dictation_.captureHistoryNamespace->directoryName();
    }
    // The same session check applies to the cloud deadline; without a matching deadline none is
    // passed to the manager.
    if (finalization_.cloudDictationDeadline && finalization_.cloudDictationDeadline->belongsTo(sessionID)) {
        arguments.cloudDeadline = finalization_.cloudDictationDeadline->value;
    }
    arguments.preparedEncoding = std::move(encoding);
    // The manager serves the backend's default model only (release builds offer no other): another model is logged
    // and sent as the default one.
    if (model != TranscriptionModel::tavrin) {
        logger_.info("batch_model_served_as_default", {{"model", rawValue(model), platform::Privacy::publicValue}});
    }
    // Returns the manager's task unawaited; the caller awaits it after letting go of the handler.
    return transcriptionManager_->transcribe(std::move(arguments));
}

concurrency::Task<TranscriptionResponse>
FinalizationHandler::transcribeWithProvider(std::weak_ptr<FinalizationHandler> weak, FinalizationRun run) {
    // The provider road asks for a vivoraV2 batch without a prepared encoding, and a success then
    // passes through applyDirectTextCleanup.
    std::optional<TranscriptionResponse> providerResponse;
    std::exception_ptr failure;
    try {
        providerResponse = co_await transcribeInBatch(weak, run, TranscriptionModel::vivoraV2, std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (providerResponse) {
        co_return co_await applyDirectTextCleanup(weak, std::move(*providerResponse), TranscriptionModel::vivoraV2,
                                                  run.sessionID);
    }
    // When fallsBack refuses, the original error is rethrown up to runFinalizationTask, which
    // reports it as a failed transcription.
    if (!TranscriptionRoad::fallsBack(failure, concurrency::isCancelled())) {
        std::rethrow_exception(failure);
    }
    // The fallback is traced with the failure's diagnostic code before the tavrin batch is retried
    // with the early encoding.
    lockDispatchCoordinator(weak)->recordFallbackToDefaultModel(finalizationtrace::kVivoraBatchFallback, run.sessionID,
                                                                failure);
    auto encoding = run.earlyEncoding;
    co_return co_await transcribeInBatch(weak, std::move(run), TranscriptionModel::tavrin, std::move(encoding));
}

concurrency::Task<TranscriptionResponse>
FinalizationHandler::transcribeRealtime(std::weak_ptr<FinalizationHandler> weak, FinalizationRun run,
                                        std::shared_ptr<RealtimeVivoraCaptureBridge> bridge) {
    std::optional<TranscriptionResponse> response;
    std::exception_ptr failure;
    try {
        // Commits the realtime text first, then encodes the captured samples to M4A so the
        // response still carries audio.
        const RealtimeVivoraResult committed = co_await bridge->finish();
        // Only the manager is kept across the encode await; the handler is locked again
        // afterwards.
        std::shared_ptr<TranscriptionManager> manager = lockDispatchCoordinator(weak)->transcriptionManager_;
        AudioBytes m4a = co_await manager->encodeM4A(run.captureResult.samples, run.captureResult.sampleRate);
        const auto coordinator = lockDispatchCoordinator(weak);
        response =
            RealtimeTranscriptionResponse::make(committed, run.sessionID, coordinator->makeUuid_(), std::move(m4a));
        coordinator->recordTrace(finalizationtrace::kRealtimeCommitted, run.sessionID, std::nullopt,
                                 finalizationtrace::realtimeCommittedDetails(committed.text));
        // Torn down on success here and on failure below, so the bridge is released on both
        // outcomes, given a live handler.
        coordinator->handlers_.capture.realtime().tearDown(run.sessionID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (response) {
        // The backend relay already processed the text: no cleanup follows.
        co_return std::move(*response);
    }
    if (const auto coordinator = weak.lock()) {
        coordinator->handlers_.capture.realtime().tearDown(run.sessionID);
    }
    // Same rule as the provider road: no fallback means the error propagates; otherwise a tavrin
    // batch is run.
    if (!TranscriptionRoad::fallsBack(failure, concurrency::isCancelled())) {
        std::rethrow_exception(failure);
    }
    lockDispatchCoordinator(weak)->recordFallbackToDefaultModel(finalizationtrace::kRealtimeFallback, run.sessionID,
                                                                failure);
    auto encoding = run.earlyEncoding;
    co_return co_await transcribeInBatch(weak, std::move(run), TranscriptionModel::tavrin, std::move(encoding));
}

// ---- Trace of the dispatch.

void FinalizationHandler::recordFallbackToDefaultModel(std::string_view event, platform::Uuid sessionID,
                                                       const std::exception_ptr& failure) {
    // The caller picks the event name, while the details text is fixed and the failure code comes
    // from dispatchFailureCode.
    recordTrace(event, sessionID, std::nullopt, finalizationtrace::kFallbackToDefaultModelDetails, std::nullopt,
                dispatchFailureCode(failure));
}

// Runs on the main thread via the observer's post; the timing fields go into the diagnostic fields
// and the details text stays empty.
void FinalizationHandler::recordClientPipelineBreakdown(platform::Uuid sessionID,
                                                        const ClientPipelineTimings& timings) {
    assertOnMain();
    const auto fields = timings.traceFields();
    recordTrace(ClientPipelineTimings::kTraceEvent, sessionID, std::nullopt, "",
                DiagnosticFields(fields.begin(), fields.end()));
}

// The event name depends on the attempt outcome; the metadata carries the attempt's fields.
void FinalizationHandler::recordHTTPAttempt(platform::Uuid sessionID, const ClientHTTPAttemptDiagnostic& attempt) {
    assertOnMain();
    recordTrace(HTTPAttemptTraceFields::eventName(attempt.outcome), sessionID, std::nullopt, "",
                HTTPAttemptTraceFields::metadata(attempt));
}

} // namespace orvane
