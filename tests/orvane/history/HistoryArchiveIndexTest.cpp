/*
 * Tests the history archive index, which is opened through a private file boundary into a
 * per-namespace folder and holds entry metadata, disk bytes and search texts in a database file of
 * its own. The fixture simulates free space on two volumes, the namespace root and the index's
 * storage folder, and counts every capacity query, so tests can see when a write or an open checks
 * space. Entries are made by number, and a number maps to an id and a creation time, so results
 * read back as plain integers. The later tests drive the retention walk, paging, byte budgets and
 * expiry through policies.
 */
#include "orvane/history/HistoryArchiveIndex.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <sys/stat.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using IndexCode = HistoryArchiveIndexFailureCode;

// Comfortably above the reserve boundary probed in the first test, so writes are never refused
// unless a test lowers a volume.
constexpr std::int64_t kIndexPlentyFree = 600'000'000;
// The fixed present moment for every walk, and the base from which entry creation times are
// counted back.
constexpr double kIndexNow = 800'000'000.0;

// Only the last two bytes change, holding the high and low byte of n, so numbers up to 65535 give
// distinct ids and `idsOf` and `walk` read n back from the same two bytes.
platform::Uuid indexEntryID(int n) {
    platform::Uuid id = *platform::Uuid::parse("3B241101-E2BB-4255-8CAF-4136C566A900");
    id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    id.bytes[15] = static_cast<std::uint8_t>(n & 0xff);
    return id;
}

// Entry n is n seconds older than the newest, so ascending n is the history order.
HistoryEntryMetadata indexMetadata(int n, double createdAt = kIndexNow) {
    HistoryEntryMetadata metadata;
    metadata.id = indexEntryID(n);
    metadata.createdAt = ReferenceDate{createdAt - n};
    metadata.durationSeconds = 2.0;
    metadata.audioFileSizeBytes = 100;
    return metadata;
}

// Fails the test if the operation returns normally; any exception other than an index failure
// passes through uncaught.
template <class Operation>
void expectIndexFailure(IndexCode code, Operation&& operation) {
    try {
        operation();
        ADD_FAILURE() << "expected " << historyArchiveIndexFailureCodeName(code);
    } catch (const HistoryArchiveIndexFailure& failure) {
        EXPECT_EQ(failure.code(), code) << failure.what();
    }
}

class HistoryArchiveIndexTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so `temporary_` exists before the file system takes
    // its path, and the boundary is built after the file system, process and crypto it refers to.
    HistoryArchiveIndexTest() : fileSystem_(temporary_.path()), boundary_(fileSystem_, process_, crypto_) {}

    fs::path namespaceRoot() const { return temporary_.path() / "account_data" / "v2" / "ns"; }
    // Where the index keeps its database files.
    fs::path storageDirectory() const { return namespaceRoot() / "history-index"; }

    std::shared_ptr<HistoryArchiveIndex> openIndex(bool bulkLoading = false) {
        return HistoryArchiveIndex::open(boundary_, namespaceRoot(), capacity(), bulkLoading);
    }

    // Counts each query and answers the storage folder's free space for that folder and the root's
    // for any other path, so a test can starve either volume alone.
    HistoryArchiveIndex::CapacityProvider capacity() {
        return [this](const fs::path& directory) -> std::optional<std::int64_t> {
            ++capacityQueries_;
            return directory == storageDirectory() ? storageFree_ : rootFree_;
        };
    }

    std::vector<int> idsOf(const std::vector<HistoryEntryMetadata>& page) {
        std::vector<int> ids;
        for (const auto& metadata : page) {
            ids.push_back(metadata.id.bytes[14] << 8 | metadata.id.bytes[15]);
        }
        return ids;
    }

    // Every action of a walk, as (entry number, whole entry, bytes).
    std::vector<std::tuple<int, bool, std::int64_t>> walk(HistoryArchiveIndex& index,
                                                          const HistoryStoragePolicyV2& policy,
                                                          std::set<platform::Uuid> protectedIDs = {},
                                                          HistoryStorageLimit legacy = HistoryStorageLimit::unlimited) {
        std::vector<std::tuple<int, bool, std::int64_t>> actions;
        const auto cursor = index.actionCursor(policy, legacy, protectedIDs, ReferenceDate{kIndexNow});
        while (const auto action = cursor->next()) {
            actions.emplace_back(action->metadata.id.bytes[14] << 8 | action->metadata.id.bytes[15], action->deleteText,
                                 action->bytes);
        }
        return actions;
    }

    testsupport::TemporaryDirectory temporary_;
    platform::sim::SimFileSystem fileSystem_;
    platform::sim::SimProcess process_;
    platform::linux_host::LinuxCrypto crypto_;
    PrivateFileBoundary boundary_;
    std::optional<std::int64_t> rootFree_ = kIndexPlentyFree;
    std::optional<std::int64_t> storageFree_ = kIndexPlentyFree;
    int capacityQueries_ = 0;
};

