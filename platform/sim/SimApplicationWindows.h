#pragma once

#include "platform/ApplicationWindows.h"

#include <optional>
#include <vector>

namespace orvane::platform::sim {

// The application's windows as the script opens, orders and closes them. Nothing is open at first.
class SimApplicationWindows final : public ApplicationWindows {
public:
    std::optional<WindowID> keyWindow() const override { return key_; }
    std::optional<WindowID> mainWindow() const override { return main_; }
    std::vector<WindowID> windows() const override { return windows_; }
    WindowID makeWindow() override;

    // Opens a window in front of the others; it becomes key and/or main when asked.
    WindowID open(bool key, bool main);
    // A closed window leaves the list and stops being key or main.
    void close(WindowID window);
    std::size_t madeCount() const { return made_; }

private:
    WindowID next();

    std::vector<WindowID> windows_;
    std::optional<WindowID> key_;
    std::optional<WindowID> main_;
    std::uint64_t lastID_ = 0;
    std::size_t made_ = 0;
};

} // namespace orvane::platform::sim
