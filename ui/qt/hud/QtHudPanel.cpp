/*
 * Runs the HUD panel as one frameless, always-on-top Qt Quick window with a see-through
 * background, placed from screen-space frames and shaped on X11 through HudWindowShape. The
 * constructor builds the window and, where the platform allows, the shape object, which asks back
 * for `drawnRegion` whenever it reshapes. `setContent` parents the engine's view into the window's
 * content item and keeps it the same size. Left presses reach the mouse-down monitors through one
 * filter on the whole application, installed when the first monitor is added.
 */
#include "ui/qt/hud/QtHudPanel.h"

#include "ui/qt/host/ScreenSpace.h"
#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/hud/HudDrawnShapes.h"
#include "ui/qt/hud/HudWindowShape.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSurfaceFormat>

#include <vector>

namespace orvane::ui {

namespace {

// Input transparency is left out here and switched on its own by the constructor and
// `setIgnoresMouseEvents`.
constexpr Qt::WindowFlags kPanelFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                        Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint |
                                        Qt::X11BypassWindowManagerHint;

} // namespace

QtHudPanel::QtHudPanel(ViewEngine& views, platform::Logger logger)
    : views_(views), logger_(std::move(logger)), window_(std::make_unique<QQuickWindow>()) {
    // The window starts ignoring clicks, matching `ignoresMouseEvents_`'s initial true.
    window_->setFlags(kPanelFlags | Qt::WindowTransparentForInput);
    // Only what the content draws is seen: the rest of the panel is see-through.
    QSurfaceFormat format = window_->format();
    // An alpha channel is what lets the transparent clear colour leave pixels see-through instead
    // of opaque.
    format.setAlphaBufferSize(8);
    window_->setFormat(format);
    window_->setColor(Qt::transparent);
    window_->setTitle(QStringLiteral("Tavrin HUD"));
    // Without a compositing manager the see-through pixels would show black: the window then takes the shape of what
    // it draws.
    shape_ = HudWindowShape::onX11(
        *window_, [this] { return drawnRegion(); }, logger_);
}

QtHudPanel::~QtHudPanel() {
    // The filter exists only once a monitor was added; the instance check skips removal when the
    // application object is already gone.
    if (filtering_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    // The shape goes first because it holds a reference to the window and a callback into this
    // panel.
    shape_.reset();
    // Hidden first: the scene graph lets go of its textures when the window leaves the screen.
    window_->hide();
    // The view is destroyed while the window whose content item is its parent still exists.
    view_.reset();
    window_.reset();
}

void QtHudPanel::setContent(platform::WindowContent content) {
    auto view = views_.createView(content);
    // On failure the error is logged and any previous view stays in place.
    if (!view) {
        logger_.error("hud_content_unavailable", {{"view", content.viewName, platform::Privacy::publicValue},
                                                  {"reason", view.error(), platform::Privacy::publicValue}});
        return;
    }
    // Assigning destroys the previous view, and with it the size connections that used it as their
    // context.
    view_ = std::move(*view);
    QQuickItem* root = window_->contentItem();
    view_->setParentItem(root);
    // Sets the size once now; the two connections below keep it in step with the root afterwards.
    view_->setSize(root->size());
    QObject::connect(root, &QQuickItem::widthChanged, view_.get(),
                     [item = view_.get(), root] { item->setWidth(root->width()); });
    QObject::connect(root, &QQuickItem::heightChanged, view_.get(),
                     [item = view_.get(), root] { item->setHeight(root->height()); });
}

void QtHudPanel::setContentSize(platform::Size size) {
    frame_.size = size;
    placeWindow();
}

void QtHudPanel::setFrameOrigin(platform::Point origin) {
    frame_.origin = origin;
    placeWindow();
}

void QtHudPanel::placeWindow() {
    const QRect area = fromScreenSpace(frame_);
    // A zero size is raised to 1, so a 0 × 0 content size still gives a 1 × 1 window.
    window_->setGeometry(area.x(), area.y(), std::max(area.width(), 1), std::max(area.height(), 1));
}

bool QtHudPanel::isVisible() const {
    return window_->isVisible();
}

void QtHudPanel::orderFrontRegardless() {
    // `shape_` is null off X11, so every use is guarded.
    if (shape_)
        shape_->refresh();
    window_->show();
    window_->raise();
}

void QtHudPanel::orderOut() {
    window_->hide();
}

bool QtHudPanel::isKeyWindow() const {
    return QGuiApplication::focusWindow() == window_.get();
}

void QtHudPanel::makeKeyAndOrderFront() {
    orderFrontRegardless();
    // Activation is asked for only when the panel may become key; otherwise it is only shown and
    // raised.
    if (mayBecomeKey_)
        window_->requestActivate();
}

void QtHudPanel::setIgnoresMouseEvents(bool ignores) {
    ignoresMouseEvents_ = ignores;
    window_->setFlag(Qt::WindowTransparentForInput, ignores);
    // The shape is told after Qt's flag changes, because Qt sets the input shape anew when that
    // flag changes.
    if (shape_)
        shape_->setTakesMouse(!ignores);
}

void QtHudPanel::setContentCorners(double radius, bool clipsToBounds) {
    cornerRadius_ = radius;
    clipsToBounds_ = clipsToBounds;
    // Corner radius and clipping change `drawnRegion`, so the shape is worked out again now rather
    // than at the next frame.
    if (shape_)
        shape_->refresh();
}

QRegion QtHudPanel::drawnRegion() const {
    const qreal pixelRatio = window_->devicePixelRatio();
    QQuickItem* content = window_->contentItem();
    QRegion drawn = hudDrawnRegion(hudDrawnShapes(*content), pixelRatio);
    if (clipsToBounds_)
        drawn &=
            hudDrawnRegion(std::vector<HudDrawnShape>{{QRectF(QPointF(), content->size()), cornerRadius_}}, pixelRatio);
    return drawn;
}

void QtHudPanel::display() {
    // Schedules a frame; each frame also refreshes the window's shape.
    window_->requestUpdate();
}

concurrency::Subscription QtHudPanel::addLocalMouseDownMonitor(MouseDownMonitor monitor) {
    // Installed once and kept until the panel is destroyed, even when every monitor has
    // unsubscribed.
    if (!filtering_) {
        QCoreApplication::instance()->installEventFilter(this);
        filtering_ = true;
    }
    // Tokens only grow, so erasing by token never removes a later monitor.
    const auto token = nextMonitor_++;
    (*monitors_)[token] = std::move(monitor);
    // The weak pointer makes unsubscribing after the panel is gone do nothing.
    return concurrency::Subscription([weak = std::weak_ptr(monitors_), token] {
        if (auto monitors = weak.lock())
            monitors->erase(token);
    });
}

bool QtHudPanel::eventFilter(QObject* watched, QEvent* event) {
    // A window's turn with the press is the one that counts; items see it again afterwards.
    if (event->type() != QEvent::MouseButtonPress || !watched->isWindowType() || monitors_->empty())
        return QObject::eventFilter(watched, event);
    const auto& press = static_cast<const QMouseEvent&>(*event);
    if (press.button() != Qt::LeftButton)
        return QObject::eventFilter(watched, event);
    const auto* window = static_cast<const QWindow*>(watched);
    const platform::HudMouseDown mouseDown{
        .inPanel = window == window_.get(),
        .locationInWindow = {press.position().x(), window->height() - press.position().y()}};
    // Iterates over a copy so monitors may subscribe or unsubscribe while they run; `contains`
    // skips ones removed during the loop.
    const auto monitors = *monitors_;
    for (const auto& [token, monitor] : monitors)
        if (monitors_->contains(token) && monitor(mouseDown) == platform::MouseDownDisposition::consume)
            return true;
    return QObject::eventFilter(watched, event);
}

} // namespace orvane::ui