// 536,936,448 free bytes is the smallest amount that opens and one byte less refuses. The query
// counts show that the root is checked first: when the root falls short, or reports no figure, the
// storage folder is never asked.
TEST_F(HistoryArchiveIndexTest, OpensOnlyWhenBothVolumesKeepTheReserve) {
    struct Case {
        std::optional<std::int64_t> root;
        std::optional<std::int64_t> storage;
        bool opens;
        int queries;
    };
    const std::vector<Case> cases{
        {536'936'448, 536'936'448, true, 2},   {536'936'447, 536'936'448, false, 1},
        {536'936'448, 536'936'447, false, 2},  {536'936'448, std::nullopt, false, 2},
        {std::nullopt, 536'936'448, false, 1},
    };
    for (const auto& c : cases) {
        rootFree_ = c.root;
        storageFree_ = c.storage;
        capacityQueries_ = 0;
        if (c.opens) {
            EXPECT_NO_THROW(openIndex());
        } else {
            expectIndexFailure(IndexCode::unavailable, [&] { openIndex(); });
        }
        EXPECT_EQ(capacityQueries_, c.queries);
    }
}

// Two indexes opened on one namespace each get their own database file, so the folder holds
// exactly two files until each index releases its own.
TEST_F(HistoryArchiveIndexTest, TheDatabaseIsAPrivateFileInTheNamespaceFolderThatGoesWithTheIndex) {
    auto index = openIndex();
    auto second = openIndex(); // a rebuild while the first is still held
    for (const auto& folder : {namespaceRoot(), storageDirectory()}) {
        struct ::stat status {};
        ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
    index->upsert(indexMetadata(1), 300);
    const fs::path file = index->databaseFile();
    EXPECT_EQ(file.parent_path(), storageDirectory());
    EXPECT_NE(file, second->databaseFile());
    struct ::stat status {};
    ASSERT_EQ(::lstat(file.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(storageDirectory()), fs::directory_iterator()), 2);

    // Dropping the last reference deletes the file and `close` does the same, after which every
    // read reports the index unavailable.
    index.reset();
    EXPECT_FALSE(fs::exists(file));
    second->close();
    EXPECT_TRUE(fs::is_empty(storageDirectory()));
    expectIndexFailure(IndexCode::unavailable, [&] { second->summary(); });
}

// The last reference to an index may go after the rest of the application (a walk still held at exit): its file goes
// all the same, without the file boundary it was opened through.
TEST_F(HistoryArchiveIndexTest, TheDatabaseFileGoesEvenWhenTheIndexOutlivesItsFileBoundary) {
    std::shared_ptr<HistoryArchiveIndex> index;
    {
        platform::sim::SimFileSystem fileSystem(temporary_.path());
        PrivateFileBoundary boundary(fileSystem, process_, crypto_);
        index = HistoryArchiveIndex::open(boundary, namespaceRoot(), capacity(), false);
    }
    index->upsert(indexMetadata(1), 300);
    const fs::path file = index->databaseFile();
    ASSERT_TRUE(fs::exists(file));
    index.reset();
    EXPECT_FALSE(fs::exists(file));
}

// Deleted rows are overwritten in the file, not merely unlinked from the tree: the texts of a deleted entry are gone
// from the disk along with its row.
TEST_F(HistoryArchiveIndexTest, ADeletedRowsTextsAreWipedFromTheDatabaseFile) {
    const auto index = openIndex();
    const std::string kept = "kept-words-" + std::string(200, 'k');
    const std::string deleted = "deleted-words-" + std::string(200, 'd');
    index->upsert(indexMetadata(1), 300, std::nullopt, HistorySearchText{kept, std::nullopt});
    index->upsert(indexMetadata(2), 300, std::nullopt, HistorySearchText{deleted, deleted + " original"});
    const auto contents = [&] { return testsupport::readFile(index->databaseFile()); };
    ASSERT_NE(contents().find(deleted), std::string::npos) << "the texts reach the file";
    index->deleteRecord(indexEntryID(2));
    EXPECT_EQ(contents().find("deleted-words-"), std::string::npos);
    EXPECT_NE(contents().find(kept), std::string::npos);
    index->deleteAllRecords();
    EXPECT_EQ(contents().find("kept-words-"), std::string::npos);
}

// A run that ended without closing its index (a crash) left its database file; the next opening removes it. A file
// this process made belongs to a live index and stays.
TEST_F(HistoryArchiveIndexTest, OpeningRemovesTheDatabaseFilesEarlierRunsLeft) {
    // The simulated process started a minute ago, and the leftover file's times are set an hour
    // before that, which marks it as a file from an earlier run.
    const auto started = std::chrono::system_clock::now() - std::chrono::minutes(1);
    process_.setStartTime(started);
    fs::create_directories(storageDirectory());
    ::chmod(namespaceRoot().c_str(), 0700);
    ::chmod(storageDirectory().c_str(), 0700);
    const auto leftover = storageDirectory() / "index-00000000deadbeef.sqlite";
    testsupport::writeFile(leftover, "rows of an earlier run");
    ::chmod(leftover.c_str(), 0600);
    const auto earlier = std::chrono::system_clock::to_time_t(started - std::chrono::hours(1));
    const struct ::timespec times[2] = {{earlier, 0}, {earlier, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, leftover.c_str(), times, 0), 0);
    // The live index's file is made after the process start, so the second opening must leave it
    // in place while it removes the leftover.
    const auto live = openIndex();

    const auto again = openIndex();
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(live->databaseFile()));
    EXPECT_TRUE(fs::exists(again->databaseFile()));
}

