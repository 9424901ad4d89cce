/*
 * Checks how DictationHistoryStore builds pages of history rows through loadPage, with or without
 * a search query, against a mounted and loaded namespace. Offsets count rows of the archive index,
 * each page holds at most fifty rows, and hasMore tells whether index rows remain past the page.
 * Searches fold case and read ё as е, match the text or the original transcript, and open only the
 * files of matching rows. Each page request carries the mount's lease, so a page started before
 * the index is ready or during an unmount is refused as stale, and newer requests displace older
 * ones.
 */
#include "HistoryStoreTestSupport.h"

#include "concurrency/Error.h"
#include "orvane/history/HistoryDeletionError.h"
#include "orvane/history/HistoryPageBuilder.h"

namespace orvane::testsupport {
namespace {

class DictationHistoryStorePagingTest : public HistoryStoreFixture {
protected:
    // `count` entries, entry n created at n seconds, so the newest (highest n) comes first.
    void putPagingEntries(int count) {
        for (int n = 1; n <= count; ++n) {
            // Entry n is created at second n, so the newest comes first and a page lists the
            // numbers in descending order.
            putHistoryEntry(historyStoreEntry(static_cast<std::uint8_t>(n), "запись " + std::to_string(n), 0, n));
        }
    }
    HistoryPage page(std::string query, std::int64_t offset) {
        return finish(store_.loadPage(std::move(query), offset, lease()));
    }
    static std::vector<int> pagingNumbers(const HistoryPage& page) {
        std::vector<int> numbers;
        for (const auto& row : page.rows) {
            // Reads the entry number back from the last byte of the row's id; the tests expect it
            // to equal the n passed to historyStoreEntry.
            numbers.push_back(row.id().bytes[15]);
        }
        return numbers;
    }
    static std::vector<int> pagingRange(int from, int down_to) {
        std::vector<int> numbers;
        for (int n = from; n >= down_to; --n) {
            numbers.push_back(n);
        }
        return numbers;
    }
};

TEST_F(DictationHistoryStorePagingTest, OffsetsCountIndexRowsAndPagesHoldFiftyRows) {
    putPagingEntries(100);
    mountAndLoad();
    // The file is removed after the load, so entry 95 stays in the index but can no longer be
    // read.
    fs::remove(historyDirectory() / outboxName(95, ".json")); // a row whose file went missing after the load
    struct Case {
        std::int64_t offset;
        std::vector<int> rows;
        bool hasMore;
    };
    // Entry 95's file is gone: its row is left out of a page but still counts toward an offset.
    std::vector<int> first = pagingRange(100, 96);
    const auto rest = pagingRange(94, 50);
    first.insert(first.end(), rest.begin(), rest.end());
    const std::vector<Case> cases{
        {0, first, true}, {-5, first, true}, {60, pagingRange(40, 1), false}, {50, pagingRange(50, 1), false},
        {100, {}, false}, {130, {}, false},
    };
    for (const auto& testCase : cases) {
        const auto result = page("", testCase.offset);
        EXPECT_EQ(pagingNumbers(result), testCase.rows) << "offset " << testCase.offset;
        EXPECT_EQ(result.hasMore, testCase.hasMore) << "offset " << testCase.offset;
    }
}

TEST_F(DictationHistoryStorePagingTest, ExactlyFiftyEntriesFillOnePageWithoutMore) {
    putPagingEntries(50);
    mountAndLoad();
    const auto result = page("", 0);
    EXPECT_EQ(result.rows.size(), 50u);
    // A page that exactly fits the remaining rows still reports no more.
    EXPECT_FALSE(result.hasMore);
}

TEST_F(DictationHistoryStorePagingTest, ASearchFindsYoAndYeAlikeAndMarksMatchesOfTheOriginalText) {
    auto yo = historyStoreEntry(1, "Ещё раз ЁЛКА", 0, 1);
    auto ye = historyStoreEntry(2, "новая елка", 0, 2);
    auto original = historyStoreEntry(3, "исправленный текст", 0, 3);
    original.rawTranscript = "сырая ёлка";
    auto both = historyStoreEntry(4, "ёлка в тексте", 0, 4);
    both.rawTranscript = "ёлка в сыром";
    for (const auto& entry : {yo, ye, original, both}) {
        putHistoryEntry(entry);
    }
    mountAndLoad();
    const auto found = page("ЁЛКА", 0);
    EXPECT_EQ(pagingNumbers(found), (std::vector{4, 3, 2, 1}));
    // Entry 4 matches in both texts, and only entry 3, found through its original alone, is
    // flagged as matching the original.
    EXPECT_FALSE(found.rows[0].matchesOriginal);
    EXPECT_TRUE(found.rows[0].hasOriginal);
    EXPECT_TRUE(found.rows[1].matchesOriginal);
    EXPECT_EQ(pagingNumbers(page("елка", 0)), (std::vector{4, 3, 2, 1}));
    // A search offset counts among the matching rows only: skipping two of four leaves entries 2
    // and 1.
    EXPECT_EQ(pagingNumbers(page("елка", 2)), (std::vector{2, 1}));
    EXPECT_TRUE(page("сосна", 0).rows.empty());
}

TEST_F(DictationHistoryStorePagingTest, PreviewsAreCutAtFiveHundredTwelveBytesOnALetterBoundary) {
    std::string cyrillic;
    for (int i = 0; i < 600; ++i) {
        cyrillic += "ж";
    }
    putHistoryEntry(historyStoreEntry(1, cyrillic, 0, 1));
    // Each ж is two bytes in UTF-8; entry 2, listed first, starts with a one-byte letter, so 1 +
    // 2·255 = 511 bytes fit, while entry 1 takes 2·256 = 512.
    putHistoryEntry(historyStoreEntry(2, "a" + cyrillic, 0, 2));
    mountAndLoad();
    const auto result = page("", 0);
    ASSERT_EQ(result.rows.size(), 2u);
    EXPECT_EQ(result.rows[0].preview.size(), 511u);
    EXPECT_EQ(result.rows[1].preview.size(), 512u);
}

TEST_F(DictationHistoryStorePagingTest, AnUnreadableEntryFileFailsThePage) {
    putPagingEntries(2);
    mountAndLoad();
    outboxWriteRaw(historyDirectory() / outboxName(2, ".json"), "{broken");
    // A file that cannot be decoded fails the whole page with RecordDecodeError instead of being
    // skipped the way a missing one is.
    EXPECT_THROW(page("", 0), RecordDecodeError);
}

TEST_F(DictationHistoryStorePagingTest, PagesOfAnotherMountOrAStillLoadingIndexAreStale) {
    putPagingEntries(3);
    // Virtual time has not run, so the index is still loading when the lease is taken.
    ASSERT_TRUE(store_.mountNamespace(kNamespace));
    const auto loadingLease = lease();
    const auto expectStale = [](const concurrency::TaskHandle<HistoryPage>& handle) {
        try {
            handle.get();
            ADD_FAILURE() << "a stale page was returned";
        } catch (const HistoryDeletionError& error) {
            EXPECT_EQ(error.code(), HistoryDeletionErrorCode::staleAccountLease);
        }
    };
    // The index is still being filled: refused before any build starts.
    auto whileLoading = startOnMain(store_.loadPage("", 0, loadingLease));
    time_.runUntilIdle();
    expectStale(whileLoading);

    auto signedOut = startOnMain(store_.loadPage("", 0, lease()));
    // The unmount is posted after the page request, so it runs while that page is still pending
    // and makes its lease stale.
    time_.main().post([this] { store_.unmount(); });
    time_.runUntilIdle();
    expectStale(signedOut);
}

TEST_F(DictationHistoryStorePagingTest, TheNewestRequestWinsTheSingleReader) {
    putPagingEntries(3);
    mountAndLoad();
    auto first = startOnMain(store_.loadPage("", 0, lease()));
    auto second = startOnMain(store_.loadPage("", 0, lease()));
    auto third = startOnMain(store_.loadPage("", 0, lease()));
    time_.runUntilIdle();
    const auto cancelled = [](const concurrency::TaskHandle<HistoryPage>& handle) {
        try {
            handle.get();
            return false;
        } catch (const concurrency::CancellationError&) {
            return true;
        }
    };
    // The first build was stopped (or had finished); the second was displaced while it waited.
    EXPECT_TRUE(cancelled(first) || first.get().rows.size() == 3u);
    EXPECT_TRUE(cancelled(second));
    EXPECT_EQ(third.get().rows.size(), 3u);
}

TEST_F(DictationHistoryStorePagingTest, ASearchMatchesInTheIndexAndReadsOnlyTheFilesOfItsRows) {
    putHistoryEntry(historyStoreEntry(1, "старая ёлка", 0, 1));
    putHistoryEntry(historyStoreEntry(2, "сосна", 0, 2));
    putHistoryEntry(historyStoreEntry(3, "Новая ЕЛКА", 0, 3));
    putHistoryEntry(historyStoreEntry(4, "дуб", 0, 4));
    mountAndLoad();
    // The files of the entries that do not match turn unreadable: a search never opens them, a full page does.
    outboxWriteRaw(historyDirectory() / outboxName(2, ".json"), std::string_view("{broken"));
    outboxWriteRaw(historyDirectory() / outboxName(4, ".json"), std::string_view("{broken"));
    EXPECT_EQ(pagingNumbers(page("ЁлКа", 0)), (std::vector{3, 1}));
    // Offset 1 skips the first match, entry 3, and leaves entry 1.
    EXPECT_EQ(pagingNumbers(page("елка", 1)), (std::vector{1}));
    EXPECT_THROW(page("", 0), RecordDecodeError);
}

TEST_F(DictationHistoryStorePagingTest, RowsWithoutSearchTextsAreMatchedFromTheirFilesAndKeepThem) {
    auto edited = historyStoreEntry(1, "исправленный текст", 0, 1);
    edited.rawTranscript = "сырая ёлка";
    putHistoryEntry(edited);
    putHistoryEntry(historyStoreEntry(2, "сосна", 0, 2));
    putHistoryEntry(historyStoreEntry(3, "ёлка", 0, 3));
    mountAndLoad();
    const auto index = store_.archiveIndex();
    // Rows 1 and 2 written again from metadata alone, as a new row without texts; row 3 updated from metadata alone
    // keeps the texts it had.
    for (const int n : {1, 2}) {
        // Rows 1 and 2 are deleted and inserted again from their metadata alone, so the index no
        // longer holds their texts.
        const auto metadata = *index->metadata(historyStoreEntry(static_cast<std::uint8_t>(n), "", 0, n).id);
        index->deleteRecord(metadata.id);
        index->upsert(metadata, 100);
    }
    // Row 3 is updated in place, and an update from metadata alone keeps the texts it had.
    index->upsert(*index->metadata(historyStoreEntry(3, "", 0, 3).id), 100);
    const auto known = [&] {
        std::vector<std::pair<int, std::optional<bool>>> rows;
        for (const auto& candidate : index->searchCandidates("елка", std::nullopt)) {
            rows.emplace_back(candidate.metadata.id.bytes[15], candidate.transcriptMatches);
        }
        return rows;
    };
    using Known = std::vector<std::pair<int, std::optional<bool>>>;
    // A row without stored texts reports nullopt for its transcript match, so the page builder has
    // to read its file to decide.
    EXPECT_EQ(known(), (Known{{3, true}, {2, std::nullopt}, {1, std::nullopt}}));

    const auto found = page("ЕЛКА", 0);
    EXPECT_EQ(pagingNumbers(found), (std::vector{3, 1}));
    EXPECT_TRUE(found.rows[1].matchesOriginal);
    // The search kept what it read: row 2 no longer qualifies, row 1 matches through its original.
    EXPECT_EQ(known(), (Known{{3, true}, {1, false}}));
    // Row 2 is still found for its own text, so what was stored for it are its real texts.
    EXPECT_EQ(pagingNumbers(page("сосна", 0)), (std::vector{2}));
}

TEST(HistoryPageBuilder, SearchNormalisationLowersCaseAndReadsYoAsYe) {
    EXPECT_EQ(HistoryPageBuilder::normalizedForSearch("ЁЛКА Ёж ёж"), "елка еж еж");
    // Folding also lowers letters outside Cyrillic.
    EXPECT_EQ(HistoryPageBuilder::normalizedForSearch("ÀB"), "àb");
}

} // namespace
} // namespace orvane::testsupport
