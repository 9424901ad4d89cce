#pragma once

#include "platform/Pasteboard.h"

#include <functional>
#include <string>
#include <vector>

namespace orvane::platform::sim {

class SimDesktop;

// The general pasteboard. This application and, through the script, other applications write it.
class SimPasteboard final : public Pasteboard {
public:
    explicit SimPasteboard(SimDesktop& desktop);

    std::int64_t changeCount() const override;
    std::optional<std::vector<PasteboardItem>> items() const override;
    std::int64_t clearContents() override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    bool setData(std::string_view type, const PasteboardData& data) override;

    // Script.
    // Another application copies: the contents are replaced and the change count moves (by two, clear and write).
    void writeFromOtherApplication(std::vector<PasteboardItem> items);
    void writeTextFromOtherApplication(std::string_view text);
    // The next `count` writes of this application are refused (the pasteboard stays cleared).
    void refuseWrites(int count) { refusedWrites_ = count; }
    // Another application acts right after this application's `occurrence`-th call (from 1, counted from now) of
    // `operation` ("changeCount", "items", "clear", "write" or "setData"): puts a copy between two steps that follow
    // each other without a pause, such as a read and the restore after it.
    void afterOwnCall(std::string operation, int occurrence, std::function<void()> change);
    // The platform answers the item list with nothing at all.
    void setItemListMissing(bool missing) { listMissing_ = missing; }
    // Contents without the call log (for assertions).
    const std::vector<PasteboardItem>& contents() const { return items_; }
    // The plain text another application would read (the first item's), without a call-log entry.
    std::optional<std::string> contentsString() const;

private:
    struct OwnCallHook {
        std::string operation;
        int remaining = 0;
        std::function<void()> change;
    };
    void ranOwnCall(std::string_view operation) const;

    SimDesktop& desktop_;
    std::vector<PasteboardItem> items_;
    std::int64_t changeCount_ = 1;
    int refusedWrites_ = 0;
    bool listMissing_ = false;
    mutable std::vector<OwnCallHook> hooks_;
};

} // namespace orvane::platform::sim
