/*
 * Keeps windows as records: ids count from 1 in making order and are never reused, since none is
 * removed. Content is stored only for windows made with content, so setContent ignores the others.
 */
#include "platform/linux/HeadlessApplicationWindows.h"

namespace orvane::platform::linux_host {

WindowID HeadlessApplicationWindows::makeWindow() {
    const WindowID window{windows_.size() + 1};
    windows_.push_back(window);
    return window;
}

WindowID HeadlessApplicationWindows::makeWindow(const WindowSpec&, WindowContent content) {
    const WindowID window = makeWindow();
    contents_[window] = std::move(content);
    return window;
}

void HeadlessApplicationWindows::setContent(WindowID window, WindowContent content) {
    if (contents_.contains(window))
        contents_[window] = std::move(content);
}

} // namespace orvane::platform::linux_host
