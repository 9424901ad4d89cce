/*
 * Every call locks the one mutex, so a reader sees whole updates. changeCount rises with each
 * write that adds items or clears them, so callers can compare counts to notice a change.
 */
#include "platform/linux/InProcessPasteboard.h"

namespace orvane::platform::linux_host {

std::int64_t InProcessPasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

std::optional<std::vector<PasteboardItem>> InProcessPasteboard::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

std::int64_t InProcessPasteboard::clearContents() {
    std::lock_guard lock(mutex_);
    items_.clear();
    // Returns the count after the bump: 3 becomes 4, and 4 is returned.
    return ++changeCount_;
}

bool InProcessPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    std::lock_guard lock(mutex_);
    // The new items go after those already held; nothing is replaced.
    items_.insert(items_.end(), items.begin(), items.end());
    ++changeCount_;
    return true;
}

bool InProcessPasteboard::setData(std::string_view type, const PasteboardData& data) {
    std::lock_guard lock(mutex_);
    // With no item yet, an empty one is made and counted as a change; setting data on an existing
    // first item leaves the count as it was.
    if (items_.empty()) {
        items_.emplace_back();
        ++changeCount_;
    }
    items_.front().setData(type, data);
    return true;
}

} // namespace orvane::platform::linux_host
