/*
 * Tests what the session coordinator does when a dictation's audio capture is stopped, with each
 * case driving a real coordinator and capture service through the shared stop fixture. A case
 * records, feeds simulated speech or silence, then stops from a chosen source and hold length. It
 * then reads the outcome from the trace events, the published session state and the capture
 * service. The cases cover a normal finalization, captures dropped as silent or too short, a route
 * change, an engine already stopped, a failing stop, a cancelled or outlived stop and a truncated
 * ring. One wrapper forwards every call to the real service except stop, which it turns into a
 * failure.
 */
#include "tests/orvane/session/support/SessionStopFixture.h"

#include "orvane/capture/AudioCaptureService.h"
#include "orvane/capture/CaptureSettings.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using CaptureStopKind = DictationSessionState::Kind;

using CaptureStopSource = ReleaseAnchorPolicy::FinalizeSource;
using testsupport::SessionCoordinatorOptions;
using testsupport::SessionStopAccess;

// Adds nothing to the fixture; the separate name groups these capture-stop cases under their own
// suite.
class DictationSessionCoordinatorCaptureStopTest : public testsupport::SessionStopFixture {};

// The real capture service, except that every stop ends in the given error once the real stop is done.
class CaptureStopFailingService final : public AudioCaptureControlling {
public:
    // Takes shared ownership of the real service, so the real stop's callbacks can still reach it
    // while the wrapper lives.
    CaptureStopFailingService(std::shared_ptr<AudioCaptureService> real, AudioCaptureError error)
        : real_(std::move(real)), error_(std::move(error)) {}

    void startCapture(std::optional<AudioCaptureRecoveryIdentity> identity, StartCompletion completion) override {
        real_->startCapture(std::move(identity), std::move(completion));
    }
    void startCaptureSynchronously(std::optional<AudioCaptureRecoveryIdentity> identity) override {
        real_->startCaptureSynchronously(std::move(identity));
    }
    // The real stop still runs, so the engine really stops and desiredRecording turns false. Its
    // result is then discarded, and the caller's completion always receives
    // std::unexpected(error_). The ResultReady callback is never forwarded, and nullptr is passed
    // in its place.
    void stopCapture(StallHandler onStall, ResultReady, StopCompletion completion) override {
        real_->stopCapture(std::move(onStall), nullptr, [error = error_, completion = std::move(completion)](auto) {
            completion(std::unexpected(error));
        });
    }
    void scheduleWarmUp() override { real_->scheduleWarmUp(); }
    AudioCaptureDeadlineStatistics deadlineStatistics() const override { return real_->deadlineStatistics(); }
    const AudioCaptureConfiguration& configuration() const override { return real_->configuration(); }
    std::int64_t ringCapacityDiagnosticBytes() const override { return real_->ringCapacityDiagnosticBytes(); }
    bool desiredRecording() const override { return real_->desiredRecording(); }

private:
    // The service every call except stopCapture is passed on to unchanged.
    std::shared_ptr<AudioCaptureService> real_;
    // The failure every stop reports, copied into each stop's completion lambda.
    AudioCaptureError error_;
};

// A release after a one-second hold with speech at level 0.1 runs the full stop path and is handed
// on to finalization.
TEST_F(DictationSessionCoordinatorCaptureStopTest, AHeldDictationWithSpeechGoesOnToFinalization) {
    makeCoordinator();
    startStopRecording();
    speakIntoStopCapture(0.1f, 1.0);
    stopAfterReleaseWith(CaptureStopSource::release, 1.0);

    ASSERT_TRUE(stopTraceHas("pipeline_capture_done"));
    const auto done = lastTraceEvent("pipeline_capture_done");
    ASSERT_TRUE(done->metadata);
    // 47 buffers of 1024 frames at 48 kHz.
    EXPECT_EQ(done->metadata->at("capture_duration_ms"), "1002");
    // The stop was requested with no delay after the release (the 0 passed by the fixture's
    // release helper), so the gap is 0 ms.
    EXPECT_EQ(done->metadata->at("release_to_stop_requested_ms"), "0");
    EXPECT_EQ(done->sessionID, stopSessionID().upperString());
    EXPECT_FALSE(stopTraceHas("capture_skipped_silent"));
    EXPECT_FALSE(stopTraceHas("short_hold_cancelled"));
    // The signal event comes after the stop's own accounting, with the class of what was heard.
    ASSERT_GT(stopTraceIndex("capture_stopped"), stopTraceIndex("pipeline_capture_done"));
    const std::string signal = lastTraceEvent("capture_stopped")->details;
    // 47 × 1024 = 48128 samples, or about 1002.67 ms at 48 kHz; the trace above reports it as
    // 1002.
    EXPECT_NE(signal.find("sample_count=48128 buffer_count=47"), std::string::npos) << signal;
    EXPECT_NE(signal.find("signal_class=speech_detected"), std::string::npos) << signal;
    // Once the stop is done, the service no longer wants to record and the coordinator holds no
    // session bound to the capture.
    EXPECT_FALSE(captureService().desiredRecording());
    EXPECT_FALSE(SessionStopAccess::captureBoundSessionID(*coordinator));
}

