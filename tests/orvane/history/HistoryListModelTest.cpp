/*
 * Drives a history list model over the shared store fixture with a manual clock. Each test fills
 * the history directory, mounts and loads the store, builds the model through makeList and calls
 * appear. Queued work then runs only when the test advances time or runs the clock until idle. The
 * model reads the store's published state and pages of entries, so tests change that state or the
 * files underneath and check the page, its offset, the loading and failure flags, the empty state,
 * notices, day groups and the delayed scroll. Change handlers let a test act at the exact moment
 * the model empties a page to read its entries.
 */
#include "HistoryStoreTestSupport.h"

#include "orvane/history/HistoryListModel.h"

namespace orvane::testsupport {
namespace {

constexpr double kHistoryListNow = 818'942'400; // Monday 14 December 2026, 15:00 in Moscow
// A second namespace directory name, used to mount another account whose history holds only entry
// 77.
constexpr const char* kHistoryListOtherNamespace = "b3f1c2d4e5b6a7980a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6071";

// Adds list helpers to the store fixture; the model lives in an optional so it is built only after
// a test has put its entries and mounted the store.
class HistoryListModelTest : public HistoryStoreFixture {
protected:
    // `count` entries, entry n created n minutes before now, so entry 1 comes first.
    void putListEntries(int count, std::string_view word = "запись") {
        // The number is cast to one byte, so only counts up to 255 give distinct entry numbers;
        // these tests stay at 120 or below.
        for (int n = 1; n <= count; ++n) {
            putHistoryEntry(historyStoreEntry(static_cast<std::uint8_t>(n), std::string(word) + " " + std::to_string(n),
                                              0, kHistoryListNow - 60.0 * n));
        }
    }
    // Reads each entry's number back from the last byte of its ID, where the tests expect the n
    // given to historyStoreEntry; a first page of 120 entries reads 1 to 50.
    static std::vector<int> listNumbers(const std::vector<DictationHistoryEntry>& entries) {
        std::vector<int> numbers;
        for (const auto& entry : entries) {
            numbers.push_back(entry.id.bytes[15]);
        }
        return numbers;
    }
    // Inclusive on both ends: listRange(101, 120) gives the 20 numbers of the last page.
    static std::vector<int> listRange(int from, int to) {
        std::vector<int> numbers;
        for (int n = from; n <= to; ++n) {
            numbers.push_back(n);
        }
        return numbers;
    }
    // isHoldToTalk captures this and reads holdToTalk_ on every call, so flipping the field
    // changes the hint without rebuilding the model; now is fixed so day labels stay stable.
    HistoryListModel::Inputs listInputs() {
        HistoryListModel::Inputs inputs;
        inputs.isHoldToTalk = [this] { return holdToTalk_; };
        inputs.calendar = {"ru_RU", "Europe/Moscow"};
        inputs.now = [] { return ReferenceDate{kHistoryListNow}; };
        return inputs;
    }
    void advanceList(std::chrono::milliseconds by) { time_.advance(by); }
    // Past the search wait, then until nothing is left to run.
    void settleList() {
        // Advancing by exactly kSearchWait lets the pending search fire; runUntilIdle then
        // finishes the query and the entry reads it starts.
        time_.advance(HistoryListModel::kSearchWait);
        time_.runUntilIdle();
    }

