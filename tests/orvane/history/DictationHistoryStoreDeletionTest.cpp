/*
 * Tests deletion in DictationHistoryStore: removing one entry, the refusals and the guard against
 * a second deletion, and how a deletion meets a ready result's acknowledgement and replay. It also
 * covers partial removal errors, clearing all history, and capture spool cleanup. The fixture
 * records each id set passed to onCloudResultsWillDelete and counts onCloudResultsDeletionFinished
 * calls, so tests can check which deletions reached removal. Tasks run through finish, or through
 * startOnMain followed by time_.runUntilIdle on the simulated clock. The spool tests use a second
 * store whose scripted spool can be made to fail its listing or removal.
 */
#include "HistoryStoreTestSupport.h"

#include "orvane/history/HistoryArchiveIndex.h"
#include "orvane/history/HistoryDeletionError.h"

namespace orvane::testsupport {
namespace {

class DictationHistoryStoreDeletionTest : public HistoryStoreFixture {
protected:
    // Installs the callbacks before any test mounts the store. A test that adds callbacks later
    // copies coordinatorCallbacks() first, so these two stay in place.
    void SetUp() override {
        DictationHistoryStore::CoordinatorCallbacks callbacks;
        callbacks.onCloudResultsWillDelete = [this](const std::set<platform::Uuid>& ids, const HistoryWriteLease&) {
            willDelete_.push_back(ids);
        };
        callbacks.onCloudResultsDeletionFinished = [this] { ++deletionFinished_; };
        store_.installCoordinatorCallbacks(callbacks);
    }

    // A HistoryDeletionError with another code fails the comparison. Any other exception escapes
    // and fails the test, and no exception at all adds a failure.
    template <class T>
    void expectDeletionError(HistoryDeletionErrorCode code, concurrency::Task<T> task) {
        try {
            finish(std::move(task));
            ADD_FAILURE() << "expected " << historyDeletionErrorCodeName(code);
        } catch (const HistoryDeletionError& error) {
            EXPECT_EQ(error.code(), code) << historyDeletionErrorCodeName(error.code());
        }
    }

