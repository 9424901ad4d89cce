#pragma once

#include "platform/ApplicationWindows.h"

#include <vector>

namespace orvane::platform::linux_host {

// Without a window server no window is ever shown, so none is key or main. Windows the application makes exist as
// its own records, listed in the order they were made, so that code holding one keeps a valid window.
class HeadlessApplicationWindows final : public ApplicationWindows {
public:
    std::optional<WindowID> keyWindow() const override { return std::nullopt; }
    std::optional<WindowID> mainWindow() const override { return std::nullopt; }
    std::vector<WindowID> windows() const override { return windows_; }
    WindowID makeWindow() override;

private:
    std::vector<WindowID> windows_;
};

} // namespace orvane::platform::linux_host
