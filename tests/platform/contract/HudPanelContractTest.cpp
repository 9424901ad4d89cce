#include "platform/HudPanel.h"

#include "platform/linux/HeadlessHudPanel.h"
#include "platform/sim/SimHudPanel.h"
#include "tests/platform/contract/ContractTesting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {
namespace {

// A world answers whether it can deliver a click into the panel, and delivers one when it can.
struct SimHudPanelWorld {
    static constexpr std::string_view kName = "Sim";
    static constexpr bool kDeliversClicks = true;
    sim::SimHudPanel panel;
    HudPanel& port() { return panel; }
    std::optional<bool> clickConsumed(Point location) {
        const sim::SimHudClick click = panel.click(location);
        if (!click.reachedApplication) {
            return std::nullopt;
        }
        return click.consumed;
    }
};

// Without a display no click ever arrives: the monitor contract is only that adding and removing one is safe.
struct LinuxHudPanelWorld {
    static constexpr std::string_view kName = "Linux";
    static constexpr bool kDeliversClicks = false;
    linux_host::HeadlessHudPanel panel;
    HudPanel& port() { return panel; }
    std::optional<bool> clickConsumed(Point) { return std::nullopt; }
};

template <class World>
class HudPanelContract : public ::testing::Test {
protected:
    World world;
    HudPanel& panel() { return world.port(); }
};

using HudPanelImplementations = ::testing::Types<SimHudPanelWorld, LinuxHudPanelWorld>;
TYPED_TEST_SUITE(HudPanelContract, HudPanelImplementations, testsupport::ImplementationName);

TYPED_TEST(HudPanelContract, ANewPanelIsOrderedOutClickThroughShadowlessAndSquare) {
    const HudPanel& panel = this->panel();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel.isKeyWindow());
    EXPECT_TRUE(panel.mayBecomeKey());
    EXPECT_TRUE(panel.ignoresMouseEvents());
    EXPECT_FALSE(panel.hasShadow());
    EXPECT_EQ(panel.contentCornerRadius(), 0.0);
    EXPECT_FALSE(panel.contentClipsToBounds());
    EXPECT_EQ(panel.frame(), Rect{});
}

TYPED_TEST(HudPanelContract, SizeAndOriginChangeIndependently) {
    HudPanel& panel = this->panel();
    panel.setContentSize({520, 140});
    panel.setFrameOrigin({460, -20});
    EXPECT_EQ(panel.frame(), (Rect{{460, -20}, {520, 140}}));
    panel.setContentSize({360, 34});
    EXPECT_EQ(panel.frame(), (Rect{{460, -20}, {360, 34}})) << "resizing keeps the bottom-left corner";
    panel.setFrameOrigin({540, 3});
    EXPECT_EQ(panel.frame(), (Rect{{540, 3}, {360, 34}}));
}

TYPED_TEST(HudPanelContract, OrderingShowsAndHidesAndOrderingOutGivesUpKey) {
    HudPanel& panel = this->panel();
    panel.orderFrontRegardless();
    EXPECT_TRUE(panel.isVisible());
    panel.makeKeyAndOrderFront();
    EXPECT_TRUE(panel.isVisible());
    panel.orderOut();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel.isKeyWindow());
}

TYPED_TEST(HudPanelContract, APanelThatMayNotBecomeKeyIsShownButNotMadeKey) {
    HudPanel& panel = this->panel();
    panel.setMayBecomeKey(false);
    EXPECT_FALSE(panel.mayBecomeKey());
    panel.makeKeyAndOrderFront();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(panel.isKeyWindow());
    panel.setMayBecomeKey(true);
    EXPECT_TRUE(panel.mayBecomeKey());
}

TYPED_TEST(HudPanelContract, SettingsReadBackAsSet) {
    HudPanel& panel = this->panel();
    panel.setIgnoresMouseEvents(false);
    panel.setHasShadow(true);
    panel.setContentCorners(14, true);
    panel.invalidateShadow();
    panel.display();
    EXPECT_FALSE(panel.ignoresMouseEvents());
    EXPECT_TRUE(panel.hasShadow());
    EXPECT_EQ(panel.contentCornerRadius(), 14.0);
    EXPECT_TRUE(panel.contentClipsToBounds());
    panel.setContentCorners(0, false);
    panel.setIgnoresMouseEvents(true);
    panel.setHasShadow(false);
    EXPECT_TRUE(panel.ignoresMouseEvents());
    EXPECT_FALSE(panel.hasShadow());
    EXPECT_EQ(panel.contentCornerRadius(), 0.0);
    EXPECT_FALSE(panel.contentClipsToBounds());
}

