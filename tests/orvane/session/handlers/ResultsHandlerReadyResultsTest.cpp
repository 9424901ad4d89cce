#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/foundation/TavrinIdleActivityCounters.h"
#include "orvane/history/DictationHistoryStore.h"
#include "tests/orvane/capture/CaptureSpoolTestWorld.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvane {

struct ReadyResultsTestAccess {
    using C = DictationSessionCoordinator;
    static ReadyResultHandOff& pending(C& c) { return c.handlers().results.readyResults(); }
    static std::optional<platform::Uuid>& readyInsertionSessionID(C& c) {
        return c.handlers().context.dictation().finalization.readyInsertionSessionID;
    }
    static platform::Uuid& activeSessionID(C& c) { return c.handlers().context.dictation().id; }
    static std::uint64_t recoverableStateGeneration(C& c) { return c.handlers().undo.recoverable().generation(); }
    static bool serverFormatted(C& c) { return c.handlers().undo.recoverable().isServerFormatted(); }
};

namespace {

using ReadyAccess = ReadyResultsTestAccess;
using namespace std::chrono_literals;

constexpr const char* kReadySubject = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
constexpr const char* kReadyOtherSubject = "9A1B2C3D-4E5F-4061-8728-394A5B6C7D8E";

platform::Uuid readyRequestID(std::uint8_t n) {
    platform::Uuid id = *platform::Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC96400");
    id.bytes[15] = n;
    return id;
}

class DictationSessionCoordinatorReadyResultsTest : public testsupport::SessionCoordinatorFixture {
protected:
    DictationSessionCoordinator& ready() { return *coordinator; }
    // The store's notice of a live result acknowledged, as it reaches the coordinator's hook.
    void acknowledgeLiveResult(const ReadyResultAcknowledgeResult& result) {
        historyStore().coordinatorCallbacks().onLiveReadyResultAcknowledged(result);
    }

    HistoryAccountNamespace readyNamespace(const char* subject = kReadySubject) {
        return *historyStore().namespaceOfAccessToken(testsupport::accessTokenWithSubject(subject));
    }

    PendingHistoryPayload readyPayload(std::uint8_t n, std::optional<HistoryAccountNamespace> account,
                                       std::size_t audioBytes = 64) {
        PendingHistoryPayload payload;
        payload.requestID = readyRequestID(n);
        payload.createdAt = time.wallNow();
        payload.historyNamespace = std::move(account);
        payload.transcript = "Готовый текст " + std::to_string(n);
        payload.audioM4A = std::vector<std::uint8_t>(audioBytes, n);
        payload.durationSeconds = 2.5;
        return payload;
    }

    // The account directory with a storage policy file, as a previous run of the settings left it.
    void writeReadyPolicy(const HistoryAccountNamespace& account, const std::string& json) {
        const auto directory = accountRoot() / account.directoryName();
        std::filesystem::create_directories(directory);
        ::chmod(directory.c_str(), 0700);
        const auto file = directory / "history-policy-v2.json";
        testsupport::writeFile(file, json);
        ::chmod(file.c_str(), 0600);
    }

    std::filesystem::path readyOutboxDirectory(const HistoryAccountNamespace& account) {
        return accountRoot() / account.directoryName() / "ready-outbox-v2";
    }
    // An outbox whose lock file holds bytes cannot be trusted, so the store cannot read it; an empty one can.
    void setReadyOutboxReadable(const HistoryAccountNamespace& account, bool readable) {
        const auto directory = readyOutboxDirectory(account);
        std::filesystem::create_directories(directory);
        ::chmod(directory.parent_path().c_str(), 0700);
        ::chmod(directory.c_str(), 0700);
        const auto lock = directory / ".outbox.lock";
        testsupport::writeFile(lock, readable ? std::string() : std::string("held"));
        ::chmod(lock.c_str(), 0600);
    }

    // Replay runs as the idle-activity counters see them.
    std::uint64_t readyRuns() const {
        return readyCounters_.value(TavrinIdleActivityCounters::Counter::readyReplayRuns);
    }
    void makeReadyCoordinator() {
        testsupport::SessionCoordinatorOptions options;
        options.idleActivityCounters = &readyCounters_;
        makeCoordinator(options);
    }
    TavrinIdleActivityCounters readyCounters_;

