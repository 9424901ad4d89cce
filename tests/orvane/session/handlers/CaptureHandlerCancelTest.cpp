/*
 * Tests how the dictation session coordinator ends a session: releasing the hotkey, explicit
 * cancels, Escape during finalization or injection that may keep the audio for undo, and the
 * timers that return the progress phase to idle. Each test builds a coordinator through the
 * fixture's makeCoordinator, usually starts a recording with startStopRecording, then calls the
 * press, capture, finalization or undo handlers. The fixture's manual clock `time` is advanced or
 * drained with runUntilIdle so that deferred work and timers run at chosen moments. Results are
 * read from the session state kind, named trace events, published values and the undo holds
 * reached through SessionStopAccess.
 */
#include "tests/orvane/session/support/SessionStopFixture.h"

#include "orvane/foundation/ChannelDefaults.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using FinishingKind = DictationSessionState::Kind;
using FinishingPhase = DictationProgressPhase;
using testsupport::SessionCoordinatorOptions;
using testsupport::SessionStopAccess;

// Adds option presets, a way to plant a finished capture, and a phase reader on top of the shared
// stop fixture.
class DictationSessionCoordinatorFinishingTest : public testsupport::SessionStopFixture {
protected:
    // Turns on both Escape-in-flight cancel and the undo banner, which the undo-path tests need;
    // options left unset keep the fixture's defaults.
    static SessionCoordinatorOptions finishingUndoOptions() {
        SessionCoordinatorOptions options;
        options.escapeCancelInFlightEnabled = true;
        options.undoCancelBannerEnabled = true;
        return options;
    }

