/*
 * Drives the coordinator through the stop of a capture fed with simulated audio, and checks where
 * each stop ends: on to finalization, back to idle with nothing transcribed, or into the undo
 * hold. Each test builds a coordinator, starts recording, feeds audio at a given level for a given
 * length, then stops with a finalize source and a hold length. It then reads the trace events, the
 * published values and the capture service. The fixture helpers share one coordinator member, so
 * the test that loops over cases resets it at the end of each pass before building the next one.
 */
#include "tests/orvane/session/support/SessionStopFixture.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using CaptureStopKind = DictationSessionState::Kind;

using CaptureStopSource = ReleaseAnchorPolicy::FinalizeSource;
using testsupport::SessionCoordinatorOptions;
using testsupport::SessionStopAccess;

class DictationSessionCoordinatorCaptureStopTest : public testsupport::SessionStopFixture {};

TEST_F(DictationSessionCoordinatorCaptureStopTest, AHeldDictationWithSpeechGoesOnToFinalization) {
    makeCoordinator();
    startStopRecording();
    speakIntoStopCapture(0.1f, 1.0);
    // A normal release after a 1.0 s hold, which is long enough to pass on to finalization when
    // speech was heard.
    stopAfterReleaseWith(CaptureStopSource::release, 1.0);

    ASSERT_TRUE(stopTraceHas("pipeline_capture_done"));
    const auto done = lastTraceEvent("pipeline_capture_done");
    ASSERT_TRUE(done->metadata);
    // 47 buffers of 1024 frames at 48 kHz.
    EXPECT_EQ(done->metadata->at("capture_duration_ms"), "1002");
    EXPECT_EQ(done->metadata->at("release_to_stop_requested_ms"), "0");
    EXPECT_EQ(done->sessionID, stopSessionID().upperString());
    EXPECT_FALSE(stopTraceHas("capture_skipped_silent"));
    EXPECT_FALSE(stopTraceHas("short_hold_cancelled"));
    // The signal event comes after the stop's own accounting, with the class of what was heard.
    ASSERT_GT(stopTraceIndex("capture_stopped"), stopTraceIndex("pipeline_capture_done"));
    const std::string signal = lastTraceEvent("capture_stopped")->details;
    // The sample count is the number of whole buffers delivered, so it is slightly more than the
    // 48000 frames of exactly one second.
    EXPECT_NE(signal.find("sample_count=48128 buffer_count=47"), std::string::npos) << signal;
    EXPECT_NE(signal.find("signal_class=speech_detected"), std::string::npos) << signal;
    // Once the stop is done, the capture service no longer wants to record and no session is bound
    // to the capture.
    EXPECT_FALSE(captureService().desiredRecording());
    EXPECT_FALSE(SessionStopAccess::captureBoundSessionID(*coordinator));
}

// One capture that ends without transcription: the audio level and length fed in, how the stop was
// triggered and after what hold, and the trace event, detail fragment and debug-message prefix
// that the drop must produce.
struct CaptureStopDropCase {
    std::string name;
    float level;
    double seconds;
    CaptureStopSource source;
    double hold;
    std::string event;
    std::string detailsPart;
    std::string transcriptionDebugPrefix;
};

TEST_F(DictationSessionCoordinatorCaptureStopTest, CapturesNotWorthTranscribingEndTheSessionWithoutTranscription) {
    // The same 1.0 s arrives as 47 buffers, so 48128 / 48000 = 1.00267 s. It shows as dur_ms=1003
    // here but as capture_duration_ms=1002 in the test above, so one figure rounds and the other
    // truncates. The 0.2 s of speech arrives as 9 buffers, which is 9216 frames or 192 ms.
    const CaptureStopDropCase cases[] = {
        {"digital silence", 0.0f, 1.0, CaptureStopSource::release, 1.0, "capture_skipped_silent", "dur_ms=1003",
         "Audio too short or digital zero (peakRMS=0, nonSilentBuffers=0, dur=1.0026"},
        {"speech too short", 0.1f, 0.2, CaptureStopSource::release, 1.0, "capture_skipped_silent", "dur_ms=192",
         "Audio too short or digital zero (peakRMS=0.1, nonSilentBuffers=9, dur=0.192s) — skipped"},
        {"unlocked before the hold threshold", 0.1f, 1.0, CaptureStopSource::lockOff, 0.44, "short_hold_cancelled",
         "hold_ms=440", "Short hold ended before cloud transcription started."},
    };
    for (const auto& c : cases) {
        // Labels any failure inside the loop with the case name.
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
        // All three drops publish the same injection message, the silent ones included.
        EXPECT_EQ(coordinator->published().lastInjectionDebugMessage.get(),
                  "Short-hold protection prevented text injection.");
        // The tolerance is 30 ms because whole buffers make the published duration 1.0027 s or
        // 0.192 s rather than the exact requested seconds.
        EXPECT_NEAR(coordinator->published().lastCaptureDuration.get(), c.seconds, 0.03);
        EXPECT_FALSE(stopTraceHas("scaffold_begin_finalization"));
        // Drops this case's coordinator so the next pass builds a fresh one.
        coordinator.reset();
    }
}

