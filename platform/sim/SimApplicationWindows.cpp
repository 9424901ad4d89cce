#include "platform/sim/SimApplicationWindows.h"

#include <string>

namespace orvane::platform::sim {

void SimApplicationWindows::noteCall(std::string_view operation, WindowID window) {
    if (recorder_)
        recorder_("windows." + std::string(operation), title(window));
}

WindowID SimApplicationWindows::open(bool key, bool main) {
    const WindowID window = makeWindow(WindowSpec{}, {});
    if (key) {
        makeKeyAndOrderFront(window);
    } else {
        orderFrontRegardless(window);
    }
    (void)main;
    return window;
}

} // namespace orvane::platform::sim
