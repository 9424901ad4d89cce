/*
 * Tests TavrinHistorySettingsContent over HistoryStoreFixture's store, with a virtual clock,
 * scripted alerts and an account gate that never yields an account. makeContent fixes the list
 * model to the ru_RU locale, the Moscow zone and a constant now. Tests then call appear, run the
 * clock until idle, and inspect cards, rows, menus and shown alerts. changes_ counts change
 * notifications and revealed_ collects the folders the content asks to show.
 */
#include "HistoryScriptedAlerts.h"
#include "HistoryStoreTestSupport.h"

#include "orvane/history/TavrinHistorySettingsContent.h"

namespace orvane::testsupport {
namespace {

constexpr double kContentNow = 818'942'400; // Monday 14 December 2026, 15:00 in Moscow

// Never yields an account: capture always resolves to nullopt and no capture is current, so any
// action that needs an account fails.
class NoAccountGate final : public HistoryAccountGate {
public:
    std::uint64_t currentCredentialGeneration() const override { return 0; }
    concurrency::Task<std::optional<HistoryAccountCapture>> captureAccount(std::uint64_t) override {
        co_return std::nullopt;
    }
    concurrency::Task<bool> isCaptureCurrent(HistoryAccountCapture) override { co_return false; }
};

class TavrinHistorySettingsContentTest : public HistoryStoreFixture {
protected:
    // content_ is re-emplaced on each call. The returned reference stays valid only until the next
    // call, and the change handler is attached after construction.
    TavrinHistorySettingsContent& makeContent(TavrinHistorySettingsContent::Inputs inputs = {}) {
        HistoryListModel::Inputs list;
        list.isHoldToTalk = [] { return false; };
        list.calendar = {"ru_RU", "Europe/Moscow"};
        list.now = [] { return ReferenceDate{kContentNow}; };
        content_.emplace(TavrinHistorySettingsContent::Dependencies{
                             .main = time_.main(),
                             .store = store_,
                             .alerts = alerts_,
                             .account = std::make_unique<NoAccountGate>(),
                             .crypto = crypto_,
                             .channel = AppChannel::dev,
                             .copyTranscript = [](std::string_view) { return true; },
                             .chooseSaveFile = {},
                             .writeUserFile = {},
                             .revealFolder = [this](const fs::path& folder) { revealed_.push_back(folder); },
                             .list = std::move(list)},
                         std::move(inputs));
        content_->setChangeHandler([this] { ++changes_; });
        return *content_;
    }
    void putContentEntries() {
        // Two entries fall on today (one and two minutes before now) and one falls exactly 86,400
        // s earlier, yesterday. The edited entry's raw transcript differs from its shown text.
        auto today = historyStoreEntry(1, "сегодняшняя запись", 0, kContentNow - 60);
        auto edited = historyStoreEntry(2, "исправленный текст", 16, kContentNow - 120);
        edited.rawTranscript = "сырая ёлка";
        auto yesterday = historyStoreEntry(3, "вчерашняя запись", 0, kContentNow - 86'400);
        for (const auto& entry : {today, edited, yesterday}) {
            putHistoryEntry(entry);
        }
    }

    HistoryScriptedAlerts alerts_;
    std::vector<fs::path> revealed_;
    int changes_ = 0;
    std::optional<TavrinHistorySettingsContent> content_;
};

TEST_F(TavrinHistorySettingsContentTest, CardsHoldOneRowPerEntryAndRowsKeepTheirStateWhileShown) {
    putContentEntries();
    mountAndLoad();
    auto& content = makeContent();
    content.appear();
    time_.runUntilIdle();
    // Today's card comes first with the newer entry on top, so row 1 is the edited entry.
    const auto cards = content.cards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].headerText, "СЕГОДНЯ");
    ASSERT_EQ(cards[0].rows.size(), 2u);
    EXPECT_EQ(cards[0].rows[1]->entry().transcript, "исправленный текст");
    EXPECT_EQ(cards[1].headerText, "ВЧЕРА");
    const auto todayID = cards[0].rows[0]->entry().id;

    // A search that matches only the original opens that row's block; the row keeps it when playback starts.
    content.setSearch("ЁЛКА");
    auto* edited = content.row(cards[0].rows[1]->entry().id);
    ASSERT_NE(edited, nullptr);
    EXPECT_TRUE(edited->showsSearchCaption());
    const auto before = changes_;
    // Changing the published playback fields notifies the content, and the same row object updates
    // in place from starting to playing.
    store_.published().playbackStarting = true;
    store_.published().playingEntryID = edited->entry().id;
    EXPECT_GT(changes_, before);
    EXPECT_EQ(content.row(edited->entry().id), edited);
    EXPECT_EQ(edited->playback(), HistoryRowPlayback::starting);
    store_.published().playbackStarting = false;
    EXPECT_EQ(edited->playback(), HistoryRowPlayback::playing);
    ASSERT_TRUE(edited->playButton().has_value());
    EXPECT_EQ(edited->playButton()->symbol, "pause");
    EXPECT_TRUE(edited->showsSearchCaption());

