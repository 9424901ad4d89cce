#pragma once

#include "concurrency/Subscription.h"
#include "platform/ApplicationWindows.h"
#include "platform/Geometry.h"

#include <functional>

namespace orvane::platform {

// A left mouse-down as the application's local event monitor sees it.
struct HudMouseDown {
    // Whether the event's window is the HUD panel; the monitor sees the application's other windows' clicks too.
    bool inPanel = false;
    // Where the click landed in the event's window: points from the window's bottom-left corner.
    Point locationInWindow;
};

// What a mouse-down monitor does with the event: hand it on to the window, or take it.
enum class MouseDownDisposition { passOn, consume };

// The heads-up display's window: one borderless, transparent panel that never activates the application when shown or
// clicked, floats above the Dock on every space and over full-screen applications, cannot be moved by the user, opens
// and closes without window animation and never takes part in window cycling. It hosts the HUD's content; this port
// is the window around it. The composition root makes it once; it lives for the whole run.
//
// A new panel is ordered out, not key, may become key, ignores mouse events, has no shadow, its content has corner
// radius 0 without clipping, and its frame is empty at (0, 0). Frames are in screen points with a bottom-left origin,
// as `Screens` gives them. Main thread only; monitors run on the main executor.
class HudPanel {
public:
    using MouseDownMonitor = std::function<MouseDownDisposition(const HudMouseDown&)>;

    virtual ~HudPanel() = default;

    // What the panel shows: the HUD's view and its model, handed to whoever draws it (the Qt host).
    virtual void setContent(WindowContent content) = 0;

    virtual Rect frame() const = 0;
    // The panel has no border or title, so its content size is its frame size. The origin stays where it is.
    virtual void setContentSize(Size size) = 0;
    virtual void setFrameOrigin(Point origin) = 0;

    virtual bool isVisible() const = 0;
    // Shows the panel in front without activating the application.
    virtual void orderFrontRegardless() = 0;
    // Hides the panel; a key panel gives up key status.
    virtual void orderOut() = 0;

    virtual bool isKeyWindow() const = 0;
    // Shows the panel and makes it key when it may become key; it stays what it was otherwise.
    virtual void makeKeyAndOrderFront() = 0;
    virtual bool mayBecomeKey() const = 0;
    // Whether the panel may become key from now on; a panel that is key stays so until it is ordered out.
    virtual void setMayBecomeKey(bool mayBecomeKey) = 0;

    // An ignoring panel lets clicks through to whatever lies below it.
    virtual bool ignoresMouseEvents() const = 0;
    virtual void setIgnoresMouseEvents(bool ignores) = 0;

    virtual bool hasShadow() const = 0;
    virtual void setHasShadow(bool hasShadow) = 0;
    // Recomputes the shadow from the content's current shape.
    virtual void invalidateShadow() = 0;

    // The rounded corners of the content, and whether the content is clipped to them.
    virtual double contentCornerRadius() const = 0;
    virtual bool contentClipsToBounds() const = 0;
    virtual void setContentCorners(double radius, bool clipsToBounds) = 0;

    // Draws whatever content is waiting to be drawn now, ordered in or not.
    virtual void display() = 0;

    // Watches every left mouse-down the application receives, in its windows or in this panel, before the window gets
    // it. Monitors run in the order they were added; the first that consumes the event ends it. A panel that ignores
    // mouse events or is ordered out receives none. Resetting the subscription removes the monitor.
    virtual concurrency::Subscription addLocalMouseDownMonitor(MouseDownMonitor monitor) = 0;
};

} // namespace orvane::platform
