/*
 * Tracks the application's windows for tests. windows_ holds front-to-back order, records_ holds
 * each window's spec, content, visibility, close handler and resign-key signal, and key_ and main_
 * name the current key and main windows. Windows come from makeWindow, which leaves them hidden
 * and at the back, or from open, which puts them visible in front. Changing the key through setKey
 * emits the previous key window's resignedKey signal.
 */
#include "platform/sim/SimApplicationWindows.h"

#include <algorithm>

namespace orvane::platform::sim {

WindowID SimApplicationWindows::next() {
    // IDs start at 1 and share one counter between makeWindow and open, so none is reused, even
    // after destroy.
    return WindowID{++lastID_};
}

WindowID SimApplicationWindows::makeWindow() {
    // Only makeWindow counts toward madeCount, not open.
    ++made_;
    const WindowID window = next();
    windows_.push_back(window); // made windows are not ordered in front
    // operator[] creates a default record: hidden, with no spec and no close handler.
    records_[window];
    return window;
}

WindowID SimApplicationWindows::makeWindow(const WindowSpec& spec, WindowContent content) {
    const WindowID window = makeWindow();
    Record& record = records_[window];
    record.spec = spec;
    record.content = std::move(content);
    return window;
}

void SimApplicationWindows::setContent(WindowID window, WindowContent content) {
    if (auto it = records_.find(window); it != records_.end())
        it->second.content = std::move(content);
}

// Unknown windows are ignored. Otherwise the window moves to index 0 and becomes visible.
void SimApplicationWindows::bringToFront(WindowID window) {
    if (!records_.contains(window))
        return;
    std::erase(windows_, window);
    windows_.insert(windows_.begin(), window);
    records_[window].visible = true;
}

// A new key window also becomes main, and clearing the key leaves main as it was.
void SimApplicationWindows::setKey(std::optional<WindowID> window) {
    const auto previous = key_;
    key_ = window;
    if (window)
        main_ = window;
    // Notifies only on a real change. With A key, setKey(B) fires A's observers, and setKey(A)
    // fires nothing.
    if (previous && previous != window)
        if (auto it = records_.find(*previous); it != records_.end())
            it->second.resignedKey.emit();
}

void SimApplicationWindows::makeKeyAndOrderFront(WindowID window) {
    if (!records_.contains(window))
        return;
    bringToFront(window);
    setKey(window);
}

void SimApplicationWindows::orderFrontRegardless(WindowID window) {
    bringToFront(window);
}

void SimApplicationWindows::orderOut(WindowID window) {
    auto it = records_.find(window);
    if (it == records_.end())
        return;
    it->second.visible = false;
    // Clearing the key goes through setKey, so a key window that is ordered out emits resignedKey.
    if (main_ == window)
        main_.reset();
    if (key_ == window)
        setKey(std::nullopt);
}

void SimApplicationWindows::close(WindowID window) {
    orderOut(window);
}

bool SimApplicationWindows::isVisible(WindowID window) const {
    auto it = records_.find(window);
    return it != records_.end() && it->second.visible;
}

void SimApplicationWindows::setShouldCloseHandler(WindowID window, std::function<bool()> shouldClose) {
    if (auto it = records_.find(window); it != records_.end())
        it->second.shouldClose = std::move(shouldClose);
}

concurrency::Subscription SimApplicationWindows::addResignKeyObserver(WindowID window, std::function<void()> observer) {
    auto it = records_.find(window);
    if (it == records_.end())
        return {};
    return it->second.resignedKey.connect(std::move(observer));
}

// Sets key_ and main_ directly, so the previous key window's resignedKey signal is not emitted
// here.
WindowID SimApplicationWindows::open(bool key, bool main) {
    const WindowID window = next();
    windows_.insert(windows_.begin(), window);
    records_[window].visible = true;
    if (key)
        key_ = window;
    if (main)
        main_ = window;
    return window;
}

// Drops the record, its close handler and its observers. Key and main are cleared directly,
// without the resign signal.
void SimApplicationWindows::destroy(WindowID window) {
    std::erase(windows_, window);
    records_.erase(window);
    if (key_ == window)
        key_.reset();
    if (main_ == window)
        main_.reset();
}

bool SimApplicationWindows::clickCloseButton(WindowID window) {
    auto it = records_.find(window);
    if (it == records_.end() || !it->second.visible)
        return false;
    // A handler answering false vetoes the close. With no handler the window always closes.
    if (it->second.shouldClose && !it->second.shouldClose())
        return false;
    close(window);
    return true;
}

void SimApplicationWindows::resignKey() {
    setKey(std::nullopt);
}

const WindowSpec* SimApplicationWindows::spec(WindowID window) const {
    auto it = records_.find(window);
    // Null for an unknown window or one made without a spec.
    return it != records_.end() && it->second.spec ? &*it->second.spec : nullptr;
}

const WindowContent* SimApplicationWindows::content(WindowID window) const {
    auto it = records_.find(window);
    // Any known window has content, possibly default. The pointer stays valid until the window is
    // destroyed, though setContent changes what it shows.
    return it != records_.end() ? &it->second.content : nullptr;
}

} // namespace orvane::platform::sim