// One way a capture can be judged not worth transcribing: what is spoken, how the stop arrives,
// and what the session must report as a result.
struct CaptureStopDropCase {
    std::string name;
    // Signal level fed to the simulated microphone; 0 gives digital silence.
    float level;
    // Seconds of audio fed before the stop.
    double seconds;
    CaptureStopSource source;
    // Hold length in seconds passed with the stop; it is checked against the short-hold threshold.
    double hold;
    // Trace event expected to record the drop.
    std::string event;
    // Substring expected in that event's details.
    std::string detailsPart;
    // Expected start of the published transcription debug message.
    std::string transcriptionDebugPrefix;
};

// Each drop returns the session to idle and never starts finalization. Silence, a 0.2 s capture (9
// buffers × 1024 frames = 192 ms) and a lock-off after 0.44 s each publish the short-hold
// injection message.
TEST_F(DictationSessionCoordinatorCaptureStopTest, CapturesNotWorthTranscribingEndTheSessionWithoutTranscription) {
    const CaptureStopDropCase cases[] = {
        {"digital silence", 0.0f, 1.0, CaptureStopSource::release, 1.0, "capture_skipped_silent", "dur_ms=1003",
         "Audio too short or digital zero (peakRMS=0, nonSilentBuffers=0, dur=1.0026"},
        {"speech too short", 0.1f, 0.2, CaptureStopSource::release, 1.0, "capture_skipped_silent", "dur_ms=192",
         "Audio too short or digital zero (peakRMS=0.1, nonSilentBuffers=9, dur=0.192s) — skipped"},
        {"unlocked before the hold threshold", 0.1f, 1.0, CaptureStopSource::lockOff, 0.44, "short_hold_cancelled",
         "hold_ms=440", "Short hold ended before cloud transcription started."},
    };
    // Each case builds its own coordinator, so no trace or published value carries over from the
    // previous case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeCoordinator();
        startStopRecording();
        speakIntoStopCapture(c.level, c.seconds);
        stopAfterReleaseWith(c.source, c.hold);

        EXPECT_EQ(stopStateKind(), CaptureStopKind::idle);
        const auto dropped = lastTraceEvent(c.event);
        ASSERT_TRUE(dropped);
        EXPECT_NE(dropped->details.find(c.detailsPart), std::string::npos) << dropped->details;
        EXPECT_TRUE(coordinator->published().lastTranscriptionDebugMessage->starts_with(c.transcriptionDebugPrefix))
            << coordinator->published().lastTranscriptionDebugMessage.get();
        EXPECT_EQ(coordinator->published().lastInjectionDebugMessage.get(),
                  "Short-hold protection prevented text injection.");
        // The 0.03 s tolerance covers buffer rounding: 0.2 s comes back as 0.192 s and 1.0 s as
        // about 1.0026 s.
        EXPECT_NEAR(coordinator->published().lastCaptureDuration.get(), c.seconds, 0.03);
        EXPECT_FALSE(stopTraceHas("finalization_started")) << "a dropped capture is never transcribed";
        EXPECT_FALSE(coordinator->handlers().undo.holds().finalizingCapture());
        // Destroys the coordinator before the next case builds a new one.
        coordinator.reset();
    }
}