    // The search's page empties the list while it loads, so its rows are built anew, each refreshing its own flag.
    const auto editedID = edited->entry().id;
    // Once the search wait elapses, the search page replaces the list. Today's unmatched entry is
    // gone, and the rebuilt row for the edited entry picks up the caption and playing state again.
    time_.advance(HistoryListModel::kSearchWait);
    time_.runUntilIdle();
    ASSERT_EQ(content.cards().size(), 1u);
    EXPECT_EQ(content.row(todayID), nullptr); // no longer on the page
    auto* again = content.row(editedID);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->showsSearchCaption());
    EXPECT_TRUE(again->isPlaying());
}

TEST_F(TavrinHistorySettingsContentTest, AConfirmedDeletionFromARowFocusesTheSearchOnceDone) {
    putContentEntries();
    mountAndLoad();
    auto& content = makeContent();
    content.appear();
    time_.runUntilIdle();
    auto* row = content.cards()[0].rows[0];
    // The cancelled request leaves the row's menu focused and the search field unfocused.
    alerts_.answerNext(1); // "Отмена"
    row->requestDelete();
    EXPECT_TRUE(row->menuFocused());
    EXPECT_FALSE(content.list().searchFocused());

    alerts_.answerNext(0); // "Удалить"
    // Menu focus is cleared before the second request and stays cleared after the deletion is
    // confirmed.
    row->setMenuFocused(false);
    row->requestDelete();
    EXPECT_FALSE(row->menuFocused());
    time_.runUntilIdle();
    // Only after the clock runs does the search field take focus. The store then holds two entries
    // and today's card one row.
    EXPECT_TRUE(content.list().searchFocused());
    EXPECT_EQ(store_.published().storageSummary.get().entryCount, 2);
    EXPECT_EQ(content.cards()[0].rows.size(), 1u);
}

TEST_F(TavrinHistorySettingsContentTest, TheMenuShowsTheFolderAndClearAllAsksTheAccountFirst) {
    mountAndLoad();
    std::vector<HistoryWriteLease> cleared;
    // The host clear records each lease it gets and returns an already finished task.
    auto& content = makeContent({.onFeedback = {}, .onRecoveryRetry = {}, .onClear = [&](HistoryWriteLease lease) {
                                     cleared.push_back(lease);
                                     return concurrency::Task<void>([]() -> concurrency::Task<void> { co_return; }());
                                 }});
    EXPECT_EQ(content.menuTitles(),
              (std::vector<std::string>{"Показать в файловом менеджере", "", "Очистить всю историю…"}));
    // Item 0 asks the host to reveal the history folder.
    content.runMenuItem(0);
    EXPECT_EQ(revealed_, std::vector<fs::path>{historyDirectory()});
    // Item 2 clears everything. With no account, it fails with one alert before the host clear can
    // run.
    content.runMenuItem(2);
    time_.runUntilIdle();
    // Nobody is signed in: the generic deletion failure, and the host's clear never ran.
    ASSERT_EQ(alerts_.shown.size(), 1u);
    EXPECT_EQ(alerts_.shown[0].messageText, "Не удалось удалить локальные данные");
    EXPECT_TRUE(cleared.empty());
}

TEST_F(TavrinHistorySettingsContentTest, FeedbackFromARowReachesTheHostWithItsEntry) {
    putContentEntries();
    mountAndLoad();
    std::vector<std::string> reported;
    auto& content =
        makeContent({.onFeedback = [&](const DictationHistoryEntry& entry) { reported.push_back(entry.transcript); }});
    content.appear();
    time_.runUntilIdle();
    // The first row of the second card is yesterday's entry.
    auto* row = content.cards()[1].rows[0];
    const auto items = row->menuItems();
    EXPECT_TRUE(std::ranges::any_of(items, [](const auto& item) { return item.title == "Сообщить об ошибке"; }));
    // Feedback hands the row's entry to the host's onFeedback, recorded here by its transcript.
    row->feedback();
    EXPECT_EQ(reported, std::vector<std::string>{"вчерашняя запись"});
}

} // namespace
} // namespace orvane::testsupport
