/*
 * Checks the toast's action row model: its starting copy action, how configure switches it to a
 * confirmation, and the layout that centres the icon and label as one group. It also covers hover
 * highlighting and reporting, hit testing, and mouse-down handling, which logs every press but
 * clicks only while enabled. The fixture wires the row's hover and click callbacks into counters
 * and sends its log to a simulated log, so each test can assert on what the row reported.
 */
#include "orvane/hud/ToastActionRowModel.h"

#include "platform/sim/SimLog.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

class ToastActionRowModelTest : public ::testing::Test {
protected:
    ToastActionRowModelTest() {
        // Each hover callback is recorded in order, so a test can check both whether reports were
        // made and their sequence.
        row.onHoverChanged = [this](bool hovered) { hoverReports.push_back(hovered); };
        row.onClick = [this] { ++clicks; };
    }

    platform::sim::SimLog log;
    // Log lines carry the category given here, which the mouse-down test reads back.
    ToastActionRowModel row{platform::Logger(log, "com.varnel.dictation", "ManualPasteToast")};
    std::vector<bool> hoverReports;
    int clicks = 0;
};

TEST_F(ToastActionRowModelTest, StartsAsTheWhiteCopyAction) {
    EXPECT_TRUE(row.isEnabled());
    EXPECT_EQ(row.title(), "Скопировать текст");
    EXPECT_EQ(row.symbolName(), "doc.on.doc");
    EXPECT_EQ(row.tint(), HUDColor::white(0.95));
    EXPECT_EQ(row.highlight(), HUDColor::clear());
    EXPECT_TRUE(row.acceptsFirstMouse());
    EXPECT_FALSE(row.mouseDownCanMoveWindow());
}

TEST_F(ToastActionRowModelTest, ConfigureShowsTheConfirmationInGreenWithoutHighlight) {
    // With a false first argument and a true second one, the row shows the 0.06 white highlight.
    row.configure(false, true, "Скопировать текст", "doc.on.doc");
    EXPECT_EQ(row.highlight(), HUDColor::white(0.06));
    // A true first argument replaces the given title and symbol with the confirmation ones and
    // tints them green (52, 199, 89 over 255).
    row.configure(true, true, "Скопировать текст", "doc.on.doc");
    EXPECT_EQ(row.title(), "Скопировано");
    EXPECT_EQ(row.symbolName(), "checkmark");
    EXPECT_EQ(row.tint(), (HUDColor{52.0 / 255.0, 199.0 / 255.0, 89.0 / 255.0, 1}));
    EXPECT_EQ(row.highlight(), HUDColor::clear()) << "no highlight while confirming";
}

TEST_F(ToastActionRowModelTest, AnUnknownSymbolKeepsTheIconShownBefore) {
    // A symbol name the row cannot resolve keeps the previous icon, while the title still changes.
    row.configure(false, false, "Другое действие", "no.such.symbol");
    EXPECT_EQ(row.symbolName(), "doc.on.doc");
    EXPECT_EQ(row.title(), "Другое действие");
    row.configure(false, false, "Закрыть", "xmark");
    EXPECT_EQ(row.symbolName(), "xmark");
}

TEST_F(ToastActionRowModelTest, IconAndLabelStayCentredAsOneGroupTwoPointsAboveTheMiddle) {
    row.layout({300, 40});
    row.setLabelIntrinsicSize({111.3, 17});
    // Label width ceil(111.3) + 8 = 120; group 120 + 20 = 140, left edge (300 - 140) / 2 = 80; centre line 22.
    EXPECT_EQ(row.iconFrame(), (platform::Rect{{80, 15.5}, {13, 13}}));
    EXPECT_EQ(row.labelFrame(), (platform::Rect{{100, 13.5}, {120, 17}}));
    // The label width becomes 80 + 8 = 88, the group 108, and the left edge (300 - 108) / 2 = 96.
    // The label starts 20 points to the right, at 116. Vertically, the icon's y is 22 - 13/2 =
    // 15.5 and the label's is 22 - 17/2 = 13.5.
    row.setLabelIntrinsicSize({80, 17});
    EXPECT_EQ(row.iconFrame().origin.x, 96);
    EXPECT_EQ(row.labelFrame().origin.x, 116);
    // The icon's left edge is 96 and the label's right edge is 116 + 88 = 204, so the group's
    // centre is 150, the row's midpoint.
    const double groupCentre = (row.iconFrame().minX() + row.labelFrame().maxX()) / 2;
    EXPECT_DOUBLE_EQ(groupCentre, 150);
}

TEST_F(ToastActionRowModelTest, HoverHighlightsAndReportsOnlyWhileEnabledButLeavingAlwaysReports) {
    row.mouseEntered();
    EXPECT_EQ(row.highlight(), HUDColor::white(0.06));
    row.mouseExited();
    EXPECT_EQ(row.highlight(), HUDColor::clear());
    // While disabled, entering neither highlights nor reports, but exiting still reports false.
    // Hence the third report.
    row.setEnabled(false);
    row.mouseEntered();
    EXPECT_EQ(row.highlight(), HUDColor::clear());
    row.mouseExited();
    EXPECT_EQ(hoverReports, (std::vector<bool>{true, false, false}));
}

TEST_F(ToastActionRowModelTest, EveryMouseDownIsLoggedAndOnlyAnEnabledRowActs) {
    row.layout({300, 40});
    EXPECT_TRUE(row.hitTest({150, 20}));
    EXPECT_TRUE(row.hitTest({85, 20})) << "over the icon the row itself takes the click";
    // A y of 41 lies outside the row's 40-point height.
    EXPECT_FALSE(row.hitTest({150, 41}));
    row.mouseDown({150.5, 12}, false);
    EXPECT_EQ(clicks, 1);
    row.setEnabled(false);
    // A disabled row ignores the press for clicking but still logs it.
    row.mouseDown({10, 3}, true);
    EXPECT_EQ(clicks, 1);
    const auto lines = log.withMessage("ToastActionRow mouseDown");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].category, "ManualPasteToast");
    EXPECT_EQ(lines[0].level, platform::LogLevel::info);
    EXPECT_EQ(lines[0].field("enabled"), "true");
    EXPECT_EQ(lines[0].field("locWindow"), "{150.5, 12}");
    EXPECT_EQ(lines[0].field("windowKey"), "false");
    EXPECT_EQ(lines[1].field("enabled"), "false");
    // Rendered with privacy on, every field value is redacted, while the names stay readable.
    EXPECT_EQ(lines[1].text(true),
              "ToastActionRow mouseDown enabled=<private> locWindow=<private> windowKey=<private>");
}

} // namespace
} // namespace orvane
