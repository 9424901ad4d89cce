/*
 * Turns capture-service progress reports into main-thread trace events and reactions. Most
 * callbacks stamp the wall time as soon as the report arrives and post a task to the main
 * executor. That task runs the matching handler only if the handler object still exists; audio
 * levels alone are emitted directly on the reporting thread. The timing handlers measure from the
 * press instant, binding_.pressDate or else press_.sessionStartDate, and record nothing without
 * one. Configuration changes end an active recording. A captured route lost between sessions
 * instead leaves a mark, routeLossBeforeRecordingSessionID, that applyPendingRouteLoss later
 * consumes for the bound session.
 */
#include "orvane/session/handlers/CaptureHandler.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/AudioCaptureRouteDiagnostics.h"
#include "orvane/capture/AudioCaptureService.h"
#include "orvane/capture/AudioCaptureStartupDiagnostics.h"
#include "orvane/session/rules/CaptureProgressDetails.h"

namespace orvane {
namespace {

// Seconds as a double, negative if to precedes from: a press at t and a stamp at t+0.25 s give
// 0.25.
double captureProgressSecondsBetween(concurrency::WallInstant from, concurrency::WallInstant to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

// The callbacks capture the main executor and clocks by reference, so runtime_ must outlive every
// callback handed to the capture service.
AudioCaptureCallbacks CaptureHandler::captureProgressCallbacks() {
    const std::weak_ptr<CaptureHandler> weak = weakThis();
    concurrency::MainExecutor& main = runtime_.main();
    concurrency::Clocks& clocks = runtime_.clocks();
    // Each report becomes one main-thread task; a report for a coordinator that is gone is dropped there.
    const auto handOver = [weak, &main](auto handler) {
        main.post([weak, handler = std::move(handler)]() mutable {
            if (const auto coordinator = weak.lock()) {
                handler(*coordinator);
            }
        });
    };
    AudioCaptureCallbacks callbacks;
    callbacks.onConfigurationChange = [handOver, weak, &main](AudioCaptureConfigurationChange change) {
        // binding_ is read only when the report already arrives on the main thread. From any other
        // thread, noted stays empty, and handleAudioConfigurationChange then sets no pending
        // route-loss mark.
        std::optional<platform::Uuid> noted;
        if (main.isCurrent()) {
            if (const auto coordinator = weak.lock()) {
                noted = coordinator->binding_.sessionID;
            }
        }
        handOver([change, noted](CaptureHandler& c) { c.handleAudioConfigurationChange(change, noted); });
    };
    callbacks.onFirstBuffer = [handOver, &clocks] {
        // The stamp is taken when the callback fires, not when main runs the task, so main-queue
        // delay does not inflate the reported times.
        handOver([stamped = clocks.wallNow()](CaptureHandler& c) { c.handleFirstAudioBuffer(stamped); });
    };
    callbacks.onFirstNonSilentFrame = [handOver, &clocks](float rms) {
        handOver([stamped = clocks.wallNow(), rms](CaptureHandler& c) { c.handleFirstNonSilentFrame(stamped, rms); });
    };
    // This source is subject to autoStopRecording's stale-report check, unlike the wall-clock
    // deadline.
    callbacks.onMaxRecordingDurationReached = [handOver](double capSeconds) {
        handOver([capSeconds](CaptureHandler& c) {
            c.autoStopRecording(RecordingAutostopSource::capturedFrames(), capSeconds);
        });
    };
    // Levels are not posted: audioLevel_ emits on whichever thread the capture service calls from.
    callbacks.onAudioLevel = [weak](float level) {
        if (const auto coordinator = weak.lock()) {
            coordinator->audioLevel_.emit(level);
        }
    };
    callbacks.onDispatchStarted = [handOver](concurrency::WallInstant requestedAt,
                                             concurrency::WallInstant dispatchedAt) {
        handOver([requestedAt, dispatchedAt](CaptureHandler& c) {
            c.handleAudioDispatchStarted(requestedAt, dispatchedAt);
        });
    };
    callbacks.onEngineStarted = [handOver](concurrency::WallInstant startBeganAt, concurrency::WallInstant runningAt,
                                           const AudioCaptureStartupDiagnostics& diagnostics) {
        handOver([startBeganAt, runningAt, diagnostics](CaptureHandler& c) {
            c.handleAudioEngineStarted(startBeganAt, runningAt, diagnostics);
        });
    };
    callbacks.onRouteResolved = [handOver](const AudioCaptureRouteDiagnostics& route) {
        handOver([route](CaptureHandler& c) { c.handleAudioRouteResolved(route); });
    };
    return callbacks;
}

// A bound capture's own press date wins; otherwise the session start stands in as the press.
std::optional<concurrency::WallInstant> CaptureHandler::capturePressInstant() const {
    return binding_.pressDate ? binding_.pressDate : press_.sessionStartDate;
}

// Events go to the bound capture session if there is one, else to the active dictation.
platform::Uuid CaptureHandler::captureEventSessionID() const {
    return binding_.sessionID.value_or(dictation_.id);
}

void CaptureHandler::handleAudioConfigurationChange(AudioCaptureConfigurationChange change,
                                                    std::optional<platform::Uuid> notedSession) {
    assertOnMain();
    logger_.error("Audio engine configuration changed during Phase 3 flow");
    // The time is kept so a later engine start can report how long after this change it began.
    binding_.lastAudioConfigurationChangeAt = runtime_.clocks().wallNow();
    const DictationSessionState::Kind kind = published_.state->kind();
    recordTrace("audio_configuration_changed", machine().liveSessionID(), std::nullopt,
                "state=" + std::string(published_.state->traceName()));
    // Because the recording ends right here, any pending pre-recording mark is cleared so it
    // cannot finalize a second time.
    if (kind == DictationSessionState::Kind::recording) {
        // Any change ends a recording: what was captured so far is finalized.
        binding_.routeLossBeforeRecordingSessionID.reset();
        finalizeAfterAudioRouteChange();
        return;
    }
    // Other changes outside a recording are only logged and traced.
    if (change != AudioCaptureConfigurationChange::capturedRouteLost) {
        return;
    }
    // A route lost while a bound capture starts up is acted on once that session records.
    const bool betweenSessions = kind == DictationSessionState::Kind::idle || kind == DictationSessionState::Kind::done;
    // A mark is left only between sessions (idle or done), for a bound session that matches the
    // noted one while the service still wants to record.
    if (betweenSessions && binding_.sessionID && notedSession == binding_.sessionID && dependencies_.captureService &&
        dependencies_.captureService->desiredRecording()) {
        binding_.routeLossBeforeRecordingSessionID = binding_.sessionID;
    }
}

void CaptureHandler::handleFirstAudioBuffer(concurrency::WallInstant stamped) {
    assertOnMain();
    const auto press = capturePressInstant();
    if (!press) {
        return;
    }
    recordTrace("first_audio_buffer", captureEventSessionID(), std::nullopt,
                captureprogress::firstAudioBufferDetails(captureProgressSecondsBetween(*press, stamped)));
    // captureIsLive becomes true only for a buffer that has a press instant to measure from.
    published_.captureIsLive = true;
}

void CaptureHandler::handleFirstNonSilentFrame(concurrency::WallInstant stamped, float rms) {
    assertOnMain();
    const auto press = capturePressInstant();
    if (!press) {
        return;
    }
    recordTrace("first_non_silent_frame", captureEventSessionID(), std::nullopt,
                captureprogress::firstNonSilentFrameDetails(captureProgressSecondsBetween(*press, stamped), rms));
}

void CaptureHandler::handleAudioDispatchStarted(concurrency::WallInstant requestedAt,
                                                concurrency::WallInstant dispatchedAt) {
    assertOnMain();
    const auto press = capturePressInstant();
    if (!press) {
        return;
    }
    recordTrace("audio_dispatch_started", captureEventSessionID(), std::nullopt,
                captureprogress::dispatchStartedDetails(captureProgressSecondsBetween(*press, dispatchedAt),
                                                        captureProgressSecondsBetween(requestedAt, dispatchedAt)));
}

void CaptureHandler::handleAudioEngineStarted(concurrency::WallInstant startBeganAt, concurrency::WallInstant runningAt,
                                              const AudioCaptureStartupDiagnostics& diagnostics) {
    assertOnMain();
    const auto press = capturePressInstant();
    if (!press) {
        return;
    }
    captureprogress::EngineStart start;
    start.runningSincePress = captureProgressSecondsBetween(*press, runningAt);
    // The engine start length also goes to anomalyLine in milliseconds: 0.042 s → 42.0.
    start.duration = captureProgressSecondsBetween(startBeganAt, runningAt);
    start.capturePath = diagnostics.stages.capturePath;
    start.mode = diagnostics.mode;
    start.retryCount = diagnostics.stages.retryCount;
    start.anomalyLine = diagnostics.anomalyLine(start.duration * 1000.0);
    // Measured to startBeganAt; it is negative when the change was handled after the start had
    // begun.
    if (binding_.lastAudioConfigurationChangeAt) {
        start.configurationChangeAge =
            captureProgressSecondsBetween(*binding_.lastAudioConfigurationChangeAt, startBeganAt);
    }
    recordTrace("audio_engine_started", captureEventSessionID(), std::nullopt,
                captureprogress::engineStartedDetails(start));
}

void CaptureHandler::handleAudioRouteResolved(const AudioCaptureRouteDiagnostics& route) {
    assertOnMain();
    // Unlike the timing handlers, the route is traced even without a press instant.
    recordTrace("audio_route_resolved", captureEventSessionID(), std::nullopt,
                captureprogress::routeResolvedDetails(route));
}

} // namespace orvane
