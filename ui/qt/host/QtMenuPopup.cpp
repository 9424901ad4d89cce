#include "ui/qt/host/QtMenuPopup.h"

#include "ui/qt/host/BorrowedInputFocus.h"
#include "ui/qt/host/MenuPopupAdapter.h"
#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/host/X11PointerGrab.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>

namespace orvane::ui {

namespace {

constexpr const char* kWindowName = "orvaneMenuPopup";
// A submenu overlaps its parent by this much, as menus on the desktop do, and lines its first row up with its row.
constexpr int kSubmenuOverlap = 4;
constexpr int kRowInset = 5;

// Positioners and text lay out when a window next polishes; the popup is sized before it is shown, so its view is
// laid out now, the innermost items first.
void polishTree(QQuickItem* item) {
    for (QQuickItem* child : item->childItems())
        polishTree(child);
    item->ensurePolished();
}

bool isRow(const QQuickItem* item) {
    return item->objectName() == QLatin1String("menuRow") || item->objectName() == QLatin1String("menuSeparator");
}

void collectRows(QQuickItem* item, std::vector<QQuickItem*>& rows) {
    for (QQuickItem* child : item->childItems()) {
        if (isRow(child))
            rows.push_back(child);
        else
            collectRows(child, rows);
    }
}

} // namespace

// The window of one popup: it hands the keys to its menu, and takes the pointer and the keyboard once the display
// shows it (a grab asked for sooner fails).
class MenuPopupWindow final : public QQuickWindow {
public:
    explicit MenuPopupWindow(QtMenuPopup& popup) : popup_(popup) {
        setFlags(Qt::Popup | Qt::FramelessWindowHint);
        setObjectName(QString::fromLatin1(kWindowName));
    }

protected:
    void exposeEvent(QExposeEvent* event) override {
        QQuickWindow::exposeEvent(event);
        if (isExposed() && popup_.parent_ == nullptr)
            popup_.grabInput();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (popup_.root().handleKey(event->key()))
            return event->accept();
        QQuickWindow::keyPressEvent(event);
    }

private:
    QtMenuPopup& popup_;
};

// While a menu is open: a press outside all its popups closes it, and what the pointer does over one popup while
// another holds the grab goes to the popup under it.
class MenuPopupGrabFilter final : public QObject {
public:
    explicit MenuPopupGrabFilter(QtMenuPopup& root) : root_(root) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (!watched->isWindowType() ||
            (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove))
            return false;
        auto* window = static_cast<QWindow*>(watched);
        auto& mouse = static_cast<QMouseEvent&>(*event);
        const QPoint global = mouse.globalPosition().toPoint();
        QtMenuPopup* under = root_.popupAt(global);
        const bool ours = root_.holdsWindow(window);
        if (!under) {
            if (type != QEvent::MouseButtonPress)
                return false;
            root_.close();
            return ours;
        }
        if (under->window() == window)
            return false;
        QWindow* target = under->window();
        QMouseEvent moved(type, target->mapFromGlobal(global), global, mouse.button(), mouse.buttons(),
                          mouse.modifiers(), mouse.pointingDevice());
        QCoreApplication::sendEvent(target, &moved);
        return true;
    }

private:
    QtMenuPopup& root_;
};

QtMenuPopup::QtMenuPopup(ViewEngine& views, std::shared_ptr<MenuPopupModel> model, QString name,
                         platform::Logger logger, std::function<void()> onClosed)
    : views_(views), model_(std::move(model)), name_(std::move(name)), logger_(std::move(logger)),
      onClosed_(std::move(onClosed)) {}

QtMenuPopup::QtMenuPopup(ViewEngine& views, std::shared_ptr<MenuPopupModel> model, QString name, QtMenuPopup* parent)
    : views_(views), model_(std::move(model)), name_(std::move(name)), parent_(parent) {}