    std::vector<std::string> readyEventsOf(const platform::Uuid& session) {
        std::vector<std::string> names;
        for (const auto& event : traceEvents()) {
            if (event.sessionID == session.upperString()) {
                names.push_back(event.event);
            }
        }
        return names;
    }
    bool readyHistoryHolds(const platform::Uuid& id) {
        for (const auto& entry : historyStore().published().entries.get()) {
            if (entry.id == id) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(DictationSessionCoordinatorReadyResultsTest, RecoverableTextIsServerFormattedOnlyWhileItIsTheReadyInsertion) {
    makeCoordinator();
    auto& c = ready();
    ReadyAccess::readyInsertionSessionID(c) = ReadyAccess::activeSessionID(c);
    c.published().transcript = std::string("Готово.");
    const auto generation = ReadyAccess::recoverableStateGeneration(c);

    c.published().lastRecoverableTranscript = std::string("Готово.");
    EXPECT_TRUE(ReadyAccess::serverFormatted(c));
    EXPECT_EQ(ReadyAccess::recoverableStateGeneration(c), generation + 1);

    c.published().lastRecoverableTranscript = std::string("Другой текст");
    EXPECT_FALSE(ReadyAccess::serverFormatted(c));

    c.published().lastRecoverableTranscript = std::string("Готово.");
    EXPECT_TRUE(ReadyAccess::serverFormatted(c));
    ReadyAccess::readyInsertionSessionID(c).reset();
    c.published().lastRecoverableTranscript = std::string("Готово.");
    EXPECT_FALSE(ReadyAccess::serverFormatted(c));
    EXPECT_FALSE(ReadyAccess::readyInsertionSessionID(c)) << "the observer never rebinds the ready insertion";
    EXPECT_EQ(ReadyAccess::recoverableStateGeneration(c), generation + 4);
}

TEST_F(DictationSessionCoordinatorReadyResultsTest,
       AHandOffToTheMountedAccountReachesHistoryAndClearsThePendingResult) {
    makeCoordinator();
    auto& c = ready();
    ASSERT_TRUE(c.mountHistory(testsupport::accessTokenWithSubject(kReadySubject)));
    time.runUntilIdle();
    const auto payload = readyPayload(1, readyNamespace());
    ReadyAccess::pending(c).hold(payload);

    EXPECT_TRUE(c.handlers().results.handOffReadyResult(payload));
    EXPECT_FALSE(ReadyAccess::pending(c).pending());
    EXPECT_EQ(readyEventsOf(payload.requestID), std::vector<std::string>{"operational_event"});
    time.runUntilIdle();
    EXPECT_TRUE(readyHistoryHolds(payload.requestID));
}

TEST_F(DictationSessionCoordinatorReadyResultsTest, AnAccountWithoutHistoryDropsTheResultAndItsSpooledAudio) {
    testsupport::CaptureSpoolTestWorld spool;
    const auto discards = spool.makePrivacyDiscards();
    const auto spoolFile = spool.writeIdentitySpool(testsupport::spoolIdentity(), 4);
    makeCoordinator();
    auto& c = ready();
    writeReadyPolicy(readyNamespace(), R"({"enabled":false,"retention":"forever","audio":"legacy"})");
    ASSERT_TRUE(c.mountHistory(testsupport::accessTokenWithSubject(kReadySubject)));
    time.runUntilIdle();
    auto payload = readyPayload(2, readyNamespace());
    payload.recoveryLease = AudioCaptureRecoveryLease::make(spool.files().readRecord(spoolFile, spool.directory()),
                                                            spool.directory(), discards);
    ReadyAccess::pending(c).hold(payload);

    EXPECT_TRUE(c.handlers().results.handOffReadyResult(payload));
    spool.time().runUntilIdle();
    time.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(spoolFile));
    EXPECT_FALSE(ReadyAccess::pending(c).pending());
    EXPECT_EQ(readyEventsOf(payload.requestID), std::vector<std::string>{"operational_event"});
    EXPECT_FALSE(readyHistoryHolds(payload.requestID));
    EXPECT_EQ(historyStore().ownedReadyResultCount(), 0u);
}

TEST_F(DictationSessionCoordinatorReadyResultsTest, AResultTheStoreRefusesIsHeldInMemoryAndSavedAtItsAccountsMount) {
    makeCoordinator();
    auto& c = ready();
    // Nothing is mounted: the store has no lease to save under, the in-memory hold takes the result.
    const auto payload = readyPayload(3, readyNamespace());
    EXPECT_TRUE(c.handlers().results.handOffReadyResult(payload));
    // The hold's event and the hand-off's, content-free in the stored trace.
    EXPECT_EQ(readyEventsOf(payload.requestID), (std::vector<std::string>{"operational_event", "operational_event"}));
    EXPECT_EQ(historyStore().ownedReadyResultCount(), 1u);

    ASSERT_TRUE(c.mountHistory(testsupport::accessTokenWithSubject(kReadySubject)));
    time.runUntilIdle();
    EXPECT_TRUE(readyHistoryHolds(payload.requestID));
}

TEST_F(DictationSessionCoordinatorReadyResultsTest, ARefusedResultStaysPendingAndItsNoticeKeepsTheText) {
    makeCoordinator();
    auto& c = ready();
    // No account at all: neither the store nor the in-memory hold can take it.
    const auto payload = readyPayload(4, std::nullopt);
    ReadyAccess::pending(c).hold(payload);
    EXPECT_FALSE(c.handlers().results.handOffReadyResult(payload));
    ASSERT_TRUE(ReadyAccess::pending(c).pending());
    EXPECT_EQ(ReadyAccess::pending(c).pending()->requestID, payload.requestID);
    EXPECT_EQ(readyEventsOf(payload.requestID), std::vector<std::string>{"operational_event"});

    // A notice for a result that is not pending changes nothing.
    c.handlers().results.presentReadyResultNotSavedNotice(readyRequestID(99));
    EXPECT_FALSE(c.published().lastRecoverableTranscript.get());
    EXPECT_EQ(c.published().progressPhase.get(), DictationProgressPhase::idle);

    const auto generation = ReadyAccess::recoverableStateGeneration(c);
    c.handlers().results.presentReadyResultNotSavedNotice(payload.requestID);
    EXPECT_EQ(c.published().lastRecoverableTranscript.get(), payload.transcript);
    EXPECT_EQ(ReadyAccess::recoverableStateGeneration(c), generation + 2);
    EXPECT_EQ(c.published().manualPasteReason.get(), ManualPasteReason::localSaveUnavailable);
    EXPECT_TRUE(c.published().manualPastePersistent.get());
    EXPECT_EQ(c.published().lastErrorMessage.get(),
              "Диктовка пока не сохранена. Скопируйте текст через меню Tavrin и проверьте локальную Историю.");
    EXPECT_EQ(c.published().progressPhase.get(), DictationProgressPhase::manualPaste);
}

TEST_F(DictationSessionCoordinatorReadyResultsTest, AMountOffersOnlyAPendingResultOfItsAccountAndNotDuringDelivery) {
    struct Case {
        const char* name;
        const char* payloadSubject;
        bool injecting;
        bool handedOff;
    };
    const Case cases[] = {
        {"the mounted account's result", kReadySubject, false, true},
        {"another account's result", kReadyOtherSubject, false, false},
        {"a result while its delivery runs", kReadySubject, true, false},
    };
    makeCoordinator();
    auto& c = ready();
    std::uint8_t n = 10;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        historyStore().unmount();
        if (testCase.injecting) {
            c.transition(DictationSessionEvent::sessionStarted());
            c.transition(DictationSessionEvent::sessionStopRequested());
            c.transition(DictationSessionEvent::finalizationSucceeded());
            ASSERT_TRUE(c.published().state->is(DictationSessionState::Kind::injecting));
        }
        const auto payload = readyPayload(++n, readyNamespace(testCase.payloadSubject));
        ReadyAccess::pending(c).hold(payload);

        ASSERT_TRUE(c.mountHistory(testsupport::accessTokenWithSubject(kReadySubject)));
        time.runUntilIdle();
        EXPECT_EQ(!ReadyAccess::pending(c).pending().has_value(), testCase.handedOff);
        EXPECT_EQ(readyHistoryHolds(payload.requestID), testCase.handedOff);
        if (testCase.injecting) {
            c.transition(DictationSessionEvent::cancelRequested());
        }
        ReadyAccess::pending(c).forget();
    }
}

TEST_F(DictationSessionCoordinatorReadyResultsTest,
       AnUnreadableOutboxIsRetriedAfterThirtyHundredTwentyAndSixHundredSeconds) {
    makeReadyCoordinator();
    auto& c = ready();
    setReadyOutboxReadable(readyNamespace(), false);
    ASSERT_TRUE(c.mountHistory(testsupport::accessTokenWithSubject(kReadySubject)));
    time.runUntilIdle();
    ASSERT_EQ(readyRuns(), 1u);
    EXPECT_EQ(c.handlers().results.readyResultReplay().phase(), ReadyResultReplayPhase::retryScheduled);
    EXPECT_TRUE(c.handlers().results.readyResultReplay().hasLeftovers());

    struct Retry {
        std::chrono::seconds wait;
        std::uint64_t runs;
    };
    const Retry retries[] = {{29s, 1}, {1s, 2}, {119s, 2}, {1s, 3}, {599s, 3}, {1s, 4}, {3600s, 4}};
    for (const auto& retry : retries) {
        time.advance(retry.wait);
        time.runUntilIdle();
        EXPECT_EQ(readyRuns(), retry.runs) << "after another " << retry.wait.count() << " s";
    }
    EXPECT_EQ(c.handlers().results.readyResultReplay().phase(), ReadyResultReplayPhase::settled);
    EXPECT_TRUE(c.handlers().results.readyResultReplay().hasLeftovers());

    // Results remain, so even a clean acknowledgement starts a new series at once, with its first retry armed.
    acknowledgeLiveResult(ReadyResultAcknowledgeResult::removed());
    time.runUntilIdle();
    EXPECT_EQ(readyRuns(), 5u);
    EXPECT_EQ(c.handlers().results.readyResultReplay().retryAttempt(), 1);
    EXPECT_EQ(c.handlers().results.readyResultReplay().phase(), ReadyResultReplayPhase::retryScheduled);
}

TEST_F(DictationSessionCoordinatorReadyResultsTest, AnOutboxReadableAgainSettlesTheSeriesAtTheNextRetry) {
    makeReadyCoordinator();
    auto& c = ready();
    setReadyOutboxReadable(readyNamespace(), false);
    ASSERT_TRUE(c.mountHistory(testsupport::accessTokenWithSubject(kReadySubject)));
    time.runUntilIdle();
    ASSERT_TRUE(c.handlers().results.readyResultReplay().hasLeftovers());

    setReadyOutboxReadable(readyNamespace(), true);
    time.advance(30s);
    time.runUntilIdle();
    EXPECT_EQ(readyRuns(), 2u);
    EXPECT_EQ(c.handlers().results.readyResultReplay().phase(), ReadyResultReplayPhase::settled);
    EXPECT_FALSE(c.handlers().results.readyResultReplay().hasLeftovers());
    time.advance(3600s);
    time.runUntilIdle();
    EXPECT_EQ(readyRuns(), 2u);
}

TEST_F(DictationSessionCoordinatorReadyResultsTest, TheSameMountIsReplayedOnceAndANewGenerationAgain) {
    makeReadyCoordinator();
    auto& c = ready();
    ASSERT_TRUE(c.mountHistory(testsupport::accessTokenWithSubject(kReadySubject)));
    time.runUntilIdle();
    ASSERT_EQ(readyRuns(), 1u);
    EXPECT_EQ(c.handlers().results.readyResultReplay().phase(), ReadyResultReplayPhase::settled);

    ASSERT_TRUE(c.mountHistory(testsupport::accessTokenWithSubject(kReadySubject)));
    time.runUntilIdle();
    EXPECT_EQ(readyRuns(), 1u);

    historyStore().unmount();
    ASSERT_TRUE(c.mountHistory(testsupport::accessTokenWithSubject(kReadySubject)));
    time.runUntilIdle();
    EXPECT_EQ(readyRuns(), 2u);
}

TEST_F(DictationSessionCoordinatorReadyResultsTest, AnAcknowledgementDuringARunAsksForExactlyOneRerun) {
    makeReadyCoordinator();
    auto& c = ready();
    ASSERT_TRUE(c.mountHistory(testsupport::accessTokenWithSubject(kReadySubject)));
    ASSERT_EQ(c.handlers().results.readyResultReplay().phase(), ReadyResultReplayPhase::running);
    acknowledgeLiveResult(ReadyResultAcknowledgeResult::historyNotCommitted());
    acknowledgeLiveResult(ReadyResultAcknowledgeResult::historyNotCommitted());
    time.runUntilIdle();
    EXPECT_EQ(readyRuns(), 2u);
    EXPECT_EQ(c.handlers().results.readyResultReplay().phase(), ReadyResultReplayPhase::settled);

    // Settled without leftovers, a clean acknowledgement needs no run; any other answer does.
    acknowledgeLiveResult(ReadyResultAcknowledgeResult::removed());
    time.runUntilIdle();
    EXPECT_EQ(readyRuns(), 2u);
    acknowledgeLiveResult(ReadyResultAcknowledgeResult::staleAccount());
    time.runUntilIdle();
    EXPECT_EQ(readyRuns(), 3u);
}

} // namespace
} // namespace orvane
