#pragma once

#include "platform/Log.h"

#include <QMetaObject>
#include <QRegion>

#include <cstdint>
#include <functional>
#include <memory>

class QQuickWindow;
struct xcb_connection_t;

namespace orvane::ui {

class X11CompositingManager;

// The HUD panel's window shaped to what it draws, on an X screen without a compositing manager. The panel is a window
// of 32-bit colour whose see-through pixels only a compositing manager blends with what lies below; without one the
// server shows them as they are, black, over the bottom of the screen. So while none runs, the window's bounding shape
// is the pixels it draws, and so is its input shape while it takes clicks (it has none while it ignores them): clicks
// elsewhere reach what lies below. When a compositing manager starts, both
// shapes go and the window is as Qt made it, the whole of it taking clicks or none; when the last one stops, they come
// back. What the items draw is worked out again at every frame the window draws, and sent to the server only when it
// changed. Main thread only.
class HudWindowShape {
public:
    // The window's pixels that show what it draws now, worked out by `drawnRegion`.
    using DrawnRegion = std::function<QRegion()>;

    // None off X11 (the offscreen platform) or on a server without the SHAPE and XFixes extensions.
    static std::unique_ptr<HudWindowShape> onX11(QQuickWindow& window, DrawnRegion drawnRegion,
                                                 platform::Logger logger);
    ~HudWindowShape();
    HudWindowShape(const HudWindowShape&) = delete;
    HudWindowShape& operator=(const HudWindowShape&) = delete;

    // Called once the window's own ignoring of clicks has changed (Qt then sets its input shape anew): whether it takes
    // clicks where it draws.
    void setTakesMouse(bool takesMouse);
    // Shapes the window to what it draws now. Each frame does; a window about to be shown calls it first, so that it
    // does not show the shape of what it drew when it was last on screen, and so does a change of what is drawn that
    // no frame shows yet.
    void refresh();

private:
    HudWindowShape(QQuickWindow& window, DrawnRegion drawnRegion, xcb_connection_t* connection,
                   platform::Logger logger);
    void followCompositingManager();
    void shapeTo(const QRegion& drawn);
    void unshape();
    void sendInputShape();

    QQuickWindow& window_;
    const DrawnRegion drawnRegion_;
    xcb_connection_t* const connection_;
    const std::uint32_t windowId_;
    platform::Logger logger_;
    std::unique_ptr<X11CompositingManager> compositingManager_;
    QMetaObject::Connection frames_;
    bool takesMouse_ = false;
    // Whether the shapes are on the window, and the drawn pixels they were made of.
    bool shaped_ = false;
    QRegion shapedTo_;
};

} // namespace orvane::ui