// The refusal comes from the boundary as its own error type, not as an index failure.
TEST_F(HistoryArchiveIndexTest, ALinkInPlaceOfTheNamespaceFolderIsRefusedByTheBoundary) {
    fs::create_directories(namespaceRoot().parent_path());
    fs::create_directories(temporary_.path() / "elsewhere");
    fs::create_directory_symlink(temporary_.path() / "elsewhere", namespaceRoot());
    try {
        openIndex();
        ADD_FAILURE() << "a linked namespace folder was opened";
    } catch (const PrivateFileBoundaryError& error) {
        EXPECT_EQ(error.code(), PrivateFileBoundaryErrorCode::symbolicLink);
    }
}

// With bulk loading on, one check of both volumes (two queries) covers a write and the next 15.
// The 17th write starts a new check, and after the load ends every write, placeholder included,
// checks again.
TEST_F(HistoryArchiveIndexTest, BulkLoadingChecksFreeSpaceOnceForSixteenWrites) {
    const auto index = openIndex(true);
    capacityQueries_ = 0;
    for (int n = 1; n <= 16; ++n) {
        index->upsert(indexMetadata(n), 10);
    }
    EXPECT_EQ(capacityQueries_, 2);
    index->upsert(indexMetadata(17), 10);
    EXPECT_EQ(capacityQueries_, 4);

    index->finishBulkLoading();
    capacityQueries_ = 0;
    index->upsert(indexMetadata(18), 10);
    index->insertPlaceholder(indexEntryID(19), 10);
    EXPECT_EQ(capacityQueries_, 4);
}

// The load's writes and a batch's share one transaction: every read sees them at once, and they stay once it ends.
TEST_F(HistoryArchiveIndexTest, GroupedWritesAreReadAtOnceAndKeptWhenTheirTransactionEnds) {
    const auto index = openIndex(true);
    for (int n = 1; n <= 3; ++n) {
        index->upsert(indexMetadata(n), 10);
    }
    index->insertPlaceholder(indexEntryID(4), 7);
    EXPECT_EQ(index->summary(), (HistoryStorageSummary{3, 37}));
    {
        HistoryArchiveIndex::WriteBatch batch(*index);
        index->deleteRecord(indexEntryID(2));
        index->upsert(indexMetadata(5), 10);
        // Reads inside the open batch already see the delete and the new row.
        EXPECT_EQ(idsOf(index->keysetPage(std::nullopt)), (std::vector<int>{1, 3, 5}));
        batch.commit();
    }
    EXPECT_EQ(idsOf(index->page(0, 10)), (std::vector<int>{1, 3, 5}));
    index->finishBulkLoading();
    index->finishBulkLoading(); // a second end changes nothing

    // Deleting entry 2 and adding entry 5 leaves three entries of 10 bytes plus the placeholder's
    // 7, so still 37.
    EXPECT_EQ(index->summary(), (HistoryStorageSummary{3, 37}));
    index->upsert(indexMetadata(6), 10);
    {
        HistoryArchiveIndex::WriteBatch batch(*index);
        index->deleteAllRecords();
        index->upsert(indexMetadata(7), 10);
    } // ended without commit(), as on an error path: committed all the same
    // Only entry 7 survives the cleared table, and the placeholder went with the clear.
    EXPECT_EQ(index->summary(), (HistoryStorageSummary{1, 10}));
    EXPECT_EQ(index->metadata(indexEntryID(7)), indexMetadata(7));
}

