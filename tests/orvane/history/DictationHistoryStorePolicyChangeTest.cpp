/*
 * Tests the two-step policy change of the history store. previewPolicyChange works out what a
 * target policy would delete and writes that plan as a manifest. applyPolicyChange then carries
 * out the preview under a write lease, persists the new policy and publishes it. The fixture ages
 * entries against the simulated wall clock and mounts with a policy file that keeps everything.
 * The tests cover agreement between counting, preview and apply, stale, overlapping and capped
 * previews, switching history off, a failed apply that the next mount finishes, and a damaged
 * operation that keeps the namespace blocked.
 */
#include "HistoryPolicyChangeTestSupport.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace orvane {
namespace {

using namespace testsupport;
using Retention = HistoryRetentionPolicy;
using Audio = HistoryAudioPolicy;

// Seconds per day, used to turn an age in days into a timestamp.
constexpr double kPolicyDay = 86'400;

class DictationHistoryStorePolicyChangeTest : public PolicyChangeFixture {
protected:
    // Read from the simulated wall clock, so entry ages and judgements follow time_.advance.
    double nowSeconds() const { return ReferenceDate::fromWall(time_.wallNow()).secondsSinceReferenceDate; }
    // An entry `ageDays` old with `audioBytes` of audio.
    DictationHistoryEntry agedEntry(std::uint8_t n, double ageDays, std::size_t audioBytes = 32) {
        // For example, ageDays 0.5 gives a timestamp 43,200 seconds before now.
        return putPolicyEntry(n, audioBytes, nowSeconds() - ageDays * kPolicyDay);
    }
    void mountWithPolicy(std::string_view policyJson) {
        // The policy file is written before mounting, so the store loads this policy as its
        // current one.
        outboxWriteRaw(policyFile(), policyJson);
        mountAndLoad();
    }
    // A starting policy that deletes nothing, so only the tested target decides what goes.
    void mountKeepingEverything() { mountWithPolicy(R"({"enabled":true,"retention":"forever","audio":"legacy"})"); }

