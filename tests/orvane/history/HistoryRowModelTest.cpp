/*
 * Tests HistoryRowModel, the model behind one history row: its time text, play button, menu items,
 * long-text collapse, and when the original-transcript block shows. During a search, the block
 * follows the query and the row's own toggles. With no query, it follows the list's shared
 * visibility map. The tests also cover where focus goes after a collapse or a refused delete, and
 * the merging of original-block bounds. The harness owns that map and counts each Actions
 * callback, so each test can see what the row wrote and called.
 */
#include "orvane/history/HistoryRowModel.h"
#include "orvane/history/HistoryOriginalBounds.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Only the last byte is set, so ids compare in the order of n.
platform::Uuid historyRowID(std::uint8_t n) {
    platform::Uuid id;
    id.bytes[15] = n;
    return id;
}

// A fixed id and creation time make the expected texts exact; the optional original becomes
// rawTranscript.
DictationHistoryEntry historyRowEntry(std::string transcript, std::optional<std::string> original = std::nullopt) {
    DictationHistoryEntry entry;
    entry.id = *platform::Uuid::parse("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    entry.createdAt = ReferenceDate{818'921'100}; // 09:05 in Moscow
    entry.transcript = std::move(transcript);
    entry.rawTranscript = std::move(original);
    return entry;
}

// A row with counters on its actions and the list's map beside it.
struct HistoryRowHarness {
    // The list's map that the row reads when no query is set and writes when it opens or closes
    // outside a search.
    std::map<platform::Uuid, bool> visibility;
    int opened = 0;
    int deleteCalls = 0;
    // What onDelete returns; true means the delete was accepted.
    bool deleteAnswer = false;
    int feedbacks = 0;

    // Leaving out onFeedback removes the feedback item from the menu.
    HistoryRowModel make(DictationHistoryEntry entry, std::string query = "", bool withFeedback = true,
                         HistoryRowPlayback playback = HistoryRowPlayback::idle) {
        HistoryRowModel::Actions actions;
        actions.onPlayToggle = [] {};
        actions.onDelete = [this] {
            ++deleteCalls;
            return deleteAnswer;
        };
        if (withFeedback) {
            actions.onFeedback = [this] { ++feedbacks; };
        }
        actions.onOriginalOpened = [this] { ++opened; };
        return HistoryRowModel(std::move(entry), playback, std::move(query), visibility, std::move(actions));
    }
};

TEST(HistoryRowModelTest, TimeTextIsADashOnlyForAnUnknownCreationTime) {
    HistoryRowHarness harness;
    const HistoryDayCalendar calendar{"en_US", "Europe/Moscow"};
    auto entry = historyRowEntry("текст");
    // The flag's default value also yields the time; only an explicit false gives the dash.
    EXPECT_EQ(harness.make(entry).timeText(calendar), "09:05");
    entry.createdAtIsKnown = true;
    EXPECT_EQ(harness.make(entry).timeText(calendar), "09:05");
    entry.createdAtIsKnown = false;
    EXPECT_EQ(harness.make(entry).timeText(calendar), "—");
}

TEST(HistoryRowModelTest, PlayButtonFollowsPlaybackAndKeptAudio) {
    HistoryRowHarness harness;
    auto entry = historyRowEntry("текст");
    const struct {
        HistoryRowPlayback playback;
        const char* symbol;
        const char* help;
        bool stopsOnPress;
    } states[] = {
        {HistoryRowPlayback::idle, "play", "Прослушать диктовку", false},
        {HistoryRowPlayback::starting, "hourglass", "Запуск воспроизведения…", true},
        {HistoryRowPlayback::playing, "pause", "Пауза", true},
        {HistoryRowPlayback::failed, "exclamationmark.triangle.fill", "Не удалось воспроизвести запись", false},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.symbol);
        const auto row = harness.make(entry, "", true, state.playback);
        const auto button = row.playButton();
        ASSERT_TRUE(button);
        EXPECT_EQ(button->symbol, state.symbol);
        EXPECT_EQ(button->help, state.help);
        // Only starting and playing count as playing, so a press in those states stops playback.
        EXPECT_EQ(row.isPlaying(), state.stopsOnPress);
    }
    entry.audioRetained = true;
    // Unset retained audio and true both show the button; only an explicit false hides it.
    EXPECT_TRUE(harness.make(entry).playButton());
    entry.audioRetained = false; // the placeholder, even while its id is the playing one
    EXPECT_FALSE(harness.make(entry, "", true, HistoryRowPlayback::playing).playButton());
}