    // Holds one id set for each deletion that got past its checks.
    std::vector<std::set<platform::Uuid>> willDelete_;
    int deletionFinished_ = 0;
};

TEST_F(DictationHistoryStoreDeletionTest, DeletingAnEntryRemovesItsFilesRowAndListItem) {
    // Entry 1 has an audio file and entry 2 has none; the .m4a checks and the second deletion rely
    // on this.
    putHistoryEntry(historyStoreEntry(1, "первая", 16, 1));
    putHistoryEntry(historyStoreEntry(2, "вторая", 0, 2));
    mountAndLoad();
    const auto revision = store_.published().historyRevision.get();
    const auto generation = store_.storageGeneration();
    // back() is entry 1 here, since its files are the ones expected gone.
    finish(store_.deleteEntry(store_.published().entries->back(), lease()));
    EXPECT_FALSE(outboxItemPresent(historyDirectory() / outboxName(1, ".json")));
    EXPECT_FALSE(outboxItemPresent(historyDirectory() / outboxName(1, ".m4a")));
    EXPECT_FALSE(store_.archiveIndex()->contains(outboxRequestID(1)));
    EXPECT_EQ(publishedIDs(), std::vector{outboxRequestID(2)});
    // A single deletion raises the history revision by one and leaves the storage generation
    // alone; clearing all history raises both.
    EXPECT_EQ(store_.published().historyRevision.get(), revision + 1);
    EXPECT_EQ(store_.storageGeneration(), generation);
    EXPECT_EQ(willDelete_, (std::vector<std::set<platform::Uuid>>{{outboxRequestID(1)}}));
    EXPECT_EQ(deletionFinished_, 1);
    EXPECT_FALSE(store_.isDeletionInProgress());

    // An entry without audio file loses its entry file alone.
    finish(store_.deleteEntry(store_.published().entries->front(), lease()));
    EXPECT_TRUE(store_.published().entries->empty());
}

TEST_F(DictationHistoryStoreDeletionTest, RefusedDeletionsCallNoCallback) {
    putHistoryEntry(historyStoreEntry(1, "первая", 0, 1));
    const auto entry = historyStoreEntry(1, "первая", 0, 1);
    // Before any mount, the deletion is refused as notMounted whatever lease is given.
    expectDeletionError(HistoryDeletionErrorCode::notMounted, store_.deleteEntry(entry, {kNamespace, 0}));
    mountAndLoad();
    const auto old = lease();
    // Clearing all history makes the earlier lease stale, so `old` is refused even for an entry
    // that is no longer there.
    finish(store_.clearAllHistory(lease()));
    expectDeletionError(HistoryDeletionErrorCode::staleAccountLease, store_.deleteEntry(entry, old));
    // A retention change that is under way refuses deletions with the same code as a running
    // deletion.
    store_.setRetentionChangeInProgress(true);
    expectDeletionError(HistoryDeletionErrorCode::deletionAlreadyInProgress, store_.deleteEntry(entry, lease()));
    store_.setRetentionChangeInProgress(false);
    // None of the three refusals reached either callback.
    EXPECT_TRUE(willDelete_.empty());
    EXPECT_EQ(deletionFinished_, 0);
}

TEST_F(DictationHistoryStoreDeletionTest, ASecondDeletionWhileOneRunsIsRefused) {
    putHistoryEntry(historyStoreEntry(1, "первая", 0, 1));
    putHistoryEntry(historyStoreEntry(2, "вторая", 0, 2));
    mountAndLoad();
    const auto entries = store_.published().entries.get();
    // Both deletions start before the clock runs, so the second finds the first still in progress.
    auto first = startOnMain(store_.deleteEntry(entries[0], lease()));
    auto second = startOnMain(store_.deleteEntry(entries[1], lease()));
    time_.runUntilIdle();
    EXPECT_NO_THROW(first.get());
    try {
        second.get();
        ADD_FAILURE() << "a second deletion ran";
    } catch (const HistoryDeletionError& error) {
        EXPECT_EQ(error.code(), HistoryDeletionErrorCode::deletionAlreadyInProgress);
    }
    // Only the first deletion reached onCloudResultsWillDelete.
    EXPECT_EQ(willDelete_.size(), 1u);
}

// The user deletes a new entry the moment it is listed, before its own acknowledgement ran: the acknowledgement meets
// the deletion and leaves the staged copy, which a replay or the next mount would otherwise save again.
TEST_F(DictationHistoryStoreDeletionTest, AnEntryDeletedBeforeItsAcknowledgementStaysDeletedThroughReplayAndRemount) {
    // With this policy file the admitted result is saved to history.
    outboxWriteRaw(accountDirectory() / "history-policy-v2.json",
                   R"({"enabled":true,"retention":"forever","audio":"legacy"})");
    mountAndLoad();
    std::vector<ReadyResultAcknowledgeResult> acknowledged;
    auto callbacks = store_.coordinatorCallbacks();
    callbacks.onLiveReadyResultAcknowledged = [&](const auto& result) { acknowledged.push_back(result); };
    store_.installCoordinatorCallbacks(callbacks);
    std::optional<concurrency::TaskHandle<void>> deletion;
    // Starts the deletion the first time the list becomes non-empty, while the admitted result's
    // acknowledgement has not yet run.
    auto subscription = store_.published().entries.onDidChange([&](const auto& entries) {
        if (!deletion && !entries.empty()) {
            deletion = startOnMain(store_.deleteEntry(entries.front(), lease()));
        }
    });
    ASSERT_TRUE(store_.admitOwnedReadyResult(outboxPayload(1, 32), lease()));
    time_.runUntilIdle();
    ASSERT_TRUE(deletion.has_value());
    EXPECT_NO_THROW(deletion->get());
    // The acknowledgement runs after the deletion and reports staleAccount, leaving the staged
    // copy for the deletion to remove.
    EXPECT_EQ(acknowledged, std::vector{ReadyResultAcknowledgeResult::staleAccount()})
        << "the acknowledgement met the deletion";
    EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".json")));
    EXPECT_FALSE(outboxItemPresent(outboxFile(1, ".m4a")));
    EXPECT_FALSE(store_.durableReadyIDs().contains(outboxRequestID(1)));

    // The result of a replay that recovers nothing.
    const auto nothingRecovered = ReadyResultReplayResult::completed({0, 0, 0});
    EXPECT_EQ(finish(store_.replayReadyResults()), nothingRecovered) << "the replay the coordinator asks for";
    EXPECT_TRUE(publishedIDs().empty());
    // Unmounts and mounts again to check that a fresh mount does not bring the entry back.
    store_.unmount();
    mountAndLoad();
    EXPECT_EQ(finish(store_.replayReadyResults()), nothingRecovered) << "the replay of the next mount";
    EXPECT_TRUE(publishedIDs().empty());
    EXPECT_FALSE(outboxItemPresent(historyDirectory() / outboxName(1, ".json")));
    // No committed copy is left in the outbox for any later replay.
    EXPECT_TRUE(inventory().committed.empty());
}

