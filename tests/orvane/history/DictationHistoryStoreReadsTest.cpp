/*
 * Reads of one history entry and its audio go through the store, each under a lease that the mount
 * issues. The tests cover a lease from an earlier mount, an entry deleted or rewritten during the
 * read, an oversized audio file and the diagnostics snapshot. Stale cases surface as
 * HistoryDeletionError with staleAccountLease, caught around finish or around a started task's
 * get.
 */
#include "HistoryStoreTestSupport.h"

#include "orvane/history/HistoryDeletionError.h"

#include <fstream>

namespace orvane::testsupport {
namespace {

class DictationHistoryStoreReadsTest : public HistoryStoreFixture {
protected:
    // Runs the read to its end and passes only if it throws the stale-lease error; a returned
    // value or a different exception type fails the test.
    template <class T>
    void expectStaleRead(concurrency::Task<T> task) {
        try {
            finish(std::move(task));
            ADD_FAILURE() << "a stale read returned";
        } catch (const HistoryDeletionError& error) {
            EXPECT_EQ(error.code(), HistoryDeletionErrorCode::staleAccountLease);
        }
    }
};

TEST_F(DictationHistoryStoreReadsTest, AnEntryAndItsAudioAreReadUnderTheCurrentLease) {
    const auto entry = historyStoreEntry(1, "первая", 24, 1);
    putHistoryEntry(entry);
    mountAndLoad();
    EXPECT_EQ(finish(store_.loadEntry(entry.id, lease())), entry);
    EXPECT_EQ(finish(store_.loadAudio(entry, lease())), outboxAudio(24));
}

TEST_F(DictationHistoryStoreReadsTest, ReadsUnderALeaseOfAnEarlierMountAreStale) {
    const auto entry = historyStoreEntry(1, "первая", 24, 1);
    putHistoryEntry(entry);
    mountAndLoad();
    const auto old = lease();
    store_.unmount();
    mountAndLoad();
    expectStaleRead(store_.loadEntry(entry.id, old));
    expectStaleRead(store_.loadAudio(entry, old));
    // An ID that has no entry is also reported as stale, even under the current lease.
    expectStaleRead(store_.loadEntry(outboxRequestID(9), lease()));
}

TEST_F(DictationHistoryStoreReadsTest, AnEntryWhoseRowGoesWhileItsFileIsReadOrWhoseFileWasRewrittenIsStale) {
    const auto entry = historyStoreEntry(1, "первая", 0, 1);
    putHistoryEntry(entry);
    putHistoryEntry(historyStoreEntry(2, "вторая", 0, 2));
    mountAndLoad();
    // Started but not finished, so the deletion posted below can run before the read resumes on
    // main.
    auto reading = startOnMain(store_.loadEntry(entry.id, lease()));
    // The deletion's index step lands between the file read and the read's return to the main thread.
    time_.main().post([this, entry] { store_.archiveIndex()->deleteRecord(entry.id); });
    time_.runUntilIdle();
    try {
        reading.get();
        ADD_FAILURE() << "a deleted entry was returned";
    } catch (const HistoryDeletionError& error) {
        EXPECT_EQ(error.code(), HistoryDeletionErrorCode::staleAccountLease);
    }

    // The file now says something else than its index row.
    auto rewritten = historyStoreEntry(2, "вторая", 0, 99);
    putHistoryEntry(rewritten);
    expectStaleRead(store_.loadEntry(rewritten.id, lease()));
}

TEST_F(DictationHistoryStoreReadsTest, AnAudioFileOverTheReadLimitFailsWithTheSizeError) {
    auto entry = historyStoreEntry(1, "длинная", 16, 1);
    putHistoryEntry(entry);
    mountAndLoad();
    {
        std::ofstream grow(historyDirectory() / outboxName(1, ".m4a"), std::ios::binary | std::ios::trunc);
        // Seeking past the 16 written bytes and putting one byte makes the file 25,165,825 bytes
        // long with the gap zero-filled, which the test expects to be over the limit.
        grow.seekp(25'165'824);
        grow.put('x');
    }
    try {
        finish(store_.loadAudio(entry, lease()));
        ADD_FAILURE() << "an oversized audio file was read";
    } catch (const PrivateFileBoundaryError& error) {
        EXPECT_EQ(error.code(), PrivateFileBoundaryErrorCode::resourceLimit);
    }
}

TEST_F(DictationHistoryStoreReadsTest, DiagnosticsSeeAtMostTheTenNewestPublishedEntries) {
    // Before any mount nothing is returned.
    EXPECT_FALSE(store_.recentEntriesForDiagnostics());
    for (int n = 1; n <= 12; ++n) {
        putHistoryEntry(historyStoreEntry(static_cast<std::uint8_t>(n), "запись", 0, n));
    }
    mountAndLoad();
    const auto recent = store_.recentEntriesForDiagnostics();
    ASSERT_TRUE(recent);
    EXPECT_EQ(recent->first, lease());
    ASSERT_EQ(recent->second.size(), 10u);
    // Ordered newest first by the last argument, 12 down to 3, so entries 1 and 2 fall outside the
    // ten.
    EXPECT_EQ(recent->second.front().id, outboxRequestID(12));
    EXPECT_EQ(recent->second.back().id, outboxRequestID(3));
}

} // namespace
} // namespace orvane::testsupport
