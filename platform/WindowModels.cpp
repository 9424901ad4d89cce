/*
 * Keeps each window as a record in a map keyed by an increasing identifier, with a separate
 * front-to-back order list and the identifiers of the key and main windows. Port calls and
 * simulated user actions go through shared helpers: applyFrame for every frame change,
 * bringToFront for showing, hide for leaving the screen, and setKey for key changes. Frames are
 * remembered under autosave names only while a window is visible. Screen answers come from the
 * Screens port by largest overlap. Calls naming an unknown window do nothing and return empty
 * values.
 */
#include "platform/WindowModels.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace orvane::platform {

namespace {

constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// Width or height is zero or negative when the rectangles merely touch or are apart, and then the
// area is zero. For example, frames 0..100 and 100..200 along x overlap nowhere.
double overlapArea(const Rect& a, const Rect& b) {
    const double width = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double height = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    return width > 0 && height > 0 ? width * height : 0;
}

// The frame of a window resized to `size` with its top-left corner kept (frames grow downwards from the top).
Rect keepingTopLeft(const Rect& frame, Size size) {
    // The top edge (maxY) stays fixed. A frame at (0,0) of 100×200 has maxY 200, so resizing it to
    // 50×80 gives origin (0,120).
    return Rect{Point{frame.minX(), frame.maxY() - size.height}, size};
}

} // namespace

WindowModels::Record* WindowModels::find(WindowID window) {
    auto it = records_.find(window);
    return it == records_.end() ? nullptr : &it->second;
}

const WindowModels::Record* WindowModels::find(WindowID window) const {
    auto it = records_.find(window);
    return it == records_.end() ? nullptr : &it->second;
}

// The default does nothing, so plain instances record no calls.
void WindowModels::noteCall(std::string_view, WindowID) {}

WindowID WindowModels::add(Record record) {
    // `lastID_` is pre-incremented, so the first window is 1 and zero never names a window.
    ++made_;
    const WindowID window{++lastID_};
    // A new window is unlimited in size until setMaxSize says otherwise, and maxSize answers the
    // same for unknown windows.
    record.maxSize = Size{kUnbounded, kUnbounded};
    records_.emplace(window, std::move(record));
    order_.push_back(window); // made windows are not ordered in front
    return window;
}

WindowID WindowModels::makeWindow() {
    noteCall("makeWindow", {});
    return add(Record{});
}

WindowID WindowModels::makeWindow(const WindowSpec& spec, WindowContent content) {
    noteCall("makeWindow", {});
    Record record;
    record.spec = spec;
    record.style = spec.style;
    record.content = std::move(content);
    // The frame starts at the origin with the spec's content size. Frames of windows made without
    // a spec stay empty.
    record.frame = Rect{Point{}, spec.contentSize};
    return add(std::move(record));
}

void WindowModels::setContent(WindowID window, WindowContent content) {
    noteCall("setContent", window);
    if (Record* record = find(window))
        record->content = std::move(content);
}

std::string WindowModels::title(WindowID window) const {
    const Record* record = find(window);
    return record && record->spec ? record->spec->title : std::string();
}

WindowStyle WindowModels::style(WindowID window) const {
    const Record* record = find(window);
    return record ? record->style : WindowStyle{};
}

void WindowModels::setStyle(WindowID window, WindowStyle style) {
    noteCall("setStyle", window);
    if (Record* record = find(window))
        record->style = style;
}

Rect WindowModels::frame(WindowID window) const {
    const Record* record = find(window);
    return record ? record->frame : Rect{};
}

// All frame changes pass here so that a visible autosaved window's remembered frame follows every
// move and resize.
void WindowModels::applyFrame(Record& record, Rect frame) {
    record.frame = frame;
    saveFrame(record);
}

void WindowModels::saveFrame(const Record& record) {
    // Only what the user could see is remembered: a window being placed before it is shown keeps the saved frame that
    // it may still restore.
    if (record.visible && record.spec && !record.spec->frameAutosaveName.empty())
        savedFrames_[record.spec->frameAutosaveName] = record.frame;
}

void WindowModels::setFrame(WindowID window, Rect frame) {
    noteCall("setFrame", window);
    if (Record* record = find(window))
        applyFrame(*record, frame);
}

void WindowModels::setContentSize(WindowID window, Size size) {
    noteCall("setContentSize", window);
    if (Record* record = find(window))
        applyFrame(*record, keepingTopLeft(record->frame, size));
}

Size WindowModels::minSize(WindowID window) const {
    const Record* record = find(window);
    return record ? record->minSize : Size{};
}

void WindowModels::setMinSize(WindowID window, Size size) {
    noteCall("setMinSize", window);
    if (Record* record = find(window))
        record->minSize = size;
}

Size WindowModels::maxSize(WindowID window) const {
    const Record* record = find(window);
    return record ? record->maxSize : Size{kUnbounded, kUnbounded};
}

