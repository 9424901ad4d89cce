#pragma once

// The contract of the status bar port, as one typed suite for every implementation: the simulated bar and the
// headless Linux stand-in (tests/platform/contract) and the Qt host's tray (tests/ui/qt). A world gives `port()`, the
// bar under test; `itemsInBar()`, how many of its items live (none where the bar cannot tell); and `refuseButtons()`,
// which makes the bar hand out items without a button from now on and answers false where the bar never refuses one.

#include "platform/StatusBar.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {

// A target that only counts what it is sent.
class StatusBarContractTarget final : public MenuItemTarget {
public:
    bool validateMenuItem(const MenuItem&) override { return true; }
    void performAction(std::string_view, const MenuItem&) override { ++performed; }
    int performed = 0;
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

REGISTER_TYPED_TEST_SUITE_P(StatusBarContract, ANewItemHasAButtonAndShowsNothingGivenYet, AnItemShowsWhatItWasLastGiven,
                            ItemsAreIndependentAndDestroyingOneTakesItOutOfTheBar,
                            ARefusedItemHasNoButtonShowsNothingOfOneAndKeepsItsMenu);

} // namespace orvane::platform
