#pragma once

#include "concurrency/Subscription.h"
#include "platform/Geometry.h"
#include "platform/Screens.h"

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
    // The content reaches under the title bar, so the window's size is its content's size.
    bool fullSizeContentView = false;
    friend bool operator==(const WindowStyle&, const WindowStyle&) = default;
};

// What a window is made with.
struct WindowSpec {
    std::string title = {};
    Size contentSize = {};
    WindowStyle style = {};
    // The title is kept (for the window list, assistive technology) but not drawn.
    bool titleHidden = false;
    bool titlebarTransparent = false;
    // A drag anywhere on the window's background moves it.
    bool movableByBackground = false;
    // On: closing the window ends it (it leaves the window list). Off: a closed window stays, ready to be shown again.
    bool releasedWhenClosed = false;
    // The design kit's colour token of the window's background; empty: the platform's own.
    std::string backgroundToken = {};
    // The window leaves the screen while the application is not active, and comes back with it.
    bool hidesOnDeactivate = false;
    // Non-empty: the window's frame is saved under this name when the window is shown and whenever it changes while
    // shown (not while the application places it before showing it), and can be restored from it.
    std::string frameAutosaveName = {};
    friend bool operator==(const WindowSpec&, const WindowSpec&) = default;
};

// What a window shows: the view by its name, and that view's model. The port hands both to whoever draws the view
// (the Qt host finds the view by name and binds it to the model); it never looks inside the model.
struct WindowContent {
    std::string viewName = {};
    // A std::shared_ptr to the view model of the named view's kind.
    std::any viewModel = {};
};

// This application's own windows. Frames are in the screens' space (bottom-left origin, the primary screen at (0, 0));
// with a full-size content view a window's frame size is its content size. Main thread only; handlers and observers
// run on the main executor. Calls naming a window the port does not know do nothing and answer neutrally.
class ApplicationWindows {
public:
    using ShouldCloseHandler = std::function<bool()>;
    // Given the size a drag of the window's edge proposes, answers the size the window takes.
    using WillResizeHandler = std::function<Size(Size proposed)>;

    virtual ~ApplicationWindows() = default;

    // The window that receives keyboard input, if any.
    virtual std::optional<WindowID> keyWindow() const = 0;
    // The window the user works in (the key window or the one behind a panel), if any.
    virtual std::optional<WindowID> mainWindow() const = 0;
    // Every window of the application, front to back; empty when it has none.
    virtual std::vector<WindowID> windows() const = 0;
    // A new, empty window that is not shown (so neither key nor main); it joins the window list.
    virtual WindowID makeWindow() = 0;

    // A new window of `spec` showing `content`, not shown yet, its frame at the origin and of the content size it
    // names; it joins the window list.
    virtual WindowID makeWindow(const WindowSpec& spec, WindowContent content) = 0;
    // Replaces what the window shows; the window stays where and as it is. An empty content (no view name) shows
    // nothing.
    virtual void setContent(WindowID window, WindowContent content) = 0;
    virtual std::string title(WindowID window) const = 0;
    virtual WindowStyle style(WindowID window) const = 0;
    virtual void setStyle(WindowID window, WindowStyle style) = 0;

    // Frame and size.
    virtual Rect frame(WindowID window) const = 0;
    // Moves and sizes the window without redrawing it at once (the next drawing shows the change).
    virtual void setFrame(WindowID window, Rect frame) = 0;
    // Resizes the window to show content of `size`, keeping its top-left corner.
    virtual void setContentSize(WindowID window, Size size) = 0;
    // The limits of the user's resizing; at first none (zero, and unbounded).
    virtual Size minSize(WindowID window) const = 0;
    virtual void setMinSize(WindowID window, Size size) = 0;
    virtual Size maxSize(WindowID window) const = 0;
    virtual void setMaxSize(WindowID window, Size size) = 0;

    // Screens, from the Screens port. The screen the window lies most on; none when it lies on none.
    virtual std::optional<Screen> screen(WindowID window) const = 0;
    // The screen of the key window, else the primary screen; none without any screen.
    virtual std::optional<Screen> mainScreen() const = 0;
    // Puts the window in the middle of its screen's visible frame (the main screen's when it lies on none); without
    // any screen it stays where it is.
    virtual void center(WindowID window) = 0;
    // Sets the frame saved under the window's autosave name; false (nothing changes) when none is saved.
    virtual bool restoreSavedFrame(WindowID window) = 0;

    // Ordering. The application's own activation is the Application port's.
    // Shows the window in front of the application's others and makes it key.
    virtual void makeKeyAndOrderFront(WindowID window) = 0;
    // Shows the window in front even while another application is active.
    virtual void orderFrontRegardless(WindowID window) = 0;
    // Takes the window off screen; it gives up key and main status and stays in the window list.
    virtual void orderOut(WindowID window) = 0;
    // Closes the window as its close button would once the close is agreed: off screen, without asking anyone. The
    // window stays in the list with its content (unless its spec releases it when closed), so showing it again brings
    // back what it showed.
    virtual void close(WindowID window) = 0;
    // The application lets go of the window: it leaves the screen and the window list for good, and the identifier
    // names no window any more.
    virtual void release(WindowID window) = 0;
    virtual bool isVisible(WindowID window) const = 0;
    bool isKey(WindowID window) const { return keyWindow() == window; }

    // Events.
    // Asked when the user closes the window (its close button, the desktop's close): false keeps it open. Without a
    // handler the window closes.
    virtual void setShouldCloseHandler(WindowID window, ShouldCloseHandler shouldClose) = 0;
    // Asked while the user drags the window's edge; without a handler the window takes the proposed size (within its
    // minimum and maximum).
    virtual void setWillResizeHandler(WindowID window, WillResizeHandler willResize) = 0;
    // Told after the window stopped being the key window.
    virtual concurrency::Subscription addResignKeyObserver(WindowID window, std::function<void()> observer) = 0;

    // Sheets: a window shown attached to another, in front of it.
    virtual void beginSheet(WindowID window, WindowID sheet) = 0;
    virtual std::optional<WindowID> attachedSheet(WindowID window) const = 0;
    // Ends the attached sheet: it leaves the screen and the window has none.
    virtual void endSheet(WindowID window) = 0;
};

} // namespace orvane::platform
