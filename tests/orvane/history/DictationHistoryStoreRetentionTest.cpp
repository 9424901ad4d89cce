#include "HistoryPolicyChangeTestSupport.h"

namespace orvane {
namespace {

using namespace testsupport;
using namespace std::chrono_literals;

constexpr double kRetentionDay = 86'400;

class DictationHistoryStoreRetentionTest : public PolicyChangeFixture {
protected:
    double nowSeconds() const { return ReferenceDate::fromWall(time_.wallNow()).secondsSinceReferenceDate; }
    DictationHistoryEntry agedRetentionEntry(std::uint8_t n, double ageDays, std::size_t audioBytes = 32) {
        return putPolicyEntry(n, audioBytes, nowSeconds() - ageDays * kRetentionDay);
    }
    void mountWithRetentionPolicy(std::string_view policyJson) {
        outboxWriteRaw(policyFile(), policyJson);
        mountAndLoad();
    }
    std::size_t previewsCreated() const {
        return static_cast<std::size_t>(
            std::count(policySteps_.begin(), policySteps_.end(), HistoryPolicyChangeStep::operationAdopted));
    }
    void recordStoreSteps() {
        onPolicyChangeStep_ = [this](HistoryPolicyChangeStep step) { policySteps_.push_back(step); };
    }
};

TEST_F(DictationHistoryStoreRetentionTest, EntriesAndAudioGoAsTheyAgeOutWithoutUserAction) {
    agedRetentionEntry(1, 8);    // text already due
    agedRetentionEntry(2, 6.5);  // text due in half a day
    agedRetentionEntry(3, 0.75); // audio due in a quarter day
    recordStoreSteps();
    mountWithRetentionPolicy(R"({"enabled":true,"retention":"seven_days","audio":"one_day"})");

    // The load's automatic pass removed what was due at mount and armed the timer for the next expiry.
    EXPECT_FALSE(entryFilePresent(1));
    EXPECT_TRUE(entryFilePresent(2));
    EXPECT_TRUE(audioFilePresent(3));
    EXPECT_TRUE(store_.retentionExpiryArmed());
    EXPECT_EQ(previewsCreated(), 1u);

    time_.advance(std::chrono::hours(5));
    EXPECT_TRUE(audioFilePresent(3));
    time_.advance(std::chrono::hours(1) + 1s); // the audio of entry 3 turns one day old
    EXPECT_FALSE(audioFilePresent(3));
    EXPECT_TRUE(entryFilePresent(3));
    EXPECT_TRUE(entryFilePresent(2));

    time_.advance(std::chrono::hours(6)); // entry 2 turns seven days old
    EXPECT_FALSE(entryFilePresent(2));
    EXPECT_EQ(previewsCreated(), 3u);
    EXPECT_FALSE(store_.audioPolicyTaskRunning());
    // Entry 3's text expires in about six days: the timer sleeps at most a day at a time.
    EXPECT_TRUE(store_.retentionExpiryArmed());
    const auto next = time_.nextDeadline();
    ASSERT_TRUE(next.has_value());
    EXPECT_LE(*next - time_.now(), std::chrono::hours(24));
}

// An audio file without its sidecar, left in the outbox by a run that was killed between the two, is never completed:
// the mount removes it once it is older than this process, and its entry is no longer kept from retention. A younger
// one may still be completed by a repeated commit of this run, and stays.
TEST_F(DictationHistoryStoreRetentionTest, AnAudioOnlyLeftoverOfAnEarlierRunGoesAndNoLongerProtectsItsEntry) {
    const auto processStart = std::chrono::system_clock::now() - std::chrono::minutes(1);
    process_.setStartTime(processStart);
    agedRetentionEntry(1, 8);
    agedRetentionEntry(2, 8);
    outboxMakeDirectory(outboxDirectory());
    outboxWriteRaw(outboxDirectory() / ".outbox.lock", "");
    outboxWriteRaw(outboxFile(1, ".m4a"), outboxAudio(32));
    outboxSetModificationTime(outboxFile(1, ".m4a"), processStart - std::chrono::hours(1));
    outboxWriteRaw(outboxFile(2, ".m4a"), outboxAudio(32)); // written after this process started

    mountWithRetentionPolicy(R"({"enabled":true,"retention":"seven_days","audio":"one_day"})");

    EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".m4a")));
    EXPECT_FALSE(entryFilePresent(1)) << "retention applies to the entry";
    EXPECT_TRUE(outboxItemPresent(outboxFile(2, ".m4a")));
    EXPECT_TRUE(entryFilePresent(2)) << "still protected by the residue this run may complete";
    EXPECT_EQ(store_.durableReadyIDs(), std::set{outboxRequestID(2)});
}

TEST_F(DictationHistoryStoreRetentionTest, AnAlreadyPastExpiryFiresAfterFiftyMilliseconds) {
    agedRetentionEntry(1, 6.99);
    mountWithRetentionPolicy(R"({"enabled":true,"retention":"seven_days","audio":"legacy"})");
    ASSERT_TRUE(entryFilePresent(1));
    time_.blockingSleep(std::chrono::hours(1)); // time passes while nothing runs
    store_.scheduleRetentionExpiry();
    time_.advance(49ms);
    EXPECT_TRUE(entryFilePresent(1));
    time_.advance(2ms);
    EXPECT_FALSE(entryFilePresent(1));
}