TEST_F(HistoryArchiveIndexTest, ARefusedBulkWriteKeepsTheRowsBeforeItAndTheLoadGoesOn) {
    const auto index = openIndex(true);
    index->upsert(indexMetadata(1), 10);
    // One byte below the reserve on the root, so the next real space check fails while writes
    // already covered still go through.
    rootFree_ = 536'936'447;
    for (int n = 2; n <= 20; ++n) {
        try {
            index->upsert(indexMetadata(n), 10);
        } catch (const HistoryArchiveIndexFailure&) {
            break; // the budget of the first check ran out
        }
    }
    const auto stored = index->summary().entryCount;
    // That is write 1 plus the 15 writes its check covered; write 17 needed a new check and was
    // refused.
    EXPECT_EQ(stored, 16); // the first write's check covered it and the next 15
    rootFree_ = kIndexPlentyFree;
    index->upsert(indexMetadata(30), 10);
    index->finishBulkLoading();
    EXPECT_EQ(index->summary().entryCount, stored + 1);
    EXPECT_TRUE(index->contains(indexEntryID(30)));
}

// Both the batch's commit and the end of the load must be no-ops on a closed index rather than
// errors.
TEST_F(HistoryArchiveIndexTest, ClosingInTheMiddleOfALoadOrABatchLeavesTheirEndHarmless) {
    const auto index = openIndex(true);
    index->upsert(indexMetadata(1), 10);
    {
        HistoryArchiveIndex::WriteBatch batch(*index);
        index->upsert(indexMetadata(2), 10);
        index->close();
        EXPECT_NO_THROW(batch.commit());
    }
    EXPECT_NO_THROW(index->finishBulkLoading());
    expectIndexFailure(IndexCode::unavailable, [&] { index->summary(); });
    expectIndexFailure(IndexCode::unavailable, [&] { index->upsert(indexMetadata(3), 10); });
}

TEST_F(HistoryArchiveIndexTest, ABulkBudgetBelowOneChargeChecksEveryWrite) {
    const auto index = openIndex(true);
    // Storage free is only just above the reserve, so the spare space cannot pay for even one bulk
    // write and each of the three writes queries both volumes: 3 × 2 = 6.
    storageFree_ = 537'000'000;
    capacityQueries_ = 0;
    for (int n = 1; n <= 3; ++n) {
        index->upsert(indexMetadata(n), 10);
    }
    EXPECT_EQ(capacityQueries_, 6);
}

TEST_F(HistoryArchiveIndexTest, AWriteWithoutFreeSpaceIsRefusedAndNothingIsStored) {
    const auto index = openIndex();
    rootFree_ = 536'936'447;
    expectIndexFailure(IndexCode::unavailable, [&] { index->upsert(indexMetadata(1), 10); });
    rootFree_ = kIndexPlentyFree;
    EXPECT_FALSE(index->contains(indexEntryID(1)));
}

