/*
 * Tests the settings sidebar: its five rows, which row is marked selected, how clicks are written
 * through a selection binding, and hover fills. The sidebar reads the navigation's destination and
 * writes through the fixture's closure, which logs every write and may refuse it. So the selection
 * a test sees comes from the navigation, not from the click.
 */
#include "orvane/settings/TavrinSettingsSidebar.h"

#include "orvane/settings/TavrinSettingsNavigation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using Destination = TavrinSettingsDestination;

// A settings view's selection: writes go to the navigation unless the test refuses them.
class TavrinSettingsSidebarTest : public ::testing::Test {
protected:
    std::vector<std::string> selectedIdentifiers() const {
        std::vector<std::string> selected;
        for (const auto& row : sidebar.rows().get())
            if (row.selected)
                selected.push_back(row.identifier);
        return selected;
    }

    TavrinSettingsNavigation navigation{Destination::general};
    bool refuseAllButHistory = false;
    std::vector<Destination> writes;
    // The sidebar is declared after the navigation, the flag and the log, so all three exist when
    // its binding is built. The closure records each request before deciding whether to apply it.
    TavrinSettingsSidebar sidebar{TavrinSettingsSelection{navigation.destination, [this](Destination destination) {
                                                              writes.push_back(destination);
                                                              // When refusing, every destination except history is
                                                              // logged but not applied.
                                                              if (refuseAllButHistory &&
                                                                  destination != Destination::history)
                                                                  return;
                                                              navigation.destination.set(destination);
                                                          }}};
};

TEST_F(TavrinSettingsSidebarTest, FiveRowsInPageOrderWithTitlesSymbolsAndIdentifiers) {
    const auto& rows = sidebar.rows().get();
    // Rows follow page order, so click indices 0 to 4 map to general, text, appearance, history
    // and account.
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::vector<std::string>> expected = {
        {"settings-sidebar-general", "Основное", "slider.horizontal.3"},
        {"settings-sidebar-text", "Текст", "textformat"},
        {"settings-sidebar-appearance", "Внешний вид", "circle.lefthalf.filled"},
        {"settings-sidebar-history", "История", "clock.arrow.circlepath"},
        {"settings-sidebar-account", "Аккаунт", "person.crop.circle"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].identifier, expected[i][0]);
        EXPECT_EQ(rows[i].title, expected[i][1]);
        EXPECT_EQ(rows[i].symbol, expected[i][2]);
    }
}

TEST_F(TavrinSettingsSidebarTest, MarksOnlyTheBoundPageAndFollowsIt) {
    EXPECT_EQ(selectedIdentifiers(), std::vector<std::string>{"settings-sidebar-general"});
    navigation.destination.set(Destination::account); // moved from outside (the window manager)
    EXPECT_EQ(selectedIdentifiers(), std::vector<std::string>{"settings-sidebar-account"});
    // The selected row alone is semibold with the selected colours, and every other row keeps
    // plain text and no fill.
    const auto& last = sidebar.rows()->back();
    EXPECT_TRUE(last.semibold);
    EXPECT_EQ(last.foreground, "sidebarSelectedText");
    EXPECT_EQ(last.fill, "sidebarSelectedBackground");
    for (std::size_t i = 0; i + 1 < sidebar.rows()->size(); ++i) {
        EXPECT_FALSE(sidebar.rows()->at(i).semibold);
        EXPECT_EQ(sidebar.rows()->at(i).foreground, "sidebarText");
        EXPECT_EQ(sidebar.rows()->at(i).fill, std::nullopt);
    }
}

TEST_F(TavrinSettingsSidebarTest, AClickWritesItsPageAndARefusedWriteKeepsTheShownPage) {
    sidebar.click(1);
    EXPECT_EQ(selectedIdentifiers(), std::vector<std::string>{"settings-sidebar-text"});
    sidebar.click(1); // the page already shown is written again
    EXPECT_EQ(writes, (std::vector<Destination>{Destination::text, Destination::text}));

    refuseAllButHistory = true;
    // A refused write is still logged, but the navigation does not move, so the text row stays
    // selected.
    sidebar.click(4);
    EXPECT_EQ(writes.back(), Destination::account);
    EXPECT_EQ(selectedIdentifiers(), std::vector<std::string>{"settings-sidebar-text"});
    sidebar.click(3);
    EXPECT_EQ(selectedIdentifiers(), std::vector<std::string>{"settings-sidebar-history"});
    sidebar.click(5); // past the last row
    // The out-of-range click writes nothing, so the log holds text, text, account and history.
    EXPECT_EQ(writes.size(), 4u);
}

TEST_F(TavrinSettingsSidebarTest, HoverFillsAnUnselectedRowButNeverTheSelectedOne) {
    sidebar.setHovering(2, true);
    EXPECT_EQ(sidebar.rows()->at(2).fill, "hoverFill");
    sidebar.setHovering(2, false);
    EXPECT_EQ(sidebar.rows()->at(2).fill, std::nullopt);

    // The hovering flag is tracked even on the selected row, which is why a fill appears there
    // without a new hover event once the selection moves away.
    sidebar.setHovering(0, true); // the selected row
    EXPECT_TRUE(sidebar.rows()->at(0).hovering);
    EXPECT_EQ(sidebar.rows()->at(0).fill, "sidebarSelectedBackground");
    // Leaving the page while the pointer stays: the hover shows.
    navigation.destination.set(Destination::history);
    EXPECT_EQ(sidebar.rows()->at(0).fill, "hoverFill");
}

} // namespace
} // namespace orvane