TEST_F(DictationHistoryStoreRetentionTest, AKeepEverythingPolicyOnlyRearmsATimerThatFindsNothing) {
    agedRetentionEntry(1, 400);
    recordStoreSteps();
    mountWithRetentionPolicy(R"({"enabled":true,"retention":"forever","audio":"legacy"})");
    store_.startAudioPolicyTask();
    time_.runUntilIdle();
    EXPECT_TRUE(entryFilePresent(1));
    EXPECT_EQ(previewsCreated(), 0u);
    EXPECT_FALSE(store_.retentionExpiryArmed());
    EXPECT_FALSE(store_.audioPolicyTaskRunning());
}

TEST_F(DictationHistoryStoreRetentionTest, ADisabledPolicyWithProtectedResultsStillRunsItsChange) {
    ASSERT_EQ(commit(outboxPayload(7, 40)), ReadyResultOutboxStage::committed);
    recordStoreSteps();
    mountWithRetentionPolicy(R"({"enabled":false,"retention":"forever","audio":"legacy"})");
    EXPECT_EQ(previewsCreated(), 1u);
    EXPECT_FALSE(outboxItemPresent(outboxFile(7, ".json")));
    EXPECT_FALSE(outboxItemPresent(outboxFile(7, ".m4a")));
    EXPECT_TRUE(store_.durableReadyIDs().empty());
}

TEST_F(DictationHistoryStoreRetentionTest, AnOutboxItCannotClassifyMarksAStoragePolicyIssueAndStopsThePasses) {
    agedRetentionEntry(1, 8);
    ASSERT_EQ(commit(outboxPayload(7, 40)), ReadyResultOutboxStage::committed);
    outboxWriteRaw(outboxDirectory() / "foreign.bin", "x");
    recordStoreSteps();
    mountWithRetentionPolicy(R"({"enabled":true,"retention":"seven_days","audio":"legacy"})");
    EXPECT_TRUE(store_.published().storagePolicyIssue.get());
    EXPECT_TRUE(entryFilePresent(1));
    EXPECT_EQ(previewsCreated(), 0u);
    EXPECT_FALSE(store_.retentionExpiryArmed());
    // While the issue stands and history is kept, no automatic pass starts.
    store_.startAudioPolicyTask();
    EXPECT_FALSE(store_.audioPolicyTaskRunning());
}

TEST_F(DictationHistoryStoreRetentionTest, ASignOutWhileTheCountRunsEndsTheTaskWithoutAPreview) {
    agedRetentionEntry(1, 6.9);
    recordStoreSteps();
    mountWithRetentionPolicy(R"({"enabled":true,"retention":"seven_days","audio":"legacy"})");
    time_.blockingSleep(std::chrono::hours(3)); // entry 1 is due, nothing has run yet
    store_.startAudioPolicyTask();
    time_.main().post([this] { store_.unmount(); });
    time_.runUntilIdle();
    EXPECT_TRUE(entryFilePresent(1));
    EXPECT_EQ(previewsCreated(), 0u);
    EXPECT_TRUE(previewDirectories().empty());
    EXPECT_FALSE(store_.audioPolicyTaskRunning());
    EXPECT_FALSE(store_.retentionExpiryArmed());
}

TEST_F(DictationHistoryStoreRetentionTest, AFailedAutomaticChangeMarksCleanupAndPurgesTheArchiveThirtySecondsLater) {
    agedRetentionEntry(1, 6.9);
    agedRetentionEntry(2, 1);
    mountWithRetentionPolicy(R"({"enabled":true,"retention":"seven_days","audio":"legacy"})");
    time_.blockingSleep(std::chrono::hours(3));
    freeBytes_ = HistoryPolicyIntentJournal::kJournalReserve - 1; // the change fails before deleting anything
    const auto revision = store_.published().historyRevision.get();
    store_.startAudioPolicyTask();
    time_.runUntilIdle();
    EXPECT_TRUE(store_.published().archiveCleanupPending.get());
    EXPECT_FALSE(store_.published().policyOperationFailed.get());
    EXPECT_TRUE(entryFilePresent(1));
    EXPECT_TRUE(store_.retentionExpiryArmed());

    freeBytes_ = std::int64_t{1} << 40;
    time_.advance(29s);
    EXPECT_EQ(store_.published().historyRevision.get(), revision);
    time_.advance(2s);
    // The purge dropped and rebuilt the index; the rebuild finished the interrupted change and published it.
    EXPECT_GT(store_.published().historyRevision.get(), revision);
    EXPECT_FALSE(store_.published().archiveCleanupPending.get());
    EXPECT_FALSE(entryFilePresent(1));
    EXPECT_TRUE(entryFilePresent(2));
    EXPECT_FALSE(outboxItemPresent(intentFile()));
}

TEST_F(DictationHistoryStoreRetentionTest, ATimerFiredWhileCleanupIsPendingPurgesAndRebuildsTheIndexInstead) {
    mountWithRetentionPolicy(R"({"enabled":true,"retention":"forever","audio":"legacy"})");
    store_.scheduleRetentionExpiry(std::chrono::seconds(30));
    ASSERT_TRUE(store_.retentionExpiryArmed());
    store_.published().archiveCleanupPending.set(true);
    const auto revision = store_.published().historyRevision.get();
    time_.advance(31s);
    EXPECT_GT(store_.published().historyRevision.get(), revision);
    EXPECT_TRUE(store_.indexIsReady());
    EXPECT_FALSE(store_.published().archiveCleanupPending.get());
}

} // namespace
} // namespace orvane
