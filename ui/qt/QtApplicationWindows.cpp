#include "ui/qt/QtApplicationWindows.h"

#include "ui/qt/ViewEngine.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::ui {

namespace {

Qt::WindowFlags flagsFor(const platform::WindowStyle& style) {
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

constexpr double kUnboundedWindowSize = std::numeric_limits<double>::infinity();

double windowOverlapArea(const platform::Rect& a, const platform::Rect& b) {
    const double width = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double height = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    return width > 0 && height > 0 ? width * height : 0;
}

// Qt's largest window size; an unbounded limit becomes it.
constexpr double kQtWindowSizeMax = (1 << 24) - 1;

int wholePoints(double value) {
    return static_cast<int>(std::lround(std::clamp(value, 0.0, kQtWindowSizeMax)));
}

// Asks the window's should-close handler when the desktop closes the window (a refusal keeps it open), and reports
// the user's resizing.
class CloseGate final : public QObject {
public:
    std::function<bool()> shouldClose;
    std::function<void()> resized;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && shouldClose && !shouldClose()) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::Resize && resized)
            resized();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

struct QtApplicationWindows::Record {
    std::unique_ptr<QQuickWindow> window; // none: a record made without a spec
    std::unique_ptr<QQuickItem> view;
    platform::WindowSpec spec;
    platform::WindowStyle style;
    platform::Rect frame;
    platform::Size minSize;
    platform::Size maxSize{kUnboundedWindowSize, kUnboundedWindowSize};
    WillResizeHandler willResize;
    std::optional<platform::WindowID> sheet;
    // Set while the frame is being put on the Qt window, whose resize events are then ours, not the user's.
    bool placing = false;
    CloseGate gate;
    concurrency::Signal<> resignedKey;
};

QtApplicationWindows::QtApplicationWindows(ViewEngine& views, const platform::Screens& screens, platform::Logger logger)
    : views_(views), screens_(screens), logger_(std::move(logger)), context_(std::make_unique<QObject>()) {
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, context_.get(),
                     [this](QWindow* focused) { focusChanged(focused); });
}

