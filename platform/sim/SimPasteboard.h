#pragma once

#include "platform/Pasteboard.h"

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
    // The platform answers the item list with nothing at all.
    void setItemListMissing(bool missing) { listMissing_ = missing; }
    // Contents without the call log (for assertions).
    const std::vector<PasteboardItem>& contents() const { return items_; }
    // The plain text another application would read (the first item's), without a call-log entry.
    std::optional<std::string> contentsString() const;

private:
    SimDesktop& desktop_;
    std::vector<PasteboardItem> items_;
    std::int64_t changeCount_ = 1;
    int refusedWrites_ = 0;
    bool listMissing_ = false;
};

} // namespace orvane::platform::sim
