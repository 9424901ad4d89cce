/*
 * Simulates a HUD panel's window state and its local mouse-down monitors for tests. Ordering front
 * or out counts the calls and sets visibility, while key status also needs mayBecomeKey_ and is
 * lost on orderOut. Clicks on the panel and on other windows both go through deliver, which calls
 * the monitors in registration order until one consumes the event.
 */
#include "platform/sim/SimHudPanel.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace orvane::platform::sim {

// Kept apart from the panel so that a subscription outliving it stays safe to reset.
struct SimHudPanel::Monitors {
    struct Entry {
        std::uint64_t id;
        MouseDownMonitor monitor;
    };
    std::vector<Entry> entries;
    std::uint64_t nextID = 0;
};

SimHudPanel::SimHudPanel() : monitors_(std::make_shared<Monitors>()) {}

SimHudPanel::~SimHudPanel() = default;

void SimHudPanel::orderFrontRegardless() {
    ++orderFronts_;
    visible_ = true;
}

void SimHudPanel::orderOut() {
    ++orderOuts_;
    visible_ = false;
    key_ = false;
}

void SimHudPanel::makeKeyAndOrderFront() {
    ++orderFronts_;
    visible_ = true;
    // If the panel may not become key, ordering it front leaves key_ as it was.
    if (mayBecomeKey_) {
        key_ = true;
    }
}

void SimHudPanel::setContentCorners(double radius, bool clipsToBounds) {
    cornerRadius_ = radius;
    clipsToBounds_ = clipsToBounds;
}

// The subscription holds the monitor list weakly, so resetting it after the panel is gone does
// nothing. Identifiers are never reused, so removing an entry twice is harmless.
concurrency::Subscription SimHudPanel::addLocalMouseDownMonitor(MouseDownMonitor monitor) {
    const std::uint64_t id = monitors_->nextID++;
    monitors_->entries.push_back({id, std::move(monitor)});
    return concurrency::Subscription([weak = std::weak_ptr<Monitors>(monitors_), id] {
        if (auto monitors = weak.lock()) {
            std::erase_if(monitors->entries, [id](const Monitors::Entry& entry) { return entry.id == id; });
        }
    });
}

std::size_t SimHudPanel::monitorCount() const {
    return monitors_->entries.size();
}

// A hidden or click-through panel calls no monitor and reports the default click result.
SimHudClick SimHudPanel::click(Point locationInWindow) {
    if (!visible_ || ignoresMouseEvents_) {
        return {}; // the click falls through to whatever lies below the panel
    }
    return deliver(HudMouseDown{true, locationInWindow});
}

// Clicks on other windows reach the monitors whatever the panel's visibility, marked with false
// where panel clicks pass true.
SimHudClick SimHudPanel::clickOtherWindow(Point locationInWindow) {
    return deliver(HudMouseDown{false, locationInWindow});
}

SimHudClick SimHudPanel::deliver(const HudMouseDown& event) {
    // A monitor may add or remove monitors while it runs: iterate over the identifiers present now.
    std::vector<std::uint64_t> ids;
    for (const auto& entry : monitors_->entries) {
        ids.push_back(entry.id);
    }
    // Holding the list here keeps it alive even if a monitor destroys the panel while running.
    auto keepAlive = monitors_;
    for (const std::uint64_t id : ids) {
        auto found = std::find_if(keepAlive->entries.begin(), keepAlive->entries.end(),
                                  [id](const Monitors::Entry& entry) { return entry.id == id; });
        if (found == keepAlive->entries.end()) {
            continue;
        }
        // The monitor is copied before the call, so a monitor that removes its own entry does not
        // destroy the function in use.
        MouseDownMonitor monitor = found->monitor;
        // The first consuming monitor ends delivery, and later monitors are not called.
        if (monitor(event) == MouseDownDisposition::consume) {
            return {true, true};
        }
    }
    return {true, false};
}

} // namespace orvane::platform::sim
