#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvane::platform {

// One window of this application, as the window server numbers it.
struct WindowID {
    std::uint64_t value = 0;
    friend auto operator<=>(const WindowID&, const WindowID&) = default;
};

// This application's own windows. Main thread only.
class ApplicationWindows {
public:
    virtual ~ApplicationWindows() = default;

    // The window that receives keyboard input, if any.
    virtual std::optional<WindowID> keyWindow() const = 0;
    // The window the user works in (the key window or the one behind a panel), if any.
    virtual std::optional<WindowID> mainWindow() const = 0;
    // Every window of the application, front to back; empty when it has none.
    virtual std::vector<WindowID> windows() const = 0;
    // A new, empty window that is not shown (so neither key nor main); it joins the window list.
    virtual WindowID makeWindow() = 0;
};

} // namespace orvane::platform
