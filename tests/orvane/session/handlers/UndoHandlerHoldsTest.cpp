/*
 * Drives the coordinator's Escape-to-undo hold paths through the fixture's access shim. A
 * recording or finalizing capture either becomes the single held undo record, which keeps its
 * spool file, or is traced as dropped or superseded and its file is discarded. Each test builds a
 * coordinator with makeUndoCoordinator and feeds a synthetic capture and spool lease into a
 * completion or hold entry point. It then runs the spool discards before checking whether the file
 * still exists. Pending-stop and pending-hold marks on the holds object are set before the
 * completion call, and the tests expect every path to clear them.
 */
#include "tests/orvane/session/support/SessionUndoFixture.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testsupport::SessionUndoAccess;
using HoldKind = DictationSessionState::Kind;

// The trace keeps only listed detail keys: the durations survive, the words around them are the texts' own tests'.
class DictationSessionCoordinatorUndoHoldsTest : public testsupport::SessionUndoFixture {};

// Escape while recording: whether the stopped capture is worth holding for «Вернуть» decides between the banner and
// the discarded spool file.
TEST_F(DictationSessionCoordinatorUndoHoldsTest, OnlyACaptureLongEnoughWithSignalIsHeldTheRestLeavesNoFile) {
    // Each row pairs a capture's duration, peak level and count of non-silent buffers with whether
    // it should be held and the trace detail expected. The rows sit on either side of the
    // boundaries: 0.34 s is dropped though loud, and 0.35 s is held even with a 0.005 peak and no
    // non-silent buffers. At a 0.001 peak, two non-silent buffers drop a 2 s capture where three
    // hold it.
    struct Case {
        const char* name;
        double seconds;
        float peak;
        int nonSilentBuffers;
        bool held;
        // The detail is the capture length in whole milliseconds, so 0.34 s traces as dur_ms=340
        // and 2.0 s as dur_ms=2000.
        const char* details;
    };
    const Case cases[] = {
        {"loud but 0.34 s", 0.34, 0.3f, 20, false, "dur_ms=340"},
        {"0.35 s with a peak at the floor", 0.35, 0.005f, 0, true, "dur_ms=350"},
        {"quiet 2 s with two non-silent buffers", 2.0, 0.001f, 2, false, "dur_ms=2000"},
        {"quiet 2 s with three non-silent buffers", 2.0, 0.001f, 3, true, "dur_ms=2000"},
    };
    makeUndoCoordinator();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears any hold left by the previous row, so each row starts with nothing held and a
        // held row cannot leak into the next row's has_value check.
        coordinator->handlers().undo.discardHeldUndoAudio();
        const platform::Uuid session = SessionUndoAccess::activeSessionID(*coordinator);
        // A fresh lease per row gives each capture its own spool file, so the existence check
        // below looks at this row's file.
        const auto lease = undoSpoolLease(++n);
        SessionUndoAccess::completeRecordingEscapeStop(*coordinator, session,
                                                       undoCapture(c.seconds, c.peak, c.nonSilentBuffers, lease),
                                                       std::string("com.apple.TextEdit"));
        // Spool discards are deferred, so they are run before the checks to let a dropped
        // capture's file actually disappear.
        runSpoolDiscards();
        const auto& held = coordinator->handlers().undo.holds().held();
        EXPECT_EQ(held.has_value(), c.held);
        EXPECT_EQ(std::filesystem::exists(spoolFiles.back()), c.held) << "a dropped capture leaves no file";
        if (c.held) {
            EXPECT_EQ(undoDetails("cancel_recording_to_undo_banner"), c.details);
            EXPECT_EQ(held->clientAppBundleID, "com.apple.TextEdit");
            // A stop that Escape started during recording records no release time, hence 0.
            EXPECT_EQ(held->releaseUptimeMillis, 0);
            // A held capture puts the HUD in manual paste with the cancelledUndo reason, which is
            // what shows the banner.
            EXPECT_EQ(undoPhase(), DictationProgressPhase::manualPaste);
            EXPECT_EQ(coordinator->published().manualPasteReason.get(), ManualPasteReason::cancelledUndo);
        } else {
            EXPECT_EQ(undoDetails("cancel_recording_to_undo_dropped"), c.details);
        }
    }
}