    bool holdToTalk_ = false;
    std::optional<HistoryListModel> list_;
    HistoryListModel& makeList() {
        // emplace destroys any earlier model before building the new one on the fixture's main
        // queue, store and inputs.
        list_.emplace(time_.main(), store_, listInputs());
        return *list_;
    }
};

// 120 entries give pages 1–50, 51–100 and 101–120; the last page holds 20, fewer than fifty, so
// older turns off there while newer stays on.
TEST_F(HistoryListModelTest, PagesOfFiftyMoveWithOlderAndNewer) {
    putListEntries(120);
    mountAndLoad();
    auto& list = makeList();
    list.appear();
    EXPECT_TRUE(list.pageIsLoading());
    EXPECT_FALSE(list.newerEnabled());
    EXPECT_FALSE(list.olderEnabled()); // disabled while the page loads
    time_.runUntilIdle();
    EXPECT_FALSE(list.pageIsLoading());
    EXPECT_EQ(listNumbers(list.pageEntries()), listRange(1, 50));
    EXPECT_TRUE(list.olderEnabled());
    EXPECT_FALSE(list.newerEnabled());

    list.showOlder();
    // showOlder starts its task at once; its ID is expected to be the offset 50 and the store's
    // current history revision, each after a bar.
    EXPECT_EQ(list.pageTaskID(), "|50|" + std::to_string(store_.published().historyRevision.get()));
    time_.runUntilIdle();
    EXPECT_EQ(listNumbers(list.pageEntries()), listRange(51, 100));
    list.showOlder();
    time_.runUntilIdle();
    EXPECT_EQ(listNumbers(list.pageEntries()), listRange(101, 120));
    EXPECT_FALSE(list.olderEnabled());
    EXPECT_TRUE(list.newerEnabled());
    list.showNewer();
    time_.runUntilIdle();
    // From offset 100, newer steps back by fifty to 50, not straight to 0.
    EXPECT_EQ(list.pageOffset(), 50);
    EXPECT_EQ(listNumbers(list.pageEntries()), listRange(51, 100));
    EXPECT_FALSE(list.pageFailed());
}

TEST_F(HistoryListModelTest, KeystrokesWithinTheWaitReachTheStoreOnceWithTheLastText) {
    // Twelve entries fit on one page, so the older button is off.
    putListEntries(12);
    mountAndLoad();
    auto& list = makeList();
    list.appear();
    time_.runUntilIdle();
    list.showOlder(); // disabled: nothing further; the offset stays
    ASSERT_EQ(list.pageEntries().size(), 12u);
    list.setSearch("з");
    advanceList(std::chrono::milliseconds(100));
    list.setSearch("за");
    advanceList(std::chrono::milliseconds(100));
    list.setSearch("запись 1");
    // 449 ms after the first keystroke: neither earlier text reached the store, so the old page still shows.
    advanceList(std::chrono::milliseconds(249));
    // Only 249 ms have passed since the last keystroke at 200 ms, short of the wait; the model
    // already reports loading while the old 12 rows stay.
    EXPECT_EQ(list.pageEntries().size(), 12u);
    EXPECT_TRUE(list.pageIsLoading());
    settleList();
    EXPECT_FALSE(list.pageFailed());
    // Matching is by substring: "запись 1" is found in entries 1, 10, 11 and 12 and in none of the
    // others.
    EXPECT_EQ(listNumbers(list.pageEntries()), (std::vector<int>{1, 10, 11, 12}));

    list.setSearch("   "); // white space alone still waits and is sent as typed
    advanceList(std::chrono::milliseconds(249));
    EXPECT_EQ(list.pageEntries().size(), 4u);
    settleList();
    // No transcript holds three spaces in a row, so the page empties; since the store does hold
    // entries, the title reads as a search without results and no hint is given.
    EXPECT_TRUE(list.pageEntries().empty());
    EXPECT_TRUE(list.showsEmptyState());
    EXPECT_EQ(list.emptyStateTitle(), "Ничего не найдено");
    EXPECT_EQ(list.emptyStateHint(), std::nullopt);
}

TEST_F(HistoryListModelTest, AnEmptiedPageAtOffsetHundredReturnsToTheFirstPage) {
    // 101 entries put the last page at offset 100 with a single entry, 101.
    putListEntries(101);
    mountAndLoad();
    auto& list = makeList();
    list.appear();
    time_.runUntilIdle();
    list.showOlder();
    time_.runUntilIdle();
    list.showOlder();
    time_.runUntilIdle();
    ASSERT_EQ(listNumbers(list.pageEntries()), std::vector<int>{101});
    // Marks that entry's original block open so the test can see the revision change clear it.
    list.originalVisibility()[list.pageEntries().front().id] = true;
    const auto last = list.pageEntries().front();
    // Deleting the only entry on the page changes the revision; the emptied page at offset 100
    // then falls back to offset 0 rather than to 50.
    finish(store_.deleteEntry(last, lease()));
    // The revision change empties the page and its open blocks at once.
    EXPECT_TRUE(list.originalVisibility().empty());
    time_.runUntilIdle();
    EXPECT_EQ(list.pageOffset(), 0);
    EXPECT_EQ(listNumbers(list.pageEntries()), listRange(1, 50));
}

TEST_F(HistoryListModelTest, AnUnreadableEntryIsLeftOutOfThePage) {
    putListEntries(5);
    mountAndLoad();
    auto& list = makeList();
    // The handler runs on each model change; the first time the page is loading with no rows is
    // taken as the gap between the query and the reads.
    list.setChangeHandler([&] {
        // Between the page query and the entry reads, entry 3's file turns unreadable.
        if (list.pageIsLoading() && list.pageEntries().empty()) {
            // Overwriting entry 3 with invalid JSON makes only that read fail, so the page keeps
            // 1, 2, 4 and 5 and is not marked failed.
            outboxWriteRaw(historyDirectory() / outboxName(3, ".json"), std::string_view("{not json"));
        }
    });
    list.appear();
    time_.runUntilIdle();
    EXPECT_EQ(listNumbers(list.pageEntries()), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_FALSE(list.pageFailed());
}

TEST_F(HistoryListModelTest, AMountChangeWhileEntriesLoadDropsThemAndShowsOnlyTheNewAccounts) {
    putListEntries(4);
    // The other account's history folder sits beside the fixture's namespace under the same
    // account root and gets one entry, 77, five seconds old.
    const auto other = accountRoot_ / kHistoryListOtherNamespace / "history-v3";
    outboxMakeDirectory(accountRoot_ / kHistoryListOtherNamespace);
    outboxMakeDirectory(other);
    auto foreign = historyStoreEntry(77, "чужая запись", 0, kHistoryListNow - 5);
    // Named by the upper-case ID plus .json, so the store finds it once that namespace is mounted.
    outboxWriteRaw(other / (foreign.id.upperString() + ".json"), JsonWriter().write(foreign.toJson().value()).value());
    mountAndLoad();
    auto& list = makeList();
    bool switched = false;
    std::vector<int> shownWhileLoading;
    list.setChangeHandler([&] {
        // The moment the run empties the page to read its entries, another account is mounted.
        if (!switched && list.pageIsLoading() && list.pageEntries().empty()) {
            switched = true;
            store_.unmount();
            ASSERT_TRUE(store_.mountNamespace(kHistoryListOtherNamespace));
        }
        // Collects every non-empty page seen during the run, so any row from the first account
        // would show up here.
        if (!list.pageEntries().empty()) {
            const auto numbers = listNumbers(list.pageEntries());
            shownWhileLoading.insert(shownWhileLoading.end(), numbers.begin(), numbers.end());
        }
    });
    list.appear();
    time_.runUntilIdle();
    ASSERT_TRUE(switched);
    EXPECT_EQ(listNumbers(list.pageEntries()), std::vector<int>{77});
    EXPECT_EQ(shownWhileLoading, std::vector<int>{77}); // the first account's entries never showed
    EXPECT_FALSE(list.pageIsLoading());
}

TEST_F(HistoryListModelTest, WithoutALeaseThePageIsEmptyAndAFailedQueryKeepsThePage) {
    // Nothing is mounted, so the store has no lease; the page loads to nothing and the empty state
    // asks the user to sign in.
    auto& list = makeList();
    list.appear();
    time_.runUntilIdle();
    EXPECT_FALSE(list.pageIsLoading());
    EXPECT_TRUE(list.showsEmptyState());
    EXPECT_EQ(list.emptyStateTitle(), "Войдите, чтобы открыть историю");
    list.disappear();

    putListEntries(3);
    mountAndLoad();
    // Shown again after mounting, the list loads the three entries.
    list.appear();
    time_.runUntilIdle();
    ASSERT_EQ(list.pageEntries().size(), 3u);
    // Entry 2's file grows past what the store reads: the search query fails as a whole, the shown page stays and
    // the failure text shows under it.
    outboxWriteRaw(historyDirectory() / outboxName(2, ".json"), std::string(300'000, ' '));
    list.setSearch("запись");
    EXPECT_FALSE(list.pageFailed()); // a new run starts clear
    settleList();
    EXPECT_FALSE(list.pageIsLoading());
    EXPECT_TRUE(list.pageFailed());
    EXPECT_EQ(list.pageEntries().size(), 3u);
    // A failed run keeps its old rows, so no empty state shows.
    EXPECT_FALSE(list.showsEmptyState());
}

TEST_F(HistoryListModelTest, DayGroupsFollowThePageOrder) {
    // Now is 15:00 local, so local midnight lies 15 hours earlier; yesterday's entry at 23:00 and
    // Friday's at noon are measured back from it.
    const double moscowMidnight = kHistoryListNow - 15 * 3600.0;
    auto today = historyStoreEntry(1, "сегодня", 0, kHistoryListNow - 60);
    auto unknownToday = historyStoreEntry(2, "неизвестно", 0, kHistoryListNow - 120);
    unknownToday.createdAtIsKnown = false;
    auto yesterday = historyStoreEntry(3, "вчера", 0, moscowMidnight - 3600);
    auto friday = historyStoreEntry(4, "пятница", 0, moscowMidnight - 2.5 * 86400);
    // Seven days back lies beyond the weekday range, so its group is headed by the long date.
    auto weekAgo = historyStoreEntry(5, "неделя", 0, kHistoryListNow - 7 * 86400);
    for (const auto& entry : {today, unknownToday, yesterday, friday, weekAgo}) {
        putHistoryEntry(entry);
    }
    mountAndLoad();
    auto& list = makeList();
    list.appear();
    time_.runUntilIdle();
    const auto groups = list.groups();
    // Five entries make four groups: the two from today share one.
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].label, "Сегодня"); // the unknown date joins the group of its day and keeps its label
    EXPECT_EQ(groups[0].entries.size(), 2u);
    // headerText is the label in upper case; the long date keeps its narrow no-break space before
    // the year letter.
    EXPECT_EQ(groups[0].headerText(), "СЕГОДНЯ");
    EXPECT_EQ(groups[1].headerText(), "ВЧЕРА");
    EXPECT_EQ(groups[2].label, "пятница");
    EXPECT_EQ(groups[3].headerText(), "7 ДЕКАБРЯ 2026\u202fГ.");
}

TEST_F(HistoryListModelTest, EveryStoreFlagHasItsNoticeInOrder) {
    mountAndLoad();
    auto& list = makeList();
    using Kind = HistoryListNotice::Kind;
    // Flags are set on the published state after the model is built and never appeared; notices
    // reflects them when asked.
    auto& published = store_.published();
    published.writeAvailability = HistoryWriteAvailability::PausedMemoryBudget{};
    published.archiveAccountingIncomplete = true;
    published.storagePolicyIssue = true;
    published.policyOperationFailed = true;
    published.storageChoiceRequired = true;
    // storagePolicyV2 is read out, changed and assigned back whole.
    auto off = published.storagePolicyV2.get();
    off.enabled = false;
    published.storagePolicyV2 = off;
    const std::vector<HistoryListNotice> expected{
        {Kind::writePause,
         "History is waiting for its current disk writes to finish. The recording remains in the current session "
         "until the bounded queue has room.",
         ""},
        {Kind::archiveAccounting, "История ожидает загрузки индекса. Освободите место и повторите загрузку.",
         "Повторить загрузку"},
        {Kind::storagePolicyIssue,
         "Часть архива не удалось прочитать. Доступные записи сохранены, автоматическая очистка приостановлена.", ""},
        {Kind::policyOperationFailed, "Изменение хранения не завершено. Новые сохранения приостановлены.",
         "Повторить операцию"},
        {Kind::storageChoice, "Выберите срок хранения. До подтверждения Tavrin сохраняет существующий архив.", ""},
        {Kind::disabled, "История не сохраняется", ""},
    };
    // The third field of each notice is its action label; notices without an action carry an empty
    // string.
    EXPECT_EQ(list.notices(), expected);
    // With enabled off, the empty title speaks of history being off even though the other flags
    // are also set.
    EXPECT_EQ(list.emptyStateTitle(), "История отключена");
}

TEST_F(HistoryListModelTest, EmptyStateHintFollowsTheActivationModeAndUnsavedResultsHideIt) {
    mountAndLoad();
    auto& list = makeList();
    list.appear();
    time_.runUntilIdle();
    EXPECT_EQ(list.emptyStateTitle(), "Диктовки появятся здесь");
    EXPECT_EQ(list.emptyStateHint(), "Нажми горячую клавишу, чтобы начать.");
    holdToTalk_ = true;
    EXPECT_EQ(list.emptyStateHint(), "Зажми горячую клавишу, чтобы начать.");
    list.setSearch("ничего"); // no saved entries: a search that finds nothing still invites a first dictation
    settleList();
    EXPECT_EQ(list.emptyStateTitle(), "Диктовки появятся здесь");

    const auto id = outboxRequestID(9);
    store_.published().volatileReadyResults =
        std::vector<VolatileReadyResultSummary>{{id, ReferenceDate{kHistoryListNow}, 42, false}};
    EXPECT_FALSE(list.showsEmptyState());
    // An unsaved result hides the empty state and offers a retry even though the page has no
    // entries.
    EXPECT_TRUE(list.showsRetrySaves());
    const auto rows = list.unsavedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].text.ends_with(" · 42 симв. · Ожидает сохранения")) << rows[0].text;
    // The row starts with the result's date in the calendar's locale and ends with its character
    // count and waiting status.
    EXPECT_TRUE(rows[0].text.starts_with("14 дек. 2026")) << rows[0].text;
    // No saved entries: a zero count, zero bytes and the forever term, with no limit clause
    // appended.
    EXPECT_EQ(list.storageSummaryText(), "Хранится локально · 0 записей · 0 байт · бессрочно");
}

TEST_F(HistoryListModelTest, RevealScrollsAfterTheDelayOnlyToABlockThatStartsInView) {
    mountAndLoad();
    auto& list = makeList();
    std::vector<std::string> scrolled;
    list.setScrollHandler([&](const std::string& id) { scrolled.push_back(id); });
    // The two bounds below differ only in their second value, 400 against 401; with a viewport of
    // 400 only the first counts as starting in view.
    list.setViewportHeight(400);
    const auto inView = outboxRequestID(1);
    const auto below = outboxRequestID(2);
    list.setOriginalBounds({{inView, {64, 400, 300, 80}}, {below, {64, 401, 300, 80}}});
    list.revealOriginal(inView);
    list.revealOriginal(below);
    list.revealOriginal(outboxRequestID(3)); // no frame reported
    // Reveals wait 180 ms: at 179 ms nothing has scrolled, and one millisecond later exactly one
    // scroll happens.
    advanceList(std::chrono::milliseconds(179));
    EXPECT_TRUE(scrolled.empty());
    advanceList(std::chrono::milliseconds(1));
    // The scroll target is "history-original-" plus the upper-case ID; the block below and the one
    // without bounds are skipped.
    EXPECT_EQ(scrolled, std::vector<std::string>{"history-original-" + inView.upperString()});
}

} // namespace
} // namespace orvane::testsupport