    // A finished capture of the active session that finalization is working on.
    void holdFinalizingCaptureOfSpeech() {
        // 48,000 samples at 48,000 Hz make exactly one second of constant 0.1 amplitude. This is
        // long enough to be kept for undo, and as floats it occupies 48,000 × 4 = 192,000 bytes,
        // which the memory-line test checks.
        AudioCaptureSessionResult capture;
        capture.samples.assign(48'000, 0.1f);
        capture.sampleRate = 48'000;
        capture.duration = 1.0;
        capture.peakBufferRMS = 0.1f;
        capture.nonSilentBufferCount = 47;
        // The hold is tagged with the current stopSessionID, so the coordinator treats it as the
        // capture of the session it is finalizing and not as a leftover from another session.
        SessionStopAccess::undoHolds(*coordinator)
            .setFinalizingCapture(HeldUndoAudio{stopSessionID(), capture, 0, {}, {}, {}, {}});
    }

    // Reads the published progress phase, which is what the HUD shows. Tests compare it before and
    // after advancing the clock to time the resets.
    FinishingPhase finishingPhase() { return coordinator->published().progressPhase.get(); }
};

// Holding for 0.449 s stays just under the 0.45 s short-hold limit, so releasing the key cancels
// the session instead of finishing it.
TEST_F(DictationSessionCoordinatorFinishingTest, AReleaseJustUnderTheThresholdIsAShortHoldCancel) {
    makeCoordinator();
    startStopRecording();
    releaseStopAfter(0.449);

    EXPECT_EQ(stopStateKind(), FinishingKind::idle);
    // The short-hold event must be traced before session_cancelled, and the held time is reported
    // in whole milliseconds: 0.449 s becomes hold_ms=449.
    ASSERT_GE(stopTraceIndex("session_cancelled"), 0);
    EXPECT_LT(stopTraceIndex("short_hold_cancelled"), stopTraceIndex("session_cancelled"));
    EXPECT_EQ(lastTraceEvent("short_hold_cancelled")->details.find("hold_ms=449"), 0u);
    // The cancel's own texts replace the short-hold ones.
    EXPECT_EQ(coordinator->published().lastInjectionResultDescription.get(), "Session was canceled before injection.");
    EXPECT_EQ(coordinator->published().lastTranscriptionDebugMessage.get(),
              "Session canceled before cloud transcription finalization.");
    // The cancel must stop the recording and clear the stored release duration so that a later
    // session does not reuse it.
    EXPECT_FALSE(captureService().desiredRecording());
    EXPECT_FALSE(SessionStopAccess::lastReleasedHoldDuration(*coordinator));
    ASSERT_FALSE(launchTraceLines.empty());
    EXPECT_EQ(launchTraceLines.back(), "short_hold_cancelled hold_ms=449 source=finishSession");
}

// A release at exactly 0.45 s is not short, so the limit is inclusive on the finishing side. Half
// a second of speech is spoken first so the capture has content to hand to finalization.
TEST_F(DictationSessionCoordinatorFinishingTest, AReleaseAtTheThresholdRequestsFinalization) {
    makeCoordinator();
    startStopRecording();
    speakIntoStopCapture(0.1f, 0.5);
    releaseStopAfter(0.45);
    // What finalization does with the request is its own affair; the release did not cancel.
    EXPECT_FALSE(stopTraceHas("short_hold_cancelled"));
    EXPECT_FALSE(stopTraceHas("session_cancelled"));
    EXPECT_NE(stopStateKind(), FinishingKind::idle);
    EXPECT_FALSE(SessionStopAccess::lastReleasedHoldDuration(*coordinator));
}

// Clearing the session start date leaves no way to measure the hold. The release is then treated
// as a zero-length hold and cancelled, reported as hold_ms=0.
TEST_F(DictationSessionCoordinatorFinishingTest, AReleaseWithoutAnyHoldKnownIsCancelled) {
    makeCoordinator();
    startStopRecording();
    SessionStopAccess::sessionStartDate(*coordinator).reset();
    coordinator->handlers().press.finishSession();
    time.runUntilIdle();
    EXPECT_EQ(stopStateKind(), FinishingKind::idle);
    EXPECT_EQ(lastTraceEvent("short_hold_cancelled")->details.find("hold_ms=0"), 0u);
}

// Capture is started and bound to a session ID directly, without any recording state. This models
// a capture begun optimistically before the session itself started.
TEST_F(DictationSessionCoordinatorFinishingTest, AnEarlyReleaseRollsBackTheOptimisticCapture) {
    makeCoordinator();
    captureService().startCapture([](std::expected<void, AudioCaptureError>) {});
    time.runUntilIdle();
    ASSERT_TRUE(captureService().desiredRecording());
    SessionStopAccess::captureBoundSessionID(*coordinator) = stopSessionID();

    // A release while idle does not finish a session, but it must stop the optimistic capture and
    // clear its session binding so the microphone does not keep running.
    coordinator->handlers().press.finishSession();
    time.runUntilIdle();
    EXPECT_TRUE(stopTraceHas("finish_session_ignored"));
    EXPECT_TRUE(stopTraceHas("optimistic_capture_stopped_on_early_release"));
    EXPECT_FALSE(captureService().desiredRecording());
    EXPECT_FALSE(SessionStopAccess::captureBoundSessionID(*coordinator));
    EXPECT_EQ(stopStateKind(), FinishingKind::idle);
}

// Once a stop has been requested, the capture belongs to finalization. A release at this point is
// only traced and leaves both the capture and the finalizing state as they are.
TEST_F(DictationSessionCoordinatorFinishingTest, AReleaseWhileFinalizingIsOnlyTraced) {
    makeCoordinator();
    startStopRecording();
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    coordinator->handlers().press.finishSession();
    time.runUntilIdle();
    EXPECT_TRUE(stopTraceHas("finish_session_ignored"));
    EXPECT_FALSE(stopTraceHas("optimistic_capture_stopped_on_early_release"));
    EXPECT_TRUE(captureService().desiredRecording()) << "the finalizing capture is not the release's to stop";
    EXPECT_EQ(stopStateKind(), FinishingKind::finalizing);
}

TEST_F(DictationSessionCoordinatorFinishingTest, ACancelledRecordingNamesTheHeldShortcut) {
    // Each hotkey preset has its own cancel wording; only the Fn preset mentions Escape.
    const std::pair<std::string, std::string> cases[] = {
        {"rightOption", "The active recording was canceled from the product UI."},
        {"fn", "Escape canceled the active recording while Fn was held."},
    };
    for (const auto& [preset, text] : cases) {
        SCOPED_TRACE(preset);
        // The preset is written to defaults before makeCoordinator, and the coordinator is reset
        // at the end of each iteration, so every case builds a fresh coordinator that reads the
        // new preset.
        ASSERT_TRUE(defaults().set("Orvane.selectedGlobalHotkeyPreset", platform::PropertyValue(preset)));
        makeCoordinator();
        startStopRecording();
        coordinator->handlers().capture.cancelSession();
        time.runUntilIdle();
        EXPECT_EQ(stopStateKind(), FinishingKind::idle);
        EXPECT_EQ(coordinator->published().lastInjectionDebugMessage.get(), text);
        EXPECT_TRUE(stopTraceHas("session_cancelled"));
        EXPECT_FALSE(captureService().desiredRecording());
        // Cancelling also forgets that the hotkey is held, so the next key event is not read as a
        // release.
        EXPECT_FALSE(SessionStopAccess::hotkeyIsHeld(*coordinator));
        coordinator.reset();
    }
}

TEST_F(DictationSessionCoordinatorFinishingTest, ACancelOutsideRecordingIsIgnored) {
    makeCoordinator();
    // With no recording the cancel returns at once: no clock run is needed for the ignore trace,
    // and the state stays idle.
    coordinator->handlers().capture.cancelSession();
    EXPECT_TRUE(stopTraceHas("cancel_session_ignored"));
    EXPECT_EQ(stopStateKind(), FinishingKind::idle);
}

TEST_F(DictationSessionCoordinatorFinishingTest, EscapeAfterDispatchLetsTheDictationComplete) {
    makeCoordinator(finishingUndoOptions());
    startStopRecording();
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    const platform::Uuid session = stopSessionID();
    // Once delivery has been dispatched, the text is already on its way. Escape then changes
    // nothing: the state and the session ID both stay the same.
    SessionStopAccess::activeCancelToken(*coordinator).deliveryDispatched = true;
    coordinator->handlers().finalization.cancelInFlight();
    EXPECT_TRUE(stopTraceHas("cancel_in_flight_post_dispatch_noop"));
    EXPECT_EQ(stopStateKind(), FinishingKind::finalizing);
    EXPECT_EQ(stopSessionID(), session);
}

// With the flag off, Escape during finalization is only traced and finalization continues.
TEST_F(DictationSessionCoordinatorFinishingTest, EscapeInFlightWithTheFlagOffIsIgnored) {
    SessionCoordinatorOptions options;
    options.escapeCancelInFlightEnabled = false;
    makeCoordinator(options);
    startStopRecording();
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    coordinator->handlers().finalization.cancelInFlight();
    EXPECT_TRUE(stopTraceHas("cancel_in_flight_ignored"));
    EXPECT_EQ(stopStateKind(), FinishingKind::finalizing);
}

TEST_F(DictationSessionCoordinatorFinishingTest,
       EscapeWhileFinalizingAFinishedCaptureShowsTheUndoBannerForFiveAndAHalfSeconds) {
    makeCoordinator(finishingUndoOptions());
    startStopRecording();
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    const platform::Uuid session = stopSessionID();
    // The finished capture is planted after the stop request, so a cancel now finds audio that can
    // be kept for undo.
    holdFinalizingCaptureOfSpeech();

    coordinator->handlers().finalization.cancelInFlight();
    EXPECT_TRUE(stopTraceHas("cancel_in_flight_undo_finalizing"));
    // A new session ID is issued on cancel so that a late result of the old session is stale,
    // while the held audio keeps the old ID.
    EXPECT_NE(stopSessionID(), session) << "a late result of the cancelled session must be stale";
    EXPECT_TRUE(SessionStopAccess::activeCancelToken(*coordinator).isCancelled);
    ASSERT_TRUE(SessionStopAccess::undoHolds(*coordinator).held());
    EXPECT_EQ(SessionStopAccess::undoHolds(*coordinator).held()->sessionID, session);
    EXPECT_TRUE(static_cast<SessionHudRole&>(*coordinator).hasHeldUndoAudio()) << "the HUD's «Вернуть» sees it";
    // The finalizing capture is moved into the undo hold, not copied, so the finalizing slot
    // becomes empty.
    EXPECT_FALSE(SessionStopAccess::undoHolds(*coordinator).finalizingCapture());
    EXPECT_EQ(stopStateKind(), FinishingKind::idle);
    EXPECT_EQ(finishingPhase(), FinishingPhase::manualPaste);
    EXPECT_EQ(coordinator->published().manualPasteReason.get(), ManualPasteReason::cancelledUndo);
    EXPECT_FALSE(coordinator->published().manualPastePersistent.get());
    EXPECT_EQ(coordinator->published().lastInjectionResultDescription.get(),
              "Dictation canceled with Escape (held for undo).");

    // The undo banner stays for 5,500 ms: at 5,499 ms it is still in manual paste, and it is gone
    // at 5,500 ms.
    time.advance(std::chrono::milliseconds(5'499));
    EXPECT_EQ(finishingPhase(), FinishingPhase::manualPaste);
    time.advance(std::chrono::milliseconds(1));
    EXPECT_NE(finishingPhase(), FinishingPhase::manualPaste);
}

TEST_F(DictationSessionCoordinatorFinishingTest, EscapeWhileFinalizingWithAQueuedPressDropsTheHeldAudio) {
    makeCoordinator(finishingUndoOptions());
    startStopRecording();
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    holdFinalizingCaptureOfSpeech();
    // A start press queued behind the cancel takes priority over undo, so the held audio is
    // discarded and no banner is shown.
    PendingSessionStart queued;
    queued.sessionID = platform::Uuid::parse("0E0E0E0E-0000-4000-8000-000000000001").value();
    SessionStopAccess::pendingSessionStart(*coordinator) = queued;

    coordinator->handlers().finalization.cancelInFlight();
    EXPECT_TRUE(stopTraceHas("undo_cancel_dropped_queued_press"));
    EXPECT_FALSE(SessionStopAccess::undoHolds(*coordinator).held());
    EXPECT_NE(finishingPhase(), FinishingPhase::manualPaste);
}

TEST_F(DictationSessionCoordinatorFinishingTest, AFullCancelInFlightShowsTheCancelledPhaseBriefly) {
    makeCoordinator(finishingUndoOptions());
    startStopRecording();
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    // finalizationSucceeded moves the session on to injecting, so this cancel takes the full path
    // with no audio to keep.
    coordinator->transition(DictationSessionEvent::finalizationSucceeded());
    ASSERT_EQ(stopStateKind(), FinishingKind::injecting);
    ASSERT_TRUE(defaults().set("undoCancelBannerEnabled", platform::PropertyValue(false)));

    coordinator->handlers().finalization.cancelInFlight();
    EXPECT_TRUE(stopTraceHas("cancel_in_flight"));
    EXPECT_EQ(stopStateKind(), FinishingKind::idle);
    EXPECT_EQ(finishingPhase(), FinishingPhase::cancelled);
    EXPECT_FALSE(coordinator->handlers().undo.holds().pendingHold()) << "only a finalizing cancel waits for audio";
    EXPECT_EQ(coordinator->published().lastTranscriptionDebugMessage.get(),
              "Dictation canceled with Escape before injection.");
    // The cancelled phase lasts 1,500 ms: it is still shown at 1,499 ms and becomes idle at 1,500
    // ms.
    time.advance(std::chrono::milliseconds(1'499));
    EXPECT_EQ(finishingPhase(), FinishingPhase::cancelled);
    time.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(finishingPhase(), FinishingPhase::idle);
}

TEST_F(DictationSessionCoordinatorFinishingTest, EscapeWhileFinalizingBeforeTheCaptureStoppedHoldsItWhenItArrives) {
    makeCoordinator(finishingUndoOptions());
    startStopRecording();
    // The capture is still recording when Escape arrives, so there is no finished audio to hold
    // yet.
    speakIntoStopCapture(0.1f, 1.0);
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    const platform::Uuid session = stopSessionID();
    ASSERT_TRUE(captureService().desiredRecording());

    coordinator->handlers().finalization.cancelInFlight();
    EXPECT_TRUE(stopTraceHas("cancel_in_flight"));
    // The cancel records the session as waiting for its audio and unbinds the capture. The phase
    // reads cancelled until the stopped capture arrives during runUntilIdle and becomes the undo
    // hold.
    EXPECT_EQ(coordinator->handlers().undo.holds().pendingHold(), session);
    EXPECT_FALSE(SessionStopAccess::captureBoundSessionID(*coordinator));
    EXPECT_EQ(finishingPhase(), FinishingPhase::cancelled);
    time.runUntilIdle();

    EXPECT_TRUE(stopTraceHas("cancel_finalizing_to_undo_banner"));
    EXPECT_FALSE(coordinator->handlers().undo.holds().pendingHold());
    ASSERT_TRUE(SessionStopAccess::undoHolds(*coordinator).held());
    EXPECT_EQ(SessionStopAccess::undoHolds(*coordinator).held()->sessionID, session);
    EXPECT_EQ(finishingPhase(), FinishingPhase::manualPaste);
    EXPECT_FALSE(captureService().desiredRecording());
}

TEST_F(DictationSessionCoordinatorFinishingTest, EscapeWhileRecordingKeepsTheAudioForUndo) {
    makeCoordinator(finishingUndoOptions());
    startStopRecording();
    const platform::Uuid session = stopSessionID();
    speakIntoStopCapture(0.1f, 1.0);

    // Cancelling a recording to undo goes idle at once but keeps the session ID. The capture is
    // still stopping, so the session is listed under pending stops until the audio arrives.
    coordinator->handlers().capture.cancelRecordingToUndo();
    EXPECT_EQ(stopStateKind(), FinishingKind::idle);
    EXPECT_EQ(stopSessionID(), session);
    EXPECT_TRUE(coordinator->handlers().undo.holds().pendingStops().contains(session));
    time.runUntilIdle();

    EXPECT_TRUE(stopTraceHas("cancel_recording_to_undo"));
    EXPECT_TRUE(stopTraceHas("cancel_recording_to_undo_banner"));
    ASSERT_TRUE(SessionStopAccess::undoHolds(*coordinator).held());
    // No hotkey release happened in this path, so the hold records a release uptime of 0.
    EXPECT_EQ(SessionStopAccess::undoHolds(*coordinator).held()->releaseUptimeMillis, 0);
    EXPECT_FALSE(coordinator->handlers().undo.holds().pendingStops().contains(session));
    EXPECT_EQ(finishingPhase(), FinishingPhase::manualPaste);
}

TEST_F(DictationSessionCoordinatorFinishingTest, EscapeWhileRecordingDropsAudioTooShortForUndo) {
    makeCoordinator(finishingUndoOptions());
    startStopRecording();
    // Only 0.2 s of speech is too short to offer undo, so the stopped capture is dropped and no
    // banner appears.
    speakIntoStopCapture(0.1f, 0.2);
    coordinator->handlers().capture.cancelRecordingToUndo();
    time.runUntilIdle();
    EXPECT_TRUE(stopTraceHas("cancel_recording_to_undo_dropped"));
    EXPECT_FALSE(SessionStopAccess::undoHolds(*coordinator).held());
    EXPECT_NE(finishingPhase(), FinishingPhase::manualPaste);
}

TEST_F(DictationSessionCoordinatorFinishingTest, OnlyTheLatestProgressResetFires) {
    makeCoordinator();
    coordinator->published().progressPhase = FinishingPhase::error;
    // Each schedule replaces the previous one. The 1,500 ms reset fires first, and at the 7,800 ms
    // mark (1,500 + 6,300) the replaced reset must not overwrite the error set afterwards.
    coordinator->scheduleProgressReset(7'800);
    coordinator->scheduleProgressReset(1'500);
    time.advance(std::chrono::milliseconds(1'500));
    EXPECT_EQ(finishingPhase(), FinishingPhase::idle);
    coordinator->published().progressPhase = FinishingPhase::error;
    time.advance(std::chrono::milliseconds(6'300));
    EXPECT_EQ(finishingPhase(), FinishingPhase::error) << "the replaced 7.8 s reset must not fire";
}

TEST_F(DictationSessionCoordinatorFinishingTest, APendingProgressResetKeepsNothingAlive) {
    makeCoordinator();
    coordinator->scheduleProgressReset(1'500);
    // The pending reset must not own the coordinator: releasing the last owner frees it. Advancing
    // past the 1,500 ms deadline afterwards checks that the expired timer does nothing harmful.
    std::weak_ptr<DictationSessionCoordinator> weak = coordinator;
    coordinator.reset();
    EXPECT_TRUE(weak.expired());
    time.advance(std::chrono::milliseconds(2'000));
}

TEST_F(DictationSessionCoordinatorFinishingTest, TheErrorPhaseNeverHidesAManualPasteResult) {
    makeCoordinator();
    // showErrorPhase leaves a manual-paste result in place, so the user still sees where the text
    // went.
    coordinator->published().progressPhase = FinishingPhase::manualPaste;
    coordinator->showErrorPhase();
    EXPECT_EQ(finishingPhase(), FinishingPhase::manualPaste);

    coordinator->published().progressPhase = FinishingPhase::idle;
    coordinator->showErrorPhase();
    EXPECT_EQ(finishingPhase(), FinishingPhase::error);
    // From idle, the error phase lasts 7,800 ms before it resets.
    time.advance(std::chrono::milliseconds(7'799));
    EXPECT_EQ(finishingPhase(), FinishingPhase::error);
    time.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(finishingPhase(), FinishingPhase::idle);
}

TEST_F(DictationSessionCoordinatorFinishingTest, TheMemoryLineCountsNoHeldAudioAsZeroBytes) {
    makeCoordinator();
    const std::string line = coordinator->handlers().capture.describeCaptureMemory();
    EXPECT_TRUE(line.starts_with("capture_ring_capacity_bytes=")) << line;
    // The line ends with the finalizing and undo sample sizes, and both are 0 when no audio is
    // held.
    EXPECT_TRUE(line.ends_with(" finalizing_samples_bytes=0 undo_samples_bytes=0")) << line;

    holdFinalizingCaptureOfSpeech();
    // One planted second of speech is 48,000 floats × 4 bytes = 192,000 bytes in the finalizing
    // slot, while the undo slot stays empty.
    EXPECT_TRUE(coordinator->handlers().capture.describeCaptureMemory().ends_with(
        " finalizing_samples_bytes=192000 undo_samples_bytes=0"));
}

} // namespace
} // namespace orvane
