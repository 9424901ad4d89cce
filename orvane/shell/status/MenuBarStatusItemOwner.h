#pragma once

#include "platform/StatusBar.h"

#include <functional>
#include <memory>

namespace orvane {

// The one owner of the application's status item: it alone asks the status bar for the item and removes it, and tells
// whoever draws into the item when one appeared or went. Main thread only.
class MenuBarStatusItemOwner {
public:
    // Told after an item was made (the item) or removed (none).
    using DidChange = std::function<void(platform::StatusItem*)>;

    explicit MenuBarStatusItemOwner(platform::StatusBar& statusBar) : statusBar_(statusBar) {}

    // Shows (makes the item unless there is one) or hides (removes it if there is one). False only when the bar gave
    // an item without a button: that item is given back at once and the owner keeps none.
    bool apply(bool visible);

    platform::StatusItem* statusItem() const { return statusItem_.get(); }
    void setDidChange(DidChange didChange) { didChange_ = std::move(didChange); }

private:
    platform::StatusBar& statusBar_;
    std::unique_ptr<platform::StatusItem> statusItem_;
    DidChange didChange_;
};

} // namespace orvane