void WindowModels::setMaxSize(WindowID window, Size size) {
    noteCall("setMaxSize", window);
    if (Record* record = find(window))
        record->maxSize = size;
}

std::optional<Screen> WindowModels::screen(WindowID window) const {
    const Record* record = find(window);
    if (!record)
        return std::nullopt;
    // The screen with the largest positive overlap wins, and an earlier screen keeps a tie. A
    // frame lying on no screen yields none.
    std::optional<Screen> best;
    double bestArea = 0;
    for (const Screen& candidate : screens_.screens()) {
        const double area = overlapArea(record->frame, candidate.frame);
        if (area > bestArea) {
            bestArea = area;
            best = candidate;
        }
    }
    return best;
}

std::optional<Screen> WindowModels::mainScreen() const {
    // The key window's screen is used when it is on one. Otherwise the first screen the port lists
    // is used, and none when there are no screens.
    if (key_)
        if (auto keyScreen = screen(*key_))
            return keyScreen;
    const auto all = screens_.screens();
    return all.empty() ? std::nullopt : std::optional<Screen>(all.front());
}

void WindowModels::center(WindowID window) {
    noteCall("center", window);
    Record* record = find(window);
    if (!record)
        return;
    // This falls back to the main screen when the window lies on no screen, and leaves the frame
    // unchanged when there is none.
    auto target = screen(window);
    if (!target)
        target = mainScreen();
    if (!target)
        return;
    const Rect& visible = target->visibleFrame;
    const Size size = record->frame.size;
    // This centres within the visible frame, keeping the size. For a visible frame of 1000×800 at
    // the origin and a 200×100 window, the new origin is (400,350).
    applyFrame(*record, Rect{Point{visible.minX() + (visible.size.width - size.width) / 2,
                                   visible.minY() + (visible.size.height - size.height) / 2},
                             size});
}

bool WindowModels::restoreSavedFrame(WindowID window) {
    noteCall("restoreSavedFrame", window);
    Record* record = find(window);
    // Returns false without touching the frame when the window has no autosave name or nothing is
    // saved under it.
    if (!record || !record->spec || record->spec->frameAutosaveName.empty())
        return false;
    auto saved = savedFrames_.find(record->spec->frameAutosaveName);
    if (saved == savedFrames_.end())
        return false;
    applyFrame(*record, saved->second);
    return true;
}

std::optional<Rect> WindowModels::savedFrame(std::string_view name) const {
    auto saved = savedFrames_.find(name);
    return saved == savedFrames_.end() ? std::nullopt : std::optional<Rect>(saved->second);
}

void WindowModels::bringToFront(WindowID window, Record& record) {
    // Erasing before inserting keeps each identifier in the order list at most once, with the
    // front at index 0.
    std::erase(order_, window);
    order_.insert(order_.begin(), window);
    record.visible = true;
    record.hiddenByDeactivation = false;
    // The frame is saved here because the window has only now become visible. Frames set while it
    // was hidden were not remembered.
    saveFrame(record);
}

void WindowModels::setKey(std::optional<WindowID> window) {
    const auto previous = key_;
    key_ = window;
    // Main follows the key window whenever one becomes key, but clearing key leaves main as it
    // was.
    if (window)
        main_ = window;
    // The previous key window's observers fire only when the key actually moves to another window
    // or to none, and only after `key_` already holds the new value.
    if (previous && previous != window)
        if (Record* record = find(*previous))
            record->resignedKey.emit();
}

void WindowModels::makeKeyAndOrderFront(WindowID window) {
    noteCall("makeKeyAndOrderFront", window);
    if (Record* record = find(window)) {
        bringToFront(window, *record);
        setKey(window);
    }
}

void WindowModels::orderFrontRegardless(WindowID window) {
    noteCall("orderFrontRegardless", window);
    if (Record* record = find(window))
        bringToFront(window, *record);
}

void WindowModels::hide(WindowID window, Record& record) {
    record.visible = false;
    record.hiddenByDeactivation = false;
    // An attached sheet leaves the screen with its parent, recursively, but stays attached.
    // Clearing key goes through setKey so resign-key observers run.
    if (record.sheet)
        if (Record* sheet = find(*record.sheet))
            hide(*record.sheet, *sheet);
    if (main_ == window)
        main_.reset();
    if (key_ == window)
        setKey(std::nullopt);
}

void WindowModels::orderOut(WindowID window) {
    noteCall("orderOut", window);
    if (Record* record = find(window))
        hide(window, *record);
}

void WindowModels::close(WindowID window) {
    noteCall("close", window);
    Record* record = find(window);
    if (!record)
        return;
    hide(window, *record);
    // The record stays available for showing again unless the spec asks for release on close.
    if (record->spec && record->spec->releasedWhenClosed)
        forget(window);
}

