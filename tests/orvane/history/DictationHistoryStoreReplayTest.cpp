/*
 * Replays the ready-result outbox into history: staged results are saved into the history archive
 * and removed from the outbox. Each outcome is counted as recovered, retained (still staged
 * because the save failed) or corrupt. The fixture writes a keep-forever policy before mounting,
 * so retention never removes what replay should find. A crash subclass forks a child that stages a
 * result and dies by SIGKILL at one outbox step. The parent then checks that the next mount and
 * replay leave the result in history once or not at all, as each case expects, with nothing left
 * staged.
 */
#include "HistoryStoreTestSupport.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::testsupport {
namespace {

class DictationHistoryStoreReplayTest : public HistoryStoreFixture {
protected:
    void mountKeepingHistory() {
        outboxWriteRaw(accountDirectory() / "history-policy-v2.json",
                       R"({"enabled":true,"retention":"forever","audio":"legacy"})");
        mountAndLoad();
    }
    ReadyResultReplayResult replay() { return finish(store_.replayReadyResults()); }
    // Argument order is recovered, retained, corrupt, matching the counts the replay result
    // reports.
    static ReadyResultReplayResult completed(std::int64_t recovered, std::int64_t retained, std::int64_t corrupt) {
        return ReadyResultReplayResult::completed({recovered, retained, corrupt});
    }
};

TEST_F(DictationHistoryStoreReplayTest, AnEmptyOrMissingOutboxRecoversNothing) {
    mountKeepingHistory();
    EXPECT_EQ(replay(), completed(0, 0, 0));
}

TEST_F(DictationHistoryStoreReplayTest, StagedResultsEnterHistoryOldestFirstAndLeaveTheOutbox) {
    auto first = outboxPayload(1);
    auto second = outboxPayload(2);
    auto third = outboxPayload(3);
    // Creation times run opposite to the IDs, so oldest first means 3, 2, 1.
    first.entry.createdAt = ReferenceDate{300};
    second.entry.createdAt = ReferenceDate{100};
    third.entry.createdAt = ReferenceDate{50};
    for (const auto& payload : {first, second, third}) {
        (void)commit(payload);
    }
    mountKeepingHistory();
    EXPECT_EQ(store_.durableReadyIDs().size(), 3u);
    std::vector<platform::Uuid> admitted;
    // Records each ID the first time any published list contains it, which gives the order in
    // which replay admitted them.
    auto subscription = store_.published().entries.onDidChange([&](const auto& entries) {
        for (const auto& entry : entries) {
            if (std::find(admitted.begin(), admitted.end(), entry.id) == admitted.end()) {
                admitted.push_back(entry.id);
            }
        }
    });
    EXPECT_EQ(replay(), completed(3, 0, 0));
    EXPECT_EQ(admitted, (std::vector{outboxRequestID(3), outboxRequestID(2), outboxRequestID(1)}));
    EXPECT_TRUE(inventory().committed.empty());
    EXPECT_TRUE(store_.durableReadyIDs().empty());
    // The published list itself is newest first, the reverse of admission order.
    EXPECT_EQ(publishedIDs(), (std::vector{outboxRequestID(1), outboxRequestID(2), outboxRequestID(3)}));
}

TEST_F(DictationHistoryStoreReplayTest, CorruptItemsAndAudioWithoutSidecarAreCountedAndUnknownNamesAreNot) {
    (void)commit(outboxPayload(6)); // the outbox exists, with one good record
    outboxWriteRaw(outboxFile(4, ".m4a"), outboxAudio(16));
    outboxWriteRaw(outboxFile(5, ".json"), "{broken");
    outboxWriteRaw(outboxDirectory() / "notes.txt", "x");
    mountKeepingHistory();
    // Two corrupt items: the audio of 4 without a sidecar and the unparseable sidecar of 5;
    // notes.txt is not counted at all.
    EXPECT_EQ(replay(), completed(1, 0, 2));
    EXPECT_EQ(publishedIDs(), std::vector{outboxRequestID(6)});
}

TEST_F(DictationHistoryStoreReplayTest, ARejectedSaveStaysStagedAndASecondReplayRecoversIt) {
    (void)commit(outboxPayload(1));
    mountKeepingHistory();
    freeBytes_ = 1'000; // the save fails for lack of space; the staged copy stays
    // With the save refused, nothing is recovered and the one item counts as retained.
    EXPECT_EQ(replay(), completed(0, 1, 0));
    EXPECT_EQ(inventory().committed.size(), 1u);
    freeBytes_ = std::int64_t{1} << 40;
    EXPECT_EQ(replay(), completed(1, 0, 0));
    EXPECT_TRUE(inventory().committed.empty());
}

TEST_F(DictationHistoryStoreReplayTest, UnmountingWhileTheReplayWaitsForTheQueueEndsItAsStale) {
    (void)commit(outboxPayload(1));
    mountKeepingHistory();
    auto replaying = startOnMain(store_.replayReadyResults());
    // The replay suspends at its first queue hop; the account goes away meanwhile.
    time_.main().post([this] { store_.unmount(); });
    time_.runUntilIdle();
    EXPECT_EQ(replaying.get(), ReadyResultReplayResult::staleAccount());
    EXPECT_EQ(inventory().committed.size(), 1u);
}

TEST_F(DictationHistoryStoreReplayTest, AFailedPolicyOperationOrADisabledPolicyReadsNoOutbox) {
    (void)commit(outboxPayload(1));
    // A leftover policy intent journal makes the outbox unreadable for this mount, so replay
    // reports an I/O failure instead of counts.
    outboxWriteRaw(accountDirectory() / "history-policy-intent-v2.json", "{}");
    ASSERT_TRUE(store_.mountNamespace(kNamespace));
    time_.runUntilIdle();
    EXPECT_EQ(replay(), ReadyResultReplayResult::unavailable(ReadyResultOutboxErrorCode::ioFailure));
    store_.unmount();
    fs::remove(accountDirectory() / "history-policy-intent-v2.json");
    outboxWriteRaw(accountDirectory() / "history-policy-v2.json",
                   R"({"enabled":false,"retention":"forever","audio":"legacy"})");
    mountAndLoad();
    EXPECT_EQ(replay(), completed(0, 0, 0));
    // Not replayed into history: the automatic retention of the disabled policy removed it instead.
    EXPECT_EQ(inventory().committed.size(), 0u);
}

TEST_F(DictationHistoryStoreReplayTest, NoMountIsAStaleAccount) {
    EXPECT_EQ(replay(), ReadyResultReplayResult::staleAccount());
}

// A finished result is handed to the store in a child process that is killed with SIGKILL at one point of its way
// into history; the next mount (in this process, as the next launch) must find it in history exactly once, or
// report the residue the kill left.
class DictationHistoryStoreCrashReplayTest : public DictationHistoryStoreReplayTest {
protected:
    bool runChildKilledAt(ReadyResultOutboxStep killAt, bool killWhenStaged) {
        // Flushing stdio before fork keeps buffered output from being written twice, once by each
        // process.
        std::fflush(nullptr);
        const ::pid_t child = ::fork();
        if (child == 0) {
            mountKeepingHistory();
            // In every case except the staged-report one, the kill comes at the named outbox step.
            onStep_ = [killAt, killWhenStaged](ReadyResultOutboxStep step) {
                if (!killWhenStaged && step == killAt) {
                    ::kill(::getpid(), SIGKILL);
                }
            };
            DictationHistoryStore::CoordinatorCallbacks callbacks;
            // The staged-report case dies inside this callback instead, so its step value is never
            // used.
            callbacks.onReadyResultDurablyStaged = [killWhenStaged](const auto&, const auto&) {
                if (killWhenStaged) {
                    ::kill(::getpid(), SIGKILL);
                }
            };
            store_.installCoordinatorCallbacks(callbacks);
            if (!store_.admitOwnedReadyResult(outboxPayload(1, 48), lease())) {
                ::_exit(2);
            }
            time_.runUntilIdle();
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        // True only when the child died by SIGKILL; a normal exit with 0 or 2 means the kill point
        // was never reached.
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
};

TEST_F(DictationHistoryStoreCrashReplayTest, AResultStagedBeforeAKillReachesHistoryAfterTheNextMount) {
    struct Case {
        const char* where;
        ReadyResultOutboxStep step;
        bool whenStaged;
        bool inHistoryAtLoad;
        ReadyResultReplayResult replayed;
    };
    // A kill after history holds the entry leaves it published at load, and the leftover staged
    // item counts as corrupt rather than as a second recovery; audio alone is also corrupt and
    // recovers nothing.
    const std::vector<Case> cases{
        {"after the staged audio, before its sidecar", ReadyResultOutboxStep::audioWritten, false, false,
         completed(0, 0, 1)},
        {"after the sidecar, before the history save", ReadyResultOutboxStep::sidecarWritten, false, false,
         completed(1, 0, 0)},
        {"when the staging was reported", ReadyResultOutboxStep::lockTaken, true, false, completed(1, 0, 0)},
        {"after history holds it, while the staged copy is removed", ReadyResultOutboxStep::sidecarRemoved, false, true,
         completed(0, 0, 1)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.where);
        // Each case starts from an empty account directory, so one child's residue cannot leak
        // into the next case.
        fs::remove_all(accountDirectory());
        outboxMakeDirectory(accountDirectory());
        ASSERT_TRUE(runChildKilledAt(testCase.step, testCase.whenStaged));

        mountKeepingHistory();
        EXPECT_EQ(!store_.published().entries->empty(), testCase.inHistoryAtLoad);
        EXPECT_EQ(replay(), testCase.replayed);
        // Recovered items join history, so an entry is expected whenever it was there at load or
        // replay brought it back.
        const bool expectInHistory = testCase.inHistoryAtLoad || testCase.replayed.counts().recovered == 1;
        EXPECT_EQ(publishedIDs(), expectInHistory ? std::vector{outboxRequestID(1)} : std::vector<platform::Uuid>{});
        EXPECT_TRUE(inventory().committed.empty());
        // Unmounting lets the next case mount a fresh store.
        store_.unmount();
    }
}

} // namespace
} // namespace orvane::testsupport
