/*
 * These tests open a kit fixture view in a real Qt window of the desktop host, click its buttons
 * and switches through Qt, and read the results from the fixture's model, the simulated pasteboard
 * and pixels grabbed from the rendered window. SetUp points the kit services at the simulation's
 * pasteboard and at virtual time's main executor before it makes the window. As a result, copy
 * writes can be read back from the simulation, and jobs queued on the main executor run only when
 * the test advances time. The members are declared in the order they must be built, because the
 * simulated desktop takes the virtual time.
 */
#include "tests/ui/qt/fixtures/KitFixture.h"
#include "tests/ui/qt/host/QtDesktopWorld.h"
#include "ui/qt/kit/KitServices.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPasteboard.h"

#include <gtest/gtest.h>

namespace orvane::ui::testing {
namespace {

using namespace std::chrono_literals;
using platform::Appearance;

// The host's desktop with the kit fixture open in a key window, its copy button writing a simulated pasteboard and
// ending its confirmation on virtual time.
class QtKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The view is registered before makeWindow names "kitFixture" as the window's view.
        registerKitFixtureView(world.desktop.views());
        // These are raw pointers into sim and time, which are declared before world, so the
        // language destroys world first and the pointers never outlive what they point at.
        world.desktop.views().kitServices().pasteboard = &sim.pasteboard();
        world.desktop.views().kitServices().main = &time.main();
        window = world.desktop.windows().makeWindow(
            {.title = "Кит", .contentSize = {320, 120}, .backgroundToken = "windowBackground"},
            {.viewName = "kitFixture", .viewModel = model});
        world.desktop.windows().makeKeyAndOrderFront(window);
        qt = world.desktop.windows().qtWindow(window);
        // Clicks and window grabs need a rendered window, so nothing may run before the window is
        // exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(qt));
    }

    QQuickItem* item(const char* name) { return world.item(window, name); }
    void click(const char* name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        ASSERT_TRUE(QtDesktopWorld::clickCentre(qt, *target));
    }
    QColor pixel(const char* name, double shareX) {
        QQuickItem* target = item(name);
        const QImage image = qt->grabWindow();
        // The sample sits at shareX of the item's width and half its height, in scene coordinates.
        // For example, a width of 100 and a shareX of 0.05 give an x of 5.
        const QPoint point = target->mapToScene(QPointF(target->width() * shareX, target->height() / 2)).toPoint();
        // grabWindow returns physical pixels, so the scene point is scaled: at a device pixel
        // ratio of 2, the point (5, 10) is read at (10, 20).
        return image.pixelColor(point * image.devicePixelRatio());
    }

    concurrency::VirtualTime time;
    // Built from time, so time must be declared, and therefore constructed, before it.
    platform::sim::SimDesktop sim{time};
    QtDesktopWorld world;
    // Shared with the window as its view model, while the test reads its click counters and bound
    // values directly.
    std::shared_ptr<KitFixtureModel> model = std::make_shared<KitFixtureModel>();
    platform::WindowID window{};
    QQuickWindow* qt = nullptr;
};

TEST_F(QtKitTest, AClickRunsAnEnabledButtonsActionAndADisabledButtonRunsNothing) {
    click("kitFixturePrimary");
    EXPECT_EQ(model->primaryClicks, 1);
    // A disabled button swallows the click, and the test distinguishes it by its 0.45 opacity
    // rather than by hiding it.
    click("kitFixtureDisabled");
    EXPECT_EQ(model->disabledClicks, 0);
    EXPECT_DOUBLE_EQ(item("kitFixtureDisabled")->opacity(), 0.45);
    EXPECT_DOUBLE_EQ(item("kitFixturePrimary")->opacity(), 1.0);
}

TEST_F(QtKitTest, ATapOnTheSwitchFlipsTheBoundValueAndADisabledSwitchLeavesIt) {
    click("kitFixtureToggle");
    EXPECT_TRUE(model->sounds);
    // Both switches bind the one model value, so the disabled switch shows the change made through
    // the enabled one.
    EXPECT_TRUE(item("kitFixtureToggleDisabled")->property("checked").toBool()) << "both show the one value";
    click("kitFixtureToggleDisabled");
    EXPECT_TRUE(model->sounds);
    click("kitFixtureToggle");
    EXPECT_FALSE(model->sounds);
}

TEST_F(QtKitTest, TheCopyButtonWritesThePasteboardAndConfirmsUntilItsJobOnTheMainExecutorEndsIt) {
    QQuickItem* symbol = item("kitFixtureCopySymbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->property("name").toString(), QStringLiteral("square.on.square"));
    click("kitFixtureCopy");
    EXPECT_EQ(sim.pasteboard().string(), "support@example.com");
    EXPECT_EQ(symbol->property("name").toString(), QStringLiteral("checkmark"));
    // The confirmation symbol reverts only when a job on the virtual main executor runs, and
    // advancing 1600 ms is what lets that job run.
    time.advance(1600ms);
    EXPECT_EQ(symbol->property("name").toString(), QStringLiteral("square.on.square"));
}

TEST_F(QtKitTest, ThePrimaryFillIsTheAccentInEachAppearanceAndASwitchRecoloursTheOpenWindow) {
    // This is the expected light-appearance fill, sampled at 5% of the button's width.
    EXPECT_EQ(pixel("kitFixturePrimary", 0.05), QColor(0x5A, 0x5C, 0xE6));
    QQuickItem* before = item("kitFixturePrimary");
    world.desktop.application().setAppearanceOverride(Appearance::darkAqua);
    // The same item pointer after the appearance switch shows that the window was recoloured in
    // place.
    EXPECT_EQ(item("kitFixturePrimary"), before) << "recoloured, not rebuilt";
    EXPECT_EQ(pixel("kitFixturePrimary", 0.05), QColor(0x7D, 0x77, 0xF4));
    // The track's colour eases over 0.15 s to the dark off-track.
    EXPECT_TRUE(world.runUntil([&] { return pixel("kitFixtureToggle", 0.9) == QColor(0x55, 0x58, 0x62); }));
}

} // namespace
} // namespace orvane::ui::testing