// A deletion that could not retire the staged copy (here the outbox cannot be opened) fails before it touches the
// entry's files; the replay that follows still does not save that entry again, and a repeated deletion finishes it.
TEST_F(DictationHistoryStoreDeletionTest, AReplayNeverSavesAnEntryWhoseDeletionWasRequested) {
    const auto payload = outboxPayload(1, 32);
    putHistoryEntry(payload.entry); // in history, its staged copy left by a stop before the acknowledgement
    // Commits a copy of the same result to the outbox, as if the app stopped before the
    // acknowledgement.
    ASSERT_EQ(commit(payload), ReadyResultOutboxStage::committed);
    outboxWriteRaw(accountDirectory() / "history-policy-v2.json",
                   R"({"enabled":true,"retention":"forever","audio":"legacy"})");
    mountAndLoad();
    const auto lockFile = outboxDirectory() / ".outbox.lock";
    // A lock file with foreign contents keeps the outbox from opening, so the deletion cannot
    // retire the staged copy.
    outboxWriteRaw(lockFile, "not ours");
    // The deletion throws before it touches the entry's own files.
    EXPECT_THROW(finish(store_.deleteEntry(store_.published().entries->front(), lease())), std::exception);
    EXPECT_TRUE(outboxItemPresent(historyDirectory() / outboxName(1, ".json"))) << "the entry is left whole";
    // Emptying the lock file lets the outbox open again.
    outboxWriteRaw(lockFile, "");
    // The committed copy is still there after this replay, but the entry is not saved a second
    // time.
    EXPECT_EQ(finish(store_.replayReadyResults()), ReadyResultReplayResult::completed({0, 1, 0}));
    EXPECT_EQ(inventory().committed.size(), 1u);

    // The repeated deletion now removes the staged copy too, so the next replay finds nothing to
    // recover.
    finish(store_.deleteEntry(store_.published().entries->front(), lease()));
    EXPECT_TRUE(inventory().committed.empty());
    EXPECT_TRUE(publishedIDs().empty());
    EXPECT_EQ(finish(store_.replayReadyResults()), ReadyResultReplayResult::completed({0, 0, 0}));
    EXPECT_TRUE(publishedIDs().empty());
}

TEST_F(DictationHistoryStoreDeletionTest, AFailedRemovalReportsWhatWasRemovedAndKeepsTheEntryListed) {
    putHistoryEntry(historyStoreEntry(1, "первая", 0, 1));
    mountAndLoad();
    // The entry's file became a folder: it cannot be removed as a file.
    fs::remove(historyDirectory() / outboxName(1, ".json"));
    // A folder now stands where the entry file was, so removing it as a file fails.
    outboxMakeDirectory(historyDirectory() / outboxName(1, ".json"));
    try {
        finish(store_.deleteEntry(store_.published().entries->front(), lease()));
        ADD_FAILURE() << "the deletion succeeded";
    } catch (const HistoryDeletionError& error) {
        // The error carries the counts (0, 2).
        EXPECT_EQ(error, HistoryDeletionError::partialRemoval(0, 2));
    }
    EXPECT_EQ(publishedIDs(), std::vector{outboxRequestID(1)});
    EXPECT_TRUE(store_.archiveIndex()->contains(outboxRequestID(1)));
    // The finished callback still fires once, while the failed entry stays listed and indexed.
    EXPECT_EQ(deletionFinished_, 1);
}