    DictationHistoryStore::PolicyPreviewV2 previewOf(const HistoryStoragePolicyV2& target,
                                                     std::optional<ReferenceDate> at = std::nullopt) {
        return finish(store_.previewPolicyChange(target, false, at));
    }
    void apply(const HistoryStoragePolicyV2& target, std::optional<DictationHistoryStore::PolicyPreviewV2> preview,
               std::optional<HistoryStoragePolicyV2> expected = std::nullopt) {
        // The preview may be absent when the change deletes nothing. `expected` is the policy the
        // caller believes is current, and a mismatch with it is refused.
        finish(store_.applyPolicyChange(target, std::move(preview), lease(), expected));
    }
    HistoryArchiveIndex::Impact countNow(const HistoryStoragePolicyV2& policy) {
        // Counts what the policy would remove right now from the same inputs a preview uses: a
        // legacy limit derived from the published storage limit, the protected record ids and the
        // current instant.
        return store_.archiveIndex()->retentionImpact(
            policy, HistoryArchiveIndex::effectiveLegacyLimit(policy, store_.published().storageLimit.get()),
            store_.protectedRecordIDs(), ReferenceDate{nowSeconds()});
    }
};

TEST_F(DictationHistoryStorePolicyChangeTest, APreviewedChangeDeletesExactlyWhatItShowedAndIsPublished) {
    for (std::uint8_t n = 1; n <= 53; ++n) {
        // Entry n is n × 0.01 days old, so higher numbers are older, and latest50 drops entries
        // 51–53, which makes textCount 3.
        agedEntry(n, n * 0.01);
    }
    mountKeepingEverything();
    const auto target = policyChangeTarget(Retention::latest50);
    const auto preview = previewOf(target);
    EXPECT_EQ(preview.textCount(), 3);
    EXPECT_EQ(preview.audioCount(), 0);
    EXPECT_EQ(preview.manifest->header().partCount, 1);
    EXPECT_EQ(store_.livePolicyPreviewCount(), 1u);
    // Kept so the test can check that applying the change moves the revision forward.
    const auto revision = store_.published().historyRevision.get();

    apply(target, preview);
    EXPECT_TRUE(outboxItemPresent(preview.manifest->root())); // the caller's own preview is released unused

    for (std::uint8_t n = 1; n <= 53; ++n) {
        // Entries 1–50 keep both their sidecar and their audio, and the three dropped entries lose
        // both.
        EXPECT_EQ(entryFilePresent(n), n <= 50) << int(n);
        EXPECT_EQ(audioFilePresent(n), n <= 50) << int(n);
    }
    EXPECT_EQ(store_.published().storagePolicyV2.get(), target);
    EXPECT_EQ(store_.published().retentionPolicy.get(), Retention::latest50);
    EXPECT_GT(store_.published().historyRevision.get(), revision);
    EXPECT_FALSE(store_.published().policyOperationFailed.get());
    EXPECT_FALSE(store_.isRetentionChangeInProgress());
    EXPECT_EQ(store_.published().storageSummary.get().entryCount, 50);
    EXPECT_EQ(store_.published().entries.get().size(), 50u);
    // The policy is persisted both in the namespace's policy file and, encoded, under this
    // namespace's defaults key.
    EXPECT_EQ(policyStore_.readPolicyFile(namespaceRoot()), target);
    EXPECT_EQ(HistoryStoragePolicyV2::decode(
                  *defaults_.data(std::string("Tavrin.historyStoragePolicy.v2.") + kNamespace).transform([](auto d) {
                      return std::string(d.begin(), d.end());
                  }))
                  .value(),
              target);
    // After success, no operation manifest stays pending for the namespace.
    EXPECT_FALSE(manifests_.hasPendingOperation(namespaceRoot()));
}

TEST_F(DictationHistoryStorePolicyChangeTest, CountPreviewAndApplyAgreeOnTheByteBudget) {
    // Four entries of 100 MiB each; the budget is the smaller of the archive limit and the 250 MB storage limit.
    const std::size_t big = 100 * 1024 * 1024;
    for (std::uint8_t n = 1; n <= 4; ++n) {
        // Entry n is n minutes old, so entry 4 is the oldest and goes first.
        auto entry = historyStoreEntry(n, "большая запись", 0, nowSeconds() - n * 60.0);
        entry.audioRetained.reset();
        // The sidecar records the full 100 MiB audio size, which the byte budget is counted from.
        entry.audioFileSizeBytes = static_cast<std::int64_t>(big);
        outboxMakeDirectory(historyDirectory());
        outboxWriteRaw(historyDirectory() / outboxName(n, ".json"), JsonWriter().write(entry.toJson().value()).value());
        const auto audio = historyDirectory() / outboxName(n, ".m4a");
        outboxWriteRaw(audio, std::string());
        fs::resize_file(audio, big); // sparse: the size counts, the disk stays empty
    }
    mountKeepingEverything();
    auto target = policyChangeTarget(Retention::forever);
    target.archiveByteLimit = HistoryStoragePolicyV2::kAcceptedArchiveByteLimit;
    target.legacyStorageLimit = HistoryStorageLimit::megabytes250;

    const auto counted = countNow(target);
    // Two whole deletions means the two newest entries (200 MiB) fit within the budget, while a
    // third would not.
    EXPECT_EQ(counted.wholeEntryDeletions, 2);
    const auto preview = previewOf(target);
    // The preview must match the live count field by field, and the apply below must then remove
    // exactly entries 3 and 4.
    EXPECT_EQ(preview.textCount(), counted.wholeEntryDeletions);
    EXPECT_EQ(preview.audioCount(), counted.audioOnlyDeletions);
    EXPECT_EQ(preview.bytes(), counted.bytes);

    apply(target, preview);
    EXPECT_TRUE(entryFilePresent(1));
    EXPECT_TRUE(entryFilePresent(2));
    EXPECT_FALSE(entryFilePresent(3));
    EXPECT_FALSE(audioFilePresent(4));
}

TEST_F(DictationHistoryStorePolicyChangeTest, AChangeThatDeletesNothingAndKeepsHistoryOnNeedsNoPreview) {
    agedEntry(1, 1);
    mountKeepingEverything();
    // A one-day-old entry survives oneYear, and its audio survives thirtyDays, so nothing is
    // deleted and no preview is needed.
    const auto target = policyChangeTarget(Retention::oneYear, Audio::thirtyDays);
    apply(target, std::nullopt);
    EXPECT_EQ(store_.published().storagePolicyV2.get(), target);
    EXPECT_TRUE(audioFilePresent(1));
}

TEST_F(DictationHistoryStorePolicyChangeTest, APreviewFromBeforeANewSaveNoLongerConfirmsTheChange) {
    agedEntry(1, 10);
    mountKeepingEverything();
    const auto target = policyChangeTarget(Retention::sevenDays);
    auto preview = previewOf(target);
    ASSERT_EQ(preview.textCount(), 1);
    // A save committed after the preview changes the history, so the earlier preview no longer
    // describes it.
    const auto saved = admit(outboxPayload(9), lease());
    time_.runUntilIdle();
    ASSERT_EQ(*saved, HistorySaveResult::committed);

    // The stale preview is refused without deleting anything and without marking the policy
    // operation as failed. A fresh preview then goes through.
    expectPolicyChangeError(HistoryRetentionChangeErrorCode::changeAlreadyInProgress, [&] { apply(target, preview); });
    EXPECT_TRUE(entryFilePresent(1));
    EXPECT_FALSE(store_.published().policyOperationFailed.get());
    apply(target, previewOf(target));
    EXPECT_FALSE(entryFilePresent(1));
}

TEST_F(DictationHistoryStorePolicyChangeTest, TheChangeIsJudgedAtThePreviewsInstantNotAtTheApply) {
    agedEntry(1, 8);
    // 6.95 days is 72 minutes short of seven, so the two hours below take entry 2 past the limit
    // (about 7.03 days).
    agedEntry(2, 6.95);
    mountKeepingEverything();
    const auto target = policyChangeTarget(Retention::sevenDays);
    const auto preview = previewOf(target);
    ASSERT_EQ(preview.textCount(), 1);
    time_.advance(std::chrono::hours(2)); // entry 2 is now older than seven days
    auto later = preview;
    later.evaluatedAt = ReferenceDate{nowSeconds()};
    EXPECT_TRUE(later == preview); // the instant is not part of what was confirmed
    // Apply judges ages at the preview's instant, so entry 2, young when previewed, is kept.
    apply(target, preview);
    EXPECT_FALSE(entryFilePresent(1));
    EXPECT_TRUE(entryFilePresent(2));
}

TEST_F(DictationHistoryStorePolicyChangeTest, AnAutomaticPruneOfAPolicyThatMovedIsRefusedBeforeAnyPreview) {
    agedEntry(1, 10);
    mountKeepingEverything();
    const auto stale = policyChangeTarget(Retention::sevenDays);
    expectPolicyChangeError(HistoryRetentionChangeErrorCode::changeAlreadyInProgress,
                            [&] { apply(stale, std::nullopt, stale); });
    EXPECT_EQ(store_.livePolicyPreviewCount(), 0u);
    EXPECT_TRUE(previewDirectories().empty());
    EXPECT_TRUE(entryFilePresent(1));
}

TEST_F(DictationHistoryStorePolicyChangeTest, PreviewsAreBoundedAndRefusedForAnUnacceptedArchiveLimit) {
    mountKeepingEverything();
    auto refused = policyChangeTarget(Retention::oneDay);
    // An archive limit that is not accepted is refused with resourceLimit, and no preview
    // directory is left behind.
    refused.archiveByteLimit = 2'000'000'000;
    expectPolicyBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit, [&] { (void)previewOf(refused); });
    EXPECT_TRUE(previewDirectories().empty());