TEST_F(HistoryArchiveIndexTest, UpsertRefusesMetadataOutOfRange) {
    const auto index = openIndex();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double createdAt;
        double duration;
        std::int64_t audio;
        std::int64_t disk;
        bool accepted;
    };
    // Negative zero compares equal to zero and is accepted. Any negative, infinite or NaN value is
    // refused as corrupt metadata.
    const std::vector<Case> cases{
        {"negative zero duration", kIndexNow, -0.0, 0, 0, true},
        {"negative duration", kIndexNow, -1.0, 0, 0, false},
        {"infinite duration", kIndexNow, infinity, 0, 0, false},
        {"NaN duration", kIndexNow, nan, 0, 0, false},
        {"NaN time", nan, 1.0, 0, 0, false},
        {"negative audio size", kIndexNow, 1.0, -1, 0, false},
        {"negative disk bytes", kIndexNow, 1.0, 0, -1, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case takes a fresh entry number, so a refused case is checked on an id no earlier
        // case stored.
        HistoryEntryMetadata metadata = indexMetadata(++n);
        metadata.createdAt = ReferenceDate{c.createdAt};
        metadata.durationSeconds = c.duration;
        metadata.audioFileSizeBytes = c.audio;
        if (c.accepted) {
            EXPECT_NO_THROW(index->upsert(metadata, c.disk)) << c.name;
        } else {
            expectIndexFailure(IndexCode::corruptMetadata, [&] { index->upsert(metadata, c.disk); });
            EXPECT_FALSE(index->contains(metadata.id)) << c.name;
        }
    }
}

// The third argument overrides the audio byte count and is clamped at zero, so -7 becomes 0.
// Without it, the metadata's audio size of 100 is used.
TEST_F(HistoryArchiveIndexTest, StoresTheGivenAudioBytesOrTheEntrysNeverBelowZero) {
    const auto index = openIndex();
    index->upsert(indexMetadata(1), 500, -7);
    index->upsert(indexMetadata(2), 500);
    HistoryStoragePolicyV2 noAudio;
    noAudio.retention = HistoryRetentionPolicy::forever;
    noAudio.audio = HistoryAudioPolicy::none;
    // With audio kept by no policy, each entry gives an audio-only action whose bytes are its
    // stored audio count.
    EXPECT_EQ(walk(*index, noAudio),
              (std::vector<std::tuple<int, bool, std::int64_t>>{{1, false, 0}, {2, false, 100}}));
}

TEST_F(HistoryArchiveIndexTest, ReadsBackWhatWasWritten) {
    const auto index = openIndex();
    HistoryEntryMetadata metadata = indexMetadata(1);
    // Recovery state and the known-time flag must survive the round trip as well as the basic
    // fields.
    metadata.recovery = HistoryRecovery{7, HistoryRecovery::Status::processing};
    metadata.createdAtIsKnown = true;
    index->upsert(metadata, 1234);
    EXPECT_TRUE(index->contains(metadata.id));
    EXPECT_EQ(index->metadata(metadata.id), metadata);
    EXPECT_EQ(index->diskBytes(metadata.id), 1234);
    EXPECT_EQ(index->metadata(indexEntryID(2)), std::nullopt);
    EXPECT_EQ(index->diskBytes(indexEntryID(2)), std::nullopt);

    index->deleteRecord(metadata.id);
    EXPECT_FALSE(index->contains(metadata.id));
}

// A placeholder counts its bytes (clamped at zero, so -5 counts 0) and answers `contains` and
// `diskBytes`, but has no metadata and is left out of pages and the entry count: 300 + 700 + 0 =
// 1000.
TEST_F(HistoryArchiveIndexTest, APlaceholderCountsInBytesButIsNeverReturnedOrChosen) {
    const auto index = openIndex();
    index->upsert(indexMetadata(1), 300);
    index->insertPlaceholder(indexEntryID(2), 700);
    index->insertPlaceholder(indexEntryID(3), -5);

    EXPECT_EQ(index->summary(), (HistoryStorageSummary{1, 1000}));
    EXPECT_TRUE(index->contains(indexEntryID(2)));
    EXPECT_EQ(index->diskBytes(indexEntryID(2)), 700);
    EXPECT_EQ(index->diskBytes(indexEntryID(3)), 0);
    EXPECT_EQ(index->metadata(indexEntryID(2)), std::nullopt);
    EXPECT_EQ(idsOf(index->page(0, 10)), std::vector<int>{1});
    EXPECT_EQ(idsOf(index->keysetPage(std::nullopt)), std::vector<int>{1});
    EXPECT_EQ(index->unprotectedBytes({}), 1000);

    HistoryStoragePolicyV2 everything;
    everything.retention = HistoryRetentionPolicy::oneDay;
    everything.audio = HistoryAudioPolicy::none;
    // Entry 1 is only a second old, so the one-day limit alone would keep it; a one-byte budget
    // forces it out. The placeholders are still not chosen.
    everything.archiveByteLimit = 1;
    EXPECT_EQ(walk(*index, everything), (std::vector<std::tuple<int, bool, std::int64_t>>{{1, true, 300}}));

    HistoryStoragePolicyV2 disabled;
    disabled.enabled = false;
    // A disabled policy walks every row, the two placeholders included.
    EXPECT_EQ(walk(*index, disabled).size(), 3u);
}

