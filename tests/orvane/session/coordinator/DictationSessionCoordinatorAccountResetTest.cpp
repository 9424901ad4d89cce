/*
 * Covers what DictationSessionCoordinator::unmountAccountState does when an account's history is
 * unmounted. The access struct reaches into the coordinator's handlers to read and plant session
 * state. The fixture mounts history for one token subject, optionally with an unreadable outbox,
 * and counts replay runs. The tests check that a reset during recording stops capture and returns
 * to idle with placeholder texts, that a pending result is staged to the outbox between dictations
 * but only held in memory during delivery, that a scheduled replay retry is cancelled, that the
 * auth adapter mounts and unmounts through the coordinator, and that selection probes are
 * cancelled.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "concurrency/Sleep.h"
#include "orvane/capture/AudioCaptureService.h"
#include "orvane/diagnostics/trace/DiagnosticsPlaceholderTexts.h"
#include "orvane/foundation/TavrinIdleActivityCounters.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryAuthLifecycleAdapter.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvane {

// Each accessor returns a reference into the coordinator's handlers, so assigning through it
// plants state for the reset to act on.
struct AccountResetTestAccess {
    using C = DictationSessionCoordinator;
    static ReadyResultHandOff& pending(C& c) { return c.handlers().results.readyResults(); }
    static platform::Uuid activeSessionID(C& c) { return c.handlers().context.dictation().id; }
    // The session the capture is bound to; tests set it to the active session so the reset must
    // clear it.
    static std::optional<platform::Uuid>& captureBoundSessionID(C& c) {
        return c.handlers().context.dictation().capture.sessionID;
    }
    static bool activeTokenCancelled(C& c) { return c.handlers().context.dictation().cancelToken->isCancelled; }
    static std::optional<concurrency::TaskHandle<SelectionProbeResult>>& selectionProbe(C& c) {
        return c.handlers().context.dictation().delivery.selectionProbeTask;
    }
    static std::optional<PendingSessionStart>& pendingStart(C& c) {
        return c.handlers().context.dictation().press.pendingSessionStart;
    }
};

namespace {

using ResetAccess = AccountResetTestAccess;
using namespace std::chrono_literals;

// Subject of every access token in this file, so a second mount reaches the same account
// namespace.
constexpr const char* kResetSubject = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";

class DictationSessionCoordinatorAccountResetTest : public testsupport::SessionCoordinatorFixture {
protected:
    // `blockedOutbox`: the account's outbox cannot be read, so every replay run leaves work behind.
    DictationSessionCoordinator& mountedResetCoordinator(bool blockedOutbox = false) {
        testsupport::SessionCoordinatorOptions options;
        // Points the coordinator at this fixture's counters so that replay runs can be counted.
        options.idleActivityCounters = &resetCounters_;
        makeCoordinator(options);
        if (blockedOutbox) {
            // Blocked before mounting, so the mount's first replay run already meets the
            // unreadable outbox and schedules a retry.
            blockResetOutbox();
        }
        // Mounting starts a replay run, and running the loop lets it finish before the test proper
        // begins.
        EXPECT_TRUE(coordinator->mountHistory(testsupport::accessTokenWithSubject(kResetSubject)));
        time.runUntilIdle();
        return *coordinator;
    }
    HistoryAccountNamespace resetNamespace() {
        // Derived from the same token, so it names the namespace that mountHistory used.
        return *historyStore().namespaceOfAccessToken(testsupport::accessTokenWithSubject(kResetSubject));
    }
    std::filesystem::path resetOutboxDirectory() {
        return accountRoot() / resetNamespace().directoryName() / "ready-outbox-v2";
    }
    // Staged result files in the account's outbox (its lock and marker files left out).
    std::size_t resetStagedFileCount() {
        std::size_t count = 0;
        std::error_code error;
        for (const auto& item : std::filesystem::directory_iterator(resetOutboxDirectory(), error)) {
            // Names starting with a dot are skipped, and the error-code overload makes a missing
            // directory count as zero instead of throwing.
            count += item.path().filename().string().starts_with('.') ? 0 : 1;
        }
        return count;
    }
    // An outbox whose lock file holds bytes cannot be trusted, so the store cannot read it.
    void blockResetOutbox() {
        const auto directory = resetOutboxDirectory();
        std::filesystem::create_directories(directory);
        ::chmod(directory.parent_path().c_str(), 0700);
        ::chmod(directory.c_str(), 0700);
        const auto lock = directory / ".outbox.lock";
        testsupport::writeFile(lock, std::string("held"));
        ::chmod(lock.c_str(), 0600);
    }
    std::uint64_t resetReplayRuns() const {
        return resetCounters_.value(TavrinIdleActivityCounters::Counter::readyReplayRuns);
    }
    // Drives the state machine by events only: sessionStarted alone leaves it recording, while a
    // stop request and a successful finalization lead on to `kind`, which is asserted.
    void driveResetTo(DictationSessionState::Kind kind) {
        auto& c = *coordinator;
        c.transition(DictationSessionEvent::sessionStarted());
        if (kind == DictationSessionState::Kind::recording) {
            return;
        }
        c.transition(DictationSessionEvent::sessionStopRequested());
        c.transition(DictationSessionEvent::finalizationSucceeded());
        ASSERT_TRUE(c.published().state->is(kind));
    }
    PendingHistoryPayload resetPayload() {
        PendingHistoryPayload payload;
        payload.requestID = *platform::Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC964AA");
        payload.createdAt = time.wallNow();
        // Takes the write lease and namespace of the currently mounted account.
        payload.historyWriteLease = historyStore().currentWriteLease();
        payload.historyNamespace = resetNamespace();
        payload.transcript = "Текст перед выходом";
        // Nonempty audio bytes, so staging has an audio file to write beside the record.
        payload.audioM4A = std::vector<std::uint8_t>(128, 0x42);
        payload.durationSeconds = 1.5;
        return payload;
    }

    TavrinIdleActivityCounters resetCounters_;
};

TEST_F(DictationSessionCoordinatorAccountResetTest,
       UnmountWhileRecordingStopsTheCaptureCancelsToIdleAndShowsPlaceholders) {
    auto& c = mountedResetCoordinator();
    // Capture is started directly on the service, so desiredRecording is true and the reset has to
    // turn it off.
    captureService().startCapture([](auto) {});
    time.runUntilIdle();
    ASSERT_TRUE(captureService().desiredRecording());
    driveResetTo(DictationSessionState::Kind::recording);
    // Binds the capture to the active session, which the reset must then clear.
    ResetAccess::captureBoundSessionID(c) = ResetAccess::activeSessionID(c);
    const auto oldSession = ResetAccess::activeSessionID(c);

    auto& published = c.published();
    // Fills every published field that the reset should put back: texts become placeholders or
    // empty, and the manual paste reason returns to noFieldSelected.
    published.transcript = std::string("Привет");
    published.lastErrorMessage = std::string("Ошибка");
    published.lastTranscriptionDebugMessage = std::string("cloud 200 in 812 ms");
    published.capturedFocusTargetDescription = std::string("TextEdit, AXTextArea");
    published.lastInjectionResultDescription = std::string("pasted");
    published.lastInjectionDebugMessage = std::string("ax write verified");
    published.lastRecoverableTranscript = std::string("Привет");
    published.manualPasteReason = ManualPasteReason::cancelledUndo;
    published.manualPastePersistent = true;
    std::vector<float> levels;
    // The subscription is held until the test ends, and the reset publishes a single level of 0.
    const auto levelSubscription = c.audioLevelPublisher().connect([&levels](float level) { levels.push_back(level); });
    // The trace count taken before the reset, to show that the reset adds events.
    const std::size_t transitionsBefore = traceEventNames().size();

    c.unmountAccountState();
    time.runUntilIdle();

    EXPECT_FALSE(captureService().desiredRecording());
    EXPECT_EQ(published.state.get(), DictationSessionState::idle());
    EXPECT_EQ(published.progressPhase.get(), DictationProgressPhase::idle);
    const auto transition = lastTraceEvent("state_transition");
    ASSERT_TRUE(transition);
    EXPECT_EQ(transition->state, "idle");
    EXPECT_GT(traceEventNames().size(), transitionsBefore);

    EXPECT_EQ(published.lastTranscriptionDebugMessage.get(), diagnosticstexts::kNoTranscriptionDiagnostics);
    EXPECT_EQ(published.capturedFocusTargetDescription.get(), diagnosticstexts::kNoFocusTarget);
    EXPECT_EQ(published.lastInjectionResultDescription.get(), diagnosticstexts::kNoInjectionAttempts);
    EXPECT_EQ(published.lastInjectionDebugMessage.get(), diagnosticstexts::kNoInjectionDiagnostics);
    EXPECT_EQ(published.transcript.get(), "");
    EXPECT_FALSE(published.lastErrorMessage.get());
    EXPECT_FALSE(published.lastRecoverableTranscript.get());
    EXPECT_EQ(published.manualPasteReason.get(), ManualPasteReason::noFieldSelected);
    EXPECT_FALSE(published.manualPastePersistent.get());
    EXPECT_FALSE(published.recoveryAccountNamespaceDirectoryName.get());

    // The reset replaces the session ID and cancels the old session's token.
    EXPECT_NE(ResetAccess::activeSessionID(c), oldSession);
    EXPECT_TRUE(ResetAccess::activeTokenCancelled(c));
    EXPECT_FALSE(ResetAccess::captureBoundSessionID(c));
    EXPECT_EQ(levels, std::vector<float>{0.0f});
    EXPECT_FALSE(historyStore().isMounted());
}

TEST_F(DictationSessionCoordinatorAccountResetTest, BetweenDictationsAPendingResultIsStagedInTheOutbox) {
    auto& c = mountedResetCoordinator();
    // A pending ready result while no dictation is running.
    ResetAccess::pending(c).hold(resetPayload());

    c.unmountAccountState();
    EXPECT_FALSE(ResetAccess::pending(c).pending());
    // The store takes ownership at once, but the files are written only when the loop runs.
    EXPECT_EQ(historyStore().ownedReadyResultCount(), 1u);
    time.runUntilIdle();
    EXPECT_EQ(resetStagedFileCount(), 2u) << "its record and its audio";
}

TEST_F(DictationSessionCoordinatorAccountResetTest, DuringDeliveryAPendingResultGoesOnlyToTheMemoryHold) {
    auto& c = mountedResetCoordinator();
    // In the injecting state the pending result is taken into memory only, and nothing is staged
    // to disk.
    driveResetTo(DictationSessionState::Kind::injecting);
    ResetAccess::pending(c).hold(resetPayload());

    c.unmountAccountState();
    EXPECT_FALSE(ResetAccess::pending(c).pending());
    EXPECT_EQ(historyStore().ownedReadyResultCount(), 1u);
    time.runUntilIdle();
    EXPECT_EQ(resetStagedFileCount(), 0u) << "nothing of it on disk";
    EXPECT_EQ(c.published().state.get(), DictationSessionState::idle());
}

TEST_F(DictationSessionCoordinatorAccountResetTest, UnmountCancelsThePendingRetryAndTheNextMountStartsAFreshSeries) {
    // With the blocked outbox, the mount's replay run leaves work behind and schedules a retry.
    auto& c = mountedResetCoordinator(true);
    const auto runs = resetReplayRuns();
    ASSERT_EQ(c.handlers().results.readyResultReplay().phase(), ReadyResultReplayPhase::retryScheduled);

    c.unmountAccountState();
    EXPECT_FALSE(c.handlers().results.readyResultReplay().isRetryScheduled());
    EXPECT_FALSE(c.handlers().results.readyResultReplay().seriesLease());
    EXPECT_EQ(c.handlers().results.readyResultReplay().phase(), ReadyResultReplayPhase::settled);
    // 600 s pass with no replay run, which shows the retry was cancelled rather than delayed.
    time.advance(600s);
    time.runUntilIdle();
    EXPECT_EQ(resetReplayRuns(), runs);

    // Remounting starts a new series, and its first run happens right away.
    ASSERT_TRUE(c.mountHistory(testsupport::accessTokenWithSubject(kResetSubject)));
    time.runUntilIdle();
    EXPECT_EQ(resetReplayRuns(), runs + 1);
}

TEST_F(DictationSessionCoordinatorAccountResetTest, TheHistoryAdapterMountsThroughTheCoordinatorAndSignOutResetsIt) {
    makeCoordinator();
    auto& c = *coordinator;
    bool signedIn = true;
    // The adapter mounts or unmounts according to `signedIn`, and its mount and unmount closures
    // reach the coordinator.
    HistoryAuthLifecycleAdapter adapter({
        .accountHasBackendIdentity = [&signedIn] { return signedIn; },
        .authorityGenerationProvider = [] { return std::uint64_t{1}; },
        .accessTokenProvider = []() -> concurrency::Task<std::optional<std::string>> {
            co_return testsupport::accessTokenWithSubject(kResetSubject);
        },
        .mountJWT = historyMountClosure(coordinator),
        .unmount = historyUnmountClosure(coordinator),
        .namespaceOfToken = [this](const std::string& token) { return historyStore().namespaceOfAccessToken(token); },
    });
    // synchronize is a task, so it is spawned on the main executor and driven by the loop.
    auto mounted = concurrency::spawn(time.main(), adapter.synchronize());
    time.runUntilIdle();
    ASSERT_TRUE(mounted.get());
    EXPECT_EQ(c.published().recoveryAccountNamespaceDirectoryName.get(), resetNamespace().directoryName());
    ASSERT_TRUE(historyStore().isMounted());

    c.published().lastInjectionResultDescription = std::string("pasted");
    // Once signed out, the next synchronize unmounts, which also resets the published diagnostics.
    signedIn = false;
    auto signedOut = concurrency::spawn(time.main(), adapter.synchronize());
    time.runUntilIdle();
    EXPECT_TRUE(signedOut.get());
    EXPECT_FALSE(historyStore().isMounted());
    EXPECT_FALSE(c.published().recoveryAccountNamespaceDirectoryName.get());
    EXPECT_EQ(c.published().lastInjectionResultDescription.get(), diagnosticstexts::kNoInjectionAttempts);

    // Closures that outlive the coordinator do nothing.
    const auto mount = historyMountClosure(coordinator);
    coordinator.reset();
    // With the coordinator gone, the closure returns false and the store stays unmounted.
    EXPECT_FALSE(mount(testsupport::accessTokenWithSubject(kResetSubject)));
    EXPECT_FALSE(historyStore().isMounted());
}

// The account change gives the clipboard back: the session's selection probe and that of a start still waiting are
// cancelled with it.
TEST_F(DictationSessionCoordinatorAccountResetTest, TheResetCancelsTheSelectionProbes) {
    auto& c = mountedResetCoordinator();
    // A probe that would sleep for an hour, so only cancellation ends it.
    const auto probing = []() -> concurrency::Task<SelectionProbeResult> {
        co_await concurrency::sleepFor(std::chrono::hours(1));
        co_return SelectionProbeResult{};
    };
    const auto sessionProbe = concurrency::spawn(time.main(), probing());
    const auto waitingProbe = concurrency::spawn(time.main(), probing());
    ResetAccess::selectionProbe(c) = sessionProbe;
    PendingSessionStart waiting;
    // A random ID from the simulated desktop's crypto, distinct from the active session.
    waiting.sessionID = desktop.crypto().randomUuid();
    waiting.selectionProbeTask = waitingProbe;
    ResetAccess::pendingStart(c) = waiting;

    // The probes are cancelled synchronously, before the loop runs; they only report done after
    // the loop has run.
    c.unmountAccountState();
    EXPECT_TRUE(sessionProbe.isCancelled());
    EXPECT_TRUE(waitingProbe.isCancelled());
    EXPECT_FALSE(ResetAccess::selectionProbe(c));
    EXPECT_FALSE(ResetAccess::pendingStart(c));
    time.runUntilIdle();
    EXPECT_TRUE(sessionProbe.isDone());
}

} // namespace
} // namespace orvane
