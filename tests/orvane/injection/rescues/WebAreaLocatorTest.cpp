/*
 * Checks how web areas under a simulated browser window are found and which one is preferred. Each
 * test builds an accessibility tree under the lazily created window, collects areas through the
 * fixture's locate helper, and passes the list to preferredWebArea. The rows set the preference
 * order: the area holding the focused element first, then the largest readable size, then the
 * shallowest depth, then the first listed.
 */
#include "orvane/injection/rescues/WebAreaLocator.h"
#include "RescueTestSupport.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimAXNode;

class WebAreaLocatorTest : public testsupport::RescueTestBase {
protected:
    // Creates the frontmost browser application and its 1200×900 window on first use, so a test
    // that never touches the window launches nothing; later calls return the same node.
    SimAXNode& window() {
        if (!window_) {
            auto& app = desktop.launchFrontmost({.bundleIdentifier = std::string("com.google.Chrome")});
            window_ = &desktop.accessibility().app(app.pid).addWindow("w", {{0, 0}, {1200, 900}});
        }
        return *window_;
    }
    // Passes the focused node, if any, as the anchor whose ancestor chain marks the area that
    // holds it; a null node means no anchor. The limits 12 and 250 are the same for every test,
    // and only the time budget varies.
    std::vector<LocatedWebArea> locate(const SimAXNode* focused, concurrency::Duration budget = 40ms) {
        const auto anchor = focused ? std::optional(elementOf(*focused)) : std::nullopt;
        return locateWebAreas(read(), elementOf(window()), anchor, 12, 250, budget);
    }

private:
    SimAXNode* window_ = nullptr;
};

TEST_F(WebAreaLocatorTest, TheAreaHoldingTheFocusWinsOverALargerPanel) {
    auto& page = window().addChild("AXGroup").addChild("AXWebArea").setFrame({{0, 100}, {800, 600}});
    window().addChild("AXWebArea").setFrame({{800, 0}, {400, 1800}}); // the larger side panel
    auto& field = page.addChild("AXGroup").addChild("AXTextArea");
    const auto areas = locate(&field);
    // The side panel is a direct child of the window, so it is listed first at depth 1, while the
    // page sits at depth 2 under a group; the focus still picks the page even though 400×1800
    // exceeds 800×600.
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].depth, 1); // children are ordered web areas first
    EXPECT_FALSE(areas[0].containsAppFocused);
    EXPECT_TRUE(areas[1].containsAppFocused);
    EXPECT_EQ(preferredWebArea(areas)->element, elementOf(page));
}

TEST_F(WebAreaLocatorTest, WithoutFocusTheLargestThenTheFirstIsPreferred) {
    auto& wide = window().addChild("AXWebArea").setFrame({{0, 0}, {800, 600}});
    window().addChild("AXWebArea").setFrame({{800, 0}, {300, 900}});
    EXPECT_EQ(preferredWebArea(locate(nullptr))->element, elementOf(wide)); // 480,000 > 270,000

    // Both sizes give 5,000 square units, so the tie goes to the first entry even though it is
    // deeper.
    std::vector<LocatedWebArea> tie = {{elementOf(wide), 2, platform::Size{100, 50}, false},
                                       {elementOf(window()), 1, platform::Size{50, 100}, false}};
    EXPECT_EQ(preferredWebArea(tie)->element, elementOf(wide));
    // With no sizes, the shallowest depth wins, and of the two depth-1 entries the first listed is
    // chosen: the window element, not the later wide entry.
    std::vector<LocatedWebArea> unsized = {{elementOf(wide), 2, std::nullopt, false},
                                           {elementOf(window()), 1, std::nullopt, false},
                                           {elementOf(wide), 1, std::nullopt, false}};
    EXPECT_EQ(preferredWebArea(unsized)->depth, 1);
    EXPECT_EQ(preferredWebArea(unsized)->element, elementOf(window()));
    EXPECT_EQ(preferredWebArea({}), std::nullopt);
}

TEST_F(WebAreaLocatorTest, UnreadableSizesFallBackToTheShallowestArea) {
    window().addChild("AXGroup").addChild("AXWebArea"); // no frame: AXSize cannot be read
    auto& shallow = window().addChild("AXWebArea");
    const auto areas = locate(nullptr);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_FALSE(areas[0].size);
    EXPECT_EQ(preferredWebArea(areas)->element, elementOf(shallow));
}

TEST_F(WebAreaLocatorTest, AnAnchorTooDeepBelowItsAreaDoesNotMarkIt) {
    auto& area = window().addChild("AXWebArea").setFrame({{0, 0}, {800, 600}});
    auto* node = &area;
    // Puts the anchor 21 groups below the area, one level beyond what the ancestor chain climbs.
    for (int i = 0; i < 21; ++i) {
        node = &node->addChild("AXGroup");
    }
    EXPECT_FALSE(locate(node)[0].containsAppFocused);          // the element and 20 ancestors stop below the area
    EXPECT_TRUE(locate(node->parent())[0].containsAppFocused); // one level up, the chain reaches it
}

TEST_F(WebAreaLocatorTest, ASpentBudgetFindsNothingAndNestedAreasStayHidden) {
    auto& outer = window().addChild("AXWebArea").setFrame({{0, 0}, {800, 600}});
    // The inner area is larger than the outer one, yet it is never reported.
    outer.addChild("AXWebArea").setFrame({{0, 0}, {1200, 900}});
    // A zero budget ends the search before any area is recorded.
    EXPECT_TRUE(locate(nullptr, 0ms).empty());
    const auto areas = locate(nullptr);
    ASSERT_EQ(areas.size(), 1u); // the outer area is a leaf of the search
    EXPECT_EQ(areas[0].element, elementOf(outer));
}

} // namespace
} // namespace orvane
