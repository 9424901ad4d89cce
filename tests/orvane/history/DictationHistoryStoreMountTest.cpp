/*
 * Checks how DictationHistoryStore mounts, switches and unmounts a per-account history namespace
 * on the fixture's virtual clock. Each test seeds the namespace folder through the fixture's
 * helpers, mounts it (mountAndLoad also runs the clock until idle) and then inspects the published
 * state, the write lease, the log lines and the files left on disk. The index load after a mount
 * is asynchronous, so readiness and publication only change once time_ runs. The cases cover
 * leftover temporaries, policy defaults, token subjects, symbolic links and carrying over an older
 * history folder.
 */
#include "HistoryStoreTestSupport.h"

#include "orvane/history/HistoryArchiveIndex.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <unistd.h>

namespace orvane::testsupport {
namespace {

// Namespace folder names other than the fixture's kNamespace: the "other" one is created on disk
// before it is mounted, the "fresh" one never is, so the store treats it as brand new.
constexpr const char* kMountOtherNamespace = "b3f1c2d4e5b6a7980a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6072";
constexpr const char* kMountFreshNamespace = "c3f1c2d4e5b6a7980a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6073";

// Adds nothing to the fixture; it only gives these cases their own suite name.
class DictationHistoryStoreMountTest : public HistoryStoreFixture {};

TEST_F(DictationHistoryStoreMountTest, MountingPublishesTheEntriesOnDiskNewestFirst) {
    // Creation times 100, 300 and 200 are out of order on purpose, so the newest-first result 2,
    // 3, 1 shows the store sorted them rather than keeping the write order.
    putHistoryEntry(historyStoreEntry(1, "первая", 32, 100));
    putHistoryEntry(historyStoreEntry(2, "вторая", 0, 300));
    putHistoryEntry(historyStoreEntry(3, "третья", 16, 200));

    ASSERT_TRUE(store_.mountNamespace(kNamespace));
    EXPECT_EQ(log_.count("History namespace mounted"), 1u);
    // The mount only queues the index load: until virtual time runs, the index is not ready and
    // exactly one publication is pending.
    EXPECT_FALSE(store_.indexIsReady());
    EXPECT_EQ(store_.pendingHistoryPublicationCount(), 1);
    time_.runUntilIdle();

    EXPECT_TRUE(store_.indexIsReady());
    EXPECT_EQ(store_.pendingHistoryPublicationCount(), 0);
    EXPECT_EQ(publishedIDs(), (std::vector{outboxRequestID(2), outboxRequestID(3), outboxRequestID(1)}));
    EXPECT_EQ(store_.catalog().size(), 3u);
    EXPECT_EQ(store_.published().storageSummary->entryCount, 3);
    EXPECT_FALSE(store_.published().storagePolicyIssue.get());
    // The first mount of the store hands out generation 1 of the lease for this namespace.
    EXPECT_EQ(store_.currentWriteLease(), (HistoryWriteLease{kNamespace, 1}));
    ASSERT_TRUE(store_.entryDiskUsageBytes().contains(outboxRequestID(1)));
    // Entry 1 was given 32 for its third argument, and its disk usage must be strictly more than
    // that.
    EXPECT_GT(store_.entryDiskUsageBytes().at(outboxRequestID(1)), 32);
}

// A kill between a temporary's creation and its rename leaves it in the namespace folder; the mount removes exactly
// those of earlier runs and nothing that only looks like one.
TEST_F(DictationHistoryStoreMountTest, MountingRemovesTheNamespaceFoldersLeftoverTemporariesOfEarlierRuns) {
    // Anything older than the process start counts as left by an earlier run, so the planted items
    // are back-dated one hour before it, while `fresh` keeps the current time.
    const auto processStart = std::chrono::system_clock::now() - std::chrono::minutes(1);
    process_.setStartTime(processStart);
    const auto before = processStart - std::chrono::hours(1);
    outboxWriteRaw(accountDirectory() / "history-policy-v2.json",
                   R"({"enabled":true,"retention":"forever","audio":"legacy"})");
    // Of the six names below, only `leftover` is both a regular file and older than the process
    // start with a lower-case UUID name, and it is the only one the mount may delete.
    const fs::path leftover = accountDirectory() / ".tavrin-atomic-0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b.tmp";
    const fs::path fresh = accountDirectory() / ".tavrin-atomic-11111111-2222-4333-8444-555555555555.tmp";
    const fs::path upperCase = accountDirectory() / ".tavrin-atomic-6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.tmp";
    const fs::path otherName = accountDirectory() / ".tavrin-atomic-notes.tmp";
    const fs::path folder = accountDirectory() / ".tavrin-atomic-77777777-8888-4999-8aaa-bbbbbbbbbbbb.tmp";
    const fs::path link = accountDirectory() / ".tavrin-atomic-6a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.tmp";
    const fs::path victim = temporary_.path() / "victim";
    outboxWriteRaw(victim, "not ours to remove");
    outboxSetModificationTime(victim, before);
    for (const fs::path& planted : {leftover, upperCase, otherName}) {
        outboxWriteRaw(planted, "a copy of a policy");
        outboxSetModificationTime(planted, before);
    }
    outboxWriteRaw(fresh, "written by a process running now");
    outboxMakeDirectory(folder);
    outboxSetModificationTime(folder, before);
    fs::create_symlink(victim, link);
    outboxSetModificationTime(link, before);

    mountAndLoad();

    EXPECT_FALSE(outboxItemPresent(leftover));
    for (const fs::path& kept : {fresh, upperCase, otherName, folder, link}) {
        EXPECT_TRUE(outboxItemPresent(kept)) << kept;
    }
    EXPECT_EQ(orvane::testsupport::readFile(victim), "not ours to remove");
}

TEST_F(DictationHistoryStoreMountTest, MountingTheMountedNamespaceAgainChangesNothing) {
    mountAndLoad();
    const auto generation = store_.storageGeneration();
    // A second mount of the already mounted namespace still reports success, but it leaves the
    // storage generation and the ready index as they were.
    EXPECT_TRUE(store_.mountNamespace(kNamespace));
    EXPECT_EQ(store_.storageGeneration(), generation);
    EXPECT_TRUE(store_.indexIsReady());
}

TEST_F(DictationHistoryStoreMountTest, SwitchingAccountsTearsTheOldMountDownWithoutTheUnmountLine) {
    putHistoryEntry(historyStoreEntry(1, "первая", 0, 100));
    mountAndLoad();
    const auto before = store_.currentWriteLease();
    outboxMakeDirectory(accountRoot_ / kMountOtherNamespace);
    // Mounting another namespace over the current one tears the old mount down without writing the
    // unmount log line, so only the mount line appears twice.
    mountAndLoad(kMountOtherNamespace);

    EXPECT_EQ(log_.count("History namespace unmounted"), 0u);
    EXPECT_EQ(log_.count("History namespace mounted"), 2u);
    EXPECT_NE(store_.currentWriteLease(), before);
    EXPECT_EQ(store_.currentWriteLease()->namespaceDirectoryName, kMountOtherNamespace);
    // The other namespace's folder was just created empty, so no entries are published from it.
    EXPECT_TRUE(store_.published().entries->empty());

    store_.unmount();
    EXPECT_EQ(log_.count("History namespace unmounted"), 1u);
    EXPECT_FALSE(store_.currentWriteLease());
    const auto generation = store_.storageGeneration();
    // A second unmount has nothing to tear down: the generation and the count of unmount log lines
    // stay the same.
    store_.unmount();
    EXPECT_EQ(store_.storageGeneration(), generation);
    EXPECT_EQ(log_.count("History namespace unmounted"), 1u);
}

TEST_F(DictationHistoryStoreMountTest, UnmountingResetsThePublishedStateAndTheNextMountSavesHeldResults) {
    putHistoryEntry(historyStoreEntry(1, "первая", 0, 100));
    mountAndLoad();
    // The ready result is kept in memory only, so it is published as volatile until it is saved.
    ASSERT_TRUE(store_.retainVolatileReadyResult(outboxPayload(9), kNamespace));
    EXPECT_EQ(store_.published().volatileReadyResults->size(), 1u);
    const auto revision = store_.published().historyRevision.get();

    store_.unmount();
    EXPECT_TRUE(store_.published().entries->empty());
    EXPECT_TRUE(store_.published().volatileReadyResults->empty());
    // Unmounting bumps the history revision by exactly one while it clears the entries, the
    // volatile results, the summary and the write availability.
    EXPECT_EQ(store_.published().historyRevision.get(), revision + 1);
    EXPECT_EQ(store_.published().storageSummary.get(), HistoryStorageSummary{});
    EXPECT_EQ(store_.published().writeAvailability.get(), HistoryWriteAvailability::writable());
    EXPECT_FALSE(store_.volatileReadyResultTranscript(outboxRequestID(9)));
    // The held result is still owned by the store after the unmount, although it is no longer
    // published or readable by ID.
    EXPECT_EQ(store_.ownedReadyResultCount(), 1u);

    // The next mount of its account resumes the held result: staged, saved, acknowledged.
    mountAndLoad();
    EXPECT_TRUE(store_.published().volatileReadyResults->empty());
    EXPECT_EQ(store_.ownedReadyResultCount(), 0u);
    EXPECT_EQ(publishedIDs(), (std::vector{outboxRequestID(9), outboxRequestID(1)}));
    // An empty committed inventory means the saved result was acknowledged and not left waiting.
    EXPECT_TRUE(inventory().committed.empty());
}

TEST_F(DictationHistoryStoreMountTest, ATokenWithoutAUsableSubjectUnmountsAndIsRejected) {
    mountAndLoad();
    // A subject that is not a UUID fails the mount, and the namespace that was mounted is
    // unmounted first, as the single unmount log line shows.
    EXPECT_FALSE(store_.mount(testsupport::accessTokenWithSubject("not-a-uuid")));
    EXPECT_FALSE(store_.currentWriteLease());
    EXPECT_EQ(log_.count("History namespace unmounted"), 1u);
    EXPECT_EQ(log_.count("History mount rejected — invalid_jwt_subject"), 1u);

    EXPECT_TRUE(store_.mount(testsupport::accessTokenWithSubject("3F2504E0-4F89-41D3-9A0C-0305E82C3301")));
    time_.runUntilIdle();
    ASSERT_TRUE(store_.currentWriteLease());
    // The UUID is accepted in upper case and maps to a 64-character namespace folder name.
    EXPECT_EQ(store_.currentWriteLease()->namespaceDirectoryName.size(), 64u);
    // The namespace the store names for a token is the one it mounts.
    const auto named =
        store_.namespaceOfAccessToken(testsupport::accessTokenWithSubject("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->directoryName(), store_.currentWriteLease()->namespaceDirectoryName);
    EXPECT_FALSE(store_.namespaceOfAccessToken(testsupport::accessTokenWithSubject("not-a-uuid")));
}

TEST_F(DictationHistoryStoreMountTest, ABrandNewNamespaceGetsTheDefaultPolicy) {
    mountAndLoad(kMountFreshNamespace);
    const fs::path namespaceDirectory = accountRoot_ / kMountFreshNamespace;
    // newNamespaceDefault is the policy expected for a folder the store creates itself; the legacy
    // retention default is also written under a key suffixed with the namespace name.
    const auto policy = HistoryStoragePolicyV2::newNamespaceDefault();
    EXPECT_TRUE(outboxItemPresent(namespaceDirectory / "history-policy-v2.json"));
    EXPECT_EQ(store_.published().storagePolicyV2.get(), policy);
    EXPECT_FALSE(store_.published().storageChoiceRequired.get());
    EXPECT_EQ(defaults_.string(std::string("Tavrin.historyRetention.v1.") + kMountFreshNamespace), "seven_days");
    // The history folder is created with owner-only permissions and holds a marker file that asks
    // not to be indexed.
    EXPECT_EQ(outboxModeOf(namespaceDirectory / "history-v3"), 0700u);
    EXPECT_TRUE(outboxItemPresent(namespaceDirectory / "history-v3" / ".metadata_never_index"));
}

TEST_F(DictationHistoryStoreMountTest, AnExistingNamespaceWithoutAnyPolicyNeedsAChoice) {
    // The fixture's namespace folder already exists, so a missing policy file needs a choice from
    // the user instead of the default, and no policy file is written for it.
    mountAndLoad();
    EXPECT_TRUE(store_.published().storageChoiceRequired.get());
    EXPECT_EQ(store_.published().storagePolicyV2.get(), HistoryStoragePolicyV2::choiceRequiredPlaceholder());
    EXPECT_EQ(store_.published().retentionPolicy.get(), HistoryRetentionPolicy::forever);
    EXPECT_FALSE(outboxItemPresent(accountDirectory() / "history-policy-v2.json"));
}

TEST_F(DictationHistoryStoreMountTest, ASymbolicLinkOnThePathRefusesTheMount) {
    outboxMakeDirectory(temporary_.path() / "elsewhere");
    // history-v3 is planted as a symbolic link to a folder outside the account, before any mount.
    ASSERT_EQ(::symlink((temporary_.path() / "elsewhere").c_str(), (accountDirectory() / "history-v3").c_str()), 0);
    EXPECT_FALSE(store_.mountNamespace(kNamespace));
    EXPECT_EQ(log_.count("History mount refused insecure filesystem boundary"), 1u);
    EXPECT_FALSE(store_.currentWriteLease());
    // The refused mount leaves the storage generation at 1 and hands out no lease.
    EXPECT_EQ(store_.storageGeneration(), 1u);
}

TEST_F(DictationHistoryStoreMountTest, AnOlderHistoryFolderIsCarriedOverAtMount) {
    const auto entry = historyStoreEntry(4, "старая запись", 8, 50);
    outboxMakeDirectory(accountDirectory() / "history");
    // The older layout keeps one JSON file and one .m4a file per entry, named by the upper-case
    // form of its id.
    outboxWriteRaw(accountDirectory() / "history" / (entry.id.upperString() + ".json"),
                   JsonWriter().write(entry.toJson().value()).value());
    outboxWriteRaw(accountDirectory() / "history" / (entry.id.upperString() + ".m4a"), outboxAudio(8));
    mountAndLoad();
    // After the carry-over the old folder is gone and its entry is published from the current
    // store.
    EXPECT_FALSE(outboxItemPresent(accountDirectory() / "history"));
    EXPECT_EQ(publishedIDs(), std::vector{entry.id});
}

} // namespace
} // namespace orvane::testsupport
