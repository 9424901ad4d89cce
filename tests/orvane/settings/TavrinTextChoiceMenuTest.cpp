#include "orvane/settings/TavrinTextChoiceMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using ChoiceRow = TavrinTextChoiceMenu<int>::Row;

class TavrinTextChoiceMenuTest : public ::testing::Test {
protected:
    TavrinTextChoiceMenu<int> make(std::vector<int> options, std::set<int> unavailable = {}) {
        return TavrinTextChoiceMenu<int>({
            .selection = [this] { return value; },
            .select =
                [this](int chosen) {
                    value = chosen;
                    writes.push_back(chosen);
                },
            .options = std::move(options),
            .unavailableOptions = std::move(unavailable),
            .accessibilityLabel = "Кавычки",
            .optionTitle = [](int option) { return "Вариант " + std::to_string(option); },
        });
    }

    int value = 1;
    std::vector<int> writes;
};

TEST_F(TavrinTextChoiceMenuTest, TheButtonTogglesAndAChosenRowWritesThenCloses) {
    auto menu = make({1, 2, 3});
    EXPECT_FALSE(*menu.isPresented());
    EXPECT_EQ(menu.buttonTitle(), "Вариант 1");
    EXPECT_EQ(menu.accessibilityLabel(), "Кавычки");
    EXPECT_EQ(menu.rows(), (std::vector<ChoiceRow>{
                               {"Вариант 1", true, true}, {"Вариант 2", false, true}, {"Вариант 3", false, true}}));
    menu.clickButton();
    EXPECT_TRUE(*menu.isPresented());
    menu.clickButton();
    EXPECT_FALSE(*menu.isPresented());

    menu.clickButton();
    menu.clickRow(2);
    EXPECT_EQ(writes, std::vector<int>{3});
    EXPECT_FALSE(*menu.isPresented());
    EXPECT_EQ(menu.buttonTitle(), "Вариант 3");

    // The current row writes the same value again and closes.
    menu.clickButton();
    menu.clickRow(2);
    EXPECT_EQ(writes, (std::vector<int>{3, 3}));
    EXPECT_FALSE(*menu.isPresented());
}

TEST_F(TavrinTextChoiceMenuTest, EdgeCasesOfTheListAndTheValue) {
    // An empty list opens a popover with no rows.
    auto empty = make({});
    empty.clickButton();
    EXPECT_TRUE(*empty.isPresented());
    EXPECT_TRUE(empty.rows().empty());
    empty.clickRow(0);
    EXPECT_TRUE(*empty.isPresented());

    // A value outside the list still titles the button; no row is checked.
    value = 7;
    auto outside = make({1, 2});
    EXPECT_EQ(outside.buttonTitle(), "Вариант 7");
    for (const ChoiceRow& row : outside.rows())
        EXPECT_FALSE(row.checked);

    // An unavailable current value keeps its mark but ignores clicks; the popover stays open.
    value = 2;
    auto disabled = make({1, 2}, {2});
    EXPECT_EQ(disabled.rows()[1], (ChoiceRow{"Вариант 2", true, false}));
    disabled.clickButton();
    disabled.clickRow(1);
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(*disabled.isPresented());

    // Closing without choosing leaves the value as it was.
    disabled.dismiss();
    EXPECT_FALSE(*disabled.isPresented());
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(writes.empty());
}

} // namespace
} // namespace orvane