QtMenuPopup::~QtMenuPopup() {
    submenu_.reset();
    if (grabFilter_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(grabFilter_.get());
    focus_.reset(); // while the window still shows and holds it
    if (window_)
        window_->hide();
}

bool QtMenuPopup::build() {
    if (window_)
        return true;
    window_ = std::make_unique<MenuPopupWindow>(*this);
    window_->setColor(Qt::transparent);
    window_->setTitle(name_);
    adapter_ = std::make_unique<MenuPopupAdapter>(
        model_, name_, [this](std::size_t row, MenuPopupModel::Choice choice) { handleChoice(row, choice); });
    auto view = views_.createItem(ViewEngine::moduleFile(QStringLiteral("menu/MenuPopupView.qml")), adapter_.get());
    if (!view) {
        window_.reset();
        adapter_.reset();
        return false;
    }
    view_ = std::move(*view);
    view_->setParentItem(window_->contentItem());
    return true;
}

void QtMenuPopup::openAt(QPoint point) {
    if (!build())
        return;
    adapter_->validate();
    polishTree(view_.get());
    place(point);
    open_ = true;
    window_->show();
    if (!parent_) {
        grabFilter_ = std::make_unique<MenuPopupGrabFilter>(*this);
        QCoreApplication::instance()->installEventFilter(grabFilter_.get());
    }
}

void QtMenuPopup::place(QPoint point) {
    const QSize size(std::max(1, static_cast<int>(view_->implicitWidth())),
                     std::max(1, static_cast<int>(view_->implicitHeight())));
    view_->setSize(size);
    QRect frame(point, size);
    if (const QScreen* screen = QGuiApplication::screenAt(point)) {
        const QRect area = screen->availableGeometry();
        // Past the bottom (a tray at the foot of the screen): the menu opens upwards from the point.
        if (frame.bottom() > area.bottom())
            frame.moveBottom(std::max(area.top() + size.height() - 1, point.y()));
        if (frame.bottom() > area.bottom())
            frame.moveBottom(area.bottom());
        if (frame.right() > area.right())
            frame.moveRight(area.right());
        frame.moveTopLeft({std::max(frame.left(), area.left()), std::max(frame.top(), area.top())});
    }
    window_->setGeometry(frame);
}

void QtMenuPopup::close() {
    if (parent_)
        return root().close();
    const bool wasOpen = open_;
    hideAll();
    if (grabFilter_) {
        QCoreApplication::instance()->removeEventFilter(grabFilter_.get());
        grabFilter_.reset();
    }
    if (wasOpen && onClosed_)
        onClosed_();
}

void QtMenuPopup::hideAll() {
    if (submenu_)
        submenu_->hideAll();
    if (!window_ || !open_)
        return;
    open_ = false;
    if (grabbed_) {
        focus_.reset();
        window_->setKeyboardGrabEnabled(false);
        window_->setMouseGrabEnabled(false);
        grabbed_ = false;
    }
    window_->hide();
}

bool QtMenuPopup::isOpen() const {
    return open_;
}

QQuickWindow* QtMenuPopup::window() const {
    return window_.get();
}

QtMenuPopup* QtMenuPopup::openSubmenu() const {
    return submenu_ && submenu_->isOpen() ? submenu_.get() : nullptr;
}

void QtMenuPopup::grabInput() {
    // Qt's offscreen platform (the tests, the snapshots) has no pointer or keyboard to grab.
    if (grabbed_ || !open_ || QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    const bool keyboard = window_->setKeyboardGrabEnabled(true);
    const auto window = static_cast<std::uint32_t>(window_->winId());
    const bool pointer = keyboard && grabX11Pointer(window) && window_->setMouseGrabEnabled(true);
    if (!pointer) {
        if (keyboard)
            window_->setKeyboardGrabEnabled(false);
        logger_->notice("menu_popup_input_unavailable",
                        {{"held", keyboard ? "pointer" : "keyboard", platform::Privacy::publicValue}});
        close();
        return;
    }
    grabbed_ = true;
    // The keyboard's grab brings every key to this process; the focus brings them to this window within it, and
    // tells assistive technology where the keyboard is. No window manager handles a popup: it takes the focus itself.
    focus_ = std::make_unique<BorrowedInputFocus>(window);
}

void QtMenuPopup::handleChoice(std::size_t row, MenuPopupModel::Choice choice) {
    if (choice == MenuPopupModel::Choice::closeMenu)
        root().close();
    else if (choice == MenuPopupModel::Choice::openSubmenu)
        openSubmenuOf(row);
}

std::vector<QQuickItem*> QtMenuPopup::rowItems() const {
    std::vector<QQuickItem*> rows;
    if (view_)
        collectRows(view_.get(), rows);
    std::ranges::sort(rows, [](const QQuickItem* a, const QQuickItem* b) { return a->y() < b->y(); });
    return rows;
}

void QtMenuPopup::openSubmenuOf(std::size_t row) {
    const auto model = model_->submenu(row);
    const auto rows = rowItems();
    if (!model || row >= rows.size())
        return;
    if (submenu_)
        submenu_->hideAll();
    const QString title = QString::fromStdString(model_->rows()[row].title);
    submenu_ = std::unique_ptr<QtMenuPopup>(new QtMenuPopup(views_, model, title, this)); // private constructor
    const QPoint rowTop = window_->mapToGlobal(rows[row]->mapToScene(QPointF(0, 0)).toPoint());
    const QRect frame = window_->geometry();
    QPoint corner(frame.right() + 1 - kSubmenuOverlap, rowTop.y() - kRowInset);
    submenu_->openAt(corner);
    // No room on the right: the submenu opens on the left of its menu.
    if (submenu_->window_ && submenu_->window_->geometry().left() < corner.x())
        submenu_->window_->setX(frame.left() - submenu_->window_->width() + kSubmenuOverlap);
}

QtMenuPopup& QtMenuPopup::root() {
    return parent_ ? parent_->root() : *this;
}

QtMenuPopup& QtMenuPopup::innermost() {
    QtMenuPopup* open = openSubmenu();
    return open ? open->innermost() : *this;
}

QtMenuPopup* QtMenuPopup::popupAt(QPoint global) {
    if (QtMenuPopup* open = openSubmenu())
        if (QtMenuPopup* found = open->popupAt(global))
            return found;
    return open_ && window_->geometry().contains(global) ? this : nullptr;
}

bool QtMenuPopup::holdsWindow(const QWindow* window) {
    if (window_ && window == window_.get())
        return true;
    return submenu_ && submenu_->holdsWindow(window);
}

bool QtMenuPopup::handleKey(int key) {
    if (!open_)
        return false;
    QtMenuPopup& inner = innermost();
    switch (key) {
    case Qt::Key_Down:
        inner.adapter_->highlightNext();
        return true;
    case Qt::Key_Up:
        inner.adapter_->highlightPrevious();
        return true;
    case Qt::Key_Home:
        inner.adapter_->highlightFirst();
        return true;
    case Qt::Key_End:
        inner.adapter_->highlightLast();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        inner.adapter_->chooseHighlighted();
        return true;
    case Qt::Key_Right:
        if (const auto row = inner.model_->highlighted(); row && inner.model_->rows()[*row].hasSubmenu) {
            inner.adapter_->chooseHighlighted();
            if (QtMenuPopup* opened = inner.openSubmenu())
                opened->adapter_->highlightNext();
        }
        return true;
    case Qt::Key_Left:
        if (inner.parent_)
            inner.hideAll();
        return true;
    case Qt::Key_Escape:
        if (inner.parent_)
            inner.hideAll();
        else
            close();
        return true;
    default:
        return false;
    }
}

std::optional<QPoint> QtMenuPopup::enabledEntryOnScreen(const QString& title) {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* popup = dynamic_cast<MenuPopupWindow*>(window);
        // Exposed: drawn on the display, and holding the pointer, which a popup takes as it is exposed.
        if (!popup || !popup->isVisible() || !popup->isExposed())
            continue;
        std::vector<QQuickItem*> rows;
        collectRows(popup->contentItem(), rows);
        for (QQuickItem* row : rows) {
            if (row->property("rowTitle").toString() != title || !row->property("rowEnabled").toBool())
                continue;
            // The row is as wide as the menu, whatever its own item's width.
            const double middle = row->mapToScene(QPointF(0, row->height() / 2.0)).y();
            return popup->mapToGlobal(QPoint(popup->width() / 2, static_cast<int>(middle)));
        }
    }
    return std::nullopt;
}

} // namespace orvane::ui