TEST_F(DictationHistoryStoreDeletionTest, ClearingRemovesHistoryFilesAndOwnedResultsOfThisAccountOnly) {
    putHistoryEntry(historyStoreEntry(1, "первая", 16, 1));
    putHistoryEntry(historyStoreEntry(2, "вторая", 0, 2));
    // Files that do not match the store's entry names survive the clear. That includes one that
    // only starts like the store's own prefix.
    outboxWriteRaw(historyDirectory() / "notes.txt", "keep");
    outboxWriteRaw(historyDirectory() / ".tavrin-atomic-not-a-temporary.json.keep", "keep");
    (void)commit(outboxPayload(5));
    mountAndLoad();
    // Holds one volatile result under another namespace and one with audio under kNamespace. After
    // the clear only the first is left: the count drops to 1 and the held audio bytes to 0.
    ASSERT_TRUE(store_.retainVolatileReadyResult(outboxPayload(7, 0),
                                                 "f3f1c2d4e5b6a7980a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6079"));
    ASSERT_TRUE(store_.retainVolatileReadyResult(outboxPayload(8, 16), kNamespace)); // held, not saving
    const auto revision = store_.published().historyRevision.get();
    const auto generation = store_.storageGeneration();
    const auto before = lease();

    finish(store_.clearAllHistory(lease()));
    // Only the marker file and the two foreign files remain in the folder.
    EXPECT_EQ(
        outboxNames(historyDirectory()),
        (std::vector<std::string>{".metadata_never_index", ".tavrin-atomic-not-a-temporary.json.keep", "notes.txt"}));
    EXPECT_TRUE(store_.published().entries->empty());
    EXPECT_TRUE(store_.catalog().empty());
    EXPECT_EQ(store_.published().historyRevision.get(), revision + 1);
    // Unlike a single deletion, clearing raises the storage generation, which makes older leases
    // stale.
    EXPECT_EQ(store_.storageGeneration(), generation + 1);
    EXPECT_TRUE(inventory().committed.empty());
    EXPECT_EQ(store_.ownedReadyResultCount(), 1u);
    EXPECT_EQ(store_.ownedReadyResultAudioBytes(), 0);
    EXPECT_TRUE(store_.published().volatileReadyResults->empty());
    EXPECT_TRUE(store_.indexIsReady());

    // A page request with the lease from before the clear is refused as stale.
    try {
        finish(store_.loadPage("", 0, before));
        ADD_FAILURE() << "a page of the cleared history was returned";
    } catch (const HistoryDeletionError& error) {
        EXPECT_EQ(error.code(), HistoryDeletionErrorCode::staleAccountLease);
    }
    // Clearing an empty history succeeds.
    EXPECT_NO_THROW(finish(store_.clearAllHistory(lease())));
}

// A capture spool whose listing or removal can be made to fail.
class DeletionScriptedSpool final : public HistoryCaptureSpool {
public:
    // Records each retired id; removeSpool counts only the removals that succeed.
    void retireSpool(const Path&, const std::string&, const platform::Uuid& id) override { retired.push_back(id); }
    std::vector<Path> listNamespaceSpools(const Path& root, const std::string&) override {
        if (listingFails) {
            throw std::runtime_error("spool folder unreadable");
        }
        // Listing always returns one spool under the given root.
        return {root / "capture-v2-spool.pcm32"};
    }
    void removeSpool(const Path&, const std::string&, const Path&) override {
        if (inUse) {
            throw std::runtime_error("held by a running capture");
        }
        ++removed;
    }
    bool listingFails = false;
    bool inUse = false;
    int removed = 0;
    std::vector<platform::Uuid> retired;
};

class DictationHistoryStoreSpoolDeletionTest : public DictationHistoryStoreDeletionTest {
protected:
    // Adds a recovery root under the temporary folder and the scripted spool to the usual store
    // configuration.
    DictationHistoryStore::Configuration spoolConfiguration() {
        auto configuration = storeConfiguration();
        configuration.recoveryRootDirectory = temporary_.path() / "recovery";
        configuration.captureSpool = &spool_;
        return configuration;
    }
    DeletionScriptedSpool spool_;
    // This store shares the fixture's clock and services with store_. The inherited SetUp installs
    // its callbacks on store_ only, so willDelete_ does not see deletions made here.
    DictationHistoryStore spoolStore_{time_,    services_,           boundary_,
                                      crypto_,  defaults_,           platform::Logger(log_, "app", "cloud"),
                                      players_, spoolConfiguration()};
};

