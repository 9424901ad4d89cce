/*
 * Tests UndoAudioHolds, which keeps the captured audio of an undone dictation and decides what
 * becomes of its spool file. The held audio carries an AudioCaptureRecoveryLease on a real spool
 * file, so each test checks the disk once the lease's copies are dropped and the virtual loop has
 * run. Discarding erases the file unless the pending-result predicate or the finalizing capture
 * still owns it, releasing the audio to its own session keeps the file, and a forced end keeps
 * both captures. The pending-stop and pending-hold bookkeeping is keyed by session ID.
 */
#include "orvane/session/components/UndoAudioHolds.h"

#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "tests/orvane/capture/CaptureSpoolTestWorld.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvane {
namespace {

// Two distinct sessions, so that a call for the other one can be shown to leave the first one's
// state alone.
const platform::Uuid kUndoHeldSession = *platform::Uuid::parse("0d0d0d0d-0000-4000-8000-000000000001");
const platform::Uuid kUndoOtherSession = *platform::Uuid::parse("0d0d0d0d-0000-4000-8000-000000000002");

// Held audio on a real spool file, so what becomes of the file is what a test sees.
class UndoAudioHoldsTest : public ::testing::Test {
protected:
    HeldUndoAudio heldAudio(const platform::Uuid& sessionID) {
        // Each call writes a new spool file and overwrites `file`, so a test that needs two files
        // must copy the first path.
        file = spool.writeIdentitySpool(testsupport::spoolIdentity(), 4);
        HeldUndoAudio audio;
        audio.sessionID = sessionID;
        // The lease is built from the record read back from that spool file and is given
        // `discards` for privacy discards.
        audio.captureResult.recoveryLease = AudioCaptureRecoveryLease::make(
            spool.files().readRecord(file, spool.directory()), spool.directory(), discards);
        return audio;
    }
    // Whether the spool file is still on disk once every copy of the capture here is gone.
    bool fileStaysOnceDropped(HeldUndoAudio& audio) {
        // Drops this test's copy of the lease and runs the loop, so that any deletion it schedules
        // has happened before the check.
        audio.captureResult.recoveryLease.reset();
        spool.time().runUntilIdle();
        return std::filesystem::exists(file);
    }

    testsupport::CaptureSpoolTestWorld spool;
    std::shared_ptr<CaptureRecoveryPrivacyDiscards> discards = spool.makePrivacyDiscards();
    std::filesystem::path file;
    bool pendingResultOwns = false;
    // The holds ask this predicate whether the pending result owns a held capture; the tests flip
    // the flag to set the answer.
    UndoAudioHolds holds{[this](const HeldUndoAudio&) { return pendingResultOwns; }};
};

TEST_F(UndoAudioHoldsTest, DiscardingTheHeldAudioErasesItsSpoolFileUnlessSomethingElseOwnsIt) {
    struct Case {
        const char* name;
        bool ownedByPendingResult;
        bool ownedByFinalization;
        bool fileStays;
    };
    const Case cases[] = {
        {"needed by nothing else", false, false, false},
        {"owned by the pending result", true, false, true},
        {"the capture finalization works on", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto audio = heldAudio(kUndoHeldSession);
        // Each case writes a fresh file and holds its audio.
        holds.hold(audio);
        pendingResultOwns = c.ownedByPendingResult;
        if (c.ownedByFinalization) {
            // Marks the same capture as the one being finalized, which keeps its file through the
            // discard.
            holds.setFinalizingCapture(audio);
        }
        holds.discardHeldAudio();
        spool.time().runUntilIdle();
        EXPECT_FALSE(holds.held());
        EXPECT_EQ(std::filesystem::exists(file), c.fileStays);
        // Clears both owners and drops the test's own lease, so the next case starts with nothing
        // held.
        holds.forgetFinalizingCapture();
        audio.captureResult.recoveryLease.reset();
        spool.time().runUntilIdle();
    }
}

TEST_F(UndoAudioHoldsTest, ReleasingTheHeldAudioOfItsSessionKeepsTheSpoolFile) {
    auto audio = heldAudio(kUndoHeldSession);
    holds.hold(audio);
    // Release matches by session ID, so a different session leaves the audio held.
    holds.releaseHeldAudio(kUndoOtherSession);
    ASSERT_TRUE(holds.held()) << "another session's release leaves it held";

    holds.releaseHeldAudio(kUndoHeldSession);
    EXPECT_FALSE(holds.held());
    spool.time().runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(file)) << "the result built from it carries the lease on";
    audio.captureResult.recoveryLease->keepFileWhenDropped();
}

TEST_F(UndoAudioHoldsTest, EscapeBookkeepingFollowsItsSessions) {
    holds.notePendingStop(kUndoHeldSession);
    EXPECT_TRUE(holds.hasPendingStops());
    holds.endPendingStop(kUndoOtherSession);
    EXPECT_TRUE(holds.hasPendingStops());
    holds.endPendingStop(kUndoHeldSession);
    EXPECT_FALSE(holds.hasPendingStops());

    holds.markPendingHold(kUndoHeldSession);
    EXPECT_FALSE(holds.takePendingHold(kUndoOtherSession));
    EXPECT_EQ(holds.pendingHold(), kUndoHeldSession);
    EXPECT_TRUE(holds.takePendingHold(kUndoHeldSession));
    EXPECT_FALSE(holds.pendingHold());
}

TEST_F(UndoAudioHoldsTest, EscapeDuringFinalizingHoldsTheFinalizingCapture) {
    auto audio = heldAudio(kUndoHeldSession);
    holds.setFinalizingCapture(audio);
    EXPECT_TRUE(holds.isFinalizingCaptureOf(kUndoHeldSession));
    EXPECT_FALSE(holds.isFinalizingCaptureOf(kUndoOtherSession));
    // Moves the finalizing capture into the held slot, so it is no longer the finalizing one.
    holds.holdFinalizingCapture();
    EXPECT_FALSE(holds.finalizingCapture());
    ASSERT_TRUE(holds.held());
    EXPECT_EQ(holds.held()->sessionID, kUndoHeldSession);

    holds.markPendingHold(kUndoOtherSession);
    // clear drops both the held audio and the pending hold; the file then goes with the last copy
    // of the lease.
    holds.clear();
    EXPECT_FALSE(holds.held());
    EXPECT_FALSE(holds.pendingHold());
    EXPECT_FALSE(fileStaysOnceDropped(audio)) << "an undecided lease takes its file with it";
}

TEST_F(UndoAudioHoldsTest, BeforeAForcedEndBothCapturesKeepTheirSpoolFilesForTheNextLaunch) {
    auto finalizing = heldAudio(kUndoOtherSession);
    // Copied because the next heldAudio call overwrites `file`.
    const auto finalizingFile = file;
    auto held = heldAudio(kUndoHeldSession);
    holds.setFinalizingCapture(finalizing);
    holds.hold(held);
    // Both the held and the finalizing capture are let go, and their files still exist after every
    // copy of their leases has been dropped.
    holds.preserveForNextLaunchAndForget();
    EXPECT_FALSE(holds.held());
    EXPECT_FALSE(holds.finalizingCapture());
    EXPECT_TRUE(fileStaysOnceDropped(held));
    finalizing.captureResult.recoveryLease.reset();
    spool.time().runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(finalizingFile));
}

} // namespace
} // namespace orvane
