#include "platform/sim/SimPasteboard.h"

#include "platform/sim/SimDesktop.h"

namespace orvane::platform::sim {

SimPasteboard::SimPasteboard(SimDesktop& desktop) : desktop_(desktop) {}

std::int64_t SimPasteboard::changeCount() const {
    desktop_.record("pasteboard.changeCount");
    return changeCount_;
}

std::optional<std::vector<PasteboardItem>> SimPasteboard::items() const {
    desktop_.record("pasteboard.items");
    if (listMissing_)
        return std::nullopt;
    return items_;
}

std::int64_t SimPasteboard::clearContents() {
    desktop_.record("pasteboard.clear");
    items_.clear();
    return ++changeCount_;
}

bool SimPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    desktop_.record("pasteboard.write", std::to_string(items.size()));
    if (refusedWrites_ > 0) {
        --refusedWrites_;
        return false;
    }
    items_.insert(items_.end(), items.begin(), items.end());
    ++changeCount_;
    return true;
}

bool SimPasteboard::setData(std::string_view type, const PasteboardData& data) {
    desktop_.record("pasteboard.setData", type);
    if (items_.empty()) {
        items_.emplace_back();
        ++changeCount_;
    }
    items_.front().setData(type, data);
    return true;
}

std::optional<std::string> SimPasteboard::contentsString() const {
    for (const auto& item : items_)
        if (auto text = item.stringForType(pasteboard_type::string))
            return text;
    return std::nullopt;
}

void SimPasteboard::writeFromOtherApplication(std::vector<PasteboardItem> items) {
    items_ = std::move(items);
    changeCount_ += 2;
}

void SimPasteboard::writeTextFromOtherApplication(std::string_view text) {
    writeFromOtherApplication({PasteboardItem::text(text)});
}

} // namespace orvane::platform::sim