TEST_F(DictationHistoryStoreSpoolDeletionTest, ASpoolInUseLeavesTheClearIncompleteButTheHistoryCleared) {
    putHistoryEntry(historyStoreEntry(1, "первая", 0, 1));
    ASSERT_TRUE(spoolStore_.mountNamespace(kNamespace));
    time_.runUntilIdle();
    spool_.inUse = true;
    try {
        // A spool held in use makes the clear throw recoveryCleanupIncomplete, yet the history
        // entries and their file are already gone.
        finish(spoolStore_.clearAllHistory(*spoolStore_.currentWriteLease()));
        ADD_FAILURE() << "the clear reported success";
    } catch (const HistoryDeletionError& error) {
        EXPECT_EQ(error.code(), HistoryDeletionErrorCode::recoveryCleanupIncomplete);
    }
    EXPECT_TRUE(spoolStore_.published().entries->empty());
    EXPECT_FALSE(outboxItemPresent(historyDirectory() / outboxName(1, ".json")));

    spool_.inUse = false;
    // A listing that fails makes the clear incomplete in the same way.
    spool_.listingFails = true;
    try {
        finish(spoolStore_.clearAllHistory(*spoolStore_.currentWriteLease()));
        ADD_FAILURE() << "the clear reported success";
    } catch (const HistoryDeletionError& error) {
        EXPECT_EQ(error.code(), HistoryDeletionErrorCode::recoveryCleanupIncomplete);
    }
    spool_.listingFails = false;
    EXPECT_NO_THROW(finish(spoolStore_.clearAllHistory(*spoolStore_.currentWriteLease())));
    // The first clear threw inside removeSpool before its count rose and the second failed at
    // listing, so only the third clear counts a removal.
    EXPECT_EQ(spool_.removed, 1);
}

TEST_F(DictationHistoryStoreSpoolDeletionTest, DeletingARecoveredEntryRetiresItsSpool) {
    auto entry = historyStoreEntry(1, "восстановленная", 0, 1);
    // A completed recovery status marks the entry as a recovered one.
    entry.recovery = HistoryRecovery{std::nullopt, HistoryRecovery::Status::completed};
    putHistoryEntry(entry);
    ASSERT_TRUE(spoolStore_.mountNamespace(kNamespace));
    time_.runUntilIdle();
    finish(spoolStore_.deleteEntry(spoolStore_.published().entries->front(), *spoolStore_.currentWriteLease()));
    // Deleting the recovered entry retires the spool under that entry's id.
    EXPECT_EQ(spool_.retired, std::vector{entry.id});
}

} // namespace
} // namespace orvane::testsupport

namespace orvane::testsupport {
namespace {

// Saving a recovered dictation retires its spool only when its status is completed: of the two
// saves below, only entry 1's id is retired.
TEST_F(DictationHistoryStoreSpoolDeletionTest, ACommittedRecoveredDictationRetiresItsSpoolAndAnUnfinishedOneDoesNot) {
    outboxWriteRaw(accountDirectory() / "history-policy-v2.json",
                   R"({"enabled":true,"retention":"forever","audio":"legacy"})");
    ASSERT_TRUE(spoolStore_.mountNamespace(kNamespace));
    time_.runUntilIdle();
    const auto saveRecovered = [&](std::uint8_t n, HistoryRecovery::Status status) {
        // An entry that is still waiting is saved with an empty transcript.
        auto entry = historyStoreEntry(n, status == HistoryRecovery::Status::waiting ? "" : "текст", 0, n);
        entry.recovery = HistoryRecovery{std::nullopt, status};
        spoolStore_.admitAcceptedSave({entry.id,
                                       entry.transcript,
                                       std::nullopt,
                                       std::nullopt,
                                       {},
                                       1.0,
                                       false,
                                       entry.recovery,
                                       entry.createdAt,
                                       std::nullopt},
                                      spoolStore_.currentWriteLease(), nullptr);
        time_.runUntilIdle();
    };
    saveRecovered(1, HistoryRecovery::Status::completed);
    saveRecovered(2, HistoryRecovery::Status::waiting);
    EXPECT_EQ(spool_.retired, std::vector{outboxRequestID(1)});
}

} // namespace
} // namespace orvane::testsupport
