#include "platform/sim/SimApplicationWindows.h"

#include <algorithm>

namespace orvane::platform::sim {

WindowID SimApplicationWindows::next() {
    return WindowID{++lastID_};
}

WindowID SimApplicationWindows::makeWindow() {
    ++made_;
    const WindowID window = next();
    windows_.push_back(window); // made windows are not ordered in front
    return window;
}

WindowID SimApplicationWindows::open(bool key, bool main) {
    const WindowID window = next();
    windows_.insert(windows_.begin(), window);
    if (key) {
        key_ = window;
    }
    if (main) {
        main_ = window;
    }
    return window;
}

void SimApplicationWindows::close(WindowID window) {
    std::erase(windows_, window);
    if (key_ == window) {
        key_.reset();
    }
    if (main_ == window) {
        main_.reset();
    }
}

} // namespace orvane::platform::sim