// The 0.44 s hold that a lock-off drops as too short is finalized when the stop comes from an
// audio route change.
TEST_F(DictationSessionCoordinatorCaptureStopTest, ARouteChangeFinalizesEvenAShortHold) {
    makeCoordinator();
    startStopRecording();
    speakIntoStopCapture(0.1f, 1.0);
    stopAfterReleaseWith(CaptureStopSource::audioRouteChange, 0.44);
    EXPECT_FALSE(stopTraceHas("short_hold_cancelled"));
    EXPECT_FALSE(stopTraceHas("capture_skipped_silent"));
    // Not idle means the session went past the drop checks and on toward finalization.
    EXPECT_NE(stopStateKind(), CaptureStopKind::idle);
}

// Recording without a microphone leaves the engine stopped. The stop is then skipped as a repeat,
// ending at idle with no error and no capture accounting.
TEST_F(DictationSessionCoordinatorCaptureStopTest, AnEngineAlreadyStoppedReturnsToIdleWithoutAnError) {
    makeCoordinator();
    recordWithoutMicrophone();
    stopAfterReleaseWith(CaptureStopSource::release, 1.0);
    EXPECT_EQ(stopStateKind(), CaptureStopKind::idle);
    const auto skip = lastTraceEvent("capture_stop_idempotent_skip");
    ASSERT_TRUE(skip);
    EXPECT_FALSE(coordinator->published().lastErrorMessage.get());
    EXPECT_FALSE(coordinator->published().lastErrorKind.get());
    EXPECT_FALSE(stopTraceHas("pipeline_capture_done"));
}

// With cancel-in-flight and the undo banner switched on, an escape that lands while the stop is
// pending moves the session into the undo hold.
TEST_F(DictationSessionCoordinatorCaptureStopTest, AStopOutlivedByItsSessionHandsTheCaptureToTheUndoHold) {
    SessionCoordinatorOptions options;
    options.escapeCancelInFlightEnabled = true;
    options.undoCancelBannerEnabled = true;
    makeCoordinator(options);
    startStopRecording();
    const platform::Uuid session = stopSessionID();
    speakIntoStopCapture(0.1f, 1.0);
    // The stop is started by hand and time is not run, so the capture stop is still pending when
    // the cancel comes.
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    coordinator->handlers().capture.startReleaseCaptureStop(CaptureStopSource::release, session, 0, 1.0);
    // Escape before the stop completed: the session is cancelled and marked for the undo hold.
    coordinator->handlers().finalization.cancelInFlight();
    // The session is marked pending before the stop completes; it becomes held only once the
    // pending work runs.
    EXPECT_EQ(coordinator->handlers().undo.holds().pendingHold(), session);
    // Lets the stop complete; its result finds the session cancelled, so it is not accounted as a
    // finished capture.
    time.runUntilIdle();

    EXPECT_FALSE(stopTraceHas("pipeline_capture_done"));
    EXPECT_TRUE(stopTraceHas("cancel_finalizing_to_undo_banner"));
    ASSERT_TRUE(SessionStopAccess::undoHolds(*coordinator).held());
    EXPECT_EQ(SessionStopAccess::undoHolds(*coordinator).held()->sessionID, session);
    // The held capture is offered for manual paste, with cancelled-undo as the reason.
    EXPECT_EQ(coordinator->published().progressPhase.get(), DictationProgressPhase::manualPaste);
    EXPECT_EQ(coordinator->published().manualPasteReason.get(), ManualPasteReason::cancelledUndo);
}

// A stop whose coordinator is destroyed before it completes still stops the engine but records
// nothing more.
TEST_F(DictationSessionCoordinatorCaptureStopTest, AStopThatOutlivesTheCoordinatorDoesNothing) {
    makeCoordinator();
    startStopRecording();
    speakIntoStopCapture(0.1f, 1.0);
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    coordinator->handlers().capture.startReleaseCaptureStop(CaptureStopSource::release, stopSessionID(), 0, 1.0);
    // The trace count before the coordinator goes away; any event added by the late completion
    // would raise it.
    const auto eventsBefore = traceEventNames().size();
    coordinator.reset();
    time.runUntilIdle();
    EXPECT_FALSE(captureService().desiredRecording());
    EXPECT_EQ(traceEventNames().size(), eventsBefore);
}

