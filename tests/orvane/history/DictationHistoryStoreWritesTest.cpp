/*
 * Drives the store's save path end to end through the HistoryStoreFixture helpers: admit returns a
 * shared optional that is filled when the save settles, and lease, mountAndLoad, commit, finish
 * and inventory set up and inspect state. Admission is gated by the mount and its lease. Memory,
 * metadata, pending-count, free-space and archive budgets pause or refuse saves. A committed save
 * must then appear on disk, in the archive index and in the published entries. Owned ready results
 * are followed from staging in the outbox through saving to acknowledgement, and the lifecycle
 * tests check what an unmount does to queued work and to the next mount.
 */
#include "HistoryStoreTestSupport.h"

#include "orvane/history/HistoryArchiveIndex.h"

namespace orvane::testsupport {
namespace {

// Mounts with a policy file written beforehand, so the mount reads the given settings instead of
// the defaults.
class DictationHistoryStoreWritesTest : public HistoryStoreFixture {
protected:
    // A namespace whose policy keeps history, so no storage choice blocks anything.
    void mountWithPolicy(const std::string& policyJson = R"({"enabled":true,"retention":"forever","audio":"legacy"})") {
        // Must be written before mountAndLoad, which reads the policy at mount time.
        outboxWriteRaw(accountDirectory() / "history-policy-v2.json", policyJson);
        mountAndLoad();
    }
};

// Records each call the store makes on a recovery lease: explicit discards are counted, and the ID
// passed after a durable stage is kept. A test can then check that the store released the recovery
// exactly once the result was staged.
class WritesRecordingLease final : public HistoryCaptureRecoveryLease {
public:
    void discardExplicitly() override { ++explicitDiscards; }
    void discardAfterDurableStage(const std::string&, const platform::Uuid& id) override { staged.push_back(id); }
    int explicitDiscards = 0;
    std::vector<platform::Uuid> staged;
};

// Three refusals, each with its own log line. The first comes with nothing mounted, the second
// with no lease, and the third with a lease taken under an earlier mount.
TEST_F(DictationHistoryStoreWritesTest, SavesUnderAMissingStaleOrAbsentLeaseAreRefused) {
    const auto payload = outboxPayload(1);
    auto unmounted = admit(payload, HistoryWriteLease{kNamespace, 0});
    time_.runUntilIdle();
    EXPECT_EQ(*unmounted, HistorySaveResult::rejected);
    EXPECT_EQ(log_.count("History save skipped — no mounted account"), 1u);

    mountWithPolicy();
    // Taken under the first mount; after the unmount and remount below it no longer matches and
    // counts as stale.
    const auto old = lease();
    auto missing = admit(payload, std::nullopt);
    EXPECT_FALSE(missing->has_value()); // never inside the call
    time_.runUntilIdle();
    EXPECT_EQ(*missing, HistorySaveResult::rejected);
    EXPECT_EQ(log_.count("History save rejected — missing account lease"), 1u);

    store_.unmount();
    mountAndLoad();
    auto stale = admit(payload, old);
    time_.runUntilIdle();
    EXPECT_EQ(*stale, HistorySaveResult::rejected);
    EXPECT_EQ(log_.count("History save rejected — stale account lease"), 1u);
    EXPECT_TRUE(store_.published().entries->empty());
}

// Each case sits on one side of a budget edge. Audio of 67,108,864 bytes is admitted and one byte
// more is refused with memory_budget. A transcript of 131,072 bytes is admitted and one byte more
// is refused with metadata_budget. The raw transcript is measured against the same limit.
TEST_F(DictationHistoryStoreWritesTest, TheMemoryAndMetadataBudgetsPauseSaves) {
    mountWithPolicy();
    struct Case {
        const char* what;
        std::size_t audioBytes;
        std::size_t transcriptBytes;
        std::size_t rawBytes;
        bool admitted;
        const char* message;
    };
    const std::vector<Case> cases{
        {"audio of exactly 64 MiB", 67'108'864, 10, 0, true, nullptr},
        {"audio one byte over 64 MiB", 67'108'865, 10, 0, false, "History save paused — memory_budget"},
        {"a transcript of exactly the limit", 0, 131'072, 0, true, nullptr},
        {"a transcript one byte over", 0, 131'073, 0, false, "History save paused — metadata_budget"},
        {"a raw transcript one byte over", 0, 10, 131'073, false, "History save paused — metadata_budget"},
    };
    for (const auto& testCase : cases) {
        auto payload = outboxPayload(1, testCase.audioBytes, std::string(testCase.transcriptBytes, 'a'));
        if (testCase.rawBytes > 0) {
            payload.entry.rawTranscript = std::string(testCase.rawBytes, 'b');
        }
        // The log count is taken first so that each refused case can check exactly one new
        // message.
        const auto before = testCase.message ? log_.count(testCase.message) : 0;
        auto outcome = admit(payload, lease());
        EXPECT_EQ(store_.pendingAcceptedSaveCount(), testCase.admitted ? 1 : 0) << testCase.what;
        if (!testCase.admitted) {
            EXPECT_EQ(log_.count(testCase.message), before + 1) << testCase.what;
            // Both budget refusals publish the same PausedMemoryBudget availability.
            EXPECT_TRUE(store_.published().writeAvailability->as<HistoryWriteAvailability::PausedMemoryBudget>());
        }
        time_.runUntilIdle();
        EXPECT_EQ(*outcome, testCase.admitted ? HistorySaveResult::committed : HistorySaveResult::rejected)
            << testCase.what;
        EXPECT_EQ(store_.pendingAcceptedSaveCount(), 0);
        // Files are removed and the namespace remounted so that every case starts from an empty
        // directory and a fresh pause state.
        fs::remove(historyDirectory() / outboxName(1, ".json"));
        fs::remove(historyDirectory() / outboxName(1, ".m4a"));
        store_.unmount();
        mountAndLoad();
    }
}

// At most two accepted saves may be pending, so the third is refused while the first two are still
// queued. Pending audio has its own cap: 50,000,000 plus 50,663,297 bytes is refused while the
// first is pending.
TEST_F(DictationHistoryStoreWritesTest, AThirdPendingSaveOrTooMuchPendingAudioIsRefused) {
    mountWithPolicy();
    auto first = admit(outboxPayload(1, 50'000'000), lease());
    auto second = admit(outboxPayload(2, 16), lease());
    auto third = admit(outboxPayload(3, 16), lease());
    EXPECT_EQ(store_.pendingAcceptedSaveCount(), 2);
    time_.runUntilIdle();
    EXPECT_EQ(*third, HistorySaveResult::rejected);
    EXPECT_EQ(*first, HistorySaveResult::committed);
    EXPECT_EQ(*second, HistorySaveResult::committed);

    auto big = admit(outboxPayload(4, 50'000'000), lease());
    auto over = admit(outboxPayload(5, 50'663'297), lease()); // 100,663,297 bytes pending with the first
    EXPECT_EQ(store_.pendingAcceptedSaveCount(), 1);
    time_.runUntilIdle();
    EXPECT_EQ(*over, HistorySaveResult::rejected);
    EXPECT_EQ(*big, HistorySaveResult::committed);
    // Both refusals, the third save and the oversized one, log memory_budget.
    EXPECT_EQ(log_.count("History save paused — memory_budget"), 2u);
    // Releasing the last pending save re-evaluates the pause from the free space.
    EXPECT_EQ(store_.published().writeAvailability.get(), HistoryWriteAvailability::writable());
}

// The stages carry another request's ID. They are dropped from the entry, but the save itself
// still commits.
TEST_F(DictationHistoryStoreWritesTest, ACommittedSaveIsOnDiskIndexedAndPublished) {
    mountWithPolicy();
    auto payload = outboxPayload(1, 32);
    auto stages = DictationStageTexts{};
    stages.requestID = outboxRequestID(77); // of another request: dropped, the save goes on
    payload.entry.dictationStages = stages;
    const auto revision = store_.published().historyRevision.get();
    auto outcome = admit(payload, lease());
    time_.runUntilIdle();
    ASSERT_EQ(*outcome, HistorySaveResult::committed);
    EXPECT_TRUE(outboxItemPresent(historyDirectory() / outboxName(1, ".json")));
    EXPECT_EQ(fs::file_size(historyDirectory() / outboxName(1, ".m4a")), 32u);
    ASSERT_EQ(store_.published().entries->size(), 1u);
    EXPECT_FALSE(store_.published().entries->front().dictationStages);
    EXPECT_TRUE(store_.archiveIndex()->contains(outboxRequestID(1)));
    // Any committed save advances the published revision.
    EXPECT_GT(store_.published().historyRevision.get(), revision);
    EXPECT_EQ(store_.published().storageSummary->entryCount, 1);
}

// hasPendingWrites is true from the moment a save is admitted until it settles. The same holds for
// a queued pending-cloud-delivery update.
TEST_F(DictationHistoryStoreWritesTest, WritesArePendingFromAdmissionUntilTheSaveOrJournalUpdateReported) {
    mountWithPolicy();
    EXPECT_FALSE(store_.hasPendingWrites());
    auto outcome = admit(outboxPayload(1, 32), lease());
    EXPECT_TRUE(store_.hasPendingWrites());
    time_.runUntilIdle();
    ASSERT_EQ(*outcome, HistorySaveResult::committed);
    EXPECT_FALSE(store_.hasPendingWrites());

    CloudDictationPendingRecord record;
    record.requestID = outboxRequestID(2);
    // The record expires 600 seconds after the simulated now.
    record.expiresAt = ReferenceDate::fromWall(time_.wallNow()).advanced(600);
    store_.pendingCloudDeliveries().enqueuePendingCloudDeliveryUpdate(record, lease());
    EXPECT_TRUE(store_.hasPendingWrites());
    time_.runUntilIdle();
    EXPECT_FALSE(store_.hasPendingWrites());
}

// With the audio policy none, the entry commits without writing the .m4a file and records zero
// audio.
TEST_F(DictationHistoryStoreWritesTest, WithTheAudioPolicyNoneTheEntryKeepsNoAudio) {
    mountWithPolicy(R"({"enabled":true,"retention":"forever","audio":"none"})");
    auto outcome = admit(outboxPayload(1, 32), lease());
    time_.runUntilIdle();
    ASSERT_EQ(*outcome, HistorySaveResult::committed);
    EXPECT_FALSE(outboxItemPresent(historyDirectory() / outboxName(1, ".m4a")));
    EXPECT_EQ(store_.published().entries->front().audioRetained, false);
    EXPECT_EQ(store_.published().entries->front().audioFileSizeBytes, 0);
}

// A disabled policy answers saves with disabledByPolicy and does not accept owned results at all.
TEST_F(DictationHistoryStoreWritesTest, ADisabledPolicyKeepsNothing) {
    mountWithPolicy(R"({"enabled":false,"retention":"forever","audio":"legacy"})");
    auto outcome = admit(outboxPayload(1, 32), lease());
    time_.runUntilIdle();
    EXPECT_EQ(*outcome, HistorySaveResult::disabledByPolicy);
    EXPECT_FALSE(store_.admitOwnedReadyResult(outboxPayload(2), lease()));
}

TEST_F(DictationHistoryStoreWritesTest, FreeSpaceDecidesWhetherASaveProceeds) {
    mountWithPolicy();
    const auto payload = outboxPayload(1, 32);
    const auto json = JsonWriter().write(payload.entry.toJson().value()).value();
    // The required free space is the threshold of 536,870,912 bytes, plus the 32 audio bytes, plus
    // the serialized entry's length, plus 65,536. For example, if the JSON were 200 bytes, the
    // total would be 536,936,680.
    const std::int64_t needed = 536'870'912 + 32 + static_cast<std::int64_t>(json.size()) + 65'536;
    // One byte short fails the save. The published pause still names the bare threshold as
    // required, not the full amount.
    freeBytes_ = needed - 1;
    auto short_ = admit(payload, lease());
    time_.runUntilIdle();
    EXPECT_EQ(*short_, HistorySaveResult::failed);
    EXPECT_EQ(store_.published().writeAvailability.get(),
              HistoryWriteAvailability::pausedLowDisk(needed - 1, 536'870'912));
    EXPECT_TRUE(log_.contains("History save paused — low_disk"));

    freeBytes_ = std::nullopt;
    auto unknown = admit(payload, lease());
    time_.runUntilIdle();
    EXPECT_EQ(*unknown, HistorySaveResult::failed);
    EXPECT_EQ(store_.published().writeAvailability.get(),
              HistoryWriteAvailability::pausedCapacityUnavailable(536'870'912));

    // Exactly the required amount commits and restores writable.
    freeBytes_ = needed;
    auto enough = admit(payload, lease());
    time_.runUntilIdle();
    EXPECT_EQ(*enough, HistorySaveResult::committed);
    EXPECT_EQ(store_.published().writeAvailability.get(), HistoryWriteAvailability::writable());
}

// Before the mount, an entry is planted whose audio file is then deleted.
TEST_F(DictationHistoryStoreWritesTest, AReplayedSaveOfTheSameEntryRepairsItsAudioAndADifferentOneIsRefused) {
    const auto payload = outboxPayload(1, 32);
    putHistoryEntry(payload.entry);
    fs::remove(historyDirectory() / outboxName(1, ".m4a"));
    mountWithPolicy();
    // Replaying the identical payload is accepted and rewrites the missing 32-byte audio.
    auto same = admit(payload, lease());
    time_.runUntilIdle();
    EXPECT_EQ(*same, HistorySaveResult::committed);
    EXPECT_EQ(fs::file_size(historyDirectory() / outboxName(1, ".m4a")), 32u);

    // The same ID with a different transcript conflicts with the entry on disk, so the save fails.
    auto different = outboxPayload(1, 32, "другой текст");
    auto refused = admit(different, lease());
    time_.runUntilIdle();
    EXPECT_EQ(*refused, HistorySaveResult::failed);
    EXPECT_TRUE(log_.contains("History save failed"));
    // A conflict leaves disk and index in agreement: no accounting rebuild.
    EXPECT_FALSE(store_.published().archiveAccountingIncomplete.get());
}

// While a retention change is in progress, a save is held as pending and stays unresolved through
// runUntilIdle. It only commits after the flag is cleared and the deferred saves are flushed.
// Owned results are refused outright meanwhile.
TEST_F(DictationHistoryStoreWritesTest, SavesDuringARetentionChangeWaitAndDuringADeletionAreSkipped) {
    mountWithPolicy();
    store_.setRetentionChangeInProgress(true);
    auto parked = admit(outboxPayload(1), lease());
    EXPECT_EQ(store_.pendingAcceptedSaveCount(), 1);
    EXPECT_FALSE(store_.admitOwnedReadyResult(outboxPayload(2), lease()));
    time_.runUntilIdle();
    EXPECT_FALSE(parked->has_value());
    store_.setRetentionChangeInProgress(false);
    store_.flushDeferredRetentionSaves();
    time_.runUntilIdle();
    EXPECT_EQ(*parked, HistorySaveResult::committed);

    std::shared_ptr<std::optional<HistorySaveResult>> duringDeletion;
    bool ownedAccepted = true;
    DictationHistoryStore::CoordinatorCallbacks callbacks;
    // This callback fires while deleteEntry is running, so both admissions below happen during a
    // local deletion and are rejected.
    callbacks.onCloudResultsWillDelete = [&](const auto&, const auto& deletionLease) {
        duringDeletion = admit(outboxPayload(3), deletionLease);
        ownedAccepted = store_.admitOwnedReadyResult(outboxPayload(4), deletionLease);
    };
    store_.installCoordinatorCallbacks(callbacks);
    finish(store_.deleteEntry(store_.published().entries->front(), lease()));
    EXPECT_EQ(*duringDeletion, HistorySaveResult::rejected);
    EXPECT_FALSE(ownedAccepted);
    EXPECT_EQ(log_.count("History save skipped — local deletion in progress"), 1u);
}

// An admitted owned result is published at once as a volatile, saving result and is protected.
// Running the queues stages it: the coordinator callback and the recovery lease each see its ID
// once. It is then saved to history and acknowledged as removed. After that the result leaves no
// outbox entry, no durable ID and no counted audio.
TEST_F(DictationHistoryStoreWritesTest, AnOwnedResultIsStagedSavedAndAcknowledged) {
    mountWithPolicy();
    std::vector<platform::Uuid> staged;
    std::vector<ReadyResultAcknowledgeResult> acknowledged;
    DictationHistoryStore::CoordinatorCallbacks callbacks;
    callbacks.onLiveReadyResultAcknowledged = [&](const auto& result) { acknowledged.push_back(result); };
    callbacks.onReadyResultDurablyStaged = [&](const auto& id, const auto&) { staged.push_back(id); };
    store_.installCoordinatorCallbacks(callbacks);
    auto recovery = std::make_shared<WritesRecordingLease>();
    ASSERT_TRUE(store_.admitOwnedReadyResult(outboxPayload(1, 32), lease(), recovery));
    ASSERT_EQ(store_.published().volatileReadyResults->size(), 1u);
    EXPECT_TRUE(store_.published().volatileReadyResults->front().isSaving);
    EXPECT_TRUE(store_.protectedRecordIDs().contains(outboxRequestID(1)));
    time_.runUntilIdle();

    EXPECT_EQ(staged, std::vector{outboxRequestID(1)});
    EXPECT_EQ(recovery->staged, std::vector{outboxRequestID(1)});
    EXPECT_EQ(acknowledged, std::vector{ReadyResultAcknowledgeResult::removed()});
    EXPECT_EQ(publishedIDs(), std::vector{outboxRequestID(1)});
    EXPECT_TRUE(store_.published().volatileReadyResults->empty());
    EXPECT_TRUE(inventory().committed.empty());
    EXPECT_FALSE(store_.durableReadyIDs().contains(outboxRequestID(1)));
    EXPECT_EQ(store_.ownedReadyResultAudioBytes(), 0);
}

// At most eight results are retained, so the ninth is refused. Re-offering result 1 unchanged with
// a recovery lease is accepted without adding a ninth. Result 1 with other text, or offered under
// another namespace, is refused.
TEST_F(DictationHistoryStoreWritesTest, OwnedResultsAreBoundedAndReofferingTheSameOneAdoptsItsRecoveryLease) {
    for (std::uint8_t n = 1; n <= 8; ++n) {
        ASSERT_TRUE(store_.retainVolatileReadyResult(outboxPayload(n, 0), kNamespace)) << int(n);
    }
    EXPECT_FALSE(store_.retainVolatileReadyResult(outboxPayload(9, 0), kNamespace));
    auto recovery = std::make_shared<WritesRecordingLease>();
    EXPECT_TRUE(store_.retainVolatileReadyResult(outboxPayload(1, 0), kNamespace, recovery));
    EXPECT_FALSE(store_.retainVolatileReadyResult(outboxPayload(1, 0, "другое"), kNamespace));
    EXPECT_FALSE(store_.retainVolatileReadyResult(outboxPayload(1, 0), "another-namespace"));
    EXPECT_EQ(store_.ownedReadyResultCount(), 8u);
}

// The acknowledgement reports what history actually holds. A failed save gives
// historyNotCommitted. A claimed commit with no entry on disk gives historyNotRetained. After a
// real save it gives removed.
TEST_F(DictationHistoryStoreWritesTest, AcknowledgementsReportWhatHistoryHolds) {
    mountWithPolicy();
    const auto payload = outboxPayload(1, 16);
    EXPECT_EQ(finish(store_.acknowledgeLiveReadyResult(payload, lease(), HistorySaveResult::failed)),
              ReadyResultAcknowledgeResult::historyNotCommitted());
    EXPECT_EQ(finish(store_.acknowledgeLiveReadyResult(payload, lease(), HistorySaveResult::committed)),
              ReadyResultAcknowledgeResult::historyNotRetained());
    auto outcome = admit(payload, lease());
    time_.runUntilIdle();
    ASSERT_EQ(*outcome, HistorySaveResult::committed);
    // Nothing staged any more: already removed.
    EXPECT_EQ(finish(store_.acknowledgeLiveReadyResult(payload, lease(), HistorySaveResult::committed)),
              ReadyResultAcknowledgeResult::removed());
    (void)commit(payload);
    // The payload is staged in the outbox again by commit, then acknowledged under the current
    // lease. Unmounting before the queues run turns that lease stale, so the answer is
    // staleAccount and the staged result stays in the outbox.
    const auto old = lease();
    auto pending = startOnMain(store_.acknowledgeLiveReadyResult(payload, old, HistorySaveResult::committed));
    store_.unmount();
    time_.runUntilIdle();
    EXPECT_EQ(pending.get(), ReadyResultAcknowledgeResult::staleAccount());
    EXPECT_EQ(inventory().committed.size(), 1u);
}

} // namespace
} // namespace orvane::testsupport

namespace orvane::testsupport {
namespace {

// Covers what happens to queued saves, staging and index creation across unmounts, remounts and
// timed retries.
class DictationHistoryStoreWritesLifecycleTest : public HistoryStoreFixture {
protected:
    // Writes a policy that keeps history and all audio before mounting.
    void mountKeepingAll() {
        outboxWriteRaw(accountDirectory() / "history-policy-v2.json",
                       R"({"enabled":true,"retention":"forever","audio":"legacy"})");
        mountAndLoad();
    }
};

// Unmount finishes the queued save: the entry file exists immediately afterwards. The save still
// reports committed, but nothing is published, and both pending counters are back at zero.
TEST_F(DictationHistoryStoreWritesLifecycleTest, ASaveStillQueuedAtUnmountIsWrittenButChangesNothingOfTheNextMount) {
    mountKeepingAll();
    auto outcome = admit(outboxPayload(1, 16), lease());
    store_.unmount();
    EXPECT_TRUE(outboxItemPresent(historyDirectory() / outboxName(1, ".json")));
    time_.runUntilIdle();
    EXPECT_EQ(*outcome, HistorySaveResult::committed);
    EXPECT_TRUE(store_.published().entries->empty());
    EXPECT_EQ(store_.pendingAcceptedSaveCount(), 0);
    EXPECT_EQ(store_.pendingHistoryPublicationCount(), 0);
}

// The staging finishes after the account went away, so no staged callback fires and no owned
// result remains. The result stays in the outbox inventory until the next mount's replay.
TEST_F(DictationHistoryStoreWritesLifecycleTest, AResultStagedAfterTheAccountWentAwayWaitsInTheOutboxForTheNextMount) {
    mountKeepingAll();
    int stagedReports = 0;
    DictationHistoryStore::CoordinatorCallbacks callbacks;
    callbacks.onReadyResultDurablyStaged = [&](const auto&, const auto&) { ++stagedReports; };
    store_.installCoordinatorCallbacks(callbacks);
    ASSERT_TRUE(store_.admitOwnedReadyResult(outboxPayload(1, 16), lease()));
    store_.unmount(); // the staging already queued finishes during the drain
    time_.runUntilIdle();
    EXPECT_EQ(stagedReports, 0);
    EXPECT_EQ(store_.ownedReadyResultCount(), 0u);
    EXPECT_EQ(inventory().committed.size(), 1u);

    mountAndLoad();
    EXPECT_TRUE(store_.published().entries->empty());
    // The replay reports one result completed and publishes it.
    EXPECT_EQ(finish(store_.replayReadyResults()), ReadyResultReplayResult::completed({1, 0, 0}));
    EXPECT_EQ(publishedIDs(), std::vector{outboxRequestID(1)});
}

TEST_F(DictationHistoryStoreWritesLifecycleTest, StagingThatKeepsFailingIsRetriedEveryThirtySeconds) {
    mountKeepingAll();
    freeBytes_ = 300'000'000; // above nothing the outbox accepts: it keeps 256 MiB free beyond the data
    ASSERT_TRUE(store_.admitOwnedReadyResult(outboxPayload(1, 16), lease()));
    // Space drops before the queued staging runs, so the staging fails. The result stays volatile
    // and is no longer marked saving.
    freeBytes_ = 1'000;
    time_.runUntilIdle();
    ASSERT_EQ(store_.published().volatileReadyResults->size(), 1u);
    EXPECT_FALSE(store_.published().volatileReadyResults->front().isSaving);
    time_.advance(std::chrono::seconds(30));
    EXPECT_EQ(store_.ownedReadyResultCount(), 1u); // tried again and failed again: a new retry is armed
    freeBytes_ = std::int64_t{1} << 40;
    // The next retry falls 30 seconds after the last failure: 29 seconds is not enough, and the
    // further second triggers it, now with ample space.
    time_.advance(std::chrono::seconds(29));
    EXPECT_EQ(store_.ownedReadyResultCount(), 1u);
    time_.advance(std::chrono::seconds(1));
    time_.runUntilIdle();
    EXPECT_EQ(store_.ownedReadyResultCount(), 0u);
    EXPECT_EQ(publishedIDs(), std::vector{outboxRequestID(1)});
}

// Before the mount, result 2 is committed to the outbox and entry 1 is planted on disk. With 1,000
// free bytes the index cannot be created, so the mount publishes a policy issue, incomplete
// accounting and the PausedArchiveAccounting pause, and saves are rejected.
TEST_F(DictationHistoryStoreWritesLifecycleTest, AnIndexThatCannotBeCreatedPausesSavesAndIsRetriedAfterThirtySeconds) {
    outboxWriteRaw(accountDirectory() / "history-policy-v2.json",
                   R"({"enabled":true,"retention":"forever","audio":"legacy"})");
    (void)commit(outboxPayload(2));
    putHistoryEntry(historyStoreEntry(1, "первая", 0, 1));
    freeBytes_ = 1'000;
    ASSERT_TRUE(store_.mountNamespace(kNamespace));
    time_.runUntilIdle();
    EXPECT_TRUE(store_.published().storagePolicyIssue.get());
    EXPECT_TRUE(store_.published().archiveAccountingIncomplete.get());
    EXPECT_EQ(store_.published().writeAvailability.get(),
              HistoryWriteAvailability(HistoryWriteAvailability::PausedArchiveAccounting{}));
    auto refused = admit(outboxPayload(3), lease());
    time_.runUntilIdle();
    EXPECT_EQ(*refused, HistorySaveResult::rejected);

    // Restoring space lets the 30-second retry rebuild the index.
    freeBytes_ = std::int64_t{1} << 40;
    time_.advance(std::chrono::seconds(30));
    time_.runUntilIdle();
    // The rebuild loaded the namespace and, since the accounting had been incomplete, replayed the outbox.
    EXPECT_TRUE(store_.indexIsReady());
    EXPECT_FALSE(store_.published().archiveAccountingIncomplete.get());
    EXPECT_EQ(publishedIDs(), (std::vector{outboxRequestID(2), outboxRequestID(1)}));
    EXPECT_TRUE(inventory().committed.empty());
}

} // namespace
} // namespace orvane::testsupport

namespace orvane::testsupport {
namespace {

// The legacy limit of 250_mb becomes a budget of 262,144,000 bytes, that is 250 × 1,048,576. The
// unreadable entry's 400,000,000 audio bytes already exceed it. The save therefore fails without
// writing its file, pauses with PausedArchiveBudget and marks cleanup as pending.
TEST_F(DictationHistoryStoreWritesLifecycleTest, ASaveThatWouldPushTheArchiveFarOverItsBudgetIsRefused) {
    outboxWriteRaw(accountDirectory() / "history-policy-v2.json",
                   R"({"enabled":true,"retention":"forever","audio":"legacy","legacyStorageLimit":"250_mb"})");
    // An unreadable entry whose (sparse) audio file is large: its placeholder row counts 400 MB against the budget.
    outboxMakeDirectory(historyDirectory());
    outboxWriteRaw(historyDirectory() / outboxName(9, ".json"), "{broken");
    outboxWriteRaw(historyDirectory() / outboxName(9, ".m4a"), "");
    // Resizing sets the file length without writing any data.
    fs::resize_file(historyDirectory() / outboxName(9, ".m4a"), 400'000'000);
    mountAndLoad();
    auto outcome = admit(outboxPayload(1, 16), lease());
    time_.runUntilIdle();
    EXPECT_EQ(*outcome, HistorySaveResult::failed);
    EXPECT_EQ(store_.published().writeAvailability.get(),
              HistoryWriteAvailability(HistoryWriteAvailability::PausedArchiveBudget{262'144'000}));
    EXPECT_TRUE(store_.published().archiveCleanupPending.get());
    EXPECT_FALSE(outboxItemPresent(historyDirectory() / outboxName(1, ".json")));
}

} // namespace
} // namespace orvane::testsupport
