#pragma once

#include "platform/Pasteboard.h"

#include <mutex>

namespace orvane::platform::linux_host {

// A pasteboard that lives inside this process: without a desktop clipboard integration, text copied by the
// application stays available to it (and to nobody else).
class InProcessPasteboard final : public Pasteboard {
public:
    std::int64_t changeCount() const override;
    std::optional<std::vector<PasteboardItem>> items() const override;
    std::int64_t clearContents() override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    bool setData(std::string_view type, const PasteboardData& data) override;

private:
    mutable std::mutex mutex_;
    std::vector<PasteboardItem> items_;
    std::int64_t changeCount_ = 0;
};

} // namespace orvane::platform::linux_host
