#pragma once

#include "platform/Pasteboard.h"

namespace orvane::ui {

// A pasteboard in memory for the snapshots' copy buttons: nothing reaches the desktop's clipboard.
class SnapshotPasteboard final : public platform::Pasteboard {
public:
    std::int64_t changeCount() const override { return changeCount_; }
    std::optional<std::vector<platform::PasteboardItem>> items() const override { return items_; }
    std::int64_t clearContents() override;
    bool writeItems(const std::vector<platform::PasteboardItem>& items) override;
    bool setData(std::string_view type, const platform::PasteboardData& data) override;

private:
    std::int64_t changeCount_ = 0;
    std::vector<platform::PasteboardItem> items_;
};

} // namespace orvane::ui
