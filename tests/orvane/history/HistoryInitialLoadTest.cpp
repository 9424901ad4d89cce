/*
 * Tests the first load of a mounted history folder. HistoryStoreFixture supplies the store, a
 * manual clock and a log. Each test plants raw files, mounts, runs the clock until idle, then
 * reads the published lists, the archive index and the log. A decode failure keeps the mount open
 * and raises a storage policy issue. An oversized file, a symbolic link or a failed reconciliation
 * leaves the store with no write lease. A pending policy intent stops the load before any history
 * is read.
 */
#include "HistoryStoreTestSupport.h"

#include "orvane/history/HistoryArchiveIndex.h"

#include <unistd.h>

namespace orvane::testsupport {
namespace {

class HistoryInitialLoadTest : public HistoryStoreFixture {
protected:
    // Creates the history folder first so a raw write also works on a fresh account. The bytes are
    // written as given, so a test can plant files that do not decode.
    void putRaw(const std::string& name, std::string_view contents) {
        outboxMakeDirectory(historyDirectory());
        outboxWriteRaw(historyDirectory() / name, contents);
    }
};

TEST_F(HistoryInitialLoadTest, AnEmptyHistoryPublishesEmptyListsAndNoIssue) {
    mountAndLoad();
    EXPECT_TRUE(store_.catalog().empty());
    EXPECT_TRUE(store_.published().entries->empty());
    EXPECT_FALSE(store_.published().storagePolicyIssue.get());
    EXPECT_TRUE(log_.contains("History load complete"));
}

TEST_F(HistoryInitialLoadTest, AnUndecodableCanonicalEntryBecomesAProtectedPlaceholderAndAnIssue) {
    putHistoryEntry(historyStoreEntry(1, "хорошая", 0, 10));
    putRaw(outboxName(2, ".json"), "{not json");
    putRaw(outboxName(2, ".m4a"), "abcd");
    putRaw("6f9619ff-8b86-4011-b42d-00c04fc96403.json", "{}");
    mountAndLoad();
    EXPECT_TRUE(store_.published().storagePolicyIssue.get());
    EXPECT_EQ(publishedIDs(), std::vector{outboxRequestID(1)});
    // The placeholder holds the file's bytes and its audio's but is listed nowhere; the lower-case name gets no row.
    EXPECT_EQ(store_.published().storageSummary->entryCount, 1);
    // The 13 bytes are the placeholder's 9-byte file ("{not json") plus its 4-byte audio.
    EXPECT_EQ(store_.archiveIndex()->diskBytes(outboxRequestID(2)), std::optional<std::int64_t>(9 + 4));
    EXPECT_EQ(log_.count("History decode failed"), 2u);
}

TEST_F(HistoryInitialLoadTest, EntriesThatBreakTheirRulesAreDecodeFailures) {
    struct Case {
        const char* what;
        std::function<void(DictationHistoryEntry&)> change;
        bool accepted;
    };
    // The cases sit on the boundaries: minus zero passes as a non-negative duration, and a
    // transcript of 131,072 'a' bytes passes while one more byte fails.
    const std::vector<Case> cases{
        {"a duration of minus zero", [](auto& e) { e.durationSeconds = -0.0; }, true},
        {"a negative duration", [](auto& e) { e.durationSeconds = -1; }, false},
        {"a transcript of exactly the limit", [](auto& e) { e.transcript = std::string(131'072, 'a'); }, true},
        {"a transcript over the limit", [](auto& e) { e.transcript = std::string(131'073, 'a'); }, false},
        {"a negative audio size", [](auto& e) { e.audioFileSizeBytes = -1; }, false},
    };
    // Each case starts from an empty folder and mounts. It expects either one entry with no issue
    // or no entry with an issue, then unmounts so the next case loads afresh.
    for (const auto& testCase : cases) {
        fs::remove_all(historyDirectory());
        auto entry = historyStoreEntry(5, "текст", 0, 10);
        testCase.change(entry);
        // Written as a document directly, since some of these values cannot come from a valid entry.
        auto json = entry.toJson().value();
        json["durationSeconds"] = entry.durationSeconds;
        json["audioFileSizeBytes"] = entry.audioFileSizeBytes;
        putRaw(outboxName(5, ".json"), JsonWriter().write(json).value());
        mountAndLoad();
        EXPECT_EQ(store_.published().entries->size(), testCase.accepted ? 1u : 0u) << testCase.what;
        EXPECT_EQ(store_.published().storagePolicyIssue.get(), !testCase.accepted) << testCase.what;
        store_.unmount();
    }
}

TEST_F(HistoryInitialLoadTest, AnEntryFileOverTheLimitClosesTheMount) {
    putHistoryEntry(historyStoreEntry(1, "хорошая", 0, 10));
    // One byte more than the 262,144-byte file that the next test shows is still read.
    putRaw("6F9619FF-8B86-4011-B42D-00C04FC964AA.json", std::string(262'145, ' '));
    ASSERT_TRUE(store_.mountNamespace(kNamespace));
    // A volatile result retained before the load runs, to show that closing the mount keeps it.
    ASSERT_TRUE(store_.retainVolatileReadyResult(outboxPayload(9), kNamespace));
    const auto generation = store_.storageGeneration();
    time_.runUntilIdle();
    EXPECT_EQ(log_.count("History load closed — content filesystem boundary is unproven"), 1u);
    // Closing drops the write lease and the directory, but the namespace stays mounted and the
    // storage generation moves on by exactly one.
    EXPECT_FALSE(store_.currentWriteLease());
    EXPECT_FALSE(store_.directory());
    EXPECT_TRUE(store_.mountedNamespace());
    EXPECT_EQ(store_.storageGeneration(), generation + 1);
    EXPECT_TRUE(store_.published().entries->empty());
    EXPECT_EQ(store_.ownedReadyResultCount(), 1u);
    EXPECT_EQ(store_.pendingHistoryPublicationCount(), 0);
}

TEST_F(HistoryInitialLoadTest, AnEntryFileOfExactlyTheLimitIsRead) {
    auto entry = historyStoreEntry(1, std::string(131'072, 'a'), 0, 10);
    entry.rawTranscript = "";
    // This is the encoded size with an empty original transcript. Padding it with that many fewer
    // 'b' bytes, each written as one byte, makes the file exactly 262,144 bytes, which the
    // assertion below checks.
    const auto base = JsonWriter().write(entry.toJson().value()).value().size();
    entry.rawTranscript = std::string(262'144 - base, 'b');
    putHistoryEntry(entry);
    ASSERT_EQ(fs::file_size(historyDirectory() / outboxName(1, ".json")), 262'144u);
    mountAndLoad();
    EXPECT_EQ(publishedIDs(), std::vector{entry.id});
}

TEST_F(HistoryInitialLoadTest, ASymbolicLinkNamedLikeAnEntryClosesTheMount) {
    putRaw("target.txt", "{}");
    ASSERT_EQ(
        ::symlink((historyDirectory() / "target.txt").c_str(), (historyDirectory() / outboxName(1, ".json")).c_str()),
        0);
    // The load runs on the clock, so the refusal shows only after runUntilIdle, as a missing write
    // lease.
    ASSERT_TRUE(store_.mountNamespace(kNamespace));
    time_.runUntilIdle();
    EXPECT_FALSE(store_.currentWriteLease());
}

TEST_F(HistoryInitialLoadTest, LeftoversAreReconciledBeforeTheScan) {
    putHistoryEntry(historyStoreEntry(1, "с аудио", 8, 10));
    // This upper-case audio has no entry and is removed. The lower-case orphan and entry 1's audio
    // stay, and the .tmp temporary is removed.
    putRaw(outboxName(2, ".m4a"), "orphan");
    putRaw("6f9619ff-8b86-4011-b42d-00c04fc96403.m4a", "lower-case orphan");
    putRaw(".tavrin-atomic-00000000-0000-4000-8000-000000000001.tmp", "partial");
    putRaw(".tavrin-atomic-00000000-0000-4000-8000-000000000002.json", "{}");
    mountAndLoad();
    EXPECT_FALSE(outboxItemPresent(historyDirectory() / outboxName(2, ".m4a")));
    EXPECT_FALSE(outboxItemPresent(historyDirectory() / ".tavrin-atomic-00000000-0000-4000-8000-000000000001.tmp"));
    EXPECT_TRUE(outboxItemPresent(historyDirectory() / "6f9619ff-8b86-4011-b42d-00c04fc96403.m4a"));
    EXPECT_TRUE(outboxItemPresent(historyDirectory() / outboxName(1, ".m4a")));
    EXPECT_EQ(log_.count("History reconciled controlled artifacts"), 1u);
    // The temporary with a ".json" ending is scanned as an entry file: a decode failure without a placeholder.
    EXPECT_TRUE(store_.published().storagePolicyIssue.get());
    EXPECT_EQ(store_.published().storageSummary->entryCount, 1);
}

TEST_F(HistoryInitialLoadTest, AnOrphanedAudioWhoseEntryNameIsADirectoryFailsTheReconciliation) {
    putRaw(outboxName(2, ".m4a"), "orphan");
    // A directory sits where the entry file would be, so the reconciliation fails. The mount gets
    // no lease and the orphan audio is left in place.
    outboxMakeDirectory(historyDirectory() / outboxName(2, ".json"));
    ASSERT_TRUE(store_.mountNamespace(kNamespace));
    time_.runUntilIdle();
    EXPECT_EQ(log_.count("History load reconciliation failed"), 1u);
    EXPECT_FALSE(store_.currentWriteLease());
    EXPECT_TRUE(outboxItemPresent(historyDirectory() / outboxName(2, ".m4a")));
}

TEST_F(HistoryInitialLoadTest, AnEntryWhoseAudioIsMissingIsIndexedWithoutAudio) {
    auto entry = historyStoreEntry(1, "без аудио", 16, 10);
    putHistoryEntry(entry);
    // Removing the audio after writing the entry leaves an entry that claims audio that is not on
    // disk.
    fs::remove(historyDirectory() / outboxName(1, ".m4a"));
    mountAndLoad();
    ASSERT_EQ(store_.published().entries->size(), 1u);
    EXPECT_EQ(store_.published().entries->front().audioRetained, false);
    EXPECT_EQ(store_.published().entries->front().audioFileSizeBytes, 0);
    // The correction reaches the archive index's metadata as well as the published entries.
    EXPECT_EQ(store_.archiveIndex()->metadata(entry.id)->audioRetained, false);
}

TEST_F(HistoryInitialLoadTest, StagedAndJournalledResultsAreProtectedAfterTheLoad) {
    (void)commit(outboxPayload(7));
    mountAndLoad();
    EXPECT_TRUE(store_.durableReadyIDs().contains(outboxRequestID(7)));
    EXPECT_TRUE(store_.protectedRecordIDs().contains(outboxRequestID(7)));
}

TEST_F(HistoryInitialLoadTest, AnInterruptedPolicyChangeBlocksTheNamespaceWithoutReadingHistory) {
    putRaw(outboxName(2, ".m4a"), "orphan");
    // An intent file in the account folder, outside the history folder, marks an interrupted
    // policy change.
    outboxWriteRaw(accountDirectory() / "history-policy-intent-v2.json", "{}");
    ASSERT_TRUE(store_.mountNamespace(kNamespace));
    // The failure is published at mount time, before the clock runs the load.
    EXPECT_TRUE(store_.published().policyOperationFailed.get());
    time_.runUntilIdle();
    EXPECT_TRUE(store_.published().policyOperationFailed.get());
    EXPECT_FALSE(store_.indexIsReady());
    // Unlike a closed load, the write lease stays. The index never becomes ready, and the orphan
    // is not reconciled because history is never read.
    EXPECT_TRUE(store_.currentWriteLease());
    EXPECT_TRUE(outboxItemPresent(historyDirectory() / outboxName(2, ".m4a")));
}

} // namespace
} // namespace orvane::testsupport