TEST_F(DictationSessionCoordinatorUndoHoldsTest, AStopThatArrivesAfterANewSessionStartedIsSupersededAndDiscarded) {
    makeUndoCoordinator();
    const platform::Uuid cancelled = SessionUndoAccess::activeSessionID(*coordinator);
    // The cancelled session's stop is registered as outstanding, and then the next dictation
    // starts recording before that stop completes.
    SessionUndoAccess::undoHolds(*coordinator).notePendingStop(cancelled);
    recordWithoutMicrophone(); // the next dictation records already
    const auto lease = undoSpoolLease(1);
    // The stop completes for a session that is no longer current, so it is traced as superseded
    // and its leased file is discarded rather than held.
    SessionUndoAccess::completeRecordingEscapeStop(*coordinator, cancelled, undoCapture(2.0, 0.2f, 40, lease),
                                                   std::nullopt);
    runSpoolDiscards();

    EXPECT_TRUE(lastTraceEvent("cancel_recording_to_undo_superseded"));
    EXPECT_FALSE(coordinator->handlers().undo.holds().held());
    EXPECT_FALSE(std::filesystem::exists(spoolFiles.back()));
    EXPECT_FALSE(coordinator->handlers().undo.holds().hasPendingStops()) << "the bookkeeping ends on every path";
    // The newer dictation's recording state is untouched by the superseded stop.
    EXPECT_EQ(stopStateKind(), HoldKind::recording);
}

TEST_F(DictationSessionCoordinatorUndoHoldsTest, AQueuedNextDictationSupersedesTheRecordingHold) {
    makeUndoCoordinator();
    const platform::Uuid cancelled = SessionUndoAccess::activeSessionID(*coordinator);
    // A queued session start alone, with no new recording, is enough to supersede the hold. No
    // lease is given here, so there is no file to check.
    SessionUndoAccess::pendingSessionStart(*coordinator) = PendingSessionStart{};
    SessionUndoAccess::completeRecordingEscapeStop(*coordinator, cancelled, undoCapture(2.0, 0.2f, 40), std::nullopt);
    EXPECT_TRUE(lastTraceEvent("cancel_recording_to_undo_superseded"));
    EXPECT_FALSE(coordinator->handlers().undo.holds().held());
}

TEST_F(DictationSessionCoordinatorUndoHoldsTest, AFailedStopOnlyCleansTheBookkeeping) {
    makeUndoCoordinator();
    const platform::Uuid cancelled = SessionUndoAccess::activeSessionID(*coordinator);
    SessionUndoAccess::undoHolds(*coordinator).notePendingStop(cancelled);
    // A stop that fails with notRecording clears the pending-stop mark.
    SessionUndoAccess::completeRecordingEscapeStop(*coordinator, cancelled,
                                                   std::unexpected(AudioCaptureError::notRecording()), std::nullopt);
    EXPECT_FALSE(coordinator->handlers().undo.holds().hasPendingStops());

    // The finalizing path is checked the same way: its failed stop clears the pending-hold mark
    // and holds nothing, and neither path emits any of the four hold traces.
    SessionUndoAccess::undoHolds(*coordinator).markPendingHold(cancelled);
    SessionUndoAccess::completeFinalizingEscapeStop(*coordinator, cancelled,
                                                    std::unexpected(AudioCaptureError::notRecording()));
    EXPECT_FALSE(coordinator->handlers().undo.holds().pendingHold());
    EXPECT_FALSE(coordinator->handlers().undo.holds().held());
    for (const auto* event : {"cancel_recording_to_undo_banner", "cancel_recording_to_undo_dropped",
                              "cancel_recording_to_undo_superseded", "cancel_finalizing_to_undo_banner"}) {
        EXPECT_FALSE(lastTraceEvent(event)) << event << ": a failed stop traces nothing";
    }
}

