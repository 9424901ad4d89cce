/*
 * Exercises the coordinator's session state machine: events passed to transition() change the
 * published state, each call writes a state_transition trace event, and syncProgressPhase()
 * derives the published progress phase from the state and the phase already shown.
 * TransitionsTestAccess reaches into the handlers' dictation context to read or overwrite the live
 * session id, the queued start and the cancel token. The fixture drives states only through the
 * table's events, in the order recording, finalizing, injecting, done, and returns to idle by a
 * cancel or a return event. Further tests check which states arm Escape capture on the hotkey
 * monitor.
 */
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"

#include <gtest/gtest.h>

namespace orvane {

// Each accessor returns a reference, so a test can read a field of the live dictation context or
// overwrite it in place.
struct TransitionsTestAccess {
    static platform::Uuid& activeSessionID(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().id;
    }
    static std::optional<PendingSessionStart>& pendingSessionStart(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.pendingSessionStart;
    }
    static InjectionCancellationToken& activeCancelToken(DictationSessionCoordinator& c) {
        // Dereferences the shared token, so it requires the context to hold one.
        return *c.handlers().context.dictation().cancelToken;
    }
};

namespace {

using TransitionsAccess = TransitionsTestAccess;
using Phase = DictationProgressPhase;

// Adds helpers that move the coordinator between states using only transition events, never by
// assigning the published state.
class DictationSessionCoordinatorTransitionsTest : public testsupport::SessionCoordinatorFixture {
protected:
    // Drives the coordinator into a state through the table's own events.
    void driveTransitionsTo(DictationSessionState::Kind kind) {
        using Kind = DictationSessionState::Kind;
        // The events follow one another in the table's order; each early return stops at the
        // requested kind, and any other kind runs all four events and ends past injecting.
        auto& c = *coordinator;
        c.transition(DictationSessionEvent::sessionStarted());
        if (kind == Kind::recording) {
            return;
        }
        c.transition(DictationSessionEvent::sessionStopRequested());
        if (kind == Kind::finalizing) {
            return;
        }
        c.transition(DictationSessionEvent::finalizationSucceeded());
        if (kind == Kind::injecting) {
            return;
        }
        c.transition(DictationSessionEvent::injectionCompleted());
    }

    // Back to idle through the table: a cancel from an in-flight state, the return from done or error.
    void returnTransitionsToIdle() {
        using Kind = DictationSessionState::Kind;
        // Only in-flight states take a cancel and only done or error take the return; idle takes
        // no event, and any other state such as degraded is left as is and fails the assertion.
        const Kind kind = coordinator->published().state->kind();
        if (kind == Kind::recording || kind == Kind::finalizing || kind == Kind::injecting) {
            coordinator->transition(DictationSessionEvent::cancelRequested());
        } else if (kind == Kind::done || kind == Kind::error) {
            coordinator->transition(DictationSessionEvent::returnedToIdle());
        }
        ASSERT_EQ(coordinator->published().state.get(), DictationSessionState::idle());
    }

