#include "ui/qt/host/QtTrayIcon.h"

#include "ui/qt/host/QtToolTip.h"
#include "ui/qt/host/QtX11Connection.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QSurfaceFormat>

#include <cstdlib>
#include <xcb/xcb.h>

namespace orvane::ui {

namespace {

// Trays size their icons to their own height; this is the size asked for until the tray says.
constexpr int kIconPixels = 24;
// The pause before a tooltip shows, so that a pointer passing over the icon raises nothing.
constexpr int kToolTipDelayMilliseconds = 700;

struct Drawable {
    std::uint8_t depth = 0;
    xcb_window_t root = 0;
};

Drawable drawableOf(xcb_connection_t* connection, xcb_window_t window) {
    auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    Drawable drawable;
    if (geometry)
        drawable = {.depth = geometry->depth, .root = geometry->root};
    std::free(geometry);
    return drawable;
}

// The icon as assistive technology sees it: a button of the icon's accessible name (its tooltip as the description)
// that opens a popup, whose press is a click, opening the menu below the icon as a click on it does.
class TrayIconAccessible final : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit TrayIconAccessible(QtTrayIcon& icon) : QAccessibleObject(&icon), icon_(icon) {}

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QWindow* window() const override { return &icon_; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.hasPopup = true;
        state.invisible = !icon_.isExposed();
        return state;
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return icon_.accessibleName();
        if (kind == QAccessible::Description)
            return icon_.toolTip();
        return {};
    }
    QRect rect() const override { return QRect(icon_.mapToGlobal(QPoint(0, 0)), icon_.size()); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), showMenuAction()}; }
    void doAction(const QString& action) override {
        if ((action == pressAction() || action == showMenuAction()) && icon_.onClick)
            icon_.onClick(icon_.mapToGlobal(QPoint(0, icon_.height())));
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QtTrayIcon& icon_;
};

} // namespace

QtTrayIcon::QtTrayIcon(TrayIconBackdrop backdrop) : accessibleName_(QStringLiteral("Tavrin")) {
    setFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    // A tray gives an embedded window the size its size hints ask for at least, a pixel wide when they ask for none.
    setMinimumSize(QSize(kIconPixels, kIconPixels));
    resize(kIconPixels, kIconPixels);
    setTitle(accessibleName_);
    // A surface with alpha is what makes Qt choose a 32-bit visual for the window.
    if (backdrop == TrayIconBackdrop::transparency) {
        QSurfaceFormat format = requestedFormat();
        format.setAlphaBufferSize(8);
        setFormat(format);
    }
    create();
    if (xcb_connection_t* connection = qtX11Connection()) {
        depth_ = drawableOf(connection, static_cast<xcb_window_t>(winId())).depth;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // Qt's accessibility cache owns the interface and deletes it with the window.
    QAccessible::registerAccessibleInterface(new TrayIconAccessible(*this));
    toolTipDelay_.setSingleShot(true);
    toolTipDelay_.setInterval(kToolTipDelayMilliseconds);
    QObject::connect(&toolTipDelay_, &QTimer::timeout, this, [this] {
        if (toolTip_.isEmpty())
            return;
        shownToolTip_ = std::make_unique<QtToolTip>(toolTip_);
        shownToolTip_->showBelow(QCursor::pos());
    });
}

QtTrayIcon::~QtTrayIcon() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void QtTrayIcon::setPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

void QtTrayIcon::setToolTip(QString toolTip) {
    toolTip_ = std::move(toolTip);
    if (shownToolTip_ && toolTip_.isEmpty())
        shownToolTip_.reset();
    else if (shownToolTip_)
        (shownToolTip_ = std::make_unique<QtToolTip>(toolTip_))->showBelow(QCursor::pos());
}

void QtTrayIcon::setAccessibleName(QString name) {
    if (name == accessibleName_)
        return;
    accessibleName_ = std::move(name);
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

QAccessibleInterface* QtTrayIcon::accessibleRoot() const {
    return QAccessible::queryAccessibleInterface(const_cast<QtTrayIcon*>(this));
}

void QtTrayIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area(QPoint(), size());
    if (depth_ == 32) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(area, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        if (traysBackground_.isNull())
            traysBackground_ = readTraysBackground();
        // Until a tray holds the window, and where its background cannot be read, the desktop's window colour is the
        // nearest guess at it.
        if (traysBackground_.isNull())
            painter.fillRect(area, QGuiApplication::palette().color(QPalette::Window));
        else
            painter.drawImage(area, traysBackground_);
    }
    if (picture_.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int side = std::min(width(), height());
    const QRect square((width() - side) / 2, (height() - side) / 2, side, side);
    painter.drawImage(square, picture_);
}

// The tray's background behind the window: the server paints it into the cleared window, and the screen's pixels
// there are read back. What the tray shows there changes only when it shows the window anew (an exposure), so that
// is when it is read again.
QImage QtTrayIcon::readTraysBackground() {
    xcb_connection_t* connection = qtX11Connection();
    if (!connection || !parentRelative_ || !isExposed() || !screen())
        return {};
    xcb_clear_area(connection, 0, static_cast<xcb_window_t>(winId()), 0, 0, 0, 0);
    return screen()->grabWindow(winId()).toImage();
}

void QtTrayIcon::exposeEvent(QExposeEvent* event) {
    traysBackground_ = {};
    QRasterWindow::exposeEvent(event);
}

void QtTrayIcon::resizeEvent(QResizeEvent* event) {
    traysBackground_ = {};
    QRasterWindow::resizeEvent(event);
}

// Qt hands a window none of its reparenting: the tray's taking the window and letting it go are seen among the
// connection's events.
bool QtTrayIcon::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_REPARENT_NOTIFY)
        return false;
    const auto* reparented = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
    if (reparented->window == static_cast<xcb_window_t>(winId()))
        followParent(reparented->parent);
    return false;
}

// A window whose background is its parent's must have the parent's depth, or the server refuses it, and refuses to
// move it into a parent of another depth: the window takes its parent's background only while the tray's window
// holding it has its depth, and gives it up when the tray lets it go, before another tray takes it.
void QtTrayIcon::followParent(std::uint32_t parent) {
    xcb_connection_t* connection = qtX11Connection();
    if (!connection || depth_ == 32)
        return;
    const auto window = static_cast<xcb_window_t>(winId());
    const Drawable holder = drawableOf(connection, parent);
    parentRelative_ = parent != holder.root && holder.depth == depth_;

    const std::uint32_t background = parentRelative_ ? XCB_BACK_PIXMAP_PARENT_RELATIVE : XCB_BACK_PIXMAP_NONE;
    xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXMAP, &background);
    traysBackground_ = {};
    update();
}

void QtTrayIcon::mousePressEvent(QMouseEvent* event) {
    toolTipDelay_.stop();
    shownToolTip_.reset();
    if ((event->button() == Qt::LeftButton || event->button() == Qt::RightButton) && onClick)
        onClick(event->globalPosition().toPoint());
    event->accept();
}

bool QtTrayIcon::event(QEvent* event) {
    if (event->type() == QEvent::Enter) {
        toolTipDelay_.start();
    } else if (event->type() == QEvent::Leave) {
        toolTipDelay_.stop();
        shownToolTip_.reset();
    }
    return QRasterWindow::event(event);
}

} // namespace orvane::ui
