#include "ui/qt/host/QtApplicationWindows.h"

#include "ui/qt/host/ScreenSpace.h"
#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/host/WindowBackgroundDrag.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::ui {

namespace {

Qt::WindowFlags flagsFor(const platform::WindowStyle& style) {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if (!style.titled)
        return flags | Qt::FramelessWindowHint;
    flags |= Qt::WindowTitleHint;
    if (style.closable)
        flags |= Qt::WindowCloseButtonHint;
    if (style.miniaturizable)
        flags |= Qt::WindowMinimizeButtonHint;
    if (style.resizable)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// Qt's largest window size: a window whose maximum is this has none.
constexpr int kQtLargestWindowSize = (1 << 24) - 1;

// A limit in Qt's whole points; an unbounded one is Qt's largest window size.
int qtLimit(double value, bool roundUp) {
    if (!std::isfinite(value) || value >= kQtLargestWindowSize)
        return kQtLargestWindowSize;
    return std::max(0, static_cast<int>(roundUp ? std::ceil(value) : std::floor(value)));
}

// The Qt size of a window: Qt shows no window narrower or lower than one point.
QRect shownArea(QRect area) {
    area.setWidth(std::max(area.width(), 1));
    area.setHeight(std::max(area.height(), 1));
    return area;
}

// Asks the owner when the window manager closes the window; a refusal keeps it open.
class CloseGate final : public QObject {
public:
    std::function<bool()> closeRequested;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && closeRequested && !closeRequested()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

struct QtApplicationWindows::Record {
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<WindowBackgroundDrag> background; // for a window movable by its background
    std::unique_ptr<QQuickItem> view;
    CloseGate gate;
    // The will-resize handler's answer was just applied: the window manager's reply to it is taken as it comes.
    bool correcting = false;

    ~Record() {
        // Hidden first: the scene graph lets go of its textures when the window leaves the screen.
        if (window)
            window->hide();
        view.reset();
        background.reset();
        window.reset();
    }
};

namespace {

// Takes a view off its window at once and destroys it on a later turn of the loop: the content may be replaced from
// inside the view's own handling of a click, which must not return into a destroyed item.
void retireView(std::unique_ptr<QQuickItem>& view) {
    if (!view)
        return;
    view->setVisible(false);
    view->setParentItem(nullptr);
    view.release()->deleteLater();
}

} // namespace

QtApplicationWindows::QtApplicationWindows(ViewEngine& views, const platform::Screens& screens, platform::Logger logger)
    : views_(views), logger_(std::move(logger)), model_(screens), context_(std::make_unique<QObject>()) {
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, context_.get(),
                     [this](QWindow* focused) { focusChanged(focused); });
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, context_.get(),
                     [this](Qt::ApplicationState state) { applicationStateChanged(state); });
}

QtApplicationWindows::~QtApplicationWindows() {
    context_.reset();
    records_.clear();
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

QQuickWindow* QtApplicationWindows::qtWindow(platform::WindowID window) const {
    const Record* record = find(window);
    return record ? record->window.get() : nullptr;
}

platform::WindowID QtApplicationWindows::makeWindow(const platform::WindowSpec& spec, platform::WindowContent content) {
    const platform::WindowID id = model_.makeWindow(spec, {});
    auto& record = *records_.emplace(id, std::make_unique<Record>()).first->second;
    record.window = std::make_unique<QQuickWindow>();
    QQuickWindow& window = *record.window;
    window.setFlags(flagsFor(spec.style));
    window.setTitle(QString::fromStdString(spec.title));
    record.gate.closeRequested = [this, id] { return closeRequested(id); };
    window.installEventFilter(&record.gate);
    if (!spec.backgroundToken.empty()) {
        auto paint = [&window, &theme = views_.theme(), token = spec.backgroundToken] {
            window.setColor(theme.token(token));
        };
        paint();
        QObject::connect(&views_.theme(), &Theme::appearanceChanged, &window, paint);
    }
    if (spec.movableByBackground)
        record.background = std::make_unique<WindowBackgroundDrag>(*window.contentItem());
    auto follow = [this, id] { geometryChanged(id); };
    QObject::connect(&window, &QWindow::xChanged, context_.get(), follow);
    QObject::connect(&window, &QWindow::yChanged, context_.get(), follow);
    QObject::connect(&window, &QWindow::widthChanged, context_.get(), follow);
    QObject::connect(&window, &QWindow::heightChanged, context_.get(), follow);
    placeQtWindow(id);
    setContent(id, std::move(content));
    return id;
}

void QtApplicationWindows::setContent(platform::WindowID window, platform::WindowContent content) {
    Record* record = find(window);
    if (!record) {
        model_.setContent(window, std::move(content));
        return;
    }
    // The old view leaves the window whatever comes next: a window never goes on showing, and taking clicks for, a
    // content it was told to replace.
    retireView(record->view);
    if (content.viewName.empty()) {
        model_.setContent(window, std::move(content));
        return;
    }
    auto view = views_.createView(content);
    if (!view) {
        logger_.error("window_content_unavailable", {{"view", content.viewName, platform::Privacy::publicValue},
                                                     {"reason", view.error(), platform::Privacy::publicValue}});
        model_.setContent(window, {});
        return;
    }
    model_.setContent(window, std::move(content));
    attachView(*record, std::move(*view));
}

void QtApplicationWindows::attachView(Record& record, std::unique_ptr<QQuickItem> view) {
    record.view = std::move(view);
    QQuickItem* root = record.window->contentItem();
    record.view->setParentItem(root);
    // The view fills the window and follows its size.
    record.view->setSize(root->size());
    QObject::connect(root, &QQuickItem::widthChanged, record.view.get(),
                     [item = record.view.get(), root] { item->setWidth(root->width()); });
    QObject::connect(root, &QQuickItem::heightChanged, record.view.get(),
                     [item = record.view.get(), root] { item->setHeight(root->height()); });
}

void QtApplicationWindows::restoreView(platform::WindowID window) {
    Record* record = find(window);
    const platform::WindowContent* content = model_.content(window);
    if (!record || record->view || !content || content->viewName.empty())
        return;
    auto view = views_.createView(*content);
    if (!view) {
        logger_.error("window_content_unavailable", {{"view", content->viewName, platform::Privacy::publicValue},
                                                     {"reason", view.error(), platform::Privacy::publicValue}});
        return;
    }
    attachView(*record, std::move(*view));
}

void QtApplicationWindows::releaseClosedView(platform::WindowID window) {
    Record* record = find(window);
    if (!record || !record->view || model_.isVisible(window))
        return;
    std::shared_ptr<QQuickItem> view(record->view.release());
    view->setVisible(false);
    view->setParentItem(nullptr);
    // Destroyed on a later turn: the close may come from the view's own handling of a click, or from the window's close
    // event, which a deferred deletion would outlast.
    QTimer::singleShot(0, context_.get(), [view] {});
    // What the scene graph still keeps for the window (its textures, glyph caches) goes with the view.
    record->window->releaseResources();
}

void QtApplicationWindows::setStyle(platform::WindowID window, platform::WindowStyle style) {
    model_.setStyle(window, style);
    if (Record* record = find(window)) {
        record->window->setFlags(flagsFor(style));
        placeQtWindow(window);
    }
}

void QtApplicationWindows::placeQtWindow(platform::WindowID window) {
    Record* record = find(window);
    if (!record)
        return;
    QQuickWindow& qt = *record->window;
    const QRect area = shownArea(fromScreenSpace(model_.frame(window)));
    // The limits first: a window held to its old size would refuse the new one.
    if (model_.style(window).resizable) {
        const platform::Size least = model_.minSize(window);
        const platform::Size most = model_.maxSize(window);
        qt.setMinimumSize(QSize(qtLimit(least.width, true), qtLimit(least.height, true)));
        qt.setMaximumSize(QSize(std::max(qtLimit(most.width, false), qt.minimumWidth()),
                                std::max(qtLimit(most.height, false), qt.minimumHeight())));
    } else {
        qt.setMinimumSize(area.size());
        qt.setMaximumSize(area.size());
    }
    if (qt.geometry() != area)
        qt.setGeometry(area);
}

void QtApplicationWindows::setFrame(platform::WindowID window, platform::Rect frame) {
    model_.setFrame(window, frame);
    placeQtWindow(window);
}

void QtApplicationWindows::setContentSize(platform::WindowID window, platform::Size size) {
    model_.setContentSize(window, size);
    placeQtWindow(window);
}

void QtApplicationWindows::setMinSize(platform::WindowID window, platform::Size size) {
    model_.setMinSize(window, size);
    placeQtWindow(window);
}

void QtApplicationWindows::setMaxSize(platform::WindowID window, platform::Size size) {
    model_.setMaxSize(window, size);
    placeQtWindow(window);
}

void QtApplicationWindows::center(platform::WindowID window) {
    model_.center(window);
    placeQtWindow(window);
}

bool QtApplicationWindows::restoreSavedFrame(platform::WindowID window) {
    if (!model_.restoreSavedFrame(window))
        return false;
    placeQtWindow(window);
    return true;
}

void QtApplicationWindows::showQtWindow(platform::WindowID window, bool activate) {
    Record* record = find(window);
    if (!record)
        return;
    placeQtWindow(window);
    restoreView(window);
    record->window->show();
    record->window->raise();
    if (activate) {
        pendingKey_ = window;
        record->window->requestActivate();
    }
}

void QtApplicationWindows::makeKeyAndOrderFront(platform::WindowID window) {
    if (!find(window))
        return; // a window without a spec is never shown
    model_.makeKeyAndOrderFront(window);
    showQtWindow(window, true);
}

void QtApplicationWindows::orderFrontRegardless(platform::WindowID window) {
    if (!find(window))
        return;
    model_.orderFrontRegardless(window);
    showQtWindow(window, false);
}

void QtApplicationWindows::syncVisibility() {
    for (auto& [id, record] : records_) {
        const bool shown = model_.isVisible(id);
        if (shown && !record->window->isVisible())
            showQtWindow(id, false);
        else if (!shown && record->window->isVisible())
            record->window->hide();
        if (!shown && pendingKey_ == id)
            pendingKey_.reset();
    }
}

void QtApplicationWindows::dropReleased(bool deferred) {
    for (auto it = records_.begin(); it != records_.end();) {
        const auto listed = model_.windows();
        if (std::find(listed.begin(), listed.end(), it->first) != listed.end()) {
            ++it;
            continue;
        }
        if (pendingKey_ == it->first)
            pendingKey_.reset();
        std::shared_ptr<Record> released(std::move(it->second));
        it = records_.erase(it);
        released->window->hide();
        if (deferred) // destroyed once Qt is done with the event that closed or released it
            QTimer::singleShot(0, context_.get(), [released] {});
    }
}

void QtApplicationWindows::orderOut(platform::WindowID window) {
    model_.orderOut(window);
    syncVisibility();
}

void QtApplicationWindows::close(platform::WindowID window) {
    model_.close(window);
    syncVisibility();
    // A close or release may come from a click inside the window's own view: the Qt window goes on a later turn.
    dropReleased(true);
    releaseClosedView(window);
}

void QtApplicationWindows::release(platform::WindowID window) {
    model_.release(window);
    syncVisibility();
    dropReleased(true);
}

void QtApplicationWindows::setShouldCloseHandler(platform::WindowID window, ShouldCloseHandler shouldClose) {
    model_.setShouldCloseHandler(window, std::move(shouldClose));
}

void QtApplicationWindows::setWillResizeHandler(platform::WindowID window, WillResizeHandler willResize) {
    model_.setWillResizeHandler(window, std::move(willResize));
}

concurrency::Subscription QtApplicationWindows::addResignKeyObserver(platform::WindowID window,
                                                                     std::function<void()> observer) {
    return model_.addResignKeyObserver(window, std::move(observer));
}

void QtApplicationWindows::beginSheet(platform::WindowID window, platform::WindowID sheet) {
    Record* parent = find(window);
    Record* attached = find(sheet);
    if (!parent || !attached || window == sheet)
        return;
    // The sheet comes down from the middle of the parent's top edge.
    const platform::Rect over = model_.frame(window);
    const platform::Size size = model_.frame(sheet).size;
    model_.setFrame(sheet, {{over.minX() + (over.size.width - size.width) / 2, over.maxY() - size.height}, size});
    model_.beginSheet(window, sheet);
    // The parent takes no input while its sheet is up, so the sheet takes the keyboard.
    model_.makeKeyAndOrderFront(sheet);
    QQuickWindow& qt = *attached->window;
    qt.hide(); // Qt applies a modality when the window is shown
    qt.setTransientParent(parent->window.get());
    qt.setModality(Qt::WindowModal);
    showQtWindow(sheet, true);
}

void QtApplicationWindows::endSheet(platform::WindowID window) {
    const auto sheet = model_.attachedSheet(window);
    if (!sheet)
        return;
    const bool sheetWasKey = model_.keyWindow() == sheet;
    model_.endSheet(window);
    if (Record* attached = find(*sheet)) {
        attached->window->hide();
        attached->window->setModality(Qt::NonModal);
        attached->window->setTransientParent(nullptr);
    }
    syncVisibility();
    if (sheetWasKey && model_.isVisible(window))
        makeKeyAndOrderFront(window);
}

void QtApplicationWindows::focusChanged(QWindow* focused) {
    const auto id = idOf(focused);
    if (pendingKey_ && id && id != pendingKey_)
        return; // an earlier request reaching Qt late
    pendingKey_.reset();
    if (id)
        model_.clickWindow(*id);
    else
        model_.resignKey();
}

bool QtApplicationWindows::closeRequested(platform::WindowID window) {
    // What the close button does: the should-close handler decides, and an agreed close is the model's close.
    if (!model_.clickCloseButton(window))
        return false;
    syncVisibility();
    // The closing Qt window is still inside its close event: a window released when closed is destroyed after it.
    dropReleased(true);
    releaseClosedView(window);
    return true;
}

void QtApplicationWindows::geometryChanged(platform::WindowID window) {
    Record* record = find(window);
    if (!record || !model_.isVisible(window))
        return;
    const QRect area = record->window->geometry();
    const platform::Rect ours = model_.frame(window);
    if (area == shownArea(fromScreenSpace(ours)))
        return; // where the model has it: our own placing
    // The window manager moved or resized the window (the user's drag, its own placing).
    const platform::Rect moved = toScreenSpace(area);
    if (std::exchange(record->correcting, false) || moved.size == ours.size) {
        model_.setFrame(window, moved);
        return;
    }
    // The resize has happened already: the handler's answer is applied after it, keeping the top-left corner.
    model_.setFrame(window, {{moved.minX(), moved.maxY() - ours.size.height}, ours.size});
    const platform::Size answered = model_.dragResize(window, moved.size);
    if (answered != moved.size) {
        record->correcting = true;
        placeQtWindow(window);
    }
}

void QtApplicationWindows::applicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive)
        model_.applicationDidBecomeActive();
    else
        model_.applicationDidResignActive();
    syncVisibility();
}

} // namespace orvane::ui
