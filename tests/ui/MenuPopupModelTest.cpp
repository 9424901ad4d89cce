/*
 * Tests MenuPopupModel, which turns platform MenuItem entries into popup rows, asks each entry's
 * target whether it is enabled on validate(), keeps a keyboard highlight, and posts a chosen
 * action onto the main executor. MenuFixture builds a seven-row menu over a RecordingTarget: its
 * refused set steers validation, and its events log shows each question and action in order.
 * VirtualTime drives the main executor, so an action shows up only after runUntilIdle(). Each test
 * calls validate(), as the menu does when it opens, before choosing or highlighting.
 */
#include "ui/MenuPopupModel.h"

#include "concurrency/VirtualTime.h"
#include "platform/KeyboardEvents.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane::ui {
namespace {

using Choice = MenuPopupModel::Choice;
using platform::MenuItem;

// A target that takes every action but those it refuses now, and writes down each question and each action in order.
class RecordingTarget final : public platform::MenuItemTarget {
public:
    // The title is logged before the answer, so the log shows which entries were asked. Refusal
    // goes by action name, not by title.
    bool validateMenuItem(const MenuItem& item) override {
        events.push_back("validate " + item.title);
        return !refused.contains(item.action);
    }
    void performAction(std::string_view action, const MenuItem& item) override {
        events.push_back("perform " + std::string(action) + " " + item.title);
    }
    std::set<std::string> refused;
    std::vector<std::string> events;
};

struct MenuFixture {
    MenuFixture() {
        // This entry has no action and no target, only a submenu; its row is still enabled, as the
        // expected rows show.
        MenuItem language{.title = "Язык", .isEnabled = true};
        language.submenu = std::vector<MenuItem>{{.title = "Русский", .action = "russian", .target = target},
                                                 {.title = "English", .action = "english", .target = target}};
        // Row positions the tests index by: 0 open, 1 update, 2 separator, 3 no action, 4 submenu,
        // 5 null target, 6 quit with key "q".
        items = {{.title = "Открыть Tavrin", .action = "open", .target = target},
                 {.title = "Проверить обновления", .action = "update", .target = target},
                 MenuItem::separator(),
                 {.title = "Без действия", .target = target},
                 language,
                 {.title = "Ничей пункт", .action = "orphan", .target = gone},
                 {.title = "Завершить Tavrin", .keyEquivalent = "q", .action = "quit", .target = target}};
    }
    // Each call builds a new model over the same items, posting its actions on the VirtualTime
    // main executor.
    MenuPopupModel model() { return MenuPopupModel(items, time.main()); }
    static std::vector<bool> enabled(const MenuPopupModel& model) {
        std::vector<bool> found;
        for (const auto& row : model.rows())
            found.push_back(row.isEnabled);
        return found;
    }

