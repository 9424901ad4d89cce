/*
 * Tests the press handler's tap-to-lock latch, its completion of a tap-toggle bring-up and its
 * short-hold cancel. Each test makes a coordinator in an activation mode, usually starts recording
 * through the stop fixture, and may set the bring-up phase or held flag through SessionStopAccess.
 * It then calls latchTapToLock, completeTapToggleBringUp or cancelShortHold directly. Assertions
 * cover the published lock flag, the bring-up phase, the session state, the trace events and the
 * exact launch trace and description texts.
 */
#include "tests/orvane/session/support/SessionStopFixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvane {
namespace {

using TapToLockKind = DictationSessionState::Kind;
using TapToLockPhase = TapToggleBringUpState::Phase;
using testsupport::SessionCoordinatorOptions;
using testsupport::SessionStopAccess;

class DictationSessionCoordinatorTapToLockTest : public testsupport::SessionStopFixture {
protected:
    // Only the activation mode is set; every other option keeps the fixture's defaults.
    static SessionCoordinatorOptions tapToLockMode(const char* mode) {
        SessionCoordinatorOptions options;
        options.recordingActivationMode = mode;
        return options;
    }
    TapToggleBringUpState& tapToLockBringUp() { return SessionStopAccess::tapToggleBringUpState(*coordinator); }
    bool tapToLockLocked() { return coordinator->published().isRecordingLocked.get(); }
    // std::count returns a signed difference type, kept as long so comparisons with plain int
    // literals need no casts.
    long tapToLockCount(std::string_view name) {
        const auto names = traceEventNames();
        return std::count(names.begin(), names.end(), name);
    }
};

// Latching the same session twice produces a single tap_toggle_lock_on event, so the second call
// changes nothing. The launch line names the source label and the preset.
TEST_F(DictationSessionCoordinatorTapToLockTest, ATapToggleRecordingLatchesOnce) {
    makeCoordinator(tapToLockMode("tapToggle"));
    startStopRecording();
    coordinator->handlers().press.latchTapToLock(stopSessionID(), "direct_optimistic");
    coordinator->handlers().press.latchTapToLock(stopSessionID(), "direct_optimistic");
    EXPECT_TRUE(tapToLockLocked());
    EXPECT_EQ(tapToLockCount("tap_toggle_lock_on"), 1);
    ASSERT_FALSE(launchTraceLines.empty());
    EXPECT_EQ(launchTraceLines.back(), "hotkey: tap-to-lock latched source=direct_optimistic preset=Right Option");
}

// In hold-to-talk mode the latch call neither locks the recording nor emits a lock event.
TEST_F(DictationSessionCoordinatorTapToLockTest, AHoldToTalkRecordingNeverLatches) {
    makeCoordinator(tapToLockMode("holdToTalk"));
    startStopRecording();
    coordinator->handlers().press.latchTapToLock(stopSessionID(), "direct_preflight");
    EXPECT_FALSE(tapToLockLocked());
    EXPECT_EQ(tapToLockCount("tap_toggle_lock_on"), 0);
}

// In starting phase, with no stop request, completion returns false. It still resets the phase to
// idle and leaves the session recording and locked.
TEST_F(DictationSessionCoordinatorTapToLockTest, ABringUpWithoutAStopRequestKeepsRecording) {
    makeCoordinator(tapToLockMode("tapToggle"));
    startStopRecording();
    tapToLockBringUp().phase = TapToLockPhase::starting(stopSessionID());
    coordinator->handlers().press.latchTapToLock(stopSessionID(), "direct_optimistic");
    EXPECT_FALSE(coordinator->handlers().press.completeTapToggleBringUp(stopSessionID(), time.clocks().wallNow(),
                                                                        "direct_optimistic"));
    EXPECT_EQ(tapToLockBringUp().phase, TapToLockPhase::idle());
    EXPECT_EQ(stopStateKind(), TapToLockKind::recording);
    EXPECT_TRUE(tapToLockLocked());
}

// The press is stamped 700 ms before now, which is where hold_ms=700 comes from. Because a stop
// was requested, completion returns true, finalizing after the lock event. It clears the lock, the
// held flag and the double-tap anchor without cancelling the session.
TEST_F(DictationSessionCoordinatorTapToLockTest, AStopTappedDuringTheBringUpFinalizesOnceItRecords) {
    makeCoordinator(tapToLockMode("tapToggle"));
    startStopRecording();
    speakIntoStopCapture(0.1f, 0.7);
    const auto press = time.clocks().wallNow() - std::chrono::milliseconds(700);
    tapToLockBringUp().phase = TapToLockPhase::stopRequested(stopSessionID());
    SessionStopAccess::hotkeyIsHeld(*coordinator) = true;
    coordinator->handlers().press.latchTapToLock(stopSessionID(), "direct_preflight");

    EXPECT_TRUE(coordinator->handlers().press.completeTapToggleBringUp(stopSessionID(), press, "direct_preflight"));
    EXPECT_EQ(tapToLockBringUp().phase, TapToLockPhase::idle());
    EXPECT_LT(stopTraceIndex("tap_toggle_lock_on"), stopTraceIndex("tap_toggle_deferred_lock_off_finalize"));
    EXPECT_FALSE(tapToLockLocked());
    EXPECT_FALSE(SessionStopAccess::hotkeyIsHeld(*coordinator));
    EXPECT_FALSE(SessionStopAccess::doubleTapAnchorPressUptime(*coordinator));
    EXPECT_EQ(coordinator->published().lastHotkeyEventDescription.get(),
              "Right Option tapped (deferred lock off, finalising)");
    EXPECT_EQ(launchTraceLines.back(),
              "hotkey: deferred tap-to-lock stop → finalize hold_ms=700 source=direct_preflight");
    EXPECT_FALSE(stopTraceHas("session_cancelled"));
}

// A press stamped 3 s in the future gives a negative elapsed time, and the trace shows hold_ms=0,
// so the hold is clamped at zero.
TEST_F(DictationSessionCoordinatorTapToLockTest, ADeferredStopFromAPressInTheFutureHoldsZero) {
    makeCoordinator(tapToLockMode("tapToggle"));
    startStopRecording();
    tapToLockBringUp().phase = TapToLockPhase::stopRequested(stopSessionID());
    coordinator->handlers().press.completeTapToggleBringUp(
        stopSessionID(), time.clocks().wallNow() + std::chrono::seconds(3), "queued_optimistic");
    EXPECT_EQ(launchTraceLines.back(),
              "hotkey: deferred tap-to-lock stop → finalize hold_ms=0 source=queued_optimistic");
}

// The bring-up belongs to another session, so completion for the recording session is stale: it
// returns false, traces the staleness, and leaves both the other session's phase and the recording
// untouched.
TEST_F(DictationSessionCoordinatorTapToLockTest, ACompletionForAnotherSessionIsStale) {
    makeCoordinator(tapToLockMode("tapToggle"));
    startStopRecording();
    const auto other = platform::Uuid::parse("0B0B0B0B-0000-4000-8000-000000000002").value();
    tapToLockBringUp().phase = TapToLockPhase::starting(other);
    EXPECT_FALSE(coordinator->handlers().press.completeTapToggleBringUp(stopSessionID(), time.clocks().wallNow(),
                                                                        "direct_optimistic"));
    EXPECT_TRUE(stopTraceHas("tap_toggle_bring_up_completion_stale"));
    EXPECT_EQ(tapToLockBringUp().phase, TapToLockPhase::starting(other));
    EXPECT_EQ(stopStateKind(), TapToLockKind::recording);
}

// Default options with no recording started. A 0.3 s short hold is traced as hold_ms=300, the
// session cancel is ignored, the double-tap anchor is cleared, and the published texts still
// describe the skipped injection and transcription.
TEST_F(DictationSessionCoordinatorTapToLockTest, AShortHoldOutsideRecordingKeepsItsOwnTexts) {
    makeCoordinator();
    SessionStopAccess::doubleTapAnchorPressUptime(*coordinator) = 12.0;
    coordinator->handlers().press.cancelShortHold("beginSession_slow", 0.3);
    EXPECT_TRUE(stopTraceHas("short_hold_cancelled"));
    EXPECT_TRUE(stopTraceHas("cancel_session_ignored"));
    EXPECT_FALSE(SessionStopAccess::doubleTapAnchorPressUptime(*coordinator));
    EXPECT_EQ(coordinator->published().lastInjectionResultDescription.get(),
              "Session ended before the 450 ms hold threshold, so injection was skipped.");
    EXPECT_EQ(coordinator->published().lastTranscriptionDebugMessage.get(),
              "Short hold ended before cloud transcription started.");
    EXPECT_EQ(launchTraceLines.back(), "short_hold_cancelled hold_ms=300 source=beginSession_slow");
}

} // namespace
} // namespace orvane