// Stop telemetry for the session notes whether speech was still present at the end of the capture
// and how long ago the last non-silent audio was.
TEST_F(DictationSessionCoordinatorCaptureStopTest, StopTelemetryTellsWhetherTheTailHeldSpeech) {
    makeCoordinator();
    startStopRecording();
    speakIntoStopCapture(0.1f, 1.0);
    // Telemetry is collected only for the session named here, so it is bound to this session
    // before the stop.
    SessionStopAccess::sessionStopTelemetrySessionID(*coordinator) = stopSessionID();
    stopAfterReleaseWith(CaptureStopSource::release, 1.0);
    const auto& telemetry = SessionStopAccess::sessionStopTelemetry(*coordinator);
    ASSERT_TRUE(telemetry.contains("ms_since_last_nonsilent_at_stop"));
    // The tail of this capture held no speech.
    EXPECT_EQ(telemetry.at("tail_contained_speech"), "false");
    EXPECT_GE(std::stoll(telemetry.at("ms_since_last_nonsilent_at_stop")), 0);
}

// A stop that fails for any reason but an engine already stopped ends the session in error, with the reason shown.
TEST_F(DictationSessionCoordinatorCaptureStopTest, AStopThatFailsOtherwiseEndsTheSessionInError) {
    SessionCoordinatorOptions options;
    // The hook wraps the real capture service the coordinator creates, so the stop below fails
    // with microphoneUnavailable.
    options.wrapCaptureService = [](std::shared_ptr<AudioCaptureService> real) {
        return std::make_shared<CaptureStopFailingService>(std::move(real), AudioCaptureError::microphoneUnavailable());
    };
    makeCoordinator(options);
    startStopRecording();
    speakIntoStopCapture(0.1f, 1.0);
    // The expected message is taken from a fresh error of the same kind, so the test does not
    // repeat its wording.
    const auto message = AudioCaptureError::microphoneUnavailable().message();
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    coordinator->handlers().capture.startReleaseCaptureStop(CaptureStopSource::release, stopSessionID(), 0, 1.0);
    time.runUntilIdle();

    // A failing stop ends in the error state. It is not treated as the already-stopped case, which
    // ends at idle.
    EXPECT_EQ(stopStateKind(), CaptureStopKind::error);
    EXPECT_TRUE(stopTraceHas("capture_stop_failed"));
    EXPECT_EQ(coordinator->published().lastErrorMessage.get(), message);
    EXPECT_EQ(coordinator->published().lastErrorKind.get(), DictationErrorKind::audioCaptureFailed);
    EXPECT_EQ(coordinator->published().progressPhase.get(), DictationProgressPhase::error);
    EXPECT_FALSE(stopTraceHas("pipeline_capture_done"));
    EXPECT_FALSE(stopTraceHas("capture_stop_idempotent_skip"));
}

// A recording longer than the ring lost its start; what is left still goes on to finalization, marked truncated.
TEST_F(DictationSessionCoordinatorCaptureStopTest, ATruncatedCaptureIsMarkedAndStillFinalized) {
    // A 6 s ring with 7 s of speech means the first second is overwritten before the stop.
    SessionCoordinatorOptions options;
    options.captureConfiguration.ringBufferDurationSeconds = 6;
    // Auto-stop at the maximum recording length is switched off, so the full 7 s is recorded and
    // nothing stops the session early.
    ASSERT_TRUE(defaults().set(CaptureSettingsKeys::maxRecordingAutostopEnabled, platform::PropertyValue(false)));
    makeCoordinator(options);
    startStopRecording();
    speakIntoStopCapture(0.1f, 7.0);
    // Truncation is decided at stop, not while recording, so the flag is still false here.
    EXPECT_FALSE(coordinator->published().lastCaptureWasTruncated.get());
    stopAfterReleaseWith(CaptureStopSource::release, 7.0);

    EXPECT_TRUE(coordinator->published().lastCaptureWasTruncated.get());
    const auto truncated = lastTraceEvent("capture_truncated");
    ASSERT_TRUE(truncated);
    EXPECT_TRUE(stopTraceHas("finalization_started")) << "what is left is still transcribed";
    // The truncation is recorded before finalization starts on what is left.
    EXPECT_GT(stopTraceIndex("finalization_started"), stopTraceIndex("capture_truncated"));
}

} // namespace
} // namespace orvane
