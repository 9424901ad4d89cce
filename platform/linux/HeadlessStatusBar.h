#pragma once

#include "platform/StatusBar.h"

#include <cstddef>
#include <memory>

namespace orvane::platform::linux_host {

// Without a display there is no bar to show an item in: items are accepted, keep what they are given, and draw
// nowhere. The application stays reachable through a second launch, which asks the running copy for its window.
class HeadlessStatusBar final : public StatusBar {
public:
    std::unique_ptr<StatusItem> makeSquareItem() override;
    // The items made and not yet destroyed.
    std::size_t itemCount() const { return static_cast<std::size_t>(living_.use_count() - 1); }

private:
    // Every item holds a share: the count of shares tells how many live.
    std::shared_ptr<int> living_ = std::make_shared<int>(0);
};

} // namespace orvane::platform::linux_host