    const DictationSessionState& transitionsState() { return coordinator->published().state.get(); }
    Phase transitionsPhase() { return coordinator->published().progressPhase.get(); }
};

TEST_F(DictationSessionCoordinatorTransitionsTest, ConstructionEndsIdleWithTheInitialTraceEvents) {
    makeCoordinator();
    EXPECT_EQ(transitionsState(), DictationSessionState::idle());
    EXPECT_EQ(transitionsPhase(), Phase::idle);
    const auto names = traceEventNames();
    // Construction writes a state_transition for idle followed by coordinator_initialized, so
    // these are the last two trace names.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "state_transition");
    EXPECT_EQ(names.back(), "coordinator_initialized");
    const auto transition = lastTraceEvent("state_transition");
    ASSERT_TRUE(transition);
    EXPECT_EQ(transition->state, "idle");
    EXPECT_FALSE(transition->sessionID) << "no session is live in idle";
    EXPECT_EQ(lastTraceEvent("coordinator_initialized")->state, "idle");
}

TEST_F(DictationSessionCoordinatorTransitionsTest, AnEventThatDoesNotApplyIsStillTraced) {
    makeCoordinator();
    const std::size_t before = traceEvents().size();
    int notifications = 0;
    auto subscription = coordinator->published().state.onDidChange([&](const auto&) { ++notifications; });
    // Cancel has no effect in idle, yet the transition still publishes the state once and appends
    // exactly one state_transition event.
    coordinator->transition(DictationSessionEvent::cancelRequested());
    EXPECT_EQ(transitionsState(), DictationSessionState::idle());
    EXPECT_EQ(notifications, 1) << "observers hear the unchanged state too";
    ASSERT_EQ(traceEvents().size(), before + 1);
    EXPECT_EQ(traceEvents().back().event, "state_transition");
    EXPECT_EQ(traceEvents().back().state, "idle");
}

TEST_F(DictationSessionCoordinatorTransitionsTest, LiveStatesTraceTheActiveSessionAndAQueuedStartWins) {
    makeCoordinator();
    // The context holds a session id before any start; the start makes that id live and the trace
    // records it in upper case.
    const platform::Uuid active = TransitionsAccess::activeSessionID(*coordinator);
    coordinator->transition(DictationSessionEvent::sessionStarted());
    EXPECT_EQ(lastTraceEvent("state_transition")->sessionID, active.upperString());
    EXPECT_EQ(coordinator->liveSessionID(), active);

    PendingSessionStart queued;
    // A queued start placed directly in the context; the next transition traces its id instead of
    // the active one, and pendingOrLiveSessionID prefers it too.
    queued.sessionID = *platform::Uuid::parse("0f0e0d0c-0b0a-4908-8706-050403020100");
    TransitionsAccess::pendingSessionStart(*coordinator) = queued;
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    EXPECT_EQ(lastTraceEvent("state_transition")->sessionID, queued.sessionID.upperString());
    EXPECT_EQ(coordinator->pendingOrLiveSessionID(), queued.sessionID);
}

TEST_F(DictationSessionCoordinatorTransitionsTest, LeavingRecordingResumesMediaAndUnlocksTheRecording) {
    makeCoordinator();
    driveTransitionsTo(DictationSessionState::Kind::recording);
    // Locked before leaving recording so the check below shows the degraded transition unlocks it.
    coordinator->published().isRecordingLocked = true;
    coordinator->transition(DictationSessionEvent::degraded({DictationBlockingReason::hotkeyRegistration}));
    EXPECT_EQ(transitionsState(), DictationSessionState::degraded({DictationBlockingReason::hotkeyRegistration}));
    EXPECT_FALSE(coordinator->published().isRecordingLocked.get());
    EXPECT_EQ(transitionsPhase(), Phase::needsAttention);
    EXPECT_EQ(lastTraceEvent("state_transition")->state, "degraded");
}

TEST_F(DictationSessionCoordinatorTransitionsTest,
       StartingFromDoneRecordsAgainAndStartingWhileRecordingChangesNothing) {
    makeCoordinator();
    driveTransitionsTo(DictationSessionState::Kind::done);
    // From done a start records again; a second start while recording keeps both the state and the
    // lock.
    coordinator->transition(DictationSessionEvent::sessionStarted());
    EXPECT_EQ(transitionsState(), DictationSessionState::recording());
    coordinator->published().isRecordingLocked = true;
    coordinator->transition(DictationSessionEvent::sessionStarted());
    EXPECT_EQ(transitionsState(), DictationSessionState::recording());
    EXPECT_TRUE(coordinator->published().isRecordingLocked.get()) << "recording did not end";
}

// One row: the state driven to, the phase set before syncing, and the phase expected after.
struct SessionPhaseCase {
    DictationSessionState::Kind state;
    Phase before;
    Phase after;
};

TEST_F(DictationSessionCoordinatorTransitionsTest, TheProgressPhaseFollowsTheStateAndKeepsShownResults) {
    using Kind = DictationSessionState::Kind;
    // Worked rows: finalizing keeps transcribing but turns a completed phase into uploading; done
    // keeps manualPaste and cancelled but resets completed to idle; idle keeps completed but
    // resets uploading; recording replaces even an error phase.
    const std::vector<SessionPhaseCase> cases = {
        {Kind::finalizing, Phase::transcribing, Phase::transcribing},
        {Kind::finalizing, Phase::completed, Phase::uploading},
        {Kind::injecting, Phase::manualPaste, Phase::injecting},
        {Kind::done, Phase::manualPaste, Phase::manualPaste},
        {Kind::done, Phase::cancelled, Phase::cancelled},
        {Kind::done, Phase::completed, Phase::idle},
        {Kind::idle, Phase::completed, Phase::completed},
        {Kind::idle, Phase::uploading, Phase::idle},
        {Kind::recording, Phase::error, Phase::recording},
    };
    makeCoordinator();
    for (const auto& testCase : cases) {
        // Each row starts from idle so the previous row's state cannot affect it.
        returnTransitionsToIdle();
        if (testCase.state != Kind::idle) {
            driveTransitionsTo(testCase.state);
        }
        // Set directly so the sync sees the chosen phase as the one currently shown.
        coordinator->published().progressPhase = testCase.before;
        coordinator->syncProgressPhase();
        EXPECT_EQ(transitionsPhase(), testCase.after)
            << DictationSessionState::traceName(testCase.state) << " from " << name(testCase.before);
    }
}

TEST_F(DictationSessionCoordinatorTransitionsTest, AFailedShortcutRegistrationNeedsAttentionEvenOverACompletedPhase) {
    // A shortcut that needs a registration, which then fails.
    static_cast<void>(defaults().set(kSelectedGlobalHotkeyPresetKey,
                                     std::string(rawValue(GlobalHotkeyShortcutPreset::controlOptionSpace))));
    makeCoordinator();
    // Every registration now fails with the given status, so refreshing the monitor records a
    // registration failure.
    desktop.globalHotKeys().failAllRegistrations(-9878);
    coordinator->refreshHotkeyMonitor("manual");
    ASSERT_TRUE(coordinator->handlers().hotkeys.hasRegistrationFailed());
    // A completed phase would otherwise be kept, so this shows the failed registration takes
    // priority.
    coordinator->published().progressPhase = Phase::completed;
    coordinator->syncProgressPhase();
    EXPECT_EQ(transitionsPhase(), Phase::needsAttention);
    // Called with false, the blocking reasons leave out the microphone and list only the
    // registration.
    EXPECT_EQ(coordinator->blockingReasons(false), std::vector{DictationBlockingReason::hotkeyRegistration});
}

TEST_F(DictationSessionCoordinatorTransitionsTest, TheMicrophoneBlocksOnlyWhenAskedFor) {
    testsupport::SessionCoordinatorOptions options;
    options.microphone = platform::MicrophoneAuthorization::denied;
    makeCoordinator(options);
    // A denied microphone counts as blocking only when the caller asks with true, and alone it
    // does not move the phase to needsAttention.
    EXPECT_TRUE(coordinator->blockingReasons(false).empty());
    EXPECT_EQ(coordinator->blockingReasons(true), std::vector{DictationBlockingReason::microphonePermission});
    EXPECT_EQ(transitionsPhase(), Phase::idle) << "the microphone alone does not need attention";
}

TEST_F(DictationSessionCoordinatorTransitionsTest, APhaseChangeClearsLiveCaptureAndTheSameValueDoesNot) {
    makeCoordinator();
    auto& published = coordinator->published();
    published.captureIsLive = true;
    // Construction already left the phase idle, so this assignment is no change and the
    // live-capture flag survives.
    published.progressPhase = Phase::idle;
    EXPECT_TRUE(published.captureIsLive.get()) << "an unchanged phase runs no hook";
    const std::size_t logged = desktop.log().count("progressPhase");
    // A real change runs the phase hook, which clears live capture and logs one progressPhase
    // line.
    published.progressPhase = Phase::recording;
    EXPECT_FALSE(published.captureIsLive.get());
    EXPECT_EQ(desktop.log().count("progressPhase"), logged + 1);
}

TEST_F(DictationSessionCoordinatorTransitionsTest, EscapeCaptureIsArmedWhileASessionIsInFlight) {
    testsupport::SessionCoordinatorOptions options;
    options.escapeCancelInFlightEnabled = true;
    options.undoCancelBannerEnabled = true;
    makeCoordinator(options);
    // Idle arms nothing; recording and finalizing arm Escape, and a cancel back to idle disarms
    // it.
    EXPECT_FALSE(hotkeyMonitor().isEscapeCaptureArmed());
    driveTransitionsTo(DictationSessionState::Kind::recording);
    EXPECT_TRUE(hotkeyMonitor().isEscapeCaptureArmed());
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    EXPECT_TRUE(hotkeyMonitor().isEscapeCaptureArmed());
    coordinator->transition(DictationSessionEvent::cancelRequested());
    EXPECT_FALSE(hotkeyMonitor().isEscapeCaptureArmed());

    // The undo banner keeps Escape armed while the session is idle.
    coordinator->published().manualPasteReason = ManualPasteReason::cancelledUndo;
    coordinator->published().progressPhase = Phase::manualPaste;
    // The banner counts as armed only with the cancelledUndo reason and the manualPaste phase
    // together, and it makes the monitor capture Escape even though the session is idle.
    EXPECT_TRUE(coordinator->isUndoBannerEscapeArmed());
    EXPECT_TRUE(hotkeyMonitor().isEscapeCaptureArmed());
    EXPECT_TRUE(coordinator->isEscapeCancelGestureExpected());
}

TEST_F(DictationSessionCoordinatorTransitionsTest, ADirectAssignmentSyncsEscapeButRecordsNoTransition) {
    testsupport::SessionCoordinatorOptions options;
    options.escapeCancelInFlightEnabled = true;
    makeCoordinator(options);
    driveTransitionsTo(DictationSessionState::Kind::recording);
    ASSERT_TRUE(hotkeyMonitor().isEscapeCaptureArmed());
    const std::size_t before = traceEvents().size();
    // Assigning the state bypasses transition(), so no trace event is written, yet the Escape
    // arming still follows the new state.
    coordinator->published().state = DictationSessionState::error("capture failed");
    EXPECT_FALSE(hotkeyMonitor().isEscapeCaptureArmed()) << "an error state has nothing to cancel";
    EXPECT_EQ(traceEvents().size(), before);
    coordinator->syncProgressPhase();
    EXPECT_EQ(transitionsPhase(), Phase::error);
    coordinator->transition(DictationSessionEvent::returnedToIdle());
    EXPECT_EQ(transitionsState(), DictationSessionState::idle());
    EXPECT_EQ(transitionsPhase(), Phase::error) << "an error phase stays until the progress reset";
}

TEST_F(DictationSessionCoordinatorTransitionsTest, WithoutTheEscapeFlagNothingIsArmedButALatchedRecordingStillCancels) {
    testsupport::SessionCoordinatorOptions options;
    options.escapeCancelInFlightEnabled = false;
    options.undoCancelBannerEnabled = true;
    makeCoordinator(options);
    driveTransitionsTo(DictationSessionState::Kind::recording);
    EXPECT_FALSE(hotkeyMonitor().isEscapeCaptureArmed());
    EXPECT_FALSE(coordinator->isEscapeCancelGestureExpected()) << "an unlatched hold is ended by release";
    // Latching the recording makes the coordinator expect an Escape cancel even though the monitor
    // is not armed; the stop request then removes that expectation.
    coordinator->published().isRecordingLocked = true;
    EXPECT_TRUE(coordinator->isEscapeCancelGestureExpected());
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    EXPECT_FALSE(coordinator->isEscapeCancelGestureExpected());

    // With the flag off, the undo banner does not arm Escape either, though the banner option is
    // on.
    coordinator->published().manualPasteReason = ManualPasteReason::cancelledUndo;
    coordinator->published().progressPhase = Phase::manualPaste;
    EXPECT_FALSE(coordinator->isUndoBannerEscapeArmed());
    EXPECT_FALSE(hotkeyMonitor().isEscapeCaptureArmed());
}

TEST_F(DictationSessionCoordinatorTransitionsTest, TheMonitorsEscapeHooksReachTheCoordinatorWhileItLives) {
    testsupport::SessionCoordinatorOptions options;
    options.escapeCancelInFlightEnabled = true;
    makeCoordinator(options);
    driveTransitionsTo(DictationSessionState::Kind::injecting);
    // The monitor holds the coordinator's hooks as callables; the predicate must be set before it
    // is called.
    ASSERT_TRUE(hotkeyMonitor().isCancelGestureExpected);
    EXPECT_TRUE(hotkeyMonitor().isCancelGestureExpected());
    // In injecting, the arm hook cancels the live session's cancel token.
    hotkeyMonitor().onEscapeCancelArm();
    EXPECT_TRUE(TransitionsAccess::activeCancelToken(*coordinator).isCancelled);

    // Copies of the hooks outlive the coordinator; after the reset the predicate answers false and
    // arming has no effect.
    auto predicate = hotkeyMonitor().isCancelGestureExpected;
    auto arm = hotkeyMonitor().onEscapeCancelArm;
    coordinator.reset();
    EXPECT_FALSE(predicate()) << "a gone coordinator expects no cancel";
    arm(); // and arming does nothing
}

TEST_F(DictationSessionCoordinatorTransitionsTest, AnInFlightCancelIsArmedOnlyDuringFinalizingOrInjecting) {
    testsupport::SessionCoordinatorOptions options;
    options.escapeCancelInFlightEnabled = true;
    makeCoordinator(options);
    driveTransitionsTo(DictationSessionState::Kind::recording);
    // Recording is not in flight, so arming leaves the token untouched; after the stop request the
    // state is finalizing and the same call cancels it.
    coordinator->armInFlightEscapeCancel();
    EXPECT_FALSE(TransitionsAccess::activeCancelToken(*coordinator).isCancelled);
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    coordinator->armInFlightEscapeCancel();
    EXPECT_TRUE(TransitionsAccess::activeCancelToken(*coordinator).isCancelled);
}

} // namespace
} // namespace orvane
