/*
 * Stops the microphone after a release and decides what becomes of the captured audio.
 * startReleaseCaptureStop packs the session, the release and stop-request uptimes, the hold time
 * and the finalize source into a context, then calls stopReleaseCapture. That gives the capture
 * service three callbacks. Stall evidence and the completion-side traces are posted to main, while
 * the result-ready callback may start an early encoding on the capture queue before posting the
 * RMS and the completion. The completion reaches finishReleaseCaptureStop, which parks audio for
 * undo if the session moved on, reports failed stops, or records telemetry and admits the capture.
 * admitReleasedCapture then finalizes or drops it; every path that does not finalize cancels the
 * early encoding.
 */
#include "orvane/session/handlers/CaptureHandler.h"

#include "concurrency/Runtime.h"
#include "orvane/session/handlers/FinalizationHandler.h"
#include "orvane/session/handlers/ResultsHandler.h"
#include "orvane/session/handlers/UndoHandler.h"

#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/AudioLevel.h"
#include "orvane/capture/CaptureSettings.h"
#include "orvane/session/rules/AudioCaptureStopTraceEvents.h"
#include "orvane/session/rules/CaptureAdmission.h"
#include "orvane/session/rules/CaptureStopTexts.h"
#include "orvane/session/rules/DecimalText.h"
#include "orvane/session/rules/SessionReferenceHolders.h"
#include "orvane/transcription/TranscriptionManager.h"

#include <cmath>

#include <chrono>
#include <cmath>