QtApplicationWindows::~QtApplicationWindows() {
    context_.reset();
    for (auto& [id, record] : records_) {
        // Hidden first: the scene graph lets go of its textures when the window leaves the screen.
        if (record->window)
            record->window->hide();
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
    return main_ && isVisible(*main_) ? main_ : std::nullopt;
}

platform::WindowID QtApplicationWindows::makeWindow() {
    const platform::WindowID id{++lastID_};
    records_[id] = std::make_unique<Record>();
    order_.push_back(id);
    return id;
}

platform::WindowID QtApplicationWindows::makeWindow(const platform::WindowSpec& spec, platform::WindowContent content) {
    const platform::WindowID id = makeWindow();
    Record& record = *records_[id];
    record.spec = spec;
    record.style = spec.style;
    record.window = std::make_unique<QQuickWindow>();
    QQuickWindow& window = *record.window;
    window.setFlags(flagsFor(spec.style));
    window.setTitle(QString::fromStdString(spec.title));
    applyFrame(record, platform::Rect{{0, 0}, spec.contentSize});
    window.installEventFilter(&record.gate);
    record.gate.resized = [this, &record] { userResized(record); };
    if (!spec.backgroundToken.empty()) {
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
    if (!view) {
        logger_.error("window_content_unavailable", {{"view", content.viewName, platform::Privacy::publicValue},
                                                     {"reason", view.error(), platform::Privacy::publicValue}});
        return;
    }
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
    main_ = window;
    saveFrame(*record);
}

void QtApplicationWindows::orderFrontRegardless(platform::WindowID window) {
    Record* record = find(window);
    if (!record || !record->window)
        return;
    bringToFront(window);
    record->window->show();
    record->window->raise();
    saveFrame(*record);
}

void QtApplicationWindows::orderOut(platform::WindowID window) {
    Record* record = find(window);
    if (!record || !record->window)
        return;
    record->window->hide();
    if (main_ == window)
        main_.reset();
    // Qt moves the focus on its own; the resign-key notice follows from that change.
}

void QtApplicationWindows::close(platform::WindowID window) {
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

std::string QtApplicationWindows::title(platform::WindowID window) const {
    const Record* record = find(window);
    return record ? record->spec.title : std::string();
}

platform::WindowStyle QtApplicationWindows::style(platform::WindowID window) const {
    const Record* record = find(window);
    return record ? record->style : platform::WindowStyle{};
}

void QtApplicationWindows::setStyle(platform::WindowID window, platform::WindowStyle style) {
    Record* record = find(window);
    if (!record)
        return;
    record->style = style;
    if (record->window) {
        const bool shown = record->window->isVisible();
        record->window->setFlags(flagsFor(style));
        applyLimits(*record);
        if (shown)
            record->window->show(); // new flags take effect on the next showing
    }
}

platform::Rect QtApplicationWindows::frame(platform::WindowID window) const {
    const Record* record = find(window);
    return record ? record->frame : platform::Rect{};
}

void QtApplicationWindows::setFrame(platform::WindowID window, platform::Rect frame) {
    if (Record* record = find(window))
        applyFrame(*record, frame);
}

void QtApplicationWindows::setContentSize(platform::WindowID window, platform::Size size) {
    Record* record = find(window);
    if (!record)
        return;
    // The top-left corner stays: in a bottom-left space the origin moves by the change of height.
    const platform::Rect old = record->frame;
    applyFrame(*record, platform::Rect{{old.minX(), old.maxY() - size.height}, size});
}

platform::Size QtApplicationWindows::minSize(platform::WindowID window) const {
    const Record* record = find(window);
    return record ? record->minSize : platform::Size{};
}

void QtApplicationWindows::setMinSize(platform::WindowID window, platform::Size size) {
    if (Record* record = find(window)) {
        record->minSize = size;
        applyLimits(*record);
    }
}

platform::Size QtApplicationWindows::maxSize(platform::WindowID window) const {
    const Record* record = find(window);
    return record ? record->maxSize : platform::Size{kUnboundedWindowSize, kUnboundedWindowSize};
}

void QtApplicationWindows::setMaxSize(platform::WindowID window, platform::Size size) {
    if (Record* record = find(window)) {
        record->maxSize = size;
        applyLimits(*record);
    }
}

std::optional<platform::Screen> QtApplicationWindows::screen(platform::WindowID window) const {
    const Record* record = find(window);
    if (!record)
        return std::nullopt;
    std::optional<platform::Screen> best;
    double bestArea = 0;
    for (const platform::Screen& candidate : screens_.screens()) {
        const double area = windowOverlapArea(record->frame, candidate.frame);
        if (area > bestArea) {
            bestArea = area;
            best = candidate;
        }
    }
    return best;
}

std::optional<platform::Screen> QtApplicationWindows::mainScreen() const {
    if (const auto key = keyWindow())
        if (auto keyScreen = screen(*key))
            return keyScreen;
    const auto all = screens_.screens();
    return all.empty() ? std::nullopt : std::optional<platform::Screen>(all.front());
}

void QtApplicationWindows::center(platform::WindowID window) {
    Record* record = find(window);
    if (!record)
        return;
    auto target = screen(window);
    if (!target)
        target = mainScreen();
    if (!target)
        return;
    const platform::Rect& visible = target->visibleFrame;
    const platform::Size size = record->frame.size;
    applyFrame(*record, platform::Rect{{visible.minX() + (visible.size.width - size.width) / 2,
                                        visible.minY() + (visible.size.height - size.height) / 2},
                                       size});
}

bool QtApplicationWindows::restoreSavedFrame(platform::WindowID window) {
    Record* record = find(window);
    if (!record || record->spec.frameAutosaveName.empty())
        return false;
    const auto saved = savedFrames_.find(record->spec.frameAutosaveName);
    if (saved == savedFrames_.end())
        return false;
    applyFrame(*record, saved->second);
    return true;
}

void QtApplicationWindows::release(platform::WindowID window) {
    Record* record = find(window);
    if (!record)
        return;
    orderOut(window);
    for (auto& [id, other] : records_)
        if (other->sheet == window)
            other->sheet.reset();
    if (lastKey_ == window)
        lastKey_.reset();
    std::erase(order_, window);
    // Dropped on a later turn: the release may come from a click inside the window's own view.
    auto owned = std::move(records_.find(window)->second);
    records_.erase(window);
    if (owned->window) {
        owned->gate.resized = nullptr;
        owned->window->removeEventFilter(&owned->gate);
    }
    QObject* context = context_.get();
    QMetaObject::invokeMethod(
        context,
        [dropped = std::shared_ptr<Record>(std::move(owned))]() mutable {
            dropped->view.reset();
            dropped->window.reset();
        },
        Qt::QueuedConnection);
}

void QtApplicationWindows::setWillResizeHandler(platform::WindowID window, WillResizeHandler willResize) {
    if (Record* record = find(window))
        record->willResize = std::move(willResize);
}

void QtApplicationWindows::beginSheet(platform::WindowID window, platform::WindowID sheet) {
    Record* parent = find(window);
    Record* attached = find(sheet);
    if (!parent || !attached || window == sheet)
        return;
    parent->sheet = sheet;
    if (parent->window && attached->window) {
        attached->window->setTransientParent(parent->window.get());
        attached->window->setModality(Qt::WindowModal);
    }
    makeKeyAndOrderFront(sheet);
}

std::optional<platform::WindowID> QtApplicationWindows::attachedSheet(platform::WindowID window) const {
    const Record* record = find(window);
    return record ? record->sheet : std::nullopt;
}

void QtApplicationWindows::endSheet(platform::WindowID window) {
    Record* record = find(window);
    if (!record || !record->sheet)
        return;
    orderOut(*std::exchange(record->sheet, std::nullopt));
}

double QtApplicationWindows::primaryTop() const {
    const auto all = screens_.screens();
    return all.empty() ? 0 : all.front().frame.maxY();
}

void QtApplicationWindows::applyFrame(Record& record, platform::Rect frame) {
    record.frame = frame;
    if (record.window) {
        record.placing = true;
        applyLimits(record);
        record.window->setGeometry(static_cast<int>(std::lround(frame.minX())),
                                   static_cast<int>(std::lround(primaryTop() - frame.maxY())),
                                   wholePoints(frame.size.width), wholePoints(frame.size.height));
        record.placing = false;
    }
    saveFrame(record);
}

void QtApplicationWindows::applyLimits(Record& record) {
    if (!record.window)
        return;
    if (!record.style.resizable) {
        // Only the application sizes it.
        const QSize size(wholePoints(record.frame.size.width), wholePoints(record.frame.size.height));
        record.window->setMinimumSize(size);
        record.window->setMaximumSize(size);
        return;
    }
    record.window->setMinimumSize(QSize(wholePoints(record.minSize.width), wholePoints(record.minSize.height)));
    record.window->setMaximumSize(QSize(wholePoints(record.maxSize.width), wholePoints(record.maxSize.height)));
}

void QtApplicationWindows::saveFrame(const Record& record) {
    if (!record.spec.frameAutosaveName.empty() && record.window && record.window->isVisible())
        savedFrames_[record.spec.frameAutosaveName] = record.frame;
}

void QtApplicationWindows::userResized(Record& record) {
    if (record.placing || !record.window)
        return;
    const QSize now = record.window->size();
    platform::Size size{static_cast<double>(now.width()), static_cast<double>(now.height())};
    size.width = std::clamp(size.width, record.minSize.width, std::max(record.minSize.width, record.maxSize.width));
    size.height =
        std::clamp(size.height, record.minSize.height, std::max(record.minSize.height, record.maxSize.height));
    if (record.willResize)
        size = record.willResize(size);
    const platform::Rect old = record.frame;
    applyFrame(record, platform::Rect{{old.minX(), old.maxY() - size.height}, size});
}

void QtApplicationWindows::focusChanged(QWindow* focused) {
    const auto previous = lastKey_;
    lastKey_ = idOf(focused);
    if (previous && previous != lastKey_)
        if (Record* record = find(*previous))
            record->resignedKey.emit();
}

} // namespace orvane::ui