TEST(HistoryRowModelTest, MenuDependsOnTheOriginalTextAndTheFeedbackAction) {
    using Kind = HistoryRowMenuItem::Kind;
    HistoryRowHarness harness;
    const std::vector<HistoryRowMenuItem> noOriginal{{Kind::originalMissing, "Исходный текст не сохранён", false},
                                                     {Kind::feedback, "Сообщить об ошибке"},
                                                     {Kind::divider, ""},
                                                     {Kind::remove, "Удалить", true, true}};
    // With no original, a disabled missing-original item replaces the toggle, and remove is last
    // after a divider.
    EXPECT_EQ(harness.make(historyRowEntry("текст")).menuItems(), noOriginal);

    // Built without the feedback action, so the feedback item is absent.
    auto row = harness.make(historyRowEntry("текст", "исходный"), "", false);
    const std::vector<HistoryRowMenuItem> closed{
        {Kind::toggleOriginal, "Показать исходный текст"}, {Kind::divider, ""}, {Kind::remove, "Удалить", true, true}};
    EXPECT_EQ(row.menuItems(), closed);
    row.toggleOriginal();
    EXPECT_EQ(row.menuItems().front().title, "Скрыть исходный текст");
    // A whitespace-only original counts as none.
    EXPECT_EQ(harness.make(historyRowEntry("текст", " \n")).menuItems().front().kind, Kind::originalMissing);
}

TEST(HistoryRowModelTest, LongCollapseAppearsAboveThreeHundredGraphemes) {
    HistoryRowHarness harness;
    const std::string exact(300, 'a');
    // The limit applies to the original text: exactly 300 characters do not collapse, and 301 do.
    EXPECT_FALSE(harness.make(historyRowEntry("т", exact)).showsLongCollapse());
    EXPECT_TRUE(harness.make(historyRowEntry("т", exact + "b")).showsLongCollapse());
    // "е" followed by a combining diaeresis is one character.
    std::string combining(299, 'a');
    // That makes 300 user-perceived characters, although the combining mark adds more code points
    // and bytes.
    combining += "е\u0308";
    EXPECT_FALSE(harness.make(historyRowEntry("т", combining)).showsLongCollapse());
    EXPECT_TRUE(harness.make(historyRowEntry("т", combining + "b")).showsLongCollapse());
}

TEST(HistoryRowModelTest, ASearchOpensTheBlockOnlyWhenTheQueryIsFoundInTheOriginalAlone) {
    struct Case {
        std::string query;
        std::string transcript;
        std::optional<std::string> original;
        bool opens;
    };
    // Matching ignores case and treats ё as е. The block opens only when the transcript lacks the
    // query and the original has it. An empty query never opens it.
    const std::vector<Case> cases{
        {"ЁЛКА", "зеленая ель", "большая ёлка", true},
        {"ЁЛКА", "зеленая елка", "большая ёлка", false}, // the final text holds it with е
        {"ЁЛКА", "зелёная ёлка", "большая ёлка", false}, // and with ё
        {"елка", "ель", "ЁЛКА стоит", true},
        {"ёлка ", "ель", "ёлка", false}, // the trailing space is searched too
        {"ёлка ", "ель", "ёлка стоит", true},
        {"ёлка", "ель", std::nullopt, false},
        {"", "ель", "ёлка", false},
    };
    for (const auto& testCase : cases) {
        HistoryRowHarness harness;
        auto row = harness.make(historyRowEntry(testCase.transcript, testCase.original), testCase.query);
        EXPECT_EQ(row.showsOriginalBlock(), testCase.opens) << testCase.query << " / " << testCase.transcript;
        EXPECT_EQ(row.showsSearchCaption(), testCase.opens) << testCase.query;
        // A search never writes the list's map.
        EXPECT_TRUE(harness.visibility.empty());
    }
}

