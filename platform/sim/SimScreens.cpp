/*
 * Builds simulated screens. The default list holds one standardScreen, whose visible frame keeps
 * the origin and is 25 points shorter than the full frame.
 */
#include "platform/sim/SimScreens.h"

namespace orvane::platform::sim {

SimScreens::SimScreens() : screens_{standardScreen()} {}

Screen SimScreens::standardScreen(double width, double height, Point origin) {
    constexpr double kMenuBar = 25;
    Screen screen;
    screen.frame = Rect{origin, Size{width, height}};
    screen.visibleFrame = Rect{origin, Size{width, height - kMenuBar}};
    return screen;
}

} // namespace orvane::platform::sim