    auto first = previewOf(policyChangeTarget(Retention::oneDay));
    auto second = previewOf(policyChangeTarget(Retention::sevenDays));
    auto third = previewOf(policyChangeTarget(Retention::thirtyDays));
    // With three previews held, a fourth is refused. Releasing one removes its directory and frees
    // a slot.
    expectPolicyChangeError(HistoryRetentionChangeErrorCode::changeAlreadyInProgress,
                            [&] { (void)previewOf(policyChangeTarget(Retention::oneYear)); });
    const auto releasedRoot = second.manifest->root();
    second = {};
    EXPECT_FALSE(outboxItemPresent(releasedRoot));
    EXPECT_NO_THROW((void)previewOf(policyChangeTarget(Retention::oneYear)));

    // One computation at a time.
    auto computing = startOnMain(store_.previewPolicyChange(policyChangeTarget(Retention::latest50)));
    // Releasing `first` keeps the preview cap out of the way, so the overlapping request fails
    // only because another computation is still running.
    first = {};
    auto overlapping = startOnMain(store_.previewPolicyChange(policyChangeTarget(Retention::forever)));
    time_.runUntilIdle();
    EXPECT_NO_THROW((void)computing.get());
    expectPolicyChangeError(HistoryRetentionChangeErrorCode::changeAlreadyInProgress, [&] { (void)overlapping.get(); });
}