TEST_F(DictationSessionCoordinatorUndoHoldsTest, TheFinalizingHoldTakesTheCapturedTargetAndItsReleaseTime) {
    makeUndoCoordinator();
    // A random id that the coordinator never started, so only an explicit pending-hold mark can
    // make it eligible for a hold.
    const platform::Uuid cancelled = desktop.crypto().randomUuid();
    FocusedElementCapture target;
    target.bundleIdentifier = "com.apple.Notes";
    // The finalizing hold takes its client bundle ID from this captured focus target, not from a
    // parameter.
    SessionUndoAccess::capturedFocusTarget(*coordinator) = target;

    // A capture of a session Escape did not mark stays with its caller.
    SessionUndoAccess::holdFinalizingEscapeAudio(*coordinator, undoCapture(2.0, 0.2f, 40), cancelled, 8'000);
    EXPECT_FALSE(coordinator->handlers().undo.holds().held());
    EXPECT_FALSE(lastTraceEvent("cancel_finalizing_to_undo_banner"));

    // Marking the pending hold is what lets the finalizing stop keep the capture and clear the
    // mark.
    SessionUndoAccess::undoHolds(*coordinator).markPendingHold(cancelled);
    const auto lease = undoSpoolLease(1);
    SessionUndoAccess::completeFinalizingEscapeStop(*coordinator, cancelled, undoCapture(2.0, 0.2f, 40, lease));
    ASSERT_TRUE(coordinator->handlers().undo.holds().held());
    EXPECT_EQ(coordinator->handlers().undo.holds().held()->clientAppBundleID, "com.apple.Notes");
    EXPECT_EQ(coordinator->handlers().undo.holds().held()->releaseUptimeMillis, 0)
        << "the Escape-started stop has no release";
    EXPECT_EQ(undoDetails("cancel_finalizing_to_undo_banner"), "dur_ms=2000");
    EXPECT_FALSE(coordinator->handlers().undo.holds().pendingHold());
    runSpoolDiscards();
    EXPECT_TRUE(std::filesystem::exists(spoolFiles.back())) << "the held record owns the file now";

    // After the first hold is discarded, a marked direct hold keeps the 8'000 release time passed
    // in, unlike the Escape-started stop, which records 0.
    coordinator->handlers().undo.discardHeldUndoAudio();
    SessionUndoAccess::undoHolds(*coordinator).markPendingHold(cancelled);
    SessionUndoAccess::holdFinalizingEscapeAudio(*coordinator, undoCapture(2.0, 0.2f, 40), cancelled, 8'000);
    ASSERT_TRUE(coordinator->handlers().undo.holds().held());
    EXPECT_EQ(coordinator->handlers().undo.holds().held()->releaseUptimeMillis, 8'000);
}

TEST_F(DictationSessionCoordinatorUndoHoldsTest, AFinalizingHoldIsSupersededOrDroppedWithoutLeavingItsFile) {
    makeUndoCoordinator();
    const platform::Uuid cancelled = desktop.crypto().randomUuid();
    // The hold is marked, but a new recording starts before the finalizing audio arrives, so the
    // hold is superseded and its leased file is removed.
    SessionUndoAccess::undoHolds(*coordinator).markPendingHold(cancelled);
    recordWithoutMicrophone();
    SessionUndoAccess::holdFinalizingEscapeAudio(*coordinator, undoCapture(2.0, 0.2f, 40, undoSpoolLease(1)), cancelled,
                                                 0);
    runSpoolDiscards();
    EXPECT_TRUE(lastTraceEvent("cancel_finalizing_to_undo_superseded"));
    EXPECT_FALSE(std::filesystem::exists(spoolFiles.back()));
    EXPECT_FALSE(coordinator->handlers().undo.holds().pendingHold());

    // With the newer recording cancelled, the second attempt is not superseded; its 0.2 s capture
    // is dropped on length instead and traced as dur_ms=200.
    coordinator->transition(DictationSessionEvent::cancelRequested());
    SessionUndoAccess::undoHolds(*coordinator).markPendingHold(cancelled);
    SessionUndoAccess::holdFinalizingEscapeAudio(*coordinator, undoCapture(0.2, 0.2f, 40, undoSpoolLease(2)), cancelled,
                                                 0);
    runSpoolDiscards();
    EXPECT_EQ(undoDetails("cancel_finalizing_to_undo_dropped"), "dur_ms=200");
    EXPECT_FALSE(std::filesystem::exists(spoolFiles.back()));
    EXPECT_FALSE(coordinator->handlers().undo.holds().held());
}

TEST_F(DictationSessionCoordinatorUndoHoldsTest, TheAudioBannerRunsFiveAndAHalfSecondsAndTakesItsAudioAlong) {
    makeUndoCoordinator();
    const platform::Uuid session = SessionUndoAccess::activeSessionID(*coordinator);
    SessionUndoAccess::completeRecordingEscapeStop(*coordinator, session, undoCapture(1.0, 0.2f, 40, undoSpoolLease(1)),
                                                   std::nullopt);
    // The banner is still up at 5'499 ms and gone after one more millisecond. Leaving it also
    // releases the held record and, once discards run, its spool file.
    time.advance(std::chrono::milliseconds(5'499));
    EXPECT_EQ(undoPhase(), DictationProgressPhase::manualPaste);
    time.advance(std::chrono::milliseconds(1));
    runSpoolDiscards();
    EXPECT_NE(undoPhase(), DictationProgressPhase::manualPaste);
    EXPECT_FALSE(coordinator->handlers().undo.holds().held());
    EXPECT_FALSE(std::filesystem::exists(spoolFiles.back())) << "the reset discards the held audio";
}

} // namespace
} // namespace orvane
