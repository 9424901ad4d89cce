#pragma once

#include "concurrency/Clocks.h"
#include "orvane/injection/targeting/TimedAXRead.h"
#include "platform/Geometry.h"

#include <optional>
#include <vector>

namespace orvane {

// One web area under a browser window (the page, a side panel, an extension view).
struct LocatedWebArea {
    platform::AXElement element;
    // Distance from the window (0).
    int depth = 0;
    // AXSize, when it could be read.
    std::optional<platform::Size> size = std::nullopt;
    // The web area lies on the parent chain of the application's focused element.
    bool containsAppFocused = false;

    friend bool operator==(const LocatedWebArea&, const LocatedWebArea&) = default;
};

// Lists the web areas under `window`, breadth first, in discovery order, within `maxDepth`, `nodeLimit` elements and
// `budget` (on the continuous clock, tested before each element). Web areas are leaves of the search; children are
// visited web areas and groups first. `appFocused` (the application's focused element) and its first 20 ancestors
// mark the web area that holds the focus. Main thread.
std::vector<LocatedWebArea> locateWebAreas(const AXReadContext& context, const platform::AXElement& window,
                                           const std::optional<platform::AXElement>& appFocused, int maxDepth,
                                           int nodeLimit, concurrency::Duration budget);

// The web area that holds the focus; else the largest by area (the first on a tie); else, when no size could be
// read, the shallowest (the first on a tie). None for an empty list.
std::optional<LocatedWebArea> preferredWebArea(const std::vector<LocatedWebArea>& areas);

} // namespace orvane