TEST_F(DictationHistoryStorePolicyChangeTest, ASignOutWhileThePreviewIsComputedLeavesNoPreviewBehind) {
    agedEntry(1, 10);
    mountKeepingEverything();
    auto preview = startOnMain(store_.previewPolicyChange(policyChangeTarget(Retention::sevenDays)));
    // The unmount runs on the main queue while the preview is still being computed, so the result
    // reports a stale lease and leaves nothing behind.
    time_.main().post([this] { store_.unmount(); });
    time_.runUntilIdle();
    expectPolicyChangeError(HistoryRetentionChangeErrorCode::staleAccountLease, [&] { (void)preview.get(); });
    EXPECT_TRUE(previewDirectories().empty());
    EXPECT_TRUE(entryFilePresent(1));
}

TEST_F(DictationHistoryStorePolicyChangeTest, SwitchingHistoryOffAlsoRemovesStagedResultsAndOutboxResidue) {
    agedEntry(1, 1);
    ASSERT_EQ(commit(outboxPayload(7, 40)), ReadyResultOutboxStage::committed);
    outboxWriteRaw(outboxFile(8, ".m4a"), outboxAudio(24)); // an audio file whose sidecar never came
    ::chmod(outboxDirectory().c_str(), 0700);
    mountKeepingEverything();
    // The staged result 7 (sidecar plus audio) plus the 24 bytes of the orphaned audio for 8.
    const auto stagedBytes =
        static_cast<std::int64_t>(fs::file_size(outboxFile(7, ".json")) + fs::file_size(outboxFile(7, ".m4a")) + 24);
    // The third argument turns history off, so the staged outbox results are deleted along with
    // the entries.
    auto off = policyChangeTarget(Retention::forever, Audio::legacy, false);
    const auto preview = previewOf(off);
    const auto entryBytes = static_cast<std::int64_t>(fs::file_size(historyDirectory() / outboxName(1, ".json")) + 32);
    EXPECT_EQ(preview.outboxResidueIDs, std::set{outboxRequestID(8)});
    // The outbox deletions and residue go in a second manifest part, 1.json. textCount 2 is entry
    // 1 plus result 7.
    ASSERT_EQ(preview.manifest->header().partCount, 2);
    const auto extra = HistoryPolicyManifestPart::decode(readFile(preview.manifest->root() / "1.json"));
    EXPECT_EQ(extra.deleteIDs, std::vector{outboxRequestID(7)});
    EXPECT_EQ(extra.outboxResidueIDs, std::vector{outboxRequestID(8)});
    EXPECT_EQ(preview.textCount(), 2);

    std::set<platform::Uuid> announced;
    DictationHistoryStore::CoordinatorCallbacks callbacks;
    // Captures the ids announced before cloud results are deleted, to check that result 7 is among
    // them.
    callbacks.onCloudResultsWillDelete = [&](const std::set<platform::Uuid>& ids, const HistoryWriteLease&) {
        announced = ids;
    };
    store_.installCoordinatorCallbacks(callbacks);
    apply(off, preview);
    EXPECT_TRUE(announced.contains(outboxRequestID(7)));
    EXPECT_FALSE(entryFilePresent(1));
    EXPECT_FALSE(outboxItemPresent(outboxFile(7, ".json")));
    EXPECT_FALSE(outboxItemPresent(outboxFile(7, ".m4a")));
    EXPECT_FALSE(outboxItemPresent(outboxFile(8, ".m4a")));
    EXPECT_FALSE(store_.published().storagePolicyV2.get().enabled);
    EXPECT_TRUE(store_.durableReadyIDs().empty());
    // Preview bytes equal everything removed: the staged outbox bytes plus entry 1's sidecar and
    // its 32 bytes of audio.
    EXPECT_EQ(preview.bytes(), stagedBytes + entryBytes);
}

TEST_F(DictationHistoryStorePolicyChangeTest, AnOutboxItCannotClassifyStopsEveryPreview) {
    mountKeepingEverything();
    ASSERT_EQ(commit(outboxPayload(7, 40)), ReadyResultOutboxStage::committed);
    // A file the outbox cannot classify makes every preview fail with corruptRecord, whether
    // history stays on or is switched off.
    outboxWriteRaw(outboxDirectory() / "foreign.bin", "x");
    expectOutboxError(ReadyResultOutboxErrorCode::corruptRecord,
                      [&] { (void)previewOf(policyChangeTarget(Retention::oneDay)); });
    expectOutboxError(ReadyResultOutboxErrorCode::corruptRecord,
                      [&] { (void)previewOf(policyChangeTarget(Retention::oneDay, Audio::legacy, false)); });
    EXPECT_TRUE(previewDirectories().empty());
}

