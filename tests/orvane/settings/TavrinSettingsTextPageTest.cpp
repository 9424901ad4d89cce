/*
 * Tests the Text settings page: its three mode cards, the result header and legend, how card
 * clicks and the Return key store the processing mode and post change notifications, and how the
 * style menus and the lowercase switch store the style and change the example text. The page is
 * built lazily by page(), so a test can write stored values with set() first and the page reads
 * them at construction. An observer records the name of each notification the tests expect, and
 * postedNames() runs the fake clock until idle so that deferred posts are counted.
 */
#include "orvane/settings/TavrinSettingsTextPage.h"
#include "orvane/records/TextOptionStores.h"
#include "tests/orvane/settings/SettingsViewFixture.h"

namespace orvane {
namespace {

using Card = TavrinSettingsTextPage::ModeCard;

class TavrinSettingsTextPageTest : public SettingsViewFixture {
protected:
    // Builds the page on the first call only; later calls return the same instance, so focus and
    // menu state carry over between calls within one test.
    TavrinSettingsTextPage& page() {
        if (!page_)
            page_.emplace(make());
        return *page_;
    }
    // The list is never cleared, so counts accumulate: in the Return test the size is still 1
    // after the last Return because that press adds nothing.
    std::vector<std::string> postedNames() {
        time.runUntilIdle();
        return posted;
    }