void WindowModels::release(WindowID window) {
    noteCall("release", window);
    if (Record* record = find(window)) {
        hide(window, *record);
        forget(window);
    }
}

// Parents' sheet links to this window are cleared first so that no record names a window that no
// longer exists. After this, any Record pointer to the window is dangling.
void WindowModels::forget(WindowID window) {
    for (auto& [id, record] : records_)
        if (record.sheet == window)
            record.sheet.reset();
    std::erase(order_, window);
    records_.erase(window);
}

bool WindowModels::isVisible(WindowID window) const {
    const Record* record = find(window);
    return record && record->visible;
}

void WindowModels::setShouldCloseHandler(WindowID window, ShouldCloseHandler shouldClose) {
    noteCall("setShouldCloseHandler", window);
    if (Record* record = find(window))
        record->shouldClose = std::move(shouldClose);
}

void WindowModels::setWillResizeHandler(WindowID window, WillResizeHandler willResize) {
    noteCall("setWillResizeHandler", window);
    if (Record* record = find(window))
        record->willResize = std::move(willResize);
}

concurrency::Subscription WindowModels::addResignKeyObserver(WindowID window, std::function<void()> observer) {
    noteCall("addResignKeyObserver", window);
    Record* record = find(window);
    // An unknown window gets an empty subscription, and its observer is never connected.
    return record ? record->resignedKey.connect(std::move(observer)) : concurrency::Subscription();
}

void WindowModels::beginSheet(WindowID window, WindowID sheet) {
    noteCall("beginSheet", window);
    Record* parent = find(window);
    Record* attached = find(sheet);
    // A window cannot be its own sheet, and both windows must exist.
    if (!parent || !attached || window == sheet)
        return;
    // The sheet is shown and brought to the front, but not made key.
    parent->sheet = sheet;
    bringToFront(sheet, *attached);
}

std::optional<WindowID> WindowModels::attachedSheet(WindowID window) const {
    const Record* record = find(window);
    return record ? record->sheet : std::nullopt;
}

void WindowModels::endSheet(WindowID window) {
    noteCall("endSheet", window);
    Record* record = find(window);
    if (!record || !record->sheet)
        return;
    // The link is cleared before hiding, so attachedSheet already answers none when the sheet's
    // hide runs.
    const WindowID sheet = *std::exchange(record->sheet, std::nullopt);
    if (Record* attached = find(sheet))
        hide(sheet, *attached);
}

const WindowSpec* WindowModels::spec(WindowID window) const {
    const Record* record = find(window);
    return record && record->spec ? &*record->spec : nullptr;
}

const WindowContent* WindowModels::content(WindowID window) const {
    const Record* record = find(window);
    return record ? &record->content : nullptr;
}

bool WindowModels::clickCloseButton(WindowID window) {
    noteCall("clickCloseButton", window);
    Record* record = find(window);
    // A hidden or non-closable window ignores the click, and no handler is consulted.
    if (!record || !record->visible || !record->style.closable)
        return false;
    // Without a handler the window always closes. A handler returning false keeps it open and
    // answers false.
    if (record->shouldClose && !record->shouldClose())
        return false;
    close(window);
    return true;
}

Size WindowModels::dragResize(WindowID window, Size proposed) {
    noteCall("dragResize", window);
    Record* record = find(window);
    // An unknown window answers a zero size, while a hidden or fixed-size window answers its
    // unchanged size.
    if (!record)
        return {};
    if (!record->visible || !record->style.resizable)
        return record->frame.size;
    // The upper bound is max(min, max) so that std::clamp's lower bound never exceeds its upper
    // bound when maxSize is below minSize. With min 200×100, max 800×600 and a proposed 1000×50,
    // the result is 800×100.
    Size size{
        std::clamp(proposed.width, record->minSize.width, std::max(record->minSize.width, record->maxSize.width)),
        std::clamp(proposed.height, record->minSize.height, std::max(record->minSize.height, record->maxSize.height))};
    if (record->willResize)
        size = record->willResize(size);
    applyFrame(*record, keepingTopLeft(record->frame, size));
    return size;
}

void WindowModels::clickWindow(WindowID window) {
    noteCall("clickWindow", window);
    Record* record = find(window);
    if (!record || !record->visible)
        return;
    bringToFront(window, *record);
    setKey(window);
}

void WindowModels::resignKey() {
    noteCall("resignKey", {});
    setKey(std::nullopt);
}

void WindowModels::applicationDidResignActive() {
    for (auto& [window, record] : records_)
        if (record.visible && record.spec && record.spec->hidesOnDeactivate) {
            record.visible = false;
            record.hiddenByDeactivation = true;
            if (main_ == window)
                main_.reset();
        }
    setKey(std::nullopt);
}

void WindowModels::applicationDidBecomeActive() {
    for (auto& [window, record] : records_)
        if (std::exchange(record.hiddenByDeactivation, false))
            record.visible = true;
}

} // namespace orvane::platform