TEST_F(DictationSessionCoordinatorCaptureStopTest, ARouteChangeFinalizesEvenAShortHold) {
    makeCoordinator();
    startStopRecording();
    speakIntoStopCapture(0.1f, 1.0);
    // This is the same 0.44 s hold that is cancelled under lockOff above. With a route change as
    // the source, neither drop is traced and the session moves on from idle.
    stopAfterReleaseWith(CaptureStopSource::audioRouteChange, 0.44);
    EXPECT_FALSE(stopTraceHas("short_hold_cancelled"));
    EXPECT_FALSE(stopTraceHas("capture_skipped_silent"));
    EXPECT_NE(stopStateKind(), CaptureStopKind::idle);
}

TEST_F(DictationSessionCoordinatorCaptureStopTest, AnEngineAlreadyStoppedReturnsToIdleWithoutAnError) {
    makeCoordinator();
    // Recording starts with no microphone, so the later stop finds the engine already stopped.
    recordWithoutMicrophone();
    stopAfterReleaseWith(CaptureStopSource::release, 1.0);
    EXPECT_EQ(stopStateKind(), CaptureStopKind::idle);
    const auto skip = lastTraceEvent("capture_stop_idempotent_skip");
    ASSERT_TRUE(skip);
    EXPECT_FALSE(coordinator->published().lastErrorMessage.get());
    EXPECT_FALSE(coordinator->published().lastErrorKind.get());
    EXPECT_FALSE(stopTraceHas("pipeline_capture_done"));
}

TEST_F(DictationSessionCoordinatorCaptureStopTest, AStopOutlivedByItsSessionHandsTheCaptureToTheUndoHold) {
    SessionCoordinatorOptions options;
    options.escapeCancelInFlightEnabled = true;
    options.undoCancelBannerEnabled = true;
    makeCoordinator(options);
    startStopRecording();
    const platform::Uuid session = stopSessionID();
    speakIntoStopCapture(0.1f, 1.0);
    // The stop is requested by hand instead of through stopAfterReleaseWith. This leaves the stop
    // started but not yet run when Escape arrives.
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    coordinator->startReleaseCaptureStop(CaptureStopSource::release, session, 0, 1.0);
    // Escape before the stop completed: the session is cancelled and marked for the undo hold.
    coordinator->cancelInFlight();
    EXPECT_EQ(coordinator->undoHolds().pendingHold(), session);
    // When the pending stop runs, its session is already cancelled. No capture-done event is
    // traced, and the capture ends in the undo hold with the manual-paste phase and reason
    // published.
    time.runUntilIdle();

    EXPECT_FALSE(stopTraceHas("pipeline_capture_done"));
    EXPECT_TRUE(stopTraceHas("cancel_finalizing_to_undo_banner"));
    ASSERT_TRUE(SessionStopAccess::undoHolds(*coordinator).held());
    EXPECT_EQ(SessionStopAccess::undoHolds(*coordinator).held()->sessionID, session);
    EXPECT_EQ(coordinator->published().progressPhase.get(), DictationProgressPhase::manualPaste);
    EXPECT_EQ(coordinator->published().manualPasteReason.get(), ManualPasteReason::cancelledUndo);
}

TEST_F(DictationSessionCoordinatorCaptureStopTest, AStopThatOutlivesTheCoordinatorDoesNothing) {
    makeCoordinator();
    startStopRecording();
    speakIntoStopCapture(0.1f, 1.0);
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    coordinator->startReleaseCaptureStop(CaptureStopSource::release, stopSessionID(), 0, 1.0);
    // Counts the trace before the coordinator goes away, so any event added by the orphaned stop
    // would show up as a difference.
    const auto eventsBefore = traceEventNames().size();
    coordinator.reset();
    // The stop's pending work still runs on the simulated clock, but with the coordinator gone it
    // adds no trace event.
    time.runUntilIdle();
    EXPECT_FALSE(captureService().desiredRecording());
    EXPECT_EQ(traceEventNames().size(), eventsBefore);
}

TEST_F(DictationSessionCoordinatorCaptureStopTest, StopTelemetryTellsWhetherTheTailHeldSpeech) {
    makeCoordinator();
    startStopRecording();
    speakIntoStopCapture(0.1f, 1.0);
    // Binds stop telemetry to this session before stopping, so the stop writes its telemetry
    // fields for it.
    SessionStopAccess::sessionStopTelemetrySessionID(*coordinator) = stopSessionID();
    stopAfterReleaseWith(CaptureStopSource::release, 1.0);
    const auto& telemetry = SessionStopAccess::sessionStopTelemetry(*coordinator);
    ASSERT_TRUE(telemetry.contains("ms_since_last_nonsilent_at_stop"));
    // The speech was fed before the stop began, and here the tail is reported as holding no
    // speech.
    EXPECT_EQ(telemetry.at("tail_contained_speech"), "false");
    EXPECT_GE(std::stoll(telemetry.at("ms_since_last_nonsilent_at_stop")), 0);
}

} // namespace
} // namespace orvane
