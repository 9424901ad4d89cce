#pragma once

// The contract of the status bar port, as one typed suite for every implementation: the simulated bar and the
// headless Linux stand-in (tests/platform/contract) and the Qt host's tray (tests/ui/qt). A world gives `port()`, the
// bar under test; `itemsInBar()`, how many of its items live (none where the bar cannot tell); `refuseButtons()`,
// which makes the bar hand out items without a button from now on and answers false where the bar never refuses one;
// and `chooseFromMenu(item, title)`: the user opens the item's menu and chooses the entry of that title (shown
// disabled, the choice does nothing), then the world runs until what the choice sent has arrived. It answers false
// where no user can open a menu of this bar.

#include "platform/StatusBar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane::platform {

// A target that only counts what it is sent.
class StatusBarContractTarget final : public MenuItemTarget {
public:
    bool validateMenuItem(const MenuItem&) override { return true; }
    void performAction(std::string_view, const MenuItem&) override { ++performed; }
    int performed = 0;
};

// A target that says which of its actions it takes now and writes down, in order, each question and each action.
class StatusBarValidatingTarget final : public MenuItemTarget {
public:
    bool validateMenuItem(const MenuItem& item) override {
        events.push_back("validate " + item.title);
        return !refused.contains(item.action);
    }
    void performAction(std::string_view action, const MenuItem& item) override {
        events.push_back("perform " + std::string(action) + " " + item.title);
    }
    std::vector<std::string> performed() const {
        std::vector<std::string> found;
        for (const auto& event : events)
            if (event.starts_with("perform "))
                found.push_back(event);
        return found;
    }
    std::set<std::string> refused;
    std::vector<std::string> events;
};

inline Menu statusBarContractMenu(const std::shared_ptr<StatusBarContractTarget>& target, std::string first) {
    MenuItem open{.title = std::move(first), .action = "openStatusWindow", .target = target};
    MenuItem quit{.title = "Завершить Tavrin", .keyEquivalent = "q", .action = "quit", .target = target};
    return Menu{.title = {}, .items = {open, MenuItem::separator(), quit}};
}

inline StatusItemImage statusBarContractLetter() {
    return {.letter = "T",
            .pointSize = 16,
            .semibold = true,
            .size = {18, 18},
            .isTemplate = true,
            .accessibilityDescription = "Tavrin"};
}

template <class World>
class StatusBarContract : public ::testing::Test {
protected:
    World world;
    StatusBar& bar() { return world.port(); }
};

TYPED_TEST_SUITE_P(StatusBarContract);

TYPED_TEST_P(StatusBarContract, ANewItemHasAButtonAndShowsNothingGivenYet) {
    auto item = this->bar().makeSquareItem();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->hasButton());
    EXPECT_EQ(item->appearance(), StatusItemAppearance{});
    if (const auto count = this->world.itemsInBar()) {
        EXPECT_EQ(*count, 1u);
    }
}

TYPED_TEST_P(StatusBarContract, AnItemShowsWhatItWasLastGiven) {
    auto item = this->bar().makeSquareItem();
    const auto target = std::make_shared<StatusBarContractTarget>();
    item->setImage(statusBarContractLetter());
    item->setImagePosition(StatusItemImagePosition::imageOnly);
    item->setToolTip("Готово к диктовке");
    item->setAccessibilityLabel("Tavrin: Готово к диктовке");
    item->setMenu(statusBarContractMenu(target, "Открыть Tavrin"));
    StatusItemAppearance expected{.image = statusBarContractLetter(),
                                  .imagePosition = StatusItemImagePosition::imageOnly,
                                  .toolTip = "Готово к диктовке",
                                  .accessibilityLabel = "Tavrin: Готово к диктовке",
                                  .menu = statusBarContractMenu(target, "Открыть Tavrin")};
    EXPECT_EQ(item->appearance(), expected);

    // A named symbol replaces the letter; a new menu replaces the old one whole.
    const StatusItemImage symbol{.symbolName = std::string("waveform"), .accessibilityDescription = "Tavrin: Слушаю"};
    item->setImage(symbol);
    item->setToolTip("Слушаю");
    item->setMenu(statusBarContractMenu(target, "Открыть"));
    expected.image = symbol;
    expected.toolTip = "Слушаю";
    expected.menu = statusBarContractMenu(target, "Открыть");
    EXPECT_EQ(item->appearance(), expected);
    EXPECT_EQ(target->performed, 0) << "nothing is sent until the user chooses";
}

TYPED_TEST_P(StatusBarContract, ItemsAreIndependentAndDestroyingOneTakesItOutOfTheBar) {
    const auto expectCount = [this](std::size_t expected) {
        if (const auto count = this->world.itemsInBar()) {
            EXPECT_EQ(*count, expected);
        }
    };
    auto first = this->bar().makeSquareItem();
    auto second = this->bar().makeSquareItem();
    expectCount(2);
    first->setToolTip("первый");
    EXPECT_EQ(second->appearance().toolTip, "");
    first.reset();
    expectCount(1);
    second->setToolTip("второй");
    EXPECT_EQ(second->appearance().toolTip, "второй");
    second.reset();
    expectCount(0);
}

