// Clearing the account's history through the session: refused while a dictation could still write to history,
// exclusive while it runs, and always ending with the session released and cloud delivery on the store's lease.
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/capture/AudioCaptureService.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryDeletionError.h"
#include "platform/sim/SimNetworkPathMonitor.h"
#include "tests/orvane/capture/CaptureSpoolTestWorld.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace orvane {

// Reaches handler state the tests arrange or inspect directly: the clear-in-progress flag, the
// session id a capture is bound to, a press waiting to start, undo audio holds and the
// ready-result hand-off. The references it returns let a test set a blocker and reset it
// afterwards without going through a dictation.
struct HistoryClearingTestAccess {
    using C = DictationSessionCoordinator;
    static bool historyClearInProgress(C& c) { return c.handlers().results.isHistoryClearInProgress(); }
    static std::optional<platform::Uuid>& captureBoundSessionID(C& c) {
        return c.handlers().context.dictation().capture.sessionID;
    }
    static std::optional<PendingSessionStart>& pendingSessionStart(C& c) {
        return c.handlers().context.dictation().press.pendingSessionStart;
    }
    static UndoAudioHolds& undoHolds(C& c) { return c.handlers().undo.holds(); }
    static ReadyResultHandOff& readyResults(C& c) { return c.handlers().results.readyResults(); }
};

namespace {

using ClearAccess = HistoryClearingTestAccess;
using ClearKind = DictationSessionState::Kind;

// Subject of the access token every test here mounts history with; it is not decoded anywhere
// here.
constexpr std::string_view kClearAccountSubject = "3F2504E0-4F89-41D3-9A0C-0305E82C33C1";

// Each test mounts one account, arranges one situation and runs clears to their end on simulated
// time, where spawned or posted work runs only inside `runUntilIdle`.
class DictationSessionCoordinatorHistoryClearingTest : public testsupport::SessionCoordinatorFixture {
protected:
    // An idle session with the account's history mounted, cloud delivery on its lease and a late copy on offer.
    HistoryWriteLease mountedClearCoordinator() {
        testsupport::SessionCoordinatorOptions options;
        // Watching network paths gives cloud delivery a monitor, which the idle clear must restart
        // afterwards.
        options.watchNetworkPaths = true;
        makeCoordinator(options);
        // Lets the coordinator's startup work settle before mounting.
        time.runUntilIdle();
        EXPECT_TRUE(coordinator->mountHistory(testsupport::accessTokenWithSubject(kClearAccountSubject)));
        // Drains the work the mount queues, such as the replay, so tests start from a steady
        // state.
        time.runUntilIdle();
        // One target acts as a marker: a refused clear must leave the count at one, and a clear
        // that ran must empty the list.
        coordinator->published().lateCloudCopyTargets = std::vector<LateCloudCopyTarget>{{clearRequest(), "late text"}};
        const auto lease = historyStore().currentWriteLease();
        EXPECT_TRUE(lease);
        // Precondition for every test: cloud delivery starts on exactly the lease the store hands
        // out.
        EXPECT_EQ(coordinator->handlers().results.cloudDelivery().lease(), lease);
        // If the store had no lease, the failed EXPECT above is recorded and the test goes on with
        // a default lease instead of stopping.
        return lease.value_or(HistoryWriteLease{});
    }

    // Parses the same fixed id on each call, so the session, request, spool and late-copy entries
    // made in these tests all share one id.
    platform::Uuid clearRequest() { return *platform::Uuid::parse("21EC2020-3AEA-4069-A2DD-08002B30309D"); }

