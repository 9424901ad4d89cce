/*
 * Checks what the X11 desktop reports as its screens on a 320 by 240 virtual display: one primary
 * screen at the origin with a scale of 1.0, and a visible frame narrowed by a _NET_WORKAREA
 * property that the fixture writes on the root window the way a window manager would.
 */
#include "platform/linux/x11/X11Screens.h"

#include "platform/linux/x11/X11Connection.h"
#include "tests/platform/linux/X11DesktopFixture.h"

namespace orvane::platform::linux_host {
namespace {

class X11ScreensTest : public X11DesktopFixture {
protected:
    // What a window manager does when a panel appears: it publishes the work area left over.
    void publishWorkArea(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
        auto& connection = *desktop->connection();
        const std::uint32_t area[] = {x, y, width, height};
        xcb_change_property(connection.xcb(), XCB_PROP_MODE_REPLACE, connection.root(),
                            connection.atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 32, 4, area);
        // Flushed so the property change reaches the server now, before the test waits for the
        // change notice.
        xcb_flush(connection.xcb());
    }
};

TEST_F(X11ScreensTest, TheDisplayIsOnePrimaryScreenAtTheOriginWithoutBackingScale) {
    auto* x11 = connect();
    ASSERT_TRUE(x11);
    EXPECT_EQ(x11->screens().screens(), (std::vector<Screen>{{{{0, 0}, {320, 240}}, {{0, 0}, {320, 240}}, 1.0}}));
}

TEST_F(X11ScreensTest, TheWorkAreaBoundsTheVisibleFrameCountedFromTheBottomAndItsChangeIsAnnounced) {
    auto* x11 = connect();
    ASSERT_TRUE(x11);
    int changes = 0;
    auto observer = x11->screens().addChangeObserver([&] { ++changes; });

    // A 30-pixel panel along the top and a 20-pixel one along the bottom.
    publishWorkArea(0, 30, 320, 190);
    ASSERT_TRUE(runUntil([&] { return changes > 0; }));
    auto screens = x11->screens().screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame, (Rect{{0, 0}, {320, 240}}));
    // The work area is top-down and the frame is bottom-up: 240 − 30 − 190 leaves 20 pixels below,
    // so the visible frame starts at y = 20.
    EXPECT_EQ(screens[0].visibleFrame, (Rect{{0, 20}, {320, 190}}));

    observer.reset();
    publishWorkArea(0, 0, 320, 240);
    // With the observer's handle dropped, the next change must stay unheard for 200 ms.
    EXPECT_FALSE(executor.runUntil([&] { return changes > 1; }, std::chrono::milliseconds(200)));
}

} // namespace
} // namespace orvane::platform::linux_host
