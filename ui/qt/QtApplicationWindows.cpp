/*
 * Keeps one record per window id, each owning a Qt Quick window, its content view, its spec, a
 * close filter and a resign-key signal. order_ lists ids front to back and is reordered only
 * through bringToFront; main_ follows the last window made key and clears when that window is
 * ordered out. Focus changes arrive through focusChanged, which compares against lastKey_ to find
 * the window that lost focus. No record is ever removed, so an id stays valid for the object's
 * lifetime.
 */
#include "ui/qt/QtApplicationWindows.h"

#include "ui/qt/ViewEngine.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace orvane::ui {

namespace {

Qt::WindowFlags flagsFor(const platform::WindowStyle& style) {
    // CustomizeWindowHint turns off Qt's default decorations, so only the buttons added below
    // appear; a resizable style also gets the maximize button.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if (style.titled)
        flags |= Qt::WindowTitleHint;
    if (style.closable)
        flags |= Qt::WindowCloseButtonHint;
    if (style.miniaturizable)
        flags |= Qt::WindowMinimizeButtonHint;
    if (style.resizable)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// Asks the window's should-close handler when the window manager closes the window; a refusal keeps it open.
class CloseGate final : public QObject {
public:
    std::function<bool()> shouldClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Without a handler, or when it agrees, the event passes on and the window closes;
        // ignoring it and returning true stops the close.
        if (event->type() == QEvent::Close && shouldClose && !shouldClose()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

struct QtApplicationWindows::Record {
    std::unique_ptr<QQuickWindow> window; // none: a record made without a spec
    std::unique_ptr<QQuickItem> view;
    platform::WindowSpec spec;
    CloseGate gate;
    // Emitted by focusChanged when this window loses the focus.
    concurrency::Signal<> resignedKey;
};

QtApplicationWindows::QtApplicationWindows(ViewEngine& views, platform::Logger logger)
    : views_(views), logger_(std::move(logger)), context_(std::make_unique<QObject>()) {
    // context_ is the receiver, so resetting it first in the destructor ends the connection before
    // the records are torn down.
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, context_.get(),
                     [this](QWindow* focused) { focusChanged(focused); });
}

QtApplicationWindows::~QtApplicationWindows() {
    context_.reset();
    for (auto& [id, record] : records_) {
        // Hidden first: the scene graph lets go of its textures when the window leaves the screen.
        if (record->window)
            record->window->hide();
        // The view is dropped before the window whose content item it is parented to.
        record->view.reset();
        record->window.reset();
    }
}

QtApplicationWindows::Record* QtApplicationWindows::find(platform::WindowID window) const {
    auto it = records_.find(window);
    return it == records_.end() ? nullptr : it->second.get();
}

std::optional<platform::WindowID> QtApplicationWindows::idOf(const QWindow* window) const {
    for (const auto& [id, record] : records_)
        if (window && record->window.get() == window)
            return id;
    return std::nullopt;
}

std::optional<platform::WindowID> QtApplicationWindows::keyWindow() const {
    return idOf(QGuiApplication::focusWindow());
}

std::optional<platform::WindowID> QtApplicationWindows::mainWindow() const {
    if (auto key = keyWindow())
        return key;
    // With no focused window of ours, the last window made key stands in while it is still
    // visible.
    return main_ && isVisible(*main_) ? main_ : std::nullopt;
}

platform::WindowID QtApplicationWindows::makeWindow() {
    const platform::WindowID id{++lastID_};
    // A bare record has no Qt window, so the show and order calls skip it, yet it is still listed
    // by windows().
    records_[id] = std::make_unique<Record>();
    order_.push_back(id);
    return id;
}

platform::WindowID QtApplicationWindows::makeWindow(const platform::WindowSpec& spec, platform::WindowContent content) {
    const platform::WindowID id = makeWindow();
    Record& record = *records_[id];
    record.spec = spec;
    record.window = std::make_unique<QQuickWindow>();
    QQuickWindow& window = *record.window;
    window.setFlags(flagsFor(spec.style));
    window.setTitle(QString::fromStdString(spec.title));
    const QSize size(static_cast<int>(spec.contentSize.width), static_cast<int>(spec.contentSize.height));
    window.resize(size);
    // A fixed-size window gets equal minimum and maximum sizes; a 400 by 300 content size pins
    // both to 400 by 300.
    if (!spec.style.resizable) {
        window.setMinimumSize(size);
        window.setMaximumSize(size);
    }
    window.installEventFilter(&record.gate);
    if (!spec.backgroundToken.empty()) {
        // The lambda holds the window and the theme by reference; with the window as connection
        // context, the recolouring stops when the window is destroyed.
        auto paint = [&window, &theme = views_.theme(), token = spec.backgroundToken] {
            window.setColor(theme.token(token));
        };
        paint();
        QObject::connect(&views_.theme(), &Theme::appearanceChanged, &window, paint);
    }
    setContent(id, std::move(content));
    return id;
}

void QtApplicationWindows::setContent(platform::WindowID window, platform::WindowContent content) {
    Record* record = find(window);
    if (!record || !record->window)
        return;
    auto view = views_.createView(content);
    // On failure the error is logged and any previous view stays in place.
    if (!view) {
        logger_.error("window_content_unavailable", {{"view", content.viewName, platform::Privacy::publicValue},
                                                     {"reason", view.error(), platform::Privacy::publicValue}});
        return;
    }
    // Replacing the pointer destroys the previous view and with it its size connections, whose
    // context is that view.
    record->view = std::move(*view);
    QQuickItem* root = record->window->contentItem();
    record->view->setParentItem(root);
    // The view fills the window and follows its size.
    record->view->setSize(root->size());
    QObject::connect(root, &QQuickItem::widthChanged, record->view.get(),
                     [item = record->view.get(), root] { item->setWidth(root->width()); });
    QObject::connect(root, &QQuickItem::heightChanged, record->view.get(),
                     [item = record->view.get(), root] { item->setHeight(root->height()); });
}

void QtApplicationWindows::bringToFront(platform::WindowID window) {
    // Erase, then insert at the front, so an id is never listed twice and the front of order_ is
    // the frontmost window.
    std::erase(order_, window);
    order_.insert(order_.begin(), window);
}

void QtApplicationWindows::makeKeyAndOrderFront(platform::WindowID window) {
    Record* record = find(window);
    if (!record || !record->window)
        return;
    bringToFront(window);
    record->window->show();
    record->window->raise();
    record->window->requestActivate();
    // Only this call sets main_; orderFrontRegardless raises the window without focusing it and
    // leaves main_ alone.
    main_ = window;
}

void QtApplicationWindows::orderFrontRegardless(platform::WindowID window) {
    Record* record = find(window);
    if (!record || !record->window)
        return;
    bringToFront(window);
    record->window->show();
    record->window->raise();
}

void QtApplicationWindows::orderOut(platform::WindowID window) {
    Record* record = find(window);
    if (!record || !record->window)
        return;
    // The window is only hidden; its record and its place in order_ remain, so it can be shown
    // again.
    record->window->hide();
    if (main_ == window)
        main_.reset();
    // Qt moves the focus on its own; the resign-key notice follows from that change.
}

void QtApplicationWindows::close(platform::WindowID window) {
    // Closing is hiding: the Qt window and its record are kept.
    orderOut(window);
}

bool QtApplicationWindows::isVisible(platform::WindowID window) const {
    const Record* record = find(window);
    return record && record->window && record->window->isVisible();
}

void QtApplicationWindows::setShouldCloseHandler(platform::WindowID window, std::function<bool()> shouldClose) {
    if (Record* record = find(window))
        record->gate.shouldClose = std::move(shouldClose);
}

concurrency::Subscription QtApplicationWindows::addResignKeyObserver(platform::WindowID window,
                                                                     std::function<void()> observer) {
    Record* record = find(window);
    return record ? record->resignedKey.connect(std::move(observer)) : concurrency::Subscription();
}

QQuickWindow* QtApplicationWindows::qtWindow(platform::WindowID window) const {
    const Record* record = find(window);
    return record ? record->window.get() : nullptr;
}

void QtApplicationWindows::focusChanged(QWindow* focused) {
    const auto previous = lastKey_;
    lastKey_ = idOf(focused);
    // Example: focus moving from window 1 to window 2 emits on 1; moving from 1 to a window not
    // ours, or to none, also emits on 1; gaining focus from none emits nothing.
    if (previous && previous != lastKey_)
        if (Record* record = find(*previous))
            record->resignedKey.emit();
}

} // namespace orvane::ui
