/*
 * Checks window fitting twice: as plain arithmetic on frames, and through a WindowPresentation
 * acting on the simulated desktop's windows and screens. The table expects a frame to grow to a
 * minimum of 900x700, or to the whole area when the area is smaller, then to shrink to the area
 * and be moved inside it. The fixture tests expect the screen holding the window to be used, the
 * main screen when no screen holds it, an explicit area when one is given, and no change at all
 * when there are no screens.
 */
#include "tests/orvane/shell/windows/WindowManagerWorld.h"

namespace orvane::testsupport {
namespace {

using platform::Rect;
using platform::Size;

TEST(WindowPresentationFitting, AFrameIsHeldWithinTheMinimumAndTheAreaAndMovedInside) {
    struct Case {
        const char* name;
        Rect bounds;
        Rect frame;
        Rect fitted;
        Size minimum;
    };
    // Off the right edge: 700 plus 1000 passes 1280, so x moves to 1280 minus 1000, which is 280,
    // and y stays 10. Small window: 600x400 grows to the 900x700 minimum at the origin.
    const Case cases[] = {
        {"small window on 1280x720", {{0, 0}, {1280, 720}}, {{0, 0}, {600, 400}}, {{0, 0}, {900, 700}}, {900, 700}},
        {"area smaller than the minimum", {{0, 0}, {800, 600}}, {{0, 0}, {600, 400}}, {{0, 0}, {800, 600}}, {800, 600}},
        {"off the right edge", {{0, 0}, {1280, 720}}, {{700, 10}, {1000, 700}}, {{280, 10}, {1000, 700}}, {900, 700}},
        {"below and left of a raised area",
         {{100, 50}, {1280, 720}},
         {{0, 0}, {950, 710}},
         {{100, 50}, {950, 710}},
         {900, 700}},
        {"larger than the area", {{0, 0}, {1280, 720}}, {{-50, -50}, {2000, 1000}}, {{0, 0}, {1280, 720}}, {900, 700}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowPresentation::fittedFrame(c.frame, c.bounds), c.fitted) << c.name;
        EXPECT_EQ(WindowPresentation::fittedMinimumSize(c.bounds), c.minimum) << c.name;
    }
}

class WindowPresentationTest : public WindowManagerWorld {
protected:
    // Built on the same desktop windows and trace as the fixture, and used without any manager.
    WindowPresentation presentation_{
        {.windows = desktop_.windows(), .application = desktop_.application(), .main = time_.main(), .trace = trace_}};
};

TEST_F(WindowPresentationTest, FittingUsesTheWindowsScreenThenTheMainScreenAndWithoutAnyChangesNothing) {
    // The expected heights, 720 and 600, are 25 less than these screens, so the area a window is
    // fitted to is smaller than the whole screen.
    const auto wide = platform::sim::SimScreens::standardScreen(1280, 745);
    const auto second = platform::sim::SimScreens::standardScreen(800, 625, {1280, 0});
    desktop_.screens().setScreens({wide, second});
    auto& windows = desktop_.windows();
    const auto window = windows.makeWindow({.contentSize = {600, 400}}, {});

    presentation_.fitWindowToVisibleFrame(window);
    EXPECT_EQ(windows.frame(window), (Rect{{0, 0}, {900, 700}}));
    // The maximum size becomes the area of the screen the window is on.
    EXPECT_EQ(windows.maxSize(window), (Size{1280, 720}));

    windows.setFrame(window, {{1300, 10}, {600, 400}}); // on the second screen
    presentation_.fitWindowToVisibleFrame(window);
    EXPECT_EQ(windows.frame(window), (Rect{{1280, 0}, {800, 600}}));
    EXPECT_EQ(windows.minSize(window), (Size{800, 600}));

    windows.setFrame(window, {{-9000, -9000}, {600, 400}}); // on no screen: the main one
    presentation_.fitWindowToVisibleFrame(window);
    EXPECT_EQ(windows.frame(window), (Rect{{0, 0}, {900, 700}}));

    presentation_.fitWindowToVisibleFrame(window, Rect{{10, 10}, {800, 600}});
    EXPECT_EQ(windows.frame(window), (Rect{{10, 10}, {800, 600}}));

    // With no screens there is no area to fit to, so the frame set just below stays exactly as it
    // is.
    desktop_.screens().setScreens({});
    windows.setFrame(window, {{3, 4}, {100, 100}});
    presentation_.fitWindowToVisibleFrame(window);
    EXPECT_EQ(windows.frame(window), (Rect{{3, 4}, {100, 100}}));
}

TEST_F(WindowPresentationTest, ShowingNoWindowDoesNothing) {
    presentation_.showWindow(std::nullopt);
    time_.runUntilIdle();
    // No activation and no trace lines: given no window, showWindow neither acts nor records
    // anything, even after virtual time has run.
    EXPECT_EQ(desktop_.callLog().count("application.activate"), 0u);
    EXPECT_TRUE(traceLines().empty());
}

} // namespace
} // namespace orvane::testsupport