TEST_F(DictationHistoryStorePolicyChangeTest, AnUnreadableEntryAfterACompleteChangeIsSkippedAndTheChangePublished) {
    agedEntry(1, 10);
    agedEntry(2, 1);
    agedEntry(3, 2);
    mountKeepingEverything();
    // Entry 3's sidecar is truncated after mounting. The apply skips it, logs once, and still
    // publishes the change.
    outboxWriteRaw(historyDirectory() / outboxName(3, ".json"), "{\"id\":");
    const auto target = policyChangeTarget(Retention::sevenDays);
    apply(target, previewOf(target));
    EXPECT_EQ(store_.published().storagePolicyV2.get(), target);
    EXPECT_FALSE(store_.published().policyOperationFailed.get());
    EXPECT_FALSE(entryFilePresent(1));
    EXPECT_EQ(log_.withMessage("History policy change skipped unreadable entries").size(), 1u);
}

TEST_F(DictationHistoryStorePolicyChangeTest, AFailedUserChangeBlocksFurtherChangesAndTheNextMountFinishesIt) {
    for (std::uint8_t n = 1; n <= 3; ++n) {
        // Entries 1–3 are 11–13 days old and are dropped by sevenDays, while entry 4 is one day
        // old and is kept.
        agedEntry(n, 10.0 + n);
    }
    agedEntry(4, 1);
    mountKeepingEverything();
    const auto target = policyChangeTarget(Retention::sevenDays);
    auto preview = previewOf(target);
    // Enough room for the manifest and the intent, not for the journal step that comes before any deletion.
    freeBytes_ = HistoryPolicyIntentJournal::kJournalReserve - 1;
    int finished = 0;
    DictationHistoryStore::CoordinatorCallbacks callbacks;
    callbacks.onCloudResultsDeletionFinished = [&] { ++finished; };
    store_.installCoordinatorCallbacks(callbacks);
    // The apply fails with the store not busy and the operation marked failed, the
    // deletion-finished callback called once, the intent file left on disk and every entry still
    // present.
    EXPECT_THROW(apply(target, preview), PrivateFileBoundaryError);
    EXPECT_TRUE(store_.published().policyOperationFailed.get());
    EXPECT_FALSE(store_.isRetentionChangeInProgress());
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(outboxItemPresent(intentFile()));
    for (std::uint8_t n = 1; n <= 4; ++n) {
        EXPECT_TRUE(entryFilePresent(n)); // nothing was deleted yet
    }
    // 2^40 free bytes, so the refusal below comes from the blocked namespace and not from space.
    freeBytes_ = std::int64_t{1} << 40;
    expectPolicyChangeError(HistoryRetentionChangeErrorCode::changeAlreadyInProgress,
                            [&] { apply(policyChangeTarget(Retention::oneDay), std::nullopt); });

    store_.unmount();
    // The remount finds the intent, finishes the change, publishes the target and removes the
    // intent and operation directory.
    mountAndLoad();
    EXPECT_FALSE(store_.published().policyOperationFailed.get());
    EXPECT_EQ(store_.published().storagePolicyV2.get(), target);
    for (std::uint8_t n = 1; n <= 3; ++n) {
        EXPECT_FALSE(entryFilePresent(n));
    }
    EXPECT_TRUE(entryFilePresent(4));
    EXPECT_FALSE(outboxItemPresent(intentFile()));
    EXPECT_FALSE(outboxItemPresent(operationDirectory()));
}

TEST_F(DictationHistoryStorePolicyChangeTest, ADamagedOperationKeepsTheNamespaceBlockedAndIsNotRemoved) {
    agedEntry(1, 10);
    outboxMakeDirectory(operationDirectory());
    // A damaged manifest is placed before mounting. Recovery then fails, logs once, keeps the
    // namespace blocked and leaves both the manifest and the entry in place.
    outboxWriteRaw(operationDirectory() / "manifest.json", "{damaged");
    outboxWriteRaw(policyFile(), R"({"enabled":true,"retention":"forever","audio":"legacy"})");
    ASSERT_TRUE(store_.mountNamespace(kNamespace));
    time_.runUntilIdle();
    EXPECT_TRUE(store_.published().policyOperationFailed.get());
    EXPECT_TRUE(outboxItemPresent(operationDirectory() / "manifest.json"));
    EXPECT_TRUE(entryFilePresent(1));
    EXPECT_EQ(log_.withMessage("History policy recovery failed").size(), 1u);
}

} // namespace
} // namespace orvane