TEST(HistoryRowModelTest, OpeningDuringASearchLeavesTheListsMapAndClearingTheQueryFollowsItAgain) {
    HistoryRowHarness harness;
    // The query is found in the transcript, so the block starts closed.
    auto row = harness.make(historyRowEntry("готовый текст", "исходный"), "готов");
    EXPECT_FALSE(row.showsOriginalBlock());
    // Toggling during a search opens the block for this row only: the opening is reported, but the
    // map stays untouched.
    row.toggleOriginal();
    EXPECT_TRUE(row.showsOriginalBlock());
    EXPECT_TRUE(row.showsSearchCaption()); // the caption goes with every block open during a search
    EXPECT_TRUE(harness.visibility.empty());
    EXPECT_EQ(harness.opened, 1);
    // Any new query drops that local opening again.
    row.setSearchQuery("готовый"); // the next query closes it again
    EXPECT_FALSE(row.showsOriginalBlock());
    harness.visibility[row.entry().id] = true;
    // Once the query is cleared, the map entry decides, and no search caption is shown.
    row.setSearchQuery("");
    EXPECT_TRUE(row.showsOriginalBlock());
    EXPECT_FALSE(row.showsSearchCaption());
}

TEST(HistoryRowModelTest, OpeningWritesTheMapAndClosingMovesFocusToTheMenu) {
    HistoryRowHarness harness;
    auto row = harness.make(historyRowEntry("текст", "исходный"));
    // Opening outside a search writes true into the map and reports one opening; changes are
    // animated unless reduced motion is set.
    row.setOriginalExpanded(true);
    EXPECT_EQ(harness.visibility.at(row.entry().id), true);
    EXPECT_EQ(harness.opened, 1);
    EXPECT_FALSE(row.menuFocused());
    EXPECT_TRUE(row.lastChangeAnimated());
    // The scroll id is a fixed prefix followed by the upper-case id.
    EXPECT_EQ(row.originalScrollID(), "history-original-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");

    row.setReduceMotion(true);
    // With reduced motion set, the collapse is not animated; collapsing writes false into the map
    // and moves focus to the menu.
    row.collapseOriginal();
    EXPECT_EQ(harness.visibility.at(row.entry().id), false);
    EXPECT_TRUE(row.menuFocused());
    EXPECT_FALSE(row.lastChangeAnimated());
    EXPECT_EQ(harness.opened, 1); // collapsing never reports an opening

    row.setMenuFocused(false);
    row.toggleOriginal();
    // The first toggle opens the block (the second opening); the second toggle closes it, which
    // moves focus back to the menu.
    row.toggleOriginal();
    EXPECT_TRUE(row.menuFocused());
    EXPECT_EQ(harness.opened, 2);
}

TEST(HistoryRowModelTest, ARefusedDeleteFocusesTheMenuAndAnAcceptedOneDoesNot) {
    HistoryRowHarness harness;
    auto row = harness.make(historyRowEntry("текст"));
    harness.deleteAnswer = true;
    // onDelete is called each time; only a refusal moves focus to the menu.
    row.requestDelete();
    EXPECT_FALSE(row.menuFocused());
    harness.deleteAnswer = false;
    row.requestDelete();
    EXPECT_TRUE(row.menuFocused());
    EXPECT_EQ(harness.deleteCalls, 2);
}

TEST(HistoryRowModelTest, BoundsMergeKeepsBothSidesAndTheLaterFrameWins) {
    HistoryOriginalBounds accumulated{{historyRowID(1), {0, 10, 100, 40}}, {historyRowID(2), {0, 60, 100, 40}}};
    // Ids only in the new map are added, ids only in the old map are kept, and for id 2 the new
    // frame replaces the old one.
    mergeHistoryOriginalBounds(accumulated, {{historyRowID(2), {0, 70, 100, 50}}, {historyRowID(3), {0, 1, 2, 3}}});
    const HistoryOriginalBounds expected{
        {historyRowID(1), {0, 10, 100, 40}}, {historyRowID(2), {0, 70, 100, 50}}, {historyRowID(3), {0, 1, 2, 3}}};
    EXPECT_EQ(accumulated, expected);
}

} // namespace
} // namespace orvane