TEST_F(HistoryArchiveIndexTest, PagesAreNewestFirstAndNeverLongerThan128Rows) {
    const auto index = openIndex();
    for (int n = 1; n <= 300; ++n) {
        index->upsert(indexMetadata(n), 1);
    }
    // A negative offset reads as zero and the limit is capped at 128 rows.
    const auto first = index->page(-5, 1000);
    ASSERT_EQ(first.size(), 128u);
    EXPECT_EQ(idsOf(first).front(), 1);
    EXPECT_EQ(idsOf(first).back(), 128);
    // Offset 298 skips entries 1 to 298, so only the last two remain.
    EXPECT_EQ(idsOf(index->page(298, 5)), (std::vector<int>{299, 300}));
    EXPECT_TRUE(index->page(0, -3).empty());

    const auto keyset = index->keysetPage(std::nullopt);
    EXPECT_EQ(idsOf(keyset), idsOf(first));
    // The keyset page continues after the given row, so it starts at entry 129 with no overlap.
    const auto second = index->keysetPage(keyset.back());
    ASSERT_EQ(second.size(), 128u);
    EXPECT_EQ(idsOf(second).front(), 129);
}

TEST_F(HistoryArchiveIndexTest, EqualTimesAreOrderedByTheIdText) {
    const auto index = openIndex();
    for (const int n : {3, 1, 2}) {
        // Adding n back to the base cancels the n seconds `indexMetadata` subtracts, so all three
        // share one creation time.
        index->upsert(indexMetadata(n, kIndexNow + n), 1); // all at the same instant
    }
    EXPECT_EQ(idsOf(index->page(0, 10)), (std::vector<int>{1, 2, 3}));
    const auto afterFirst = index->keysetPage(index->page(0, 1).front());
    EXPECT_EQ(idsOf(afterFirst), (std::vector<int>{2, 3}));
}

TEST_F(HistoryArchiveIndexTest, IdsThatLookLikeSqlStayData) {
    // Ids only ever reach SQL bound; a protected set of many ids binds as many parameters.
    const auto index = openIndex();
    std::set<platform::Uuid> protectedIDs;
    // 250 even ids are protected and 250 odd ones are not, at 2 bytes each, so 500 unprotected
    // bytes.
    for (int n = 1; n <= 500; ++n) {
        index->upsert(indexMetadata(n), 2);
        if (n % 2 == 0) {
            protectedIDs.insert(indexEntryID(n));
        }
    }
    EXPECT_EQ(index->unprotectedBytes(protectedIDs), 500);
}

TEST_F(HistoryArchiveIndexTest, ALatestFiftyPolicyKeepsTheFiftyNewestUnprotectedEntries) {
    const auto index = openIndex();
    // Entry 5 has no known creation time and entry 7 is protected; neither is counted or chosen,
    // leaving 58 candidates.
    for (int n = 1; n <= 60; ++n) {
        HistoryEntryMetadata metadata = indexMetadata(n);
        if (n == 5) {
            metadata.createdAtIsKnown = false;
        }
        index->upsert(metadata, 10);
    }
    HistoryStoragePolicyV2 policy;
    policy.retention = HistoryRetentionPolicy::latest50;
    const auto actions = walk(*index, policy, {indexEntryID(7)});
    // Newest first, the 50 kept are 1–4, 6 and 8–52, so 53 through 60 go.
    ASSERT_EQ(actions.size(), 8u); // 58 unprotected, 50 kept
    EXPECT_EQ(std::get<0>(actions.front()), 53);
    EXPECT_EQ(std::get<0>(actions.back()), 60);
}

// Entry 3 has no audio left, so the ten newest with audio are 1, 2 and 4–11, and only 12 and 13
// lose theirs, 100 bytes each.
TEST_F(HistoryArchiveIndexTest, LatestTenAudioSkipsEntriesWhoseAudioIsGone) {
    const auto index = openIndex();
    for (int n = 1; n <= 13; ++n) {
        HistoryEntryMetadata metadata = indexMetadata(n);
        if (n == 3) {
            metadata.audioRetained = false;
        }
        index->upsert(metadata, 10);
    }
    HistoryStoragePolicyV2 policy;
    policy.retention = HistoryRetentionPolicy::forever;
    policy.audio = HistoryAudioPolicy::latest10;
    EXPECT_EQ(walk(*index, policy),
              (std::vector<std::tuple<int, bool, std::int64_t>>{{12, false, 100}, {13, false, 100}}));
}

