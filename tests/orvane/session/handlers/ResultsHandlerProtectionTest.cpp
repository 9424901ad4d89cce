/*
 * Tests what the coordinator does with recordings under memory pressure and with privacy discards
 * of spooled audio: the answers of `protectRecoverableRecordings` and
 * `isSafeToTerminateUnderMemoryLimit`, and the memory-pause presentation, for each kind of live or
 * held work. Spooled captures are real files in a `CaptureSpoolTestWorld`, and their leases are
 * made with the same `CaptureRecoveryPrivacyDiscards` that `SetUp` gives the coordinator. A test
 * can therefore drop a lease, drain simulated time and check on disk whether the file survived. It
 * can also make an erasure fail and watch the retry that a later check starts.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/capture/CaptureRecoveryPrivacyDiscards.h"
#include "orvane/history/DictationHistoryStore.h"
#include "platform/sim/SimHttpNetwork.h"
#include "tests/orvane/capture/CaptureSpoolTestWorld.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvane {

// Reaches handler state the tests arrange or inspect: undo holds, the finalization task, a pending
// press, the ready-result hand-off, the active session id, and the privacy discard entry point.
struct ProtectionTestAccess {
    static UndoAudioHolds& undoHolds(DictationSessionCoordinator& c) { return c.handlers().undo.holds(); }
    static const std::optional<concurrency::TaskHandle<void>>& finalizationTask(DictationSessionCoordinator& c) {
        return c.handlers().finalization.task();
    }
    static std::optional<PendingSessionStart>& pendingSessionStart(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.pendingSessionStart;
    }
    static ReadyResultHandOff& pendingHistoryPayload(DictationSessionCoordinator& c) {
        return c.handlers().results.readyResults();
    }
    static platform::Uuid activeSessionID(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().id;
    }
    // Forwards the lease by move, so the handler's call may take the last reference to it.
    static void discardForPrivacy(DictationSessionCoordinator& c, std::shared_ptr<AudioCaptureRecoveryLease> lease) {
        c.handlers().results.discardRecoveryLeaseForPrivacy(std::move(lease));
    }
};

namespace {

using ProtectionAccess = ProtectionTestAccess;
using Presentation = MemoryPauseMainPresentation;

// The coordinator with spooled captures on real files: each lease keeps its file only when something decides so.
class DictationSessionCoordinatorProtectionTest : public testsupport::SessionCoordinatorFixture {
protected:
    // Runs after the members below are built, so `discards` already exists and the coordinator and
    // the tests' leases share it.
    void SetUp() override {
        testsupport::SessionCoordinatorOptions options;
        options.captureRecoveryPrivacyDiscards = discards;
        makeCoordinator(options);
    }

    // Writes a spool record for the given request in the fixture namespace and leases it; the path
    // comes back too, so a test can check the file after the lease is gone.
    std::pair<std::shared_ptr<AudioCaptureRecoveryLease>, std::filesystem::path> spooledLease(const char* request) {
        const auto identity =
            testsupport::spoolIdentity(CaptureRecoveryContext{}, testsupport::kSpoolNamespace, request);
        const auto file = spool.writeIdentitySpool(identity, 4);
        return {AudioCaptureRecoveryLease::make(spool.files().readRecord(file, spool.directory()), spool.directory(),
                                                discards),
                file};
    }
    // Each call gets a fresh random session id; the lease rides along in the capture result, so
    // holding this audio keeps the spool leased.
    HeldUndoAudio heldAudio(std::shared_ptr<AudioCaptureRecoveryLease> lease) {
        HeldUndoAudio audio;
        audio.sessionID = desktop.crypto().randomUuid();
        audio.captureResult.duration = 2.0;
        audio.captureResult.recoveryLease = std::move(lease);
        return audio;
    }
    // Works for recording, finalizing and injecting: recording needs only the start, finalizing
    // also the stop, and injecting also a successful finalization.
    void driveTo(DictationSessionState::Kind kind) {
        coordinator->transition(DictationSessionEvent::sessionStarted());
        // Returns before the ASSERT, so a recording target is not checked here.
        if (kind == DictationSessionState::Kind::recording) {
            return;
        }
        coordinator->transition(DictationSessionEvent::sessionStopRequested());
        if (kind == DictationSessionState::Kind::injecting) {
            coordinator->transition(DictationSessionEvent::finalizationSucceeded());
        }
        ASSERT_EQ(coordinator->published().state->kind(), kind);
    }
    // A file whose erasure cannot succeed: a directory stands where the spool file was.
    static void blockErasure(const std::filesystem::path& file) {
        // Removing first lets an empty directory take the file's path; a later `remove` of that
        // empty directory makes erasure possible again.
        std::filesystem::remove(file);
        std::filesystem::create_directory(file);
    }

    // Declared before `discards`, whose initializer uses `spool.files()`; members are built in
    // declaration order, so swapping them would use an unbuilt spool.
    testsupport::CaptureSpoolTestWorld spool;
    std::shared_ptr<CaptureRecoveryPrivacyDiscards> discards =
        CaptureRecoveryPrivacyDiscards::make(spool.files(), time);
};

TEST_F(DictationSessionCoordinatorProtectionTest, WhileARecordingIsBeingStartedNeitherAnswerLetsGoOrTouchesAnything) {
    PendingSessionStart start;
    start.sessionID = desktop.crypto().randomUuid();
    ProtectionAccess::pendingSessionStart(*coordinator) = start;
    const auto session = ProtectionAccess::activeSessionID(*coordinator);
    // A press waiting to start counts as a live capture even though the session is still idle.
    EXPECT_TRUE(coordinator->handlers().results.hasLiveCapture());
    EXPECT_FALSE(coordinator->isSafeToTerminateUnderMemoryLimit());
    // Refusing here must change nothing; the checks below confirm state, id, pending start and
    // error message are as they were.
    EXPECT_FALSE(coordinator->protectRecoverableRecordings());
    EXPECT_EQ(coordinator->published().state.get(), DictationSessionState::idle());
    EXPECT_EQ(ProtectionAccess::activeSessionID(*coordinator), session);
    EXPECT_TRUE(ProtectionAccess::pendingSessionStart(*coordinator));
    EXPECT_FALSE(coordinator->published().lastErrorMessage.get());
    // Cleared so the coordinator is not left holding a start that nothing will complete.
    ProtectionAccess::pendingSessionStart(*coordinator).reset();
}

TEST_F(DictationSessionCoordinatorProtectionTest, ARecordingIsFinalizedByTheHardLimitBeforeTheAnswer) {
    driveTo(DictationSessionState::Kind::recording);
    EXPECT_TRUE(coordinator->handlers().results.hasLiveCapture());
    // The check itself ends the recording: after it the session is already finalizing, before any
    // decision is returned.
    EXPECT_FALSE(coordinator->isSafeToTerminateUnderMemoryLimit());
    EXPECT_EQ(coordinator->published().state->kind(), DictationSessionState::Kind::finalizing);
    // Lets the finalization the check started run to its end.
    time.runUntilIdle();
}

TEST_F(DictationSessionCoordinatorProtectionTest, AFinalizationIsStoppedWithItsAudioKeptForTheNextLaunch) {
    // A cloud dictation of the signed-in account whose relay never answers.
    ASSERT_TRUE(historyStore().mountNamespace(testsupport::kSessionFixtureAccountNamespace));
    platform::sim::SimHttpReply silent;
    silent.neverAnswer = true;
    // Both transcription routes never answer, so the finalization task below stays pending until
    // it is cancelled.
    desktop.httpNetwork().route("POST", "https://relay.test/v1/transcriptions", silent);
    desktop.httpNetwork().route("POST", "/v1/dictation/submit", silent);
    driveTo(DictationSessionState::Kind::finalizing);
    AudioCaptureSessionResult capture;
    capture.sampleRate = 16'000;
    capture.samples = std::vector<float>(32'000, 0.2f);
    capture.duration = 2.0;
    capture.peakBufferRMS = 0.2f;
    capture.nonSilentBufferCount = 10;
    coordinator->handlers().finalization.beginFinalization(capture, ProtectionAccess::activeSessionID(*coordinator),
                                                           coordinator->handlers().context.currentUptimeMillis(),
                                                           std::nullopt);
    time.runUntilIdle();
    auto [lease, file] = spooledLease(testsupport::kSpoolRequest);
    // Holding the lease as the finalizing capture is what ties the spool file to the cut-off
    // finalization.
    ProtectionAccess::undoHolds(*coordinator).setFinalizingCapture(heldAudio(lease));
    ASSERT_TRUE(ProtectionAccess::finalizationTask(*coordinator));
    const auto finalization = *ProtectionAccess::finalizationTask(*coordinator);
    // A transcript that is still recoverable makes `protectRecoverableRecordings` report false
    // even though it does stop the work.
    coordinator->published().lastRecoverableTranscript = std::string("последний текст");
    const auto session = ProtectionAccess::activeSessionID(*coordinator);

    EXPECT_FALSE(coordinator->protectRecoverableRecordings()) << "the recoverable transcript is still unsaved";
    EXPECT_TRUE(finalization.isCancelled());
    EXPECT_FALSE(ProtectionAccess::finalizationTask(*coordinator));
    EXPECT_FALSE(ProtectionAccess::undoHolds(*coordinator).finalizingCapture());
    // The stopped session is replaced, so nothing late from it can match the active id.
    EXPECT_NE(ProtectionAccess::activeSessionID(*coordinator), session);
    const std::string message(ResultsHandler::kProtectedRecordingsMessage);
    EXPECT_EQ(coordinator->published().lastErrorMessage.get(), message);
    EXPECT_EQ(coordinator->published().lastErrorKind.get(), DictationErrorKind::transcriptionUnavailable);
    EXPECT_EQ(coordinator->published().state.get(), DictationSessionState::error(message));

    // With the test's reference dropped as well, the file would go if anything still decided to
    // discard it; it staying shows the protection kept it.
    lease.reset();
    time.runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(file)) << "the spooled audio stays for recovery";
}

TEST_F(DictationSessionCoordinatorProtectionTest, ADeliveryIsEndedAsAFailedInjection) {
    driveTo(DictationSessionState::Kind::injecting);
    // Returns true here because nothing unsaved is left: the delivery becomes a failed injection,
    // and the session moves to error with the protection message.
    EXPECT_TRUE(coordinator->protectRecoverableRecordings());
    const std::string message(ResultsHandler::kProtectedRecordingsMessage);
    // Only the injection's failure leaves `injecting`: the table keeps the state for a finalization's.
    EXPECT_EQ(coordinator->published().state.get(), DictationSessionState::error(message));
}

TEST_F(DictationSessionCoordinatorProtectionTest, WhileIdleHeldUndoAudioIsKeptOnDiskAndTheProcessMayEnd) {
    auto [lease, file] = spooledLease(testsupport::kSpoolRequest);
    ProtectionAccess::undoHolds(*coordinator).hold(heldAudio(lease));
    // Held undo audio alone keeps the process from ending.
    EXPECT_FALSE(coordinator->isSafeToTerminateUnderMemoryLimit());

    EXPECT_TRUE(coordinator->protectRecoverableRecordings());
    // Protection lets go of the hold, but the file is kept on disk below for the next launch, and
    // the session stays idle with no message.
    EXPECT_FALSE(ProtectionAccess::undoHolds(*coordinator).held());
    EXPECT_FALSE(coordinator->published().lastErrorMessage.get());
    EXPECT_EQ(coordinator->published().state.get(), DictationSessionState::idle());
    lease.reset();
    time.runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(DictationSessionCoordinatorProtectionTest, AResultWaitingForHistoryBlocksTheProtectionAltogether) {
    driveTo(DictationSessionState::Kind::injecting);
    PendingHistoryPayload payload;
    payload.requestID = desktop.crypto().randomUuid();
    payload.transcript = "ждёт истории";
    ProtectionAccess::pendingHistoryPayload(*coordinator).hold(payload);
    // A result not yet in history refuses protection before anything is touched: state, payload
    // and session stay as they were.
    EXPECT_FALSE(coordinator->protectRecoverableRecordings());
    EXPECT_EQ(coordinator->published().state->kind(), DictationSessionState::Kind::injecting);
    EXPECT_TRUE(ProtectionAccess::pendingHistoryPayload(*coordinator).pending());
}

TEST_F(DictationSessionCoordinatorProtectionTest, AFailedPrivacyDiscardShowsItsMessageUntilARetrySucceeds) {
    auto [lease, file] = spooledLease(testsupport::kSpoolRequest);
    blockErasure(file);
    // The discard's erasure fails on the directory, so its message stays up; no error kind is set
    // because it is not a dictation failure.
    ProtectionAccess::discardForPrivacy(*coordinator, lease);
    time.runUntilIdle();
    const std::string failed(ResultsHandler::kPrivacyDiscardFailedMessage);
    EXPECT_EQ(coordinator->published().lastErrorMessage.get(), failed);
    EXPECT_FALSE(coordinator->published().lastErrorKind.get());

    // Outstanding erasures hold the process and the protection while no transcript can be recovered.
    EXPECT_FALSE(coordinator->protectRecoverableRecordings());
    // Mounting lets the presentation report protected content instead of an unavailable account.
    ASSERT_TRUE(coordinator->mountHistory(testsupport::accessTokenWithSubject("3F2504E0-4F89-41D3-9A0C-0305E82C33B8")));
    EXPECT_EQ(memoryPausePresentation(coordinator->memoryPauseSummary()), Presentation::protectedContent);

    std::filesystem::remove(file);
    // Moves time six seconds on, far enough that the next check retries the erasure.
    time.advance(std::chrono::seconds(6));
    (void)coordinator->isSafeToTerminateUnderMemoryLimit(); // the check itself retries the erasure
    time.runUntilIdle();
    EXPECT_FALSE(coordinator->published().lastErrorMessage.get());
    // Once the erasure succeeds, its message is cleared and nothing blocks termination, so the
    // footer goes back to waiting.
    EXPECT_TRUE(coordinator->isSafeToTerminateUnderMemoryLimit());
    EXPECT_EQ(memoryPausePresentation(coordinator->memoryPauseSummary()), Presentation::waiting);
}

TEST_F(DictationSessionCoordinatorProtectionTest, ARecoveredErasureLeavesAnotherMessageInPlace) {
    auto [lease, file] = spooledLease(testsupport::kSpoolRequest);
    blockErasure(file);
    ProtectionAccess::discardForPrivacy(*coordinator, lease);
    time.runUntilIdle();
    // Another message replaces the discard's one before the retry.
    coordinator->published().lastErrorMessage = std::string("Другая ошибка");
    std::filesystem::remove(file);
    time.advance(std::chrono::seconds(6));
    (void)coordinator->isSafeToTerminateUnderMemoryLimit();
    time.runUntilIdle();
    // A successful retry clears only its own message; a message put there by anything else stays.
    EXPECT_EQ(coordinator->published().lastErrorMessage.get(), std::optional<std::string>("Другая ошибка"));
}

TEST_F(DictationSessionCoordinatorProtectionTest, APrivacyDiscardWithoutALeaseDoesNothing) {
    // A null lease starts no erasure and sets no message, so the discards object stays settled.
    ProtectionAccess::discardForPrivacy(*coordinator, nullptr);
    time.runUntilIdle();
    EXPECT_FALSE(coordinator->published().lastErrorMessage.get());
    EXPECT_TRUE(discards->isSettledNow());
}

TEST_F(DictationSessionCoordinatorProtectionTest, WithoutAMountedAccountTheFooterSaysSoUnlessWorkIsUnfinished) {
    // With no account mounted and nothing pending, the footer says the account is unavailable.
    EXPECT_EQ(memoryPausePresentation(coordinator->memoryPauseSummary()), Presentation::accountUnavailable);
    // One late copy target is unfinished work: it changes the footer to protected content and
    // keeps the process from ending.
    coordinator->published().lateCloudCopyTargets =
        std::vector<LateCloudCopyTarget>{{desktop.crypto().randomUuid(), "поздний текст"}};
    EXPECT_EQ(memoryPausePresentation(coordinator->memoryPauseSummary()), Presentation::protectedContent);
    EXPECT_FALSE(coordinator->isSafeToTerminateUnderMemoryLimit());
}

} // namespace
} // namespace orvane