namespace orvane {
namespace {

using CaptureStopStateKind = DictationSessionState::Kind;
using CaptureStopSource = ReleaseAnchorPolicy::FinalizeSource;

// System uptime in whole milliseconds, halves away from zero.
std::int64_t captureStopUptimeMillis(const concurrency::Clocks& clocks) {
    // llround rounds halves away from zero: 1234.5 ms → 1235.
    const double milliseconds = std::chrono::duration<double, std::milli>(clocks.uptime().time_since_epoch()).count();
    return static_cast<std::int64_t>(std::llround(milliseconds));
}

// Nearest whole millisecond, e.g. 1.2346 s → 1234.6 → 1235.
std::int64_t captureStopRoundedMillis(double seconds) {
    return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

// Truncates toward zero, e.g. 2.9999 s → 2999; a NaN or infinite result becomes 0.
std::int64_t captureStopTruncatedMillis(double seconds) {
    const double milliseconds = std::trunc(seconds * 1000.0);
    return std::isfinite(milliseconds) ? static_cast<std::int64_t>(milliseconds) : 0;
}

// Ignores an empty optional or an invalid task, so every drop path can call it unconditionally.
void cancelEarlyEncoding(const std::optional<TavrinAudioEncoding>& encoding) {
    if (encoding && encoding->task.isValid())
        encoding->task.cancel();
}

} // namespace

void CaptureHandler::startReleaseCaptureStop(ReleaseAnchorPolicy::FinalizeSource finalizeSource,
                                             platform::Uuid sessionID, std::int64_t releaseUptimeMillis,
                                             double holdDurationSeconds) {
    assertOnMain();
    // The stop-request uptime is stamped before stopping, so telemetry can report the
    // release-to-stop-request delay.
    const ReleaseStopContext context{sessionID, releaseUptimeMillis, captureStopUptimeMillis(runtime_.clocks()),
                                     holdDurationSeconds, finalizeSource};
    std::weak_ptr<CaptureHandler> weakSelf = weakThis();
    // The completion holds the handler only weakly, so a pending stop never keeps it alive.
    stopReleaseCapture(sessionID, [weakSelf, context](CaptureStopResult result, std::optional<float> rms,
                                                      std::optional<TavrinAudioEncoding> encoding) {
        handleReleaseCaptureStop(weakSelf, context, std::move(result), rms, std::move(encoding));
    });
}

void CaptureHandler::stopReleaseCapture(platform::Uuid sessionID, ReleaseStopCompletion completion) {
    assertOnMain();
    // Shared by the result-ready and completion callbacks, so the completion-side trace can use
    // the RMS measured on main.
    auto measurement = std::make_shared<CaptureStopSignalMeasurement>();
    const std::int64_t tail = binding_.postReleaseCaptureTailMilliseconds;
    // Only the default model's road can use the encoding that starts while the main thread still handles the stop.
    const bool encodeEarly = dictation_.transcriptionModel == TranscriptionModel::tavrin;
    const AudioCaptureStopTraceBinding binding{sessionID};
    const std::weak_ptr<CaptureHandler> weakSelf = weakThis();
    const auto sharedCompletion = std::make_shared<ReleaseStopCompletion>(std::move(completion));
    concurrency::MainExecutor& main = runtime_.main();
    // With no encoder, onResultReady starts nothing and the completion receives no encoding.
    std::shared_ptr<TranscriptionManager> encoder = encodeEarly ? transcriptionManager_ : nullptr;

    // The stall event is built on the reporting thread and recorded on main, only if the handler
    // still exists.
    auto onStall = [weakSelf, binding, &main](const AudioCaptureStopStallEvidence& evidence) {
        main.post([weakSelf, event = AudioCaptureStopTraceEvents::stall(binding, evidence)] {
            if (auto self = weakSelf.lock())
                self->recordTrace(event.name, event.sessionID, std::nullopt, event.details);
        });
    };
    // The capture queue hands the finished capture over first; the RMS it measures on the main thread is in the
    // measurement before the completion below reads it, because both hops go to the same main queue in order.
    auto onResultReady = [binding, tail, measurement, sharedCompletion, encoder,
                          &main](const AudioCaptureSessionResult& capture) {
        std::optional<TavrinAudioEncoding> encoding;
        // The encoding starts before the hop to main, using the post-release tail length and the
        // capture's sample rate.
        if (encoder)
            encoding = encoder->startEncoding(binding.sessionID, capture.samples, tail, capture.sampleRate);
        // The RMS is taken over all captured samples on main, stored for the completion-side
        // trace, then passed to the completion with the capture.
        main.post([capture, measurement, sharedCompletion, encoding = std::move(encoding)]() mutable {
            const float rms = rootMeanSquare(capture.samples);
            measurement->rms = rms;
            (*sharedCompletion)(std::move(capture), rms, std::move(encoding));
        });
    };
    auto onCompletion = [weakSelf, binding, tail, measurement, sharedCompletion, &main](CaptureStopResult result) {
        // The result handler already passed the samples on; this copy only needs their count, and a long recording
        // should not sit in memory a second time until the main thread gets to it.
        std::size_t sampleCount = 0;
        // A failed result has no samples to count or release.
        if (result) {
            sampleCount = result->samples.size();
            std::vector<float>().swap(result->samples);
        }
        main.post([weakSelf, binding, tail, measurement, sharedCompletion, sampleCount,
                   result = std::move(result)]() mutable {
            // A failed stop reaches the completion only here, with no RMS and no encoding.
            if (!result) {
                (*sharedCompletion)(std::move(result), std::nullopt, std::nullopt);
                return;
            }
            // On success the result-ready task has already called the completion. This task only
            // adds the capture_stopped trace and an optional anomaly trace, and records nothing if
            // no RMS was measured.
            if (!measurement->rms)
                return;
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->recordTrace("capture_stopped", binding.sessionID, std::nullopt,
                              capture_stop_text::captureSignalDetails(*result, sampleCount, tail, *measurement->rms));
            if (const auto anomaly = AudioCaptureStopTraceEvents::anomaly(binding, result))
                self->recordTrace(anomaly->name, anomaly->sessionID, std::nullopt, anomaly->details);
        });
    };
    dependencies_.captureService->stopCapture(std::move(onStall), std::move(onResultReady), std::move(onCompletion));
}

// If the handler is gone, the early encoding is cancelled and the audio dropped; otherwise the
// work continues on the live handler.
void CaptureHandler::handleReleaseCaptureStop(const std::weak_ptr<CaptureHandler>& weakSelf,
                                              const ReleaseStopContext& context, CaptureStopResult result,
                                              std::optional<float> wholeCaptureRMS,
                                              std::optional<TavrinAudioEncoding> encoding) {
    auto self = weakSelf.lock();
    if (!self) {
        cancelEarlyEncoding(encoding);
        return;
    }
    self->finishReleaseCaptureStop(context, std::move(result), wholeCaptureRMS, std::move(encoding));
}

void CaptureHandler::finishReleaseCaptureStop(const ReleaseStopContext& context, CaptureStopResult result,
                                              std::optional<float> wholeCaptureRMS,
                                              std::optional<TavrinAudioEncoding> encoding) {
    assertOnMain();
    if (dictation_.id != context.sessionID || !published_.state->is(CaptureStopStateKind::finalizing)) {
        // Cancelled, held for undo or superseded while the microphone stopped.
        cancelEarlyEncoding(encoding);
        // Only successful audio is handed to undo; a failed stop has nothing to hold.
        if (result)
            handlers_.undo.holdFinalizingEscapeAudio(std::move(*result), context.sessionID,
                                                     context.releaseUptimeMillis);
        return;
    }
    // The capture binding and press date are cleared before the failure is reported.
    if (!result) {
        cancelEarlyEncoding(encoding);
        binding_.sessionID.reset();
        binding_.pressDate.reset();
        failReleaseCaptureStop(context, result.error());
        return;
    }
    recordReleaseStopTelemetry(context, *result);
    // If no whole-capture RMS came with the result, it is computed from the samples here.
    const float rms = wholeCaptureRMS ? *wholeCaptureRMS : rootMeanSquare(result->samples);
    admitReleasedCapture(std::move(*result), context.finalizeSource, context.sessionID, context.releaseUptimeMillis,
                         std::move(encoding), rms, context.holdDurationSeconds);
}

void CaptureHandler::failReleaseCaptureStop(const ReleaseStopContext& context, const AudioCaptureError& error) {
    // notRecording ends the session through the short-hold cancel event, with no error state or
    // message.
    if (error.code() == AudioCaptureErrorCode::notRecording) {
        // The engine had already stopped: nothing was lost that the user must hear about.
        recordTrace("capture_stop_idempotent_skip", context.sessionID, std::nullopt,
                    "engine_already_stopped state=" + std::string(published_.state->traceName()));
        transition(DictationSessionEvent::shortHoldCancelled());
        return;
    }
    // Any other error publishes its message and kind, enters the error state and schedules the
    // return to idle and a progress reset.
    const std::string message = error.message();
    published_.lastErrorMessage = message;
    published_.lastErrorKind = DictationErrorKind::audioCaptureFailed;
    recordTrace("capture_stop_failed", context.sessionID, std::nullopt, message);
    published_.state = DictationSessionState::error(message);
    machine().syncProgressPhase();
    machine().scheduleReturnToIdle();
    machine().scheduleProgressReset(7'800);
}

void CaptureHandler::recordReleaseStopTelemetry(const ReleaseStopContext& context,
                                                const AudioCaptureSessionResult& capture) {
    const std::int64_t now = captureStopUptimeMillis(runtime_.clocks());
    // e.g. release at 10'000 ms and now 10'450 ms → 450.
    const std::int64_t releaseToCaptureDone = now - context.releaseUptimeMillis;
    const std::int64_t tail = binding_.postReleaseCaptureTailMilliseconds;
    logger_.info("pipeline_capture_done", {{"request_id", context.sessionID.upperString()},
                                           {"release_to_capture_done_ms", releaseToCaptureDone},
                                           {"capture_duration_ms", captureStopTruncatedMillis(capture.duration)},
                                           {"samples", capture.samples.size()},
                                           {"tail_ms", tail}});
    recordTrace("pipeline_capture_done", context.sessionID, std::nullopt, "",
                capture_stop_text::pipelineCaptureDoneMetadata(
                    releaseToCaptureDone, context.stopRequestUptimeMillis - context.releaseUptimeMillis,
                    capture.duration, capture.samples.size(), tail));
    // Stop telemetry is filled only for the session it was opened for. With release 10'000 ms and
    // last speech at 9'880 ms, it records 120 and "false"; speech at 10'050 ms gives -50 and
    // "true".
    if (binding_.stopTelemetrySessionID == context.sessionID && capture.lastNonSilentBufferUptime) {
        const std::int64_t lastNonSilent = captureStopRoundedMillis(*capture.lastNonSilentBufferUptime);
        binding_.stopTelemetry["ms_since_last_nonsilent_at_stop"] =
            std::to_string(context.releaseUptimeMillis - lastNonSilent);
        binding_.stopTelemetry["tail_contained_speech"] =
            context.releaseUptimeMillis < lastNonSilent ? "true" : "false";
    }
}

void CaptureHandler::admitReleasedCapture(AudioCaptureSessionResult capture,
                                          ReleaseAnchorPolicy::FinalizeSource finalizeSource, platform::Uuid sessionID,
                                          std::int64_t releaseUptimeMillis, std::optional<TavrinAudioEncoding> encoding,
                                          float wholeCaptureRMS, double holdDurationSeconds) {
    assertOnMain();
    // Same currency check as finishReleaseCaptureStop: audio that no longer belongs to the active
    // finalizing session goes to undo, and its encoding is cancelled.
    if (dictation_.id != sessionID || !published_.state->is(CaptureStopStateKind::finalizing)) {
        handlers_.undo.holdFinalizingEscapeAudio(std::move(capture), sessionID, releaseUptimeMillis);
        cancelEarlyEncoding(encoding);
        return;
    }
    // Once a decision is due, the binding is cleared whatever the outcome.
    binding_.sessionID.reset();
    binding_.pressDate.reset();
    if (capture.wasTruncated) {
        // The ring overwrote the start of a recording longer than it holds; what is left is still worth sending.
        published_.lastCaptureWasTruncated = true;
        logger_.error("Audio capture TRUNCATED — recording exceeded the ring buffer and the START of the dictation "
                      "was dropped",
                      {{"samples", capture.samples.size()}, {"duration_s", fixedDecimalText(capture.duration, 1)}});
        recordTrace("capture_truncated", sessionID, std::nullopt,
                    capture_stop_text::captureTruncatedDetails(capture.samples.size(), capture.duration,
                                                               isMaxRecordingAutostopEnabled(*defaults_)));
    }
    // The evidence combines the capture with its whole-capture RMS; capture_admission::decide
    // weighs it with the finalize source and hold time.
    const auto evidence = CaptureSignalEvidence::of(capture, wholeCaptureRMS);
    switch (capture_admission::decide(evidence, finalizeSource, holdDurationSeconds)) {
    // The encoding moves into finalization here, so this path returns before the cancel below.
    case ReleasedCaptureOutcome::finalize:
        handlers_.finalization.beginFinalization(std::move(capture), sessionID, releaseUptimeMillis,
                                                 std::move(encoding));
        return;
    case ReleasedCaptureOutcome::shortHoldDrop:
        dropShortHoldCapture(evidence, sessionID, holdDurationSeconds);
        break;
    case ReleasedCaptureOutcome::silentDrop:
        dropSilentCapture(evidence, sessionID);
        break;
    }
    cancelEarlyEncoding(encoding);
}

// A silent drop settles cloud delivery, clears the live transcript, publishes skip texts, cancels
// the session and tears down realtime for it.
void CaptureHandler::dropSilentCapture(const CaptureSignalEvidence& evidence, platform::Uuid sessionID) {
    handlers_.results.cloudDelivery().settle(sessionID);
    resetLiveTranscript();
    published_.lastCaptureDuration = evidence.durationSeconds;
    published_.lastTranscriptionDebugMessage = capture_stop_text::silentDropDebugMessage(evidence);
    published_.lastInjectionResultDescription = std::string(capture_stop_text::kShortCaptureSkipped);
    published_.lastInjectionDebugMessage = std::string(capture_stop_text::kShortHoldProtection);
    recordTrace("capture_skipped_silent", sessionID, std::nullopt,
                capture_stop_text::captureSkippedSilentDetails(evidence));
    transition(DictationSessionEvent::shortHoldCancelled());
    logger_.info("Dictation session canceled due to short/empty capture");
    realtime_->tearDown(sessionID);
}

// Same teardown as the silent drop, but with fixed short-hold texts and a trace that includes the
// hold time and post-release tail.
void CaptureHandler::dropShortHoldCapture(const CaptureSignalEvidence& evidence, platform::Uuid sessionID,
                                          double holdDurationSeconds) {
    resetLiveTranscript();
    published_.lastCaptureDuration = evidence.durationSeconds;
    handlers_.results.cloudDelivery().settle(sessionID);
    published_.lastTranscriptionDebugMessage = std::string(capture_stop_text::kShortHoldBeforeTranscription);
    published_.lastInjectionResultDescription = std::string(capture_stop_text::kShortHoldInjectionSkipped);
    published_.lastInjectionDebugMessage = std::string(capture_stop_text::kShortHoldProtection);
    recordTrace(
        "short_hold_cancelled", sessionID, std::nullopt,
        capture_stop_text::shortHoldDropDetails(holdDurationSeconds, binding_.postReleaseCaptureTailMilliseconds));
    transition(DictationSessionEvent::shortHoldCancelled());
    logger_.info("Dictation session canceled due to short hold");
    realtime_->tearDown(sessionID);
}

// Both drop paths use this to leave no partial transcript, segments or text styling from the
// dropped capture.
void CaptureHandler::resetLiveTranscript() {
    dictation_.transcript.clear();
    published_.transcript = std::string();
    delivery_.lastTrailingWasIncompleteSignal = false;
    delivery_.lastTextStylePresentation = DictationTextStylePresentation{};
    published_.segments = std::vector<VADSegment>{};
    published_.processedSegmentCount = 0;
}

} // namespace orvane