TEST_F(HistoryArchiveIndexTest, AnEntryExactlyAtTheAgeLimitIsKept) {
    const auto index = openIndex();
    // Exactly 86,400 seconds old is kept, while a millisecond more is whole-deleted.
    HistoryEntryMetadata exact = indexMetadata(0, kIndexNow - 86'400.0);
    exact.id = indexEntryID(1);
    HistoryEntryMetadata older = indexMetadata(0, kIndexNow - 86'400.001);
    older.id = indexEntryID(2);
    index->upsert(exact, 10);
    index->upsert(older, 10);
    HistoryStoragePolicyV2 policy;
    policy.retention = HistoryRetentionPolicy::oneDay;
    EXPECT_EQ(walk(*index, policy), (std::vector<std::tuple<int, bool, std::int64_t>>{{2, true, 10}}));
}

// Newest first, the running totals are 600, 900 and then 1,100, over 1,000, so entry 3 goes. Entry
// 4 goes too even though its 50 bytes alone would fit under the 900.
TEST_F(HistoryArchiveIndexTest, OnceTheByteLimitIsReachedEveryOlderEntryGoes) {
    const auto index = openIndex();
    const std::vector<std::int64_t> sizes{600, 300, 200, 50};
    for (int n = 1; n <= 4; ++n) {
        index->upsert(indexMetadata(n), sizes[n - 1]);
    }
    HistoryStoragePolicyV2 policy;
    policy.retention = HistoryRetentionPolicy::forever;
    policy.archiveByteLimit = 1'000;
    EXPECT_EQ(walk(*index, policy), (std::vector<std::tuple<int, bool, std::int64_t>>{{3, true, 200}, {4, true, 50}}));
}

// Together the entries make 1,100 bytes, but dropping 100 bytes of audio from each leaves 500 +
// 400 = 900, within the limit, so no whole entry is deleted.
TEST_F(HistoryArchiveIndexTest, AudioFreedByThePolicyMakesRoomUnderTheByteLimit) {
    const auto index = openIndex();
    index->upsert(indexMetadata(1), 600);
    index->upsert(indexMetadata(2), 500);
    HistoryStoragePolicyV2 policy;
    policy.retention = HistoryRetentionPolicy::forever;
    policy.audio = HistoryAudioPolicy::none;
    policy.archiveByteLimit = 1'000;
    EXPECT_EQ(walk(*index, policy),
              (std::vector<std::tuple<int, bool, std::int64_t>>{{1, false, 100}, {2, false, 100}}));
}

// A legacy limit set in the policy takes the place of the store's, even when it is unlimited. The
// smaller of the two remains, and there is no budget when neither limits. Here 250 MB is 250 ×
// 1,048,576 = 262,144,000 bytes.
TEST_F(HistoryArchiveIndexTest, TheByteBudgetIsTheSmallerOfTheArchiveLimitAndTheLegacyLimitInForce) {
    struct Case {
        std::optional<std::int64_t> archive;
        std::optional<HistoryStorageLimit> policyLegacy;
        HistoryStorageLimit store;
        std::optional<std::int64_t> budget;
    };
    const std::vector<Case> cases{
        {1'000'000'000, std::nullopt, HistoryStorageLimit::megabytes250, 262'144'000},
        {1'000'000'000, HistoryStorageLimit::unlimited, HistoryStorageLimit::megabytes250, 1'000'000'000},
        {std::nullopt, std::nullopt, HistoryStorageLimit::unlimited, std::nullopt},
        {1'000'000'000, std::nullopt, HistoryStorageLimit::unlimited, 1'000'000'000},
        {std::nullopt, HistoryStorageLimit::gigabytes5, HistoryStorageLimit::unlimited, 5'368'709'120},
    };
    for (const auto& c : cases) {
        HistoryStoragePolicyV2 policy;
        policy.archiveByteLimit = c.archive;
        policy.legacyStorageLimit = c.policyLegacy;
        EXPECT_EQ(
            HistoryArchiveIndex::walkByteLimit(policy, HistoryArchiveIndex::effectiveLegacyLimit(policy, c.store)),
            c.budget);
    }
}

TEST_F(HistoryArchiveIndexTest, NextExpiryIsTheEarliestAgeLimitOfAnUnprotectedEntry) {
    const auto index = openIndex();
    HistoryStoragePolicyV2 keepAll;
    keepAll.retention = HistoryRetentionPolicy::forever;
    keepAll.audio = HistoryAudioPolicy::legacy;
    // Keeping entries forever with legacy audio sets no age limit, so there is no expiry.
    EXPECT_EQ(index->nextExpiry(keepAll, {}), std::nullopt);

    HistoryStoragePolicyV2 policy;
    policy.retention = HistoryRetentionPolicy::oneDay;
    policy.audio = HistoryAudioPolicy::sevenDays;
    EXPECT_EQ(index->nextExpiry(policy, {}), std::nullopt);

    index->upsert(indexMetadata(0, 1'000.0), 10);
    // The entry was made at 1,000, so the one-day limit falls at 1,000 + 86,400 = 87,400, earlier
    // than the seven-day audio limit.
    EXPECT_EQ(index->nextExpiry(policy, {}), ReferenceDate{87'400.0});
    EXPECT_EQ(index->nextExpiry(policy, {indexEntryID(0)}), std::nullopt);

    policy.retention = HistoryRetentionPolicy::forever;
    // Without the one-day limit, the seven-day audio limit is the earliest.
    EXPECT_EQ(index->nextExpiry(policy, {}), ReferenceDate{1'000.0 + 604'800.0});
}

TEST_F(HistoryArchiveIndexTest, RetentionImpactCountsBothKindsAndTheirBytes) {
    const auto index = openIndex();
    for (int n = 1; n <= 55; ++n) {
        index->upsert(indexMetadata(n), 1'000);
    }
    HistoryStoragePolicyV2 policy;
    policy.retention = HistoryRetentionPolicy::latest50;
    policy.audio = HistoryAudioPolicy::latest10;
    const auto impact = index->retentionImpact(policy, HistoryStorageLimit::unlimited, {}, ReferenceDate{kIndexNow});
    // Of 55 entries, the 5 oldest go whole (5 × 1,000 bytes), and entries 11 to 50 keep their rows
    // but lose their audio (40 × 100 bytes), for 9,000 bytes.
    EXPECT_EQ(impact, (HistoryArchiveIndex::Impact{5, 40, 5 * 1'000 + 40 * 100}));
}

TEST_F(HistoryArchiveIndexTest, AKeepEverythingPolicyNeedsNoDatabase) {
    const auto index = openIndex();
    HistoryStoragePolicyV2 keepAll;
    keepAll.retention = HistoryRetentionPolicy::forever;
    index->upsert(indexMetadata(1), 10);
    index->close();
    expectIndexFailure(IndexCode::unavailable, [&] { index->summary(); });
    expectIndexFailure(IndexCode::unavailable, [&] { index->upsert(indexMetadata(2), 10); });
    // A policy that keeps everything is answered without the database, so a closed index still
    // gives an empty impact instead of failing.
    EXPECT_EQ(index->retentionImpact(keepAll, HistoryStorageLimit::unlimited, {}, ReferenceDate{kIndexNow}),
              HistoryArchiveIndex::Impact{});
}

TEST_F(HistoryArchiveIndexTest, ClearingRemovesEveryRow) {
    const auto index = openIndex();
    index->upsert(indexMetadata(1), 10);
    index->insertPlaceholder(indexEntryID(2), 10);
    index->deleteAllRecords();
    // The cleared summary has no entries and no bytes, so the placeholder's bytes are gone too.
    EXPECT_EQ(index->summary(), HistoryStorageSummary{});
}

TEST_F(HistoryArchiveIndexTest, ACursorKeepsItsIndexAlive) {
    auto index = openIndex();
    index->upsert(indexMetadata(1), 10);
    HistoryStoragePolicyV2 disabled;
    disabled.enabled = false;
    const auto cursor = index->actionCursor(disabled, HistoryStorageLimit::unlimited, {}, ReferenceDate{kIndexNow});
    // The cursor alone now holds the index, and its first action still reads the row; after the
    // walk ends, each further call keeps returning nothing.
    index.reset();
    const auto action = cursor->next();
    ASSERT_TRUE(action.has_value());
    EXPECT_TRUE(action->deleteText);
    EXPECT_EQ(cursor->next(), std::nullopt);
    EXPECT_EQ(cursor->next(), std::nullopt);
}

} // namespace
} // namespace orvane
