/*
 * Simulates the pasteboard: each own call is logged on the desktop and then runs any change
 * scripted with afterOwnCall, letting a test alter the contents right after, say, the second items
 * call.
 */
#include "platform/sim/SimPasteboard.h"

#include "platform/sim/SimDesktop.h"

namespace orvane::platform::sim {

SimPasteboard::SimPasteboard(SimDesktop& desktop) : desktop_(desktop) {}

void SimPasteboard::afterOwnCall(std::string operation, int occurrence, std::function<void()> change) {
    hooks_.push_back({std::move(operation), occurrence, std::move(change)});
}

void SimPasteboard::ranOwnCall(std::string_view operation) const {
    std::vector<std::function<void()>> due;
    for (auto it = hooks_.begin(); it != hooks_.end();) {
        // remaining counts down on each matching call; an occurrence of 2 fires on the second one,
        // and 0 or less on the first.
        if (it->operation == operation && --it->remaining <= 0) {
            due.push_back(std::move(it->change));
            it = hooks_.erase(it);
        } else {
            ++it;
        }
    }
    // Changes run after the loop, so one that registers a new hook or touches the contents does
    // not disturb the iteration.
    for (auto& change : due)
        change();
}

std::int64_t SimPasteboard::changeCount() const {
    desktop_.record("pasteboard.changeCount");
    // Read before the hooks run, so the result is the count as the call found it, not after a
    // scripted change.
    const auto count = changeCount_;
    ranOwnCall("changeCount");
    return count;
}

std::optional<std::vector<PasteboardItem>> SimPasteboard::items() const {
    desktop_.record("pasteboard.items");
    std::optional<std::vector<PasteboardItem>> result;
    if (!listMissing_)
        result = items_;
    ranOwnCall("items");
    return result;
}

std::int64_t SimPasteboard::clearContents() {
    desktop_.record("pasteboard.clear");
    items_.clear();
    const auto count = ++changeCount_;
    ranOwnCall("clear");
    return count;
}

bool SimPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    desktop_.record("pasteboard.write", std::to_string(items.size()));
    bool accepted = false;
    if (refusedWrites_ > 0) {
        --refusedWrites_;
    } else {
        // Accepted items are appended to the existing ones, not put in their place.
        items_.insert(items_.end(), items.begin(), items.end());
        ++changeCount_;
        accepted = true;
    }
    ranOwnCall("write");
    return accepted;
}

bool SimPasteboard::setData(std::string_view type, const PasteboardData& data) {
    desktop_.record("pasteboard.setData", type);
    // Only creating the first item advances the change count; setting data on an existing item
    // leaves it unchanged.
    if (items_.empty()) {
        items_.emplace_back();
        ++changeCount_;
    }
    items_.front().setData(type, data);
    ranOwnCall("setData");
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
