/*
 * Tests how the press handler queues a dictation start that arrives while an earlier session is
 * still finalizing or has finished, and how the coordinator's return to idle later starts, drops
 * or rejects that queued start. The access struct reaches into the coordinator's press state so
 * each test can read or overwrite the held flag, the pending start, the tap-toggle bring-up and
 * the active session ID. The fixture builds a coordinator in a chosen activation mode and drives
 * it through transitions to finalizing, error or done. It also builds queued starts whose
 * selection probes wait on virtual time. Tests assert on published state, probe cancellation and
 * trace events, and TearDown cancels every probe before draining the virtual clock.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace orvane {

// Each accessor returns a reference into the coordinator's dictation press context, so a test can
// set a field directly as well as read it.
struct QueuedSessionsTestAccess {
    static bool& hotkeyIsHeld(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.hotkeyIsHeld;
    }
    static std::optional<PendingSessionStart>& pendingSessionStart(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.pendingSessionStart;
    }
    static TapToggleBringUpState& bringUp(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.tapToggleBringUpState;
    }
    static platform::Uuid& activeSessionID(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().id;
    }
};

namespace {

using QueuedAccess = QueuedSessionsTestAccess;
using namespace std::chrono_literals;

// Three distinct fixed session IDs: two for queued starts and one for a bring-up owned by some
// other session. Assertions compare them with trace session IDs through upperString.
const platform::Uuid kQueuedFirst = *platform::Uuid::parse("44444444-4444-4444-8444-444444444444");
const platform::Uuid kQueuedSecond = *platform::Uuid::parse("55555555-5555-4555-8555-555555555555");
const platform::Uuid kQueuedOtherBringUp = *platform::Uuid::parse("66666666-6666-4666-8666-666666666666");

// The probe sleeps 30 seconds of virtual time, longer than any test here advances the clock (at
// most 3 s in total). It therefore stays pending unless something cancels it, which is what the
// tests observe.
concurrency::Task<SelectionProbeResult> queuedProbeThatWaits() {
    co_await concurrency::sleepFor(std::chrono::seconds(30));
    co_return SelectionProbeResult::noSelection();
}

class DictationSessionCoordinatorQueuedSessionsTest : public testsupport::SessionCoordinatorFixture {
protected:
    // runUntilIdle drains the work queued while the coordinator is built, so each test starts from
    // a coordinator with no pending virtual-time work.
    void makeQueuedCoordinator(std::string mode) {
        testsupport::SessionCoordinatorOptions options;
        options.recordingActivationMode = std::move(mode);
        makeCoordinator(options);
        time.runUntilIdle();
    }

    // A start as a press during a busy session leaves it, with a selection probe still running.
    PendingSessionStart queuedStart(platform::Uuid sessionID) {
        PendingSessionStart start;
        start.sessionID = sessionID;
        start.hotkeyPressDate = time.wallNow();
        // The handle is also kept in queuedProbes_, so TearDown can still cancel the probe after
        // the start has been moved into the coordinator.
        start.selectionProbeTask = concurrency::spawn<SelectionProbeResult>(time.main(), queuedProbeThatWaits());
        queuedProbes_.push_back(*start.selectionProbeTask);
        return start;
    }

    // Probes still waiting end with the test, so that their frames do not outlive the virtual time.
    void TearDown() override {
        for (const auto& probe : queuedProbes_) {
            probe.cancel();
        }
        time.runUntilIdle();
    }

    // Every path first sends sessionStarted and then sessionStopRequested, which leaves the
    // coordinator finalizing. Error adds a failed finalization. Any other kind adds a successful
    // finalization and a completed injection, which the done tests rely on.
    void enterQueuedState(DictationSessionState::Kind kind) {
        coordinator->transition(DictationSessionEvent::sessionStarted());
        coordinator->transition(DictationSessionEvent::sessionStopRequested());
        if (kind == DictationSessionState::Kind::finalizing) {
            return;
        }
        if (kind == DictationSessionState::Kind::error) {
            coordinator->transition(DictationSessionEvent::finalizationFailed("no transcript"));
            return;
        }
        coordinator->transition(DictationSessionEvent::finalizationSucceeded());
        coordinator->transition(DictationSessionEvent::injectionCompleted());
    }

    // Counts every trace event with exactly this name, so a repeated event such as
    // state_transition can be compared before and after a step.
    std::size_t queuedCount(std::string_view name) const {
        const auto names = traceEventNames();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
    }

private:
    // Holds the handle of every probe created by queuedStart, whether or not the coordinator still
    // owns that start.
    std::vector<concurrency::TaskHandle<SelectionProbeResult>> queuedProbes_;
};

// Queuing twice keeps only the newer start and cancels the older start's probe while leaving the
// newer one running. Both queue calls are traced, and the last trace carries the second ID.
TEST_F(DictationSessionCoordinatorQueuedSessionsTest, ANewerQueuedStartReplacesTheOlderAndStopsItsProbe) {
    makeQueuedCoordinator("holdToTalk");
    enterQueuedState(DictationSessionState::Kind::finalizing);
    auto first = queuedStart(kQueuedFirst);
    const auto firstProbe = *first.selectionProbeTask;
    coordinator->handlers().press.queueSessionStart(std::move(first));
    auto second = queuedStart(kQueuedSecond);
    const auto secondProbe = *second.selectionProbeTask;
    coordinator->handlers().press.queueSessionStart(std::move(second));

    ASSERT_TRUE(QueuedAccess::pendingSessionStart(*coordinator));
    EXPECT_EQ(QueuedAccess::pendingSessionStart(*coordinator)->sessionID, kQueuedSecond);
    EXPECT_TRUE(firstProbe.isCancelled());
    EXPECT_FALSE(secondProbe.isCancelled());
    EXPECT_EQ(coordinator->published().lastHotkeyDebugMessage.get(),
              "Queued the next dictation while the previous session is still processing.");
    EXPECT_EQ(queuedCount("queued_session_start"), 2u);
    EXPECT_EQ(lastTraceEvent("queued_session_start")->sessionID, kQueuedSecond.upperString());
}

// The trace reports a 600 ms delay. At 599 ms the state is still done, and the final 1 ms makes it
// idle, so the boundary is exactly the traced delay.
TEST_F(DictationSessionCoordinatorQueuedSessionsTest, AFinishedSessionReturnsToIdleSixHundredMillisecondsLater) {
    makeQueuedCoordinator("holdToTalk");
    enterQueuedState(DictationSessionState::Kind::done);
    coordinator->scheduleReturnToIdle();
    const auto scheduled = lastTraceEvent("return_to_idle_scheduled");
    ASSERT_TRUE(scheduled);
    EXPECT_EQ(scheduled->details, "delay_ms=600");
    EXPECT_EQ(scheduled->sessionID, QueuedAccess::activeSessionID(*coordinator).upperString());
    time.advance(599ms);
    EXPECT_EQ(coordinator->published().state.get(), DictationSessionState::done());
    time.advance(1ms);
    EXPECT_EQ(coordinator->published().state.get(), DictationSessionState::idle());
}

// The second schedule comes 400 ms after the first. State stays error for 599 ms after the second
// schedule (999 ms after the first), so the first timer did not fire at 600 ms. A further 2 s adds
// only one state_transition.
TEST_F(DictationSessionCoordinatorQueuedSessionsTest, ASecondScheduleRestartsTheDelayAndOnlyOneReturnHappens) {
    makeQueuedCoordinator("holdToTalk");
    enterQueuedState(DictationSessionState::Kind::error);
    coordinator->scheduleReturnToIdle();
    time.advance(400ms);
    coordinator->scheduleReturnToIdle();
    const auto transitionsBefore = queuedCount("state_transition");
    time.advance(599ms);
    EXPECT_TRUE(coordinator->published().state->is(DictationSessionState::Kind::error));
    time.advance(1ms);
    EXPECT_EQ(coordinator->published().state.get(), DictationSessionState::idle());
    time.advance(2s);
    EXPECT_EQ(queuedCount("state_transition"), transitionsBefore + 1);
}

// With no session active, the scheduled-return trace has no session ID, and the state is idle
// after the full 600 ms.
TEST_F(DictationSessionCoordinatorQueuedSessionsTest, AReturnScheduledFromIdleHasNoSessionAndChangesNothing) {
    makeQueuedCoordinator("holdToTalk");
    coordinator->scheduleReturnToIdle();
    EXPECT_FALSE(lastTraceEvent("return_to_idle_scheduled")->sessionID.has_value());
    time.advance(600ms);
    EXPECT_EQ(coordinator->published().state.get(), DictationSessionState::idle());
}

// The weak pointer expiring right after reset shows that the scheduled return holds no strong
// reference. Advancing past the delay then runs the timer with no coordinator left, and the test
// passes if that runs without failure.
TEST_F(DictationSessionCoordinatorQueuedSessionsTest, TheReturnDoesNothingOnceTheCoordinatorIsGone) {
    makeQueuedCoordinator("holdToTalk");
    enterQueuedState(DictationSessionState::Kind::done);
    coordinator->scheduleReturnToIdle();
    const std::weak_ptr<DictationSessionCoordinator> weak = coordinator;
    coordinator.reset();
    EXPECT_TRUE(weak.expired());
    time.advance(1s);
}

// Clearing the held flag stands for a release before idle. The return then drops the pending
// start, cancels its probe, traces the drop with the queued ID and starts nothing.
TEST_F(DictationSessionCoordinatorQueuedSessionsTest, AQueuedStartIsDroppedWhenTheKeyWasLetGoBeforeIdle) {
    makeQueuedCoordinator("holdToTalk");
    enterQueuedState(DictationSessionState::Kind::done);
    auto start = queuedStart(kQueuedFirst);
    const auto probe = *start.selectionProbeTask;
    coordinator->handlers().press.queueSessionStart(std::move(start));
    QueuedAccess::hotkeyIsHeld(*coordinator) = false;
    coordinator->scheduleReturnToIdle();
    time.advance(600ms);
    EXPECT_FALSE(QueuedAccess::pendingSessionStart(*coordinator));
    EXPECT_TRUE(probe.isCancelled());
    const auto dropped = lastTraceEvent("queued_session_dropped");
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->sessionID, kQueuedFirst.upperString());
    EXPECT_EQ(queuedCount("queued_session_started"), 0u);
}

// The key is held and the bring-up is claimed by the queued session, but memory admission is
// closed through liveOptions, so the gates refuse the start. Sending returnedToIdle directly skips
// the timer. The refusal must drop the start, cancel the probe and return the bring-up to idle.
TEST_F(DictationSessionCoordinatorQueuedSessionsTest, AQueuedStartRefusedByTheGatesReleasesItsBringUp) {
    makeQueuedCoordinator("tapToggle");
    enterQueuedState(DictationSessionState::Kind::error);
    auto start = queuedStart(kQueuedFirst);
    const auto probe = *start.selectionProbeTask;
    coordinator->handlers().press.queueSessionStart(std::move(start));
    QueuedAccess::hotkeyIsHeld(*coordinator) = true;
    QueuedAccess::bringUp(*coordinator).phase = TapToggleBringUpState::Phase::starting(kQueuedFirst);
    liveOptions().memoryAdmissionOpen = false;
    coordinator->transition(DictationSessionEvent::returnedToIdle());
    EXPECT_FALSE(QueuedAccess::pendingSessionStart(*coordinator));
    EXPECT_TRUE(probe.isCancelled());
    EXPECT_TRUE(QueuedAccess::bringUp(*coordinator).isIdle());
    EXPECT_EQ(queuedCount("queued_session_dropped"), 1u);
    EXPECT_EQ(queuedCount("queued_session_started"), 0u);
}

// The start is stamped at queuedStart, then 900 ms plus the 600 ms return delay pass, giving
// queued_wait_ms=1500 measured from the original press.
TEST_F(DictationSessionCoordinatorQueuedSessionsTest, AHeldKeyStartsTheQueuedDictationWithItsFullWait) {
    makeQueuedCoordinator("tapToggle");
    enterQueuedState(DictationSessionState::Kind::done);
    coordinator->handlers().press.queueSessionStart(queuedStart(kQueuedFirst));
    QueuedAccess::hotkeyIsHeld(*coordinator) = true;
    time.advance(900ms);
    coordinator->scheduleReturnToIdle();
    time.advance(600ms);
    EXPECT_FALSE(QueuedAccess::pendingSessionStart(*coordinator));
    const auto started = lastTraceEvent("queued_session_started");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->details, "queued_wait_ms=1500");
    EXPECT_EQ(started->sessionID, kQueuedFirst.upperString());
    // The queued tap claimed the bring-up, so its begin owned it and the session records.
    time.runUntilIdle();
    EXPECT_EQ(coordinator->published().state.get(), DictationSessionState::recording());
    EXPECT_EQ(QueuedAccess::activeSessionID(*coordinator), kQueuedFirst);
    EXPECT_EQ(lastTraceEvent("begin_session_started")->sessionID, kQueuedFirst.upperString());
}

// The bring-up is in stopRequested for a different session, so the queued tap-toggle start is
// rejected. Its probe is cancelled, and the other session's phase is left exactly as it was.
TEST_F(DictationSessionCoordinatorQueuedSessionsTest, AnotherSessionsBringUpRejectsTheQueuedTapToggleStart) {
    makeQueuedCoordinator("tapToggle");
    enterQueuedState(DictationSessionState::Kind::done);
    auto start = queuedStart(kQueuedFirst);
    const auto probe = *start.selectionProbeTask;
    coordinator->handlers().press.queueSessionStart(std::move(start));
    QueuedAccess::hotkeyIsHeld(*coordinator) = true;
    QueuedAccess::bringUp(*coordinator).phase = TapToggleBringUpState::Phase::stopRequested(kQueuedOtherBringUp);
    coordinator->transition(DictationSessionEvent::returnedToIdle());
    EXPECT_FALSE(QueuedAccess::pendingSessionStart(*coordinator));
    EXPECT_TRUE(probe.isCancelled());
    EXPECT_EQ(queuedCount("queued_tap_toggle_start_rejected_existing_bring_up"), 1u);
    EXPECT_EQ(QueuedAccess::bringUp(*coordinator).phase,
              TapToggleBringUpState::Phase::stopRequested(kQueuedOtherBringUp));
}

} // namespace
} // namespace orvane
