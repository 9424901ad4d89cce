#pragma once

#include "concurrency/Subscription.h"
#include "platform/Geometry.h"

#include <functional>
#include <vector>

namespace orvane::platform {

struct Screen {
    Rect frame;        // bottom-left origin, the primary screen at (0, 0)
    Rect visibleFrame; // without the menu bar and the Dock
    double backingScaleFactor = 2.0;
    friend bool operator==(const Screen&, const Screen&) = default;
};

// The displays. The first screen is the primary one (the one with the menu bar). The list can be empty (no display
// attached, a headless session). Main thread.
class Screens {
public:
    virtual ~Screens() = default;
    virtual std::vector<Screen> screens() const = 0;
    // Called on the main executor after the displays or their visible frames changed (a display added or removed, a
    // resolution, a panel or dock); `screens()` then tells the new arrangement. A platform whose screens never change
    // never calls it.
    virtual concurrency::Subscription addChangeObserver(std::function<void()>) { return {}; }
};

} // namespace orvane::platform
