#pragma once

#include "platform/StatusBar.h"

#include <memory>

namespace orvane::platform::linux_host {

// Without a display there is no bar to show an item in: items are accepted, keep what they are given, and draw
// nowhere. The application stays reachable through a second launch, which asks the running copy for its window.
class HeadlessStatusBar final : public StatusBar {
public:
    std::unique_ptr<StatusItem> makeSquareItem() override;
};

} // namespace orvane::platform::linux_host