    concurrency::VirtualTime time;
    std::shared_ptr<RecordingTarget> target = std::make_shared<RecordingTarget>();
    // Left as a null shared_ptr.
    std::shared_ptr<RecordingTarget> gone; // never made: the entry's target has gone
    std::vector<MenuItem> items;
};

TEST(MenuPopupModel, RowsShowTitlesShortcutsSeparatorsAndSubmenus) {
    MenuFixture fixture;
    const auto model = fixture.model();
    // One row per top-level item, the separator included; submenu entries are not spread into
    // these rows.
    ASSERT_EQ(model.rows().size(), 7u);
    EXPECT_EQ(model.rows()[0], (MenuPopupModel::Row{.title = "Открыть Tavrin", .isEnabled = true}));
    EXPECT_EQ(model.rows()[2], (MenuPopupModel::Row{.isSeparator = true}));
    EXPECT_EQ(model.rows()[4], (MenuPopupModel::Row{.title = "Язык", .isEnabled = true, .hasSubmenu = true}));
    // Key "q" with no modifier flags still shows as Ctrl+Q, as the table in the next test
    // confirms.
    EXPECT_EQ(model.rows()[6].shortcut, "Ctrl+Q");
    EXPECT_TRUE(fixture.target->events.empty()) << "targets are asked when the menu opens, not when it is given";
}

TEST(MenuPopupModel, AShortcutWritesTheKeyEquivalentWithItsModifiersCtrlStandingForCommand) {
    namespace flag = platform::modifier_flag;
    // Traced: with no flags, or with command or control, the prefix is Ctrl; shift adds Shift;
    // option alone gives Alt and no Ctrl; an empty key gives empty text whatever the flags.
    const struct {
        std::string key;
        std::uint64_t modifiers;
        std::string shown;
    } cases[] = {
        {"q", 0, "Ctrl+Q"},
        {",", flag::command, "Ctrl+,"},
        {"h", flag::control, "Ctrl+H"},
        {"n", flag::command | flag::shift, "Ctrl+Shift+N"},
        {"x", flag::option, "Alt+X"},
        {"", flag::command, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menuShortcutText({.title = "t", .keyEquivalent = c.key, .modifierFlags = c.modifiers}), c.shown)
            << c.key << " " << c.modifiers;
}

TEST(MenuPopupModel, OpeningAsksEachTargetAgainAndDisablesWhatItRefusesLacksAnActionOrLostItsTarget) {
    MenuFixture fixture;
    auto model = fixture.model();
    fixture.target->refused.insert("update");
    model.validate();
    // Expected rows: 0 accepted, 1 refused, 2 separator, 3 no action, 4 submenu, 5 no target, 6
    // accepted. The log holds just three questions: the separator, the entry with no action, the
    // submenu row and the entry with no target are never asked.
    EXPECT_EQ(MenuFixture::enabled(model), (std::vector<bool>{true, false, false, false, true, false, true}));
    EXPECT_EQ(fixture.target->events,
              (std::vector<std::string>{"validate Открыть Tavrin", "validate Проверить обновления",
                                        "validate Завершить Tavrin"}));
    // The next opening asks again: the target takes the entry now.
    fixture.target->refused.clear();
    // Each validate() asks again from scratch, so a refusal does not stick.
    model.validate();
    EXPECT_TRUE(model.rows()[1].isEnabled);
}

TEST(MenuPopupModel, ChoosingAnEnabledEntrySendsItsActionOnTheMainExecutorAndClosesTheMenu) {
    MenuFixture fixture;
    auto model = fixture.model();
    model.validate();
    fixture.target->events.clear();
    // choose returns closeMenu at once but only posts the action; it runs when the executor runs.
    EXPECT_EQ(model.choose(6), Choice::closeMenu);
    EXPECT_TRUE(fixture.target->events.empty()) << "the action is sent after the popup has handled the choice";
    fixture.time.runUntilIdle();
    EXPECT_EQ(fixture.target->events, std::vector<std::string>{"perform quit Завершить Tavrin"});
}

TEST(MenuPopupModel, ChoosingWhatCannotBeChosenDoesNothing) {
    MenuFixture fixture;
    auto model = fixture.model();
    fixture.target->refused.insert("update");
    model.validate();
    fixture.target->events.clear();
    // Row 1 is refused, 2 a separator, 3 has no action, 5 has no target, and 99 is past the end.
    // Each returns nothing and posts nothing.
    for (const std::size_t row : {1u, 2u, 3u, 5u, 99u})
        EXPECT_EQ(model.choose(row), Choice::nothing) << row;
    fixture.time.runUntilIdle();
    EXPECT_TRUE(fixture.target->events.empty());
}

TEST(MenuPopupModel, ASubmenuRowOpensItsOwnMenuWhichValidatesItsEntries) {
    MenuFixture fixture;
    auto model = fixture.model();
    model.validate();
    EXPECT_EQ(model.choose(4), Choice::openSubmenu);
    // submenu(row) gives a separate model for a submenu row and null for a plain row such as 0.
    const auto submenu = model.submenu(4);
    ASSERT_NE(submenu, nullptr);
    EXPECT_EQ(model.submenu(0), nullptr);
    fixture.target->refused.insert("english");
    // The submenu asks the same target when it validates, so a refusal added after the top-level
    // validation still disables "english".
    submenu->validate();
    EXPECT_EQ(MenuFixture::enabled(*submenu), (std::vector<bool>{true, false}));
    EXPECT_EQ(submenu->choose(0), Choice::closeMenu);
    fixture.time.runUntilIdle();
    EXPECT_EQ(fixture.target->events.back(), "perform russian Русский");
}

TEST(MenuPopupModel, ArrowKeysStepOverSeparatorsAndDisabledRowsAndWrapRound) {
    MenuFixture fixture;
    auto model = fixture.model();
    fixture.target->refused.insert("update");
    model.validate();
    EXPECT_EQ(model.highlighted(), std::nullopt);
    std::vector<std::size_t> downwards;
    for (int step = 0; step < 4; ++step) {
        model.highlightNext();
        downwards.push_back(*model.highlighted());
    }
    // With update refused, the choosable rows are 0, 4 and 6. Down from nothing lights 0, skips
    // 1–3 to reach 4, skips 5 to reach 6, then wraps to 0.
    EXPECT_EQ(downwards, (std::vector<std::size_t>{0, 4, 6, 0}));
    model.highlightPrevious();
    EXPECT_EQ(model.highlighted(), 6u);
    // From 0, Up wraps to 6. Choosing the highlight then acts like choose(6).
    EXPECT_EQ(model.chooseHighlighted(), Choice::closeMenu);

    // From nothing lit, Up starts at the last row that can be chosen; opening again lights nothing.
    model.validate();
    EXPECT_EQ(model.chooseHighlighted(), Choice::nothing);
    model.highlightPrevious();
    EXPECT_EQ(model.highlighted(), 6u);
}

// Home and End light the first and the last row that can be chosen, from any row lit or none, skipping what cannot be.
TEST(MenuPopupModel, HomeAndEndLightTheFirstAndTheLastRowThatCanBeChosen) {
    struct Case {
        std::set<std::string> refused;
        std::optional<std::size_t> litBefore;
        std::size_t first;
        std::size_t last;
    };
    // Third case: open and update refused, so the first choosable row is 4. Fourth: quit refused,
    // and row 5 has lost its target, so the last choosable row is 4.
    const Case cases[] = {
        {.refused = {}, .litBefore = std::nullopt, .first = 0, .last = 6},
        {.refused = {}, .litBefore = 4, .first = 0, .last = 6},
        {.refused = {"open", "update"}, .litBefore = 6, .first = 4, .last = 6},
        {.refused = {"quit"}, .litBefore = 0, .first = 0, .last = 4},
    };
    for (const Case& shape : cases) {
        MenuFixture fixture;
        auto model = fixture.model();
        fixture.target->refused = shape.refused;
        model.validate();
        // The highlight is reset to litBefore before each call, so highlightLast's result does not
        // depend on highlightFirst's.
        model.highlight(shape.litBefore);
        model.highlightFirst();
        EXPECT_EQ(model.highlighted(), shape.first) << shape.refused.size() << " refused";
        model.highlight(shape.litBefore);
        model.highlightLast();
        EXPECT_EQ(model.highlighted(), shape.last) << shape.refused.size() << " refused";
    }
}

TEST(MenuPopupModel, ThePointerLightsOnlyARowThatCanBeChosen) {
    MenuFixture fixture;
    auto model = fixture.model();
    model.validate();
    // Pointing at a row that cannot be chosen clears the highlight rather than keeping the
    // previous row: after 4, pointing at separator 2 leaves nothing lit.
    model.highlight(4);
    EXPECT_EQ(model.highlighted(), 4u);
    model.highlight(2);
    EXPECT_EQ(model.highlighted(), std::nullopt) << "a separator";
    model.highlight(3);
    EXPECT_EQ(model.highlighted(), std::nullopt) << "an entry without an action";
    model.highlight(0);
    model.highlight(std::nullopt);
    EXPECT_EQ(model.highlighted(), std::nullopt);
}

} // namespace
} // namespace orvane::ui