    std::vector<std::string> posted;
    // Declared after posted, so the vector is built before the observer starts and is destroyed
    // only after the subscription ends.
    concurrency::Subscription watch =
        notifications.addObserver("", [this](const platform::Notification& n) { posted.push_back(n.name); });

private:
    // Held in an optional so that construction can wait until the first page() call.
    std::optional<TavrinSettingsTextPage> page_;
};

TEST_F(TavrinSettingsTextPageTest, ThreeCardsWithTheirTextsAndTheSelectedOneMarked) {
    const std::vector<Card> cards = page().modeCards();
    ASSERT_EQ(cards.size(), 3u);
    // Whole-card equality covers every field. The unselected card differs from the selected one in
    // its icon, its colours, a border width of 0.5 against 1.5, and its state text.
    EXPECT_EQ(cards[0], (Card{TextProcessingMode::repairOnly, "Без редактуры",
                              "Сохраняет слова, грамматику, повторы и самоисправления", false, false, "circle",
                              "textTertiary", "border", 0.5, "Не выбрано"}));
    EXPECT_EQ(cards[1],
              (Card{TextProcessingMode::minimal, "Минимальная", "Исправляет очевидные сбои, оговорки и ошибки", true,
                    false, "checkmark.circle.fill", "accent", "accent", 1.5, "Выбрано"}));
    EXPECT_EQ(cards[2].title, "Усиленная");
    EXPECT_EQ(cards[2].description, "Убирает лишние подводки и правит построение фраз");
    // The header follows the selected mode's title.
    EXPECT_EQ(page().resultHeader(), "Результат · Минимальная");
    EXPECT_TRUE(page().legendVisible());
}

// The stored value "no_llm" maps to recognition only, which has no card of its own, so no card is
// marked selected.
TEST_F(TavrinSettingsTextPageTest, RecognitionOnlySelectsNoCardAndHidesTheLegend) {
    set(TextProcessingModeStore::kKey, "no_llm");
    for (const Card& card : page().modeCards())
        EXPECT_FALSE(card.selected) << card.title;
    EXPECT_EQ(page().resultHeader(), "Результат · Только распознавание");
    EXPECT_TRUE(page().spokenSentence().spans.empty());
    EXPECT_FALSE(page().legendVisible());
    // With recognition only, the shown result is the same as the hidden one.
    EXPECT_EQ(page().result(), page().hiddenResult());

    // The legend depends on the mode chosen, not just on whether a card is selected: repairOnly
    // keeps it hidden and light shows it.
    page().clickModeCard(TextProcessingMode::repairOnly);
    EXPECT_FALSE(page().legendVisible());
    page().clickModeCard(TextProcessingMode::light);
    EXPECT_TRUE(page().legendVisible());
}

TEST_F(TavrinSettingsTextPageTest, ModelsThatEditOnTheirOwnShowNoCards) {
    // A static check per model: tavrin, vivoraV2 and vivoraV2Realtime show the cards; ultra and
    // custom do not.
    const std::pair<TranscriptionModel, bool> cases[] = {
        {TranscriptionModel::tavrin, true},   {TranscriptionModel::ultra, false},
        {TranscriptionModel::vivoraV2, true}, {TranscriptionModel::vivoraV2Realtime, true},
        {TranscriptionModel::custom, false},
    };
    for (const auto& [model, shown] : cases)
        EXPECT_EQ(TavrinSettingsTextPage::showsModeBlock(model), shown) << rawValue(model);
    // The settings read the model in the public release's form, which admits only the default: the cards show.
    set(TranscriptionModelStore::kKey, "ultra");
    EXPECT_TRUE(page().showsModeBlock());
    EXPECT_EQ(page().modeCards().size(), 3u);
}

TEST_F(TavrinSettingsTextPageTest, SelectingACardWritesAndPostsAgainEvenWhenCurrent) {
    // The page is built before the clicks, so any posting during construction would also be
    // recorded; the expectation of exactly two names shows that construction posts nothing.
    page();
    page().clickModeCard(TextProcessingMode::minimal);
    page().clickModeCard(TextProcessingMode::minimal);
    EXPECT_EQ(postedNames(), (std::vector<std::string>(2, std::string(TextProcessingModeStore::kDidChange))));
    EXPECT_EQ(defaults.string(TextProcessingModeStore::kKey), "minimal");
    page().clickModeCard(TextProcessingMode::light);
    EXPECT_EQ(defaults.string(TextProcessingModeStore::kKey), "light");
    // The view state takes the new mode at once, without running the clock.
    EXPECT_EQ(*state().textProcessingMode(), TextProcessingMode::light);
}

TEST_F(TavrinSettingsTextPageTest, ReturnActivatesOnlyTheFocusedCardAndLeavingThePageClearsTheFocus) {
    navigation.destination = TavrinSettingsDestination::text;
    // With no card focused, Return activates nothing.
    page().pressReturn(false);
    EXPECT_TRUE(postedNames().empty());

    page().focusModeCard(TextProcessingMode::light);
    EXPECT_TRUE(page().modeCards()[2].focused);
    // pressReturn(true) activates nothing even when a card is focused; only pressReturn(false)
    // does.
    page().pressReturn(true);
    EXPECT_TRUE(postedNames().empty());
    page().pressReturn(false);
    EXPECT_EQ(*state().textProcessingMode(), TextProcessingMode::light);
    EXPECT_EQ(postedNames().size(), 1u);

    // Leaving the Text destination clears the focused mode, and returning does not bring it back,
    // so the next Return adds no post.
    navigation.destination = TavrinSettingsDestination::general;
    EXPECT_EQ(*state().focusedTextMode, std::nullopt);
    navigation.destination = TavrinSettingsDestination::text;
    for (const Card& card : page().modeCards())
        EXPECT_FALSE(card.focused);
    page().pressReturn(false);
    EXPECT_EQ(postedNames().size(), 1u);
}

TEST_F(TavrinSettingsTextPageTest, StyleMenusAndTheSwitchStoreTheStyleAndChangeTheExample) {
    auto& greeting = page().greetingMenu();
    EXPECT_EQ(greeting.accessibilityLabel(), "Знак после приветствия");
    EXPECT_EQ(greeting.buttonTitle(), "Восклицательный знак (!)");
    std::vector<std::string> titles;
    for (const auto& row : greeting.rows())
        titles.push_back(row.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Восклицательный знак (!)", "Точка (.)", "Без знака"}));
    greeting.clickButton();
    // Opens the menu and then picks the third row, which is stored as "none" and closes the menu.
    greeting.clickRow(2);
    EXPECT_FALSE(*greeting.isPresented());
    EXPECT_EQ(defaults.string(TextStyleStore::kGreetingKey), "none");
    EXPECT_TRUE(page().result().starts_with("Саша, привет\n\nДавай"));

    auto& quotes = page().quotesMenu();
    EXPECT_EQ(quotes.accessibilityLabel(), "Кавычки");
    EXPECT_EQ(quotes.rows()[1].title, "\"Прямые\"");
    quotes.clickRow(1);
    EXPECT_EQ(defaults.string(TextStyleStore::kQuotesKey), "straight");

    // Turning on the lowercase switch also sets customizationEnabled in the view state's style
    // preferences.
    page().setLowercaseSwitch(true);
    EXPECT_EQ(defaults.boolValue(TextStyleStore::kAlwaysLowercaseKey), true);
    EXPECT_TRUE(state().textStylePreferences()->customizationEnabled);
    EXPECT_EQ(page().result(),
              "Саша, привет\n\nдавай обсудим презентацию под названием \"Итоги квартала\" в субботу. я посмотрел новую "
              "версию. ну, хочу сказать, что основные замечания уже исправлены. короче, финальную версию пока не "
              "отправляй — сначала покажем её команде.");
    for (const TextStyleExampleSpan& span : page().spokenSentence().spans)
        EXPECT_EQ(span.mark, TextStyleExampleMark::struckThrough);
    // The hidden result is the repairOnly example rendered with the current preferences.
    EXPECT_EQ(page().hiddenResult(), textStyleExample(TextProcessingMode::repairOnly, *state().textStylePreferences()));
    // The greeting, the quotes and the lowercase switch each post TextStyleStore::kDidChange once,
    // which gives three names.
    EXPECT_EQ(postedNames(), (std::vector<std::string>(3, std::string(TextStyleStore::kDidChange))));
}

} // namespace
} // namespace orvane
