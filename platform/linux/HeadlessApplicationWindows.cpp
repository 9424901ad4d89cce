#include "platform/linux/HeadlessApplicationWindows.h"

namespace orvane::platform::linux_host {

WindowID HeadlessApplicationWindows::makeWindow() {
    const WindowID window{windows_.size() + 1};
    windows_.push_back(window);
    return window;
}

} // namespace orvane::platform::linux_host
