/*
 * Tests how the capture handler reports a running capture and enforces the recording length cap.
 * Trace events carry the session the capture is bound to, and a first buffer is traced only when a
 * press instant is bound. A route loss is marked only when a session ID accompanies it, and a
 * configuration change during recording ends the recording. A wall-clock deadline comes from the
 * capture service's ring and limit and can be shortened by an override or disarmed. Frame-count
 * reports are ignored when autostop is off, and are skipped as stale before half the cap has
 * elapsed since the press.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "orvane/capture/AudioCaptureService.h"
#include "orvane/capture/CaptureSettings.h"

#include <gtest/gtest.h>

namespace orvane {

// Returns references into the coordinator's live dictation context, so a test's assignment changes
// the state the handlers read.
struct CaptureProgressTestAccess {
    static std::optional<platform::Uuid>& captureBoundSessionID(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().capture.sessionID;
    }
    static std::optional<concurrency::WallInstant>& captureBoundPressDate(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().capture.pressDate;
    }
    static std::optional<platform::Uuid>& routeLossBeforeRecording(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().capture.routeLossBeforeRecordingSessionID;
    }
    // The tests pass std::nullopt for `noted` to stand for a change reported off the main thread,
    // and a session ID for one noted on main.
    static void configurationChange(DictationSessionCoordinator& c, AudioCaptureConfigurationChange change,
                                    std::optional<platform::Uuid> noted) {
        c.handlers().capture.handleAudioConfigurationChange(change, noted);
    }
    // `cap` is in the same unit the tests use for the press age: a cap of 600 is compared against
    // press dates 200 s and 300 s back.
    static void capturedFramesReport(DictationSessionCoordinator& c, double cap) {
        c.handlers().capture.autoStopRecording(RecordingAutostopSource::capturedFrames(), cap);
    }
};

namespace {

using namespace std::chrono_literals;
using ProgressAccess = CaptureProgressTestAccess;

// A fixed session ID, so each trace event's sessionID can be compared with its upperString(); the
// dereference requires the literal to parse.
const platform::Uuid kProgressBoundSession = *platform::Uuid::parse("5e551011-0000-4000-8000-000000000001");

class DictationSessionCoordinatorCaptureProgressTest : public testsupport::SessionCoordinatorFixture {
protected:
    // Starts the real capture, as a session's optional start would, bound to `kProgressBoundSession`.
    void startBoundCapture() {
        // The binding has to be set before startCapture, because the reports traced while the
        // capture starts look up the bound session and press date.
        ProgressAccess::captureBoundSessionID(*coordinator) = kProgressBoundSession;
        ProgressAccess::captureBoundPressDate(*coordinator) = time.wallNow();
        captureService().startCapture([](std::expected<void, AudioCaptureError>) {});
        // Lets the capture queue run the engine start before desiredRecording is checked.
        time.runUntilIdle();
        ASSERT_TRUE(captureService().desiredRecording());
    }
};

// No session or press date is bound here, so buffer and engine events have no press to measure
// from and go untraced.
TEST_F(DictationSessionCoordinatorCaptureProgressTest, AFirstBufferWithoutAPressInstantIsNotTraced) {
    makeCoordinator();
    captureService().startCapture([](std::expected<void, AudioCaptureError>) {});
    time.runUntilIdle();
    desktop.audioEngines().deliver(captureService().currentEngine(),
                                   platform::sim::SimTapBufferSpec::constant(0.2f, 480));
    time.runUntilIdle();
    EXPECT_FALSE(lastTraceEvent("first_audio_buffer"));
    EXPECT_FALSE(lastTraceEvent("audio_engine_started"));
    EXPECT_FALSE(coordinator->published().captureIsLive.get());
    // The route resolution is traced even without a press.
    EXPECT_TRUE(lastTraceEvent("audio_route_resolved")) << "the route needs no press";
}

TEST_F(DictationSessionCoordinatorCaptureProgressTest, TheCapturesReportsAreTracedForTheBoundSession) {
    makeCoordinator();
    std::vector<float> levels;
    // Keep the subscription alive for the whole test, or the levels would stop arriving.
    auto levelSubscription = coordinator->audioLevelPublisher().connect([&](float level) { levels.push_back(level); });
    startBoundCapture();
    // Puts 40 ms between the press and the first buffer, so the buffer arrives after the bound
    // press date.
    time.advance(40ms);
    desktop.audioEngines().deliver(captureService().currentEngine(),
                                   platform::sim::SimTapBufferSpec::constant(0.2f, 480));
    time.runUntilIdle();
    for (const char* name : {"audio_dispatch_started", "audio_engine_started", "audio_route_resolved",
                             "first_audio_buffer", "first_non_silent_frame"}) {
        const auto event = lastTraceEvent(name);
        ASSERT_TRUE(event) << name;
        EXPECT_EQ(event->sessionID, kProgressBoundSession.upperString()) << name;
    }
    EXPECT_TRUE(coordinator->published().captureIsLive.get());
    EXPECT_FALSE(levels.empty()) << "levels reach the HUD's subject";
}

TEST_F(DictationSessionCoordinatorCaptureProgressTest, ALostRouteOfAStartingCaptureIsMarkedOnlyWhenNotedOnMain) {
    makeCoordinator();
    startBoundCapture();
    // Without a noted session ID, the loss is treated as reported off the main thread and leaves
    // the mark empty.
    ProgressAccess::configurationChange(*coordinator, AudioCaptureConfigurationChange::capturedRouteLost, std::nullopt);
    EXPECT_FALSE(ProgressAccess::routeLossBeforeRecording(*coordinator)) << "reported off the main thread";
    ProgressAccess::configurationChange(*coordinator, AudioCaptureConfigurationChange::engineConfigurationChanged,
                                        kProgressBoundSession);
    EXPECT_FALSE(ProgressAccess::routeLossBeforeRecording(*coordinator)) << "an engine change is no route loss";
    ProgressAccess::configurationChange(*coordinator, AudioCaptureConfigurationChange::capturedRouteLost,
                                        kProgressBoundSession);
    EXPECT_EQ(ProgressAccess::routeLossBeforeRecording(*coordinator), kProgressBoundSession);
    EXPECT_TRUE(lastTraceEvent("audio_configuration_changed"));
}

TEST_F(DictationSessionCoordinatorCaptureProgressTest, AConfigurationChangeWhileRecordingEndsTheRecording) {
    makeCoordinator();
    coordinator->transition(DictationSessionEvent::sessionStarted());
    // Seeds a stale mark, so the test can see that a change during recording clears it.
    ProgressAccess::routeLossBeforeRecording(*coordinator) = kProgressBoundSession;
    ProgressAccess::configurationChange(*coordinator, AudioCaptureConfigurationChange::engineConfigurationChanged,
                                        std::nullopt);
    EXPECT_FALSE(ProgressAccess::routeLossBeforeRecording(*coordinator));
    EXPECT_EQ(desktop.log().count("Audio route changed during recording — finalizing buffered audio"), 1u);
    EXPECT_EQ(lastTraceEvent("audio_configuration_changed")->sessionID, coordinator->liveSessionID()->upperString());
}

TEST_F(DictationSessionCoordinatorCaptureProgressTest, TheWallClockDeadlineStopsARecordingAtTheCap) {
    makeCoordinator();
    coordinator->transition(DictationSessionEvent::sessionStarted());
    // Saved now, because the cap finalizes the recording and liveSessionID may be empty by the
    // time the trace is checked.
    const platform::Uuid recording = *coordinator->liveSessionID();
    ASSERT_TRUE(lastTraceEvent("recording_wall_clock_deadline_armed"));
    // With default settings the deadline is 600 s after the start, so 599 s falls short and the
    // next second reaches it.
    time.advance(599s);
    EXPECT_FALSE(lastTraceEvent("recording_wall_clock_deadline_reached"));
    time.advance(1s);
    const auto reached = lastTraceEvent("recording_wall_clock_deadline_reached");
    ASSERT_TRUE(reached);
    // The recording is finalized at the cap, so the session may have ended by now.
    EXPECT_EQ(reached->sessionID, recording.upperString());
    EXPECT_TRUE(lastTraceEvent("recording_autostopped_at_limit"));
    EXPECT_TRUE(coordinator->published().recordingAutoStoppedAtLimit.get());
}

// The deadline follows the capture service's own ring and limit, as the service's stop does: a 20 s ring caps a
// recording at 15 s whatever the default limit says.
TEST_F(DictationSessionCoordinatorCaptureProgressTest, TheDeadlineFollowsTheCaptureServicesOwnConfiguration) {
    testsupport::SessionCoordinatorOptions options;
    options.captureConfiguration.ringBufferDurationSeconds = 20;
    options.captureConfiguration.maxRecordingDurationSeconds = 600;
    makeCoordinator(options);
    coordinator->transition(DictationSessionEvent::sessionStarted());
    ASSERT_TRUE(lastTraceEvent("recording_wall_clock_deadline_armed"));
    // With a 20 s ring the deadline falls at 15 s, so it has not fired at 14 s and has fired one
    // second later.
    time.advance(14s);
    EXPECT_FALSE(lastTraceEvent("recording_wall_clock_deadline_reached"));
    time.advance(1s);
    EXPECT_TRUE(lastTraceEvent("recording_wall_clock_deadline_reached"));
}

TEST_F(DictationSessionCoordinatorCaptureProgressTest, AnOverrideShortensTheDeadlineAndLeavingRecordingDisarmsIt) {
    ASSERT_TRUE(defaults().set(CaptureSettingsKeys::maxRecordingDurationSecondsOverride, platform::PropertyValue(3)));
    makeCoordinator();
    coordinator->transition(DictationSessionEvent::sessionStarted());
    // Cancelling leaves recording, which must disarm the 3 s override deadline.
    coordinator->transition(DictationSessionEvent::cancelRequested());
    // If the timer had only been left to fire against a dead session, a stale skip would be traced
    // here.
    time.advance(10s);
    EXPECT_FALSE(lastTraceEvent("recording_wall_clock_deadline_reached"));
    EXPECT_FALSE(lastTraceEvent("recording_wall_clock_deadline_stale_skip"));

    // A fresh recording arms its own deadline, measured from its own start.
    coordinator->transition(DictationSessionEvent::sessionStarted());
    time.advance(5s);
    EXPECT_TRUE(lastTraceEvent("recording_wall_clock_deadline_reached")) << "the cap is raised to 5 s";
}

TEST_F(DictationSessionCoordinatorCaptureProgressTest, WithAutoStopOffNothingIsArmedAndFrameReportsAreIgnored) {
    ASSERT_TRUE(defaults().set(CaptureSettingsKeys::maxRecordingAutostopEnabled, platform::PropertyValue(false)));
    makeCoordinator();
    coordinator->transition(DictationSessionEvent::sessionStarted());
    EXPECT_FALSE(lastTraceEvent("recording_wall_clock_deadline_armed"));
    // 600 would exceed any press age here, yet nothing stops, and no stale skip is traced either:
    // the report is dropped before staleness is checked.
    ProgressAccess::capturedFramesReport(*coordinator, 600);
    EXPECT_FALSE(coordinator->published().recordingAutoStoppedAtLimit.get());
    EXPECT_FALSE(lastTraceEvent("recording_autostop_stale_skip"));
}

TEST_F(DictationSessionCoordinatorCaptureProgressTest, AFrameReportBeforeHalfTheCapIsStale) {
    makeCoordinator();
    coordinator->transition(DictationSessionEvent::sessionStarted());
    // Half of the 600 cap is 300, so a press 200 s back is too recent for the report to be
    // believed.
    ProgressAccess::captureBoundPressDate(*coordinator) = time.wallNow() - 200s;
    ProgressAccess::capturedFramesReport(*coordinator, 600);
    EXPECT_TRUE(lastTraceEvent("recording_autostop_stale_skip"));
    EXPECT_FALSE(coordinator->published().recordingAutoStoppedAtLimit.get());
    // 300 s back meets half the cap, so the same report now stops the recording.
    ProgressAccess::captureBoundPressDate(*coordinator) = time.wallNow() - 300s;
    ProgressAccess::capturedFramesReport(*coordinator, 600);
    EXPECT_TRUE(coordinator->published().recordingAutoStoppedAtLimit.get());
}

TEST_F(DictationSessionCoordinatorCaptureProgressTest, AFrameReportWithoutAPressInstantStopsTheRecording) {
    makeCoordinator();
    // A transition alone binds no press date, so there is no age to judge staleness by.
    coordinator->transition(DictationSessionEvent::sessionStarted());
    ProgressAccess::capturedFramesReport(*coordinator, 600);
    EXPECT_TRUE(coordinator->published().recordingAutoStoppedAtLimit.get());
}

} // namespace
} // namespace orvane
