#pragma once

#include "concurrency/Subscription.h"
#include "platform/Geometry.h"

#include <any>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

// One window of this application, as the window server numbers it.
struct WindowID {
    std::uint64_t value = 0;
    friend auto operator<=>(const WindowID&, const WindowID&) = default;
};

// How a window is framed.
struct WindowStyle {
    bool titled = true;
    bool closable = true;
    bool miniaturizable = false;
    bool resizable = false;
    friend bool operator==(const WindowStyle&, const WindowStyle&) = default;
};

// What a window is made with.
struct WindowSpec {
    std::string title = {};
    Size contentSize = {};
    WindowStyle style = {};
    // The title is kept (for the window list, assistive technology) but not drawn.
    bool titleHidden = false;
    // The design kit's colour token of the window's background; empty: the platform's own.
    std::string backgroundToken = {};
    friend bool operator==(const WindowSpec&, const WindowSpec&) = default;
};

// What a window shows: the view by its name, and that view's model. The port hands both to whoever draws the view
// (the Qt host finds the view by name and binds it to the model); it never looks inside the model.
struct WindowContent {
    std::string viewName = {};
    // A std::shared_ptr to the view model of the named view's kind.
    std::any viewModel = {};
};

// This application's own windows. Main thread only; handlers and observers run on the main executor.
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

    // A new window of `spec` showing `content`, not shown yet; it joins the window list.
    virtual WindowID makeWindow(const WindowSpec& spec, WindowContent content) = 0;
    // Replaces what the window shows; the window stays where and as it is.
    virtual void setContent(WindowID window, WindowContent content) = 0;
    // Shows the window in front of the application's others and makes it key (the application's activation is the
    // Application port's).
    virtual void makeKeyAndOrderFront(WindowID window) = 0;
    // Shows the window in front even while another application is active.
    virtual void orderFrontRegardless(WindowID window) = 0;
    // Takes the window off screen; it gives up key and main status and stays in the window list.
    virtual void orderOut(WindowID window) = 0;
    // Closes the window as its close button would once the close is agreed: off screen, without asking anyone. The
    // window stays in the list with its content, so showing it again brings back what it showed.
    virtual void close(WindowID window) = 0;
    virtual bool isVisible(WindowID window) const = 0;
    // Asked when the user closes the window (its close button, the window manager's close): false keeps it open.
    // Without a handler the window closes.
    virtual void setShouldCloseHandler(WindowID window, std::function<bool()> shouldClose) = 0;
    // Told after the window stopped being the key window.
    virtual concurrency::Subscription addResignKeyObserver(WindowID window, std::function<void()> observer) = 0;
};

} // namespace orvane::platform