    // Runs the clear to its end; the error it threw, none when it succeeded.
    std::exception_ptr clearToTheEnd(const HistoryWriteLease& lease) {
        // Spawning only queues the clear on main; it makes progress only inside `runUntilIdle`.
        // Simulated time runs every queued step, so a clear that is not done after the drain is a
        // failure. `get()` rethrows whatever the clear threw, and the catch turns it into an
        // `exception_ptr`, so a null result means success.
        auto clearing = concurrency::spawn(time.main(), coordinator->clearHistory(lease));
        time.runUntilIdle();
        EXPECT_TRUE(clearing.isDone());
        try {
            clearing.get();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // Turns an error into its deletion code: no error gives nullopt, and so does any other
    // exception type, after recording a failure. Either way, a comparison with an expected code
    // fails.
    static std::optional<HistoryDeletionError::Code> deletionCode(const std::exception_ptr& error) {
        if (!error) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(error);
        } catch (const HistoryDeletionError& deletion) {
            return deletion.code();
        } catch (...) {
            ADD_FAILURE() << "not a history deletion error";
        }
        return std::nullopt;
    }

    HeldUndoAudio clearHeldAudio() {
        HeldUndoAudio held;
        held.sessionID = clearRequest();
        // 4,800 samples at 48,000 Hz is 0.1 s of audio, held for the fixed id.
        held.captureResult.samples = std::vector<float>(4'800, 0.1f);
        held.captureResult.sampleRate = 48'000;
        return held;
    }

    // A refusal changes nothing: no clear in progress, cloud delivery untouched, history still there.
    void expectRefusedUnchanged(const HistoryWriteLease& lease, std::string_view why) {
        SCOPED_TRACE(why);
        // Every dictation-side blocker is refused with the same code, `activeDictationOwner`.
        EXPECT_EQ(deletionCode(clearToTheEnd(lease)), HistoryDeletionError::Code::activeDictationOwner);
        EXPECT_FALSE(ClearAccess::historyClearInProgress(*coordinator));
        EXPECT_EQ(coordinator->published().lateCloudCopyTargets->size(), 1u) << "cloud delivery not reset";
        // The store bumps its lease generation when it clears, so an unchanged lease shows the
        // clear stopped before reaching the store.
        EXPECT_EQ(historyStore().currentWriteLease(), lease) << "the store was not asked";
    }
};

TEST_F(DictationSessionCoordinatorHistoryClearingTest, AnIdleSessionClearsAndFollowsTheStoresNewLease) {
    const auto lease = mountedClearCoordinator();
    // A null `exception_ptr` means the clear succeeded.
    ASSERT_FALSE(clearToTheEnd(lease));

    EXPECT_FALSE(ClearAccess::historyClearInProgress(*coordinator));
    const auto after = historyStore().currentWriteLease();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->namespaceDirectoryName, lease.namespaceDirectoryName);
    // The namespace stays the same while the generation changes, and cloud delivery must move to
    // that new lease.
    EXPECT_NE(after->generation, lease.generation) << "clearing starts a new storage generation";
    EXPECT_EQ(coordinator->handlers().results.cloudDelivery().lease(), after);
    EXPECT_TRUE(coordinator->published().lateCloudCopyTargets->empty());
    // The clear resets cloud delivery and then rebuilds its monitor; with the late-copy list now
    // empty, no replay is left running.
    EXPECT_TRUE(coordinator->handlers().results.cloudDelivery().hasNetworkMonitor()) << "watching the network again";
    EXPECT_FALSE(coordinator->handlers().results.cloudDelivery().isReplayRunning()) << "nothing left to replay";
}

TEST_F(DictationSessionCoordinatorHistoryClearingTest, AFinishedDictationWithNothingPendingDoesNotBlock) {
    const auto lease = mountedClearCoordinator();
    // Passes through recording, finalizing and injecting to done; a session that has finished
    // holds nothing that could still write to history.
    coordinator->transition(DictationSessionEvent::sessionStarted());
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    coordinator->transition(DictationSessionEvent::finalizationSucceeded());
    coordinator->transition(DictationSessionEvent::injectionCompleted());
    ASSERT_EQ(coordinator->published().state->kind(), ClearKind::done);
    EXPECT_FALSE(clearToTheEnd(lease));
}

// Each case arranges one blocker, checks that the clear is refused with nothing changed, then
// undoes it. Each undo must remove its blocker completely, or the next case's refusal could come
// from a leftover one; the clear after the loop checks that all of them are gone.
TEST_F(DictationSessionCoordinatorHistoryClearingTest, EveryStateThatCouldStillWriteToHistoryRefusesTheClear) {
    const auto lease = mountedClearCoordinator();
    auto& c = *coordinator;
    struct Case {
        std::string_view why;
        std::function<void()> arrange;
        std::function<void()> undo;
    };
    // Cancel followed by a return to idle takes any state-based case back to idle. An ASSERT
    // inside this lambda returns only from the lambda, and the loop goes on.
    const auto toIdle = [&] {
        c.transition(DictationSessionEvent::cancelRequested());
        c.transition(DictationSessionEvent::returnedToIdle());
        time.runUntilIdle();
        ASSERT_EQ(c.published().state->kind(), ClearKind::idle);
    };
    // The first four cases block through the session state; the rest keep the session idle and set
    // one piece of handler or store state directly.
    const Case cases[] = {
        {"recording",
         [&] {
             c.transition(DictationSessionEvent::sessionStarted());
             ASSERT_EQ(c.published().state->kind(), ClearKind::recording);
         },
         toIdle},
        {"finalizing",
         [&] {
             c.transition(DictationSessionEvent::sessionStarted());
             c.transition(DictationSessionEvent::sessionStopRequested());
             ASSERT_EQ(c.published().state->kind(), ClearKind::finalizing);
         },
         toIdle},
        {"injecting",
         [&] {
             c.transition(DictationSessionEvent::sessionStarted());
             c.transition(DictationSessionEvent::sessionStopRequested());
             c.transition(DictationSessionEvent::finalizationSucceeded());
             ASSERT_EQ(c.published().state->kind(), ClearKind::injecting);
         },
         toIdle},
        {"error",
         [&] {
             c.transition(DictationSessionEvent::sessionStarted());
             c.transition(DictationSessionEvent::sessionStopRequested());
             // A failed finalization sends the session to error, which still blocks the clear.
             c.transition(DictationSessionEvent::finalizationFailed("relay refused"));
             ASSERT_EQ(c.published().state->kind(), ClearKind::error);
         },
         toIdle},
        {"a capture requested",
         [&] {
             // The completion is ignored; what blocks the clear is the capture service wanting to
             // record.
             captureService().startCapture([](std::expected<void, AudioCaptureError>) {});
             time.runUntilIdle();
             ASSERT_TRUE(captureService().desiredRecording());
         },
         [&] {
             // Stops with empty arguments and ignores the result; the drain lets the stop take
             // effect before the next case.
             captureService().stopCapture({}, {}, [](auto&&) {});
             time.runUntilIdle();
         }},
        {"a capture bound to a session", [&] { ClearAccess::captureBoundSessionID(c) = clearRequest(); },
         [&] { ClearAccess::captureBoundSessionID(c).reset(); }},
        {"a press waiting to start",
         [&] {
             PendingSessionStart waiting;
             waiting.sessionID = clearRequest();
             ClearAccess::pendingSessionStart(c) = waiting;
         },
         [&] { ClearAccess::pendingSessionStart(c).reset(); }},
        {"the finalizing capture", [&] { ClearAccess::undoHolds(c).setFinalizingCapture(clearHeldAudio()); },
         [&] { ClearAccess::undoHolds(c).forgetFinalizingCapture(); }},
        {"a result waiting for history",
         [&] {
             PendingHistoryPayload payload;
             payload.requestID = clearRequest();
             payload.transcript = "not yet saved";
             ClearAccess::readyResults(c).hold(payload);
         },
         [&] { ClearAccess::readyResults(c).forget(clearRequest()); }},
        {"an Escape-started stop under way", [&] { ClearAccess::undoHolds(c).notePendingStop(clearRequest()); },
         [&] { ClearAccess::undoHolds(c).endPendingStop(clearRequest()); }},
        {"audio held for the undo banner", [&] { ClearAccess::undoHolds(c).hold(clearHeldAudio()); },
         [&] { ClearAccess::undoHolds(c).clear(); }},
        {"a result the store holds only in memory",
         [&] {
             // This blocker lives in the store's published state rather than the coordinator's, so
             // the clear checks both.
             historyStore().published().volatileReadyResults =
                 std::vector<VolatileReadyResultSummary>{{.id = clearRequest(), .createdAt = {}}};
         },
         [&] { historyStore().published().volatileReadyResults = std::vector<VolatileReadyResultSummary>{}; }},
    };
    // The cases must run in order, each undone before the next is arranged.
    for (const auto& blocking : cases) {
        blocking.arrange();
        expectRefusedUnchanged(lease, blocking.why);
        blocking.undo();
    }
    // A success here shows each undo left nothing behind.
    EXPECT_FALSE(clearToTheEnd(lease)) << "with every blocker gone the clear goes through";
}

TEST_F(DictationSessionCoordinatorHistoryClearingTest,
       ALiveCaptureSpoolOfTheAccountRefusesTheClearOneOfAnotherDoesNot) {
    const auto lease = mountedClearCoordinator();
    testsupport::CaptureSpoolTestWorld spool;
    // The clear asks this callback whether a spool of the namespace is still leased, so the test
    // decides the answer by holding leases in the spool world.
    liveOptions().liveCaptureSpool = [&spool](const std::string& namespaceDirectoryName) {
        return spool.files().hasLeasedRecord(namespaceDirectoryName, spool.directory());
    };
    auto leaseOn = [&](const std::string& namespaceDirectoryName) {
        // The record is written for the namespace given, so the same helper makes a spool of this
        // account or of another one.
        const auto identity = testsupport::spoolIdentity(std::nullopt, namespaceDirectoryName.c_str());
        const auto file = spool.writeIdentitySpool(identity, 480);
        return AudioCaptureRecoveryLease::make(spool.files().readRecord(file, spool.directory()), spool.directory(),
                                               spool.makePrivacyDiscards());
    };

    // A leased spool of the mounted account's namespace is a dictation that could still reach
    // history.
    auto ownSpool = leaseOn(lease.namespaceDirectoryName);
    expectRefusedUnchanged(lease, "a spool of this account");
    // The lease keeps its file for the next launch and is then dropped, after which this account's
    // spool no longer blocks.
    ownSpool->preserveForNextLaunch();
    ownSpool.reset();

    // Kept alive through the clear below to show that a leased spool of another namespace does not
    // block it.
    const auto otherSpool = leaseOn(testsupport::kOtherSpoolNamespace);
    EXPECT_FALSE(clearToTheEnd(lease));
}

TEST_F(DictationSessionCoordinatorHistoryClearingTest, WhileAClearRunsNoSecondClearAndNoDictationStarts) {
    const auto lease = mountedClearCoordinator();
    // Both clears are queued before either runs; the second must be refused because the first is
    // still holding the session.
    auto first = concurrency::spawn(time.main(), coordinator->clearHistory(lease));
    auto second = concurrency::spawn(time.main(), coordinator->clearHistory(lease));
    bool inProgressMeanwhile = false;
    // Posted after both spawns, so it runs while the first clear is in flight; it records the flag
    // and presses the hotkey against it.
    time.main().post([&] {
        inProgressMeanwhile = ClearAccess::historyClearInProgress(*coordinator);
        // The press carries the current simulated uptime, converted to seconds as a double.
        coordinator->handleHotkeyEvent(
            GlobalHotkeyEvent::pressed(std::chrono::duration<double>(time.uptime().time_since_epoch()).count()));
    });
    time.runUntilIdle();

    EXPECT_TRUE(inProgressMeanwhile);
    ASSERT_TRUE(first.isDone());
    EXPECT_NO_THROW(first.get());
    ASSERT_TRUE(second.isDone());
    try {
        second.get();
        ADD_FAILURE() << "the second clear went through";
    } catch (const HistoryDeletionError& error) {
        // A running clear refuses a second one with the same code that an active dictation gets.
        EXPECT_EQ(error.code(), HistoryDeletionError::Code::activeDictationOwner);
    }
    // The press is turned away with a trace event, and the session never reaches recording.
    EXPECT_TRUE(lastTraceEvent("history_clear_capture_blocked")) << "the press met the clear";
    EXPECT_NE(coordinator->published().state->kind(), ClearKind::recording);
    EXPECT_FALSE(ClearAccess::historyClearInProgress(*coordinator));
}

TEST_F(DictationSessionCoordinatorHistoryClearingTest,
       AStoreFailureIsPassedOnWithTheSessionReleasedAndOnTheStoresLease) {
    const auto lease = mountedClearCoordinator();
    HistoryWriteLease stale = lease;
    // Adding 7 makes the generation differ from the store's, so the store refuses with
    // `staleAccountLease`.
    stale.generation += 7;
    EXPECT_EQ(deletionCode(clearToTheEnd(stale)), HistoryDeletionError::Code::staleAccountLease);
    EXPECT_FALSE(ClearAccess::historyClearInProgress(*coordinator));
    // Even on failure, cloud delivery ends on whatever lease the store holds now, and the
    // late-copy reset done before the store was asked stays in effect.
    EXPECT_EQ(coordinator->handlers().results.cloudDelivery().lease(), historyStore().currentWriteLease());
    EXPECT_TRUE(coordinator->published().lateCloudCopyTargets->empty()) << "the reset is not undone";

    coordinator->unmountAccountState();
    // After unmounting, the store answers `notMounted`, and cloud delivery is left with no lease.
    EXPECT_EQ(deletionCode(clearToTheEnd(lease)), HistoryDeletionError::Code::notMounted);
    EXPECT_FALSE(ClearAccess::historyClearInProgress(*coordinator));
    EXPECT_FALSE(coordinator->handlers().results.cloudDelivery().lease()) << "nothing mounted: no lease";
    // The second `notMounted` comes from the store again, not `activeDictationOwner` from the
    // session, which shows the failed clear lowered its flag.
    EXPECT_EQ(deletionCode(clearToTheEnd(lease)), HistoryDeletionError::Code::notMounted)
        << "a failed clear leaves no block behind: the store answers again, not the session";
}

} // namespace
} // namespace orvane
