#include "ui/qt/hud/HudWindowShape.h"

#include "ui/qt/host/QtX11Connection.h"
#include "ui/qt/host/X11CompositingManager.h"

#include <QQuickWindow>

#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace orvane::ui {

namespace {

std::vector<xcb_rectangle_t> rectanglesOf(const QRegion& region) {
    std::vector<xcb_rectangle_t> rectangles;
    rectangles.reserve(static_cast<std::size_t>(region.rectCount()));
    for (const QRect& rect : region)
        rectangles.push_back({static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                              static_cast<std::uint16_t>(rect.width()), static_cast<std::uint16_t>(rect.height())});
    return rectangles;
}

void setShape(xcb_connection_t* connection, xcb_window_t window, xcb_shape_kind_t kind, const QRegion& region) {
    const auto rectangles = rectanglesOf(region);
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
}

// Back to the server's default: the whole window.
void removeShape(xcb_connection_t* connection, xcb_window_t window, xcb_shape_kind_t kind) {
    xcb_shape_mask(connection, XCB_SHAPE_SO_SET, kind, window, 0, 0, XCB_PIXMAP_NONE);
}

} // namespace

std::unique_ptr<HudWindowShape> HudWindowShape::onX11(QQuickWindow& window, DrawnRegion drawnRegion,
                                                      platform::Logger logger) {
    xcb_connection_t* connection = qtX11Connection();
    if (!connection)
        return nullptr;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
    if (!shape || !shape->present) {
        logger.notice("hud_panel_unshaped", {{"reason", "no SHAPE extension", platform::Privacy::publicValue}});
        return nullptr;
    }
    auto made = std::unique_ptr<HudWindowShape>( // private constructor
        new HudWindowShape(window, std::move(drawnRegion), connection, std::move(logger)));
    made->compositingManager_ = X11CompositingManager::forScreenOf(
        made->windowId_, [shape = made.get()] { shape->followCompositingManager(); });
    if (!made->compositingManager_) {
        made->logger_.notice("hud_panel_unshaped", {{"reason", "no XFixes extension", platform::Privacy::publicValue}});
        return nullptr;
    }
    // Emitted on this thread at every frame, once the items are laid out and before the frame is drawn.
    made->frames_ =
        QObject::connect(&window, &QQuickWindow::afterAnimating, [shape = made.get()] { shape->refresh(); });
    made->followCompositingManager();
    return made;
}

HudWindowShape::HudWindowShape(QQuickWindow& window, DrawnRegion drawnRegion, xcb_connection_t* connection,
                               platform::Logger logger)
    // The window's id makes Qt create its X window now, with the flags and format it has been given.
    : window_(window), drawnRegion_(std::move(drawnRegion)), connection_(connection),
      windowId_(static_cast<std::uint32_t>(window.winId())), logger_(std::move(logger)),
      takesMouse_(!window.flags().testFlag(Qt::WindowTransparentForInput)) {}

HudWindowShape::~HudWindowShape() {
    QObject::disconnect(frames_);
}

void HudWindowShape::followCompositingManager() {
    logger_.info("hud_panel_compositing_manager",
                 {{"running", compositingManager_->isRunning() ? "true" : "false", platform::Privacy::publicValue}});
    refresh();
}

void HudWindowShape::setTakesMouse(bool takesMouse) {
    takesMouse_ = takesMouse;
    sendInputShape();
    xcb_flush(connection_);
}

void HudWindowShape::refresh() {
    if (compositingManager_->isRunning()) {
        if (shaped_)
            unshape();
        return;
    }
    const QRegion drawn = drawnRegion_();
    if (!shaped_ || drawn != shapedTo_)
        shapeTo(drawn);
}

void HudWindowShape::shapeTo(const QRegion& drawn) {
    shaped_ = true;
    shapedTo_ = drawn;
    setShape(connection_, windowId_, XCB_SHAPE_SK_BOUNDING, drawn);
    sendInputShape();
    xcb_flush(connection_);
}

void HudWindowShape::unshape() {
    shaped_ = false;
    shapedTo_ = QRegion();
    removeShape(connection_, windowId_, XCB_SHAPE_SK_BOUNDING);
    sendInputShape();
    xcb_flush(connection_);
}

// Qt keeps a window that ignores clicks out of their way with an empty input shape, and gives one that takes them an
// input shape of its size at that moment. Shaped, the window takes clicks only where it draws; unshaped, on the whole
// of it, whatever size it has grown to since.
void HudWindowShape::sendInputShape() {
    if (!takesMouse_)
        setShape(connection_, windowId_, XCB_SHAPE_SK_INPUT, QRegion());
    else if (shaped_)
        setShape(connection_, windowId_, XCB_SHAPE_SK_INPUT, shapedTo_);
    else
        removeShape(connection_, windowId_, XCB_SHAPE_SK_INPUT);
}

} // namespace orvane::ui