TYPED_TEST_P(StatusBarContract, ARefusedItemHasNoButtonShowsNothingOfOneAndKeepsItsMenu) {
    if (!this->world.refuseButtons())
        GTEST_SKIP() << "this bar never refuses an item";
    auto item = this->bar().makeSquareItem();
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->hasButton());
    const auto target = std::make_shared<StatusBarContractTarget>();
    item->setImage(statusBarContractLetter());
    item->setImagePosition(StatusItemImagePosition::imageOnly);
    item->setToolTip("Готово к диктовке");
    item->setAccessibilityLabel("Tavrin: Готово к диктовке");
    item->setMenu(statusBarContractMenu(target, "Открыть Tavrin"));
    EXPECT_EQ(item->appearance(), StatusItemAppearance{.menu = statusBarContractMenu(target, "Открыть Tavrin")});
}

// The menu asks each entry's target as it opens, not when the menu was given: an entry the target stopped taking since
// shows disabled and does nothing when chosen; an enabled entry sends its action with its item to its target; an entry
// without an action, or whose target has gone, does nothing.
TYPED_TEST_P(StatusBarContract, ChoosingAnEntryActsOnItsTargetOnlyWhenTheTargetTakesItAsTheMenuOpens) {
    auto item = this->bar().makeSquareItem();
    auto target = std::make_shared<StatusBarValidatingTarget>();
    auto gone = std::make_shared<StatusBarValidatingTarget>();
    MenuItem open{.title = "Открыть Tavrin", .action = "openStatusWindow", .target = target};
    MenuItem update{.title = "Проверить обновления", .action = "checkForUpdates", .target = target};
    MenuItem inert{.title = "Без действия", .target = target};
    MenuItem orphan{.title = "Ничей пункт", .action = "orphan", .target = gone};
    MenuItem quit{.title = "Завершить Tavrin", .keyEquivalent = "q", .action = "quit", .target = target};
    item->setMenu(Menu{.title = {}, .items = {open, update, inert, orphan, MenuItem::separator(), quit}});
    target->refused.insert("checkForUpdates");

    if (!this->world.chooseFromMenu(*item, "Проверить обновления")) {
        // No user can open this bar's menu: nothing is ever asked or sent.
        EXPECT_TRUE(target->events.empty());
        return;
    }
    EXPECT_TRUE(target->performed().empty()) << "a disabled entry sent its action";
    EXPECT_NE(std::ranges::find(target->events, "validate Проверить обновления"), target->events.end())
        << "the entry was not validated as the menu opened";

    target->events.clear();
    ASSERT_TRUE(this->world.chooseFromMenu(*item, "Открыть Tavrin"));
    ASSERT_EQ(target->performed(), std::vector<std::string>{"perform openStatusWindow Открыть Tavrin"});
    const auto validatedAt = std::ranges::find(target->events, "validate Открыть Tavrin");
    const auto performedAt = std::ranges::find(target->events, "perform openStatusWindow Открыть Tavrin");
    EXPECT_LT(validatedAt, performedAt) << "validation runs before the menu shows, so before the choice";

    target->events.clear();
    ASSERT_TRUE(this->world.chooseFromMenu(*item, "Без действия"));
    EXPECT_TRUE(target->performed().empty());

    // The target of an entry goes while the menu holds it (weakly): the entry shows disabled and sends nothing.
    const std::weak_ptr<StatusBarValidatingTarget> watchGone = gone;
    gone.reset();
    ASSERT_TRUE(watchGone.expired()) << "the menu holds its targets weakly";
    ASSERT_TRUE(this->world.chooseFromMenu(*item, "Ничей пункт"));
    EXPECT_TRUE(target->performed().empty());

    // The key equivalent's entry acts as any other, and the target that takes it hears it once.
    target->events.clear();
    ASSERT_TRUE(this->world.chooseFromMenu(*item, "Завершить Tavrin"));
    EXPECT_EQ(target->performed(), std::vector<std::string>{"perform quit Завершить Tavrin"});
}

REGISTER_TYPED_TEST_SUITE_P(StatusBarContract, ANewItemHasAButtonAndShowsNothingGivenYet, AnItemShowsWhatItWasLastGiven,
                            ItemsAreIndependentAndDestroyingOneTakesItOutOfTheBar,
                            ARefusedItemHasNoButtonShowsNothingOfOneAndKeepsItsMenu,
                            ChoosingAnEntryActsOnItsTargetOnlyWhenTheTargetTakesItAsTheMenuOpens);

} // namespace orvane::platform