TYPED_TEST(HudPanelContract, MonitorsSeePanelClicksInOrderUntilOneConsumes) {
    HudPanel& panel = this->panel();
    std::vector<std::string> seen;
    std::optional<HudMouseDown> firstEvent;
    auto first = panel.addLocalMouseDownMonitor([&](const HudMouseDown& event) {
        seen.push_back("first");
        firstEvent = event;
        return MouseDownDisposition::passOn;
    });
    auto second = panel.addLocalMouseDownMonitor([&](const HudMouseDown&) {
        seen.push_back("second");
        return MouseDownDisposition::consume;
    });
    auto third = panel.addLocalMouseDownMonitor([&](const HudMouseDown&) {
        seen.push_back("third");
        return MouseDownDisposition::passOn;
    });
    panel.setContentSize({300, 102});
    panel.orderFrontRegardless();
    EXPECT_EQ(this->world.clickConsumed({10, 10}), std::nullopt) << "a click-through panel receives nothing";
    EXPECT_TRUE(seen.empty());
    if constexpr (!TypeParam::kDeliversClicks) {
        second.reset();
        return;
    }
    panel.setIgnoresMouseEvents(false);
    EXPECT_EQ(this->world.clickConsumed({12.5, 20}), std::optional<bool>(true));
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    ASSERT_TRUE(firstEvent);
    EXPECT_TRUE(firstEvent->inPanel);
    EXPECT_EQ(firstEvent->locationInWindow, (Point{12.5, 20}));

    seen.clear();
    second.reset();
    EXPECT_EQ(this->world.clickConsumed({1, 1}), std::optional<bool>(false)) << "no monitor is left that consumes";
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "third"}));

    seen.clear();
    panel.orderOut();
    EXPECT_EQ(this->world.clickConsumed({1, 1}), std::nullopt) << "an ordered-out panel receives nothing";
    EXPECT_TRUE(seen.empty());
}

// Clicks in the application's other windows reach the monitors too, marked as not the panel's.
TEST(SimHudPanel, MonitorsSeeOtherWindowsClicksAsNotThePanels) {
    sim::SimHudPanel panel;
    std::optional<HudMouseDown> seen;
    auto monitor = panel.addLocalMouseDownMonitor([&](const HudMouseDown& event) {
        seen = event;
        return MouseDownDisposition::passOn;
    });
    const sim::SimHudClick click = panel.clickOtherWindow({5, 6});
    EXPECT_TRUE(click.reachedApplication);
    EXPECT_FALSE(click.consumed);
    ASSERT_TRUE(seen);
    EXPECT_FALSE(seen->inPanel);
    monitor.reset();
    EXPECT_EQ(panel.monitorCount(), 0u);
}

TEST(SimHudPanel, BecomesKeyOnlyWhenAllowedAndCountsReorderings) {
    sim::SimHudPanel panel;
    panel.makeKeyAndOrderFront();
    EXPECT_TRUE(panel.isKeyWindow());
    panel.setMayBecomeKey(false);
    EXPECT_TRUE(panel.isKeyWindow()) << "a key panel stays key until ordered out";
    panel.orderOut();
    panel.orderFrontRegardless();
    EXPECT_FALSE(panel.isKeyWindow());
    EXPECT_EQ(panel.orderFrontCount(), 2u);
    EXPECT_EQ(panel.orderOutCount(), 1u);
}

// A monitor that removes itself while running is not called again, and the next monitor still runs.
TEST(SimHudPanel, AMonitorMayRemoveItselfWhileRunning) {
    sim::SimHudPanel panel;
    int selfRemovingCalls = 0;
    int laterCalls = 0;
    concurrency::Subscription selfRemoving;
    selfRemoving = panel.addLocalMouseDownMonitor([&](const HudMouseDown&) {
        ++selfRemovingCalls;
        selfRemoving.reset();
        return MouseDownDisposition::passOn;
    });
    auto later = panel.addLocalMouseDownMonitor([&](const HudMouseDown&) {
        ++laterCalls;
        return MouseDownDisposition::passOn;
    });
    (void)panel.clickOtherWindow({0, 0});
    (void)panel.clickOtherWindow({0, 0});
    EXPECT_EQ(selfRemovingCalls, 1);
    EXPECT_EQ(laterCalls, 2);
}

} // namespace
} // namespace orvane::platform
