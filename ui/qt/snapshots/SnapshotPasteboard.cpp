/*
 * Holds the copied items in memory and raises the change count on each clear and write.
 */
#include "ui/qt/snapshots/SnapshotPasteboard.h"

namespace orvane::ui {

std::int64_t SnapshotPasteboard::clearContents() {
    items_.clear();
    return ++changeCount_;
}

bool SnapshotPasteboard::writeItems(const std::vector<platform::PasteboardItem>& items) {
    items_.insert(items_.end(), items.begin(), items.end());
    ++changeCount_;
    return true;
}

bool SnapshotPasteboard::setData(std::string_view type, const platform::PasteboardData& data) {
    // setData writes into the first item and creates one when the list is empty; only that
    // creation raises the count.
    if (items_.empty()) {
        items_.emplace_back();
        ++changeCount_;
    }
    items_.front().setData(type, data);
    return true;
}

} // namespace orvane::ui
