#include "ui/qt/host/QtLocalKeyMonitors.h"

#include "platform/linux/KeySymbolTable.h"
#include "ui/qt/host/QtX11Connection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QtGui/qguiapplication_platform.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

namespace orvane::ui {

namespace {

// Qt's names of the keys that are no printable character, as key symbols (printable ones share their code): what a
// key event without a native key symbol (a synthetic one, off X11) stands for.
constexpr std::array<std::pair<int, std::uint32_t>, 39> kQtKeySymbols{{
    {Qt::Key_Escape, XK_Escape},
    {Qt::Key_Tab, XK_Tab},
    {Qt::Key_Backspace, XK_BackSpace},
    {Qt::Key_Return, XK_Return},
    {Qt::Key_Enter, XK_KP_Enter},
    {Qt::Key_Delete, XK_Delete},
    {Qt::Key_Home, XK_Home},
    {Qt::Key_End, XK_End},
    {Qt::Key_Left, XK_Left},
    {Qt::Key_Up, XK_Up},
    {Qt::Key_Right, XK_Right},
    {Qt::Key_Down, XK_Down},
    {Qt::Key_PageUp, XK_Prior},
    {Qt::Key_PageDown, XK_Next},
    {Qt::Key_Shift, XK_Shift_L},
    {Qt::Key_Control, XK_Control_L},
    {Qt::Key_Alt, XK_Alt_L},
    {Qt::Key_Meta, XK_Super_L},
    {Qt::Key_CapsLock, XK_Caps_Lock},
    {Qt::Key_Help, XK_Help},
    {Qt::Key_F1, XK_F1},
    {Qt::Key_F2, XK_F2},
    {Qt::Key_F3, XK_F3},
    {Qt::Key_F4, XK_F4},
    {Qt::Key_F5, XK_F5},
    {Qt::Key_F6, XK_F6},
    {Qt::Key_F7, XK_F7},
    {Qt::Key_F8, XK_F8},
    {Qt::Key_F9, XK_F9},
    {Qt::Key_F10, XK_F10},
    {Qt::Key_F11, XK_F11},
    {Qt::Key_F12, XK_F12},
    {Qt::Key_F13, XK_F13},
    {Qt::Key_F14, XK_F14},
    {Qt::Key_F15, XK_F15},
    {Qt::Key_F16, XK_F16},
    {Qt::Key_F17, XK_F17},
    {Qt::Key_F18, XK_F18},
    {Qt::Key_F19, XK_F19},
}};

// The function keys past F12 that the X server's default keyboard description binds to launcher symbols (a PC
// keyboard's F13 key types XF86Tools there, F14 to F18 XF86Launch5 to 9): taken for the function keys they sit on.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 6> kLauncherFunctionKeys{{
    {XF86XK_Tools, XK_F13},
    {XF86XK_Launch5, XK_F14},
    {XF86XK_Launch6, XK_F15},
    {XF86XK_Launch7, XK_F16},
    {XF86XK_Launch8, XK_F17},
    {XF86XK_Launch9, XK_F18},
}};

bool tableKnows(std::uint32_t keysym) {
    return platform::linux_host::virtualKeyCodeForKeysym(keysym).has_value();
}

// Every key symbol the X server's layout binds to a key code, in the server's order: the first group's levels, the
// second group's, and so on. The layout is asked afresh (it changes when the user switches or reloads it); none off
// X11.
std::vector<std::uint32_t> layoutKeysyms(std::uint32_t keycode) {
    xcb_connection_t* connection = qtX11Connection();
    if (!connection || keycode < 8 || keycode > 255)
        return {};
    const auto cookie = xcb_get_keyboard_mapping(connection, static_cast<xcb_keycode_t>(keycode), 1);
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(connection, cookie, nullptr), &std::free);
    if (!reply)
        return {};
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int count = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    return std::vector<std::uint32_t>(symbols, symbols + count);
}

// What a key event stands for: the key (a symbol of the table) and what it types (the key's own symbol).
struct KeySymbols {
    std::uint32_t key = 0;
    std::uint32_t typed = 0;
};

// The key symbol of the table that a key event stands for: the key's own symbol when the table has it; else, on X11,
// another symbol the layout binds to the same key (a letter of a non-Latin layout is the Latin letter of its key in
// the layout's other group; a launcher symbol on a function key is that function key); else Qt's name of the key.
// What it types stays the key's own symbol (a Cyrillic letter types that letter, wherever it lies).
std::optional<KeySymbols> keySymbolsOf(const QKeyEvent& event) {
    const std::uint32_t own = event.nativeVirtualKey();
    if (own != 0 && tableKnows(own))
        return KeySymbols{own, own};
    if (event.nativeScanCode() != 0) {
        const auto bound = layoutKeysyms(event.nativeScanCode());
        for (const std::uint32_t keysym : bound)
            if (keysym != 0 && tableKnows(keysym))
                return KeySymbols{keysym, own != 0 ? own : keysym};
        for (const std::uint32_t keysym : bound)
            for (const auto& [launcher, function] : kLauncherFunctionKeys)
                if (keysym == launcher && tableKnows(function))
                    return KeySymbols{function, function};
    }
    const int key = event.key();
    if (key >= 0x20 && key <= 0x7e) {
        const auto keysym = static_cast<std::uint32_t>(key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key);
        return KeySymbols{keysym, keysym};
    }
    for (const auto& [qtKey, keysym] : kQtKeySymbols)
        if (qtKey == key)
            return KeySymbols{keysym, keysym};
    return std::nullopt;
}

std::uint64_t flagsOf(Qt::KeyboardModifiers modifiers) {
    namespace flag = platform::modifier_flag;
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= flag::shift;
    if (modifiers & Qt::ControlModifier)
        flags |= flag::control;
    if (modifiers & Qt::AltModifier)
        flags |= flag::option;
    if (modifiers & Qt::MetaModifier)
        flags |= flag::command;
    if (modifiers & Qt::KeypadModifier)
        flags |= flag::numericPad;
    return flags;
}

double secondsSinceStartUp() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

QtLocalKeyMonitors::QtLocalKeyMonitors() = default;

QtLocalKeyMonitors::~QtLocalKeyMonitors() {
    if (installed_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

std::optional<concurrency::Subscription>
QtLocalKeyMonitors::addLocalMonitor(std::uint64_t mask, platform::KeyboardEvents::LocalHandler handler) {
    if (!installed_) {
        QCoreApplication::instance()->installEventFilter(this);
        installed_ = true;
    }
    const auto token = nextToken_++;
    (*monitors_)[token] = {mask, std::move(handler)};
    return concurrency::Subscription([weak = std::weak_ptr(monitors_), token] {
        if (auto monitors = weak.lock())
            monitors->erase(token);
    });
}

std::optional<platform::KeyEvent> QtLocalKeyMonitors::keyEventFor(const QKeyEvent& event) {
    const auto symbols = keySymbolsOf(event);
    if (!symbols)
        return std::nullopt;
    const std::uint32_t* keysym = &symbols->key;
    const auto keyCode = platform::linux_host::virtualKeyCodeForKeysym(*keysym);
    if (!keyCode)
        return std::nullopt;
    platform::KeyEvent key;
    key.keyCode = *keyCode;
    // Qt reports the modifiers held around a key; for a modifier key itself, those held once it went down or up.
    const std::uint64_t held = flagsOf(event.modifiers());
    if (platform::linux_host::modifierFlagForKeysym(*keysym)) {
        key.type = platform::KeyEventType::flagsChanged;
        key.modifierFlags = held;
    } else {
        // A shortcut override stands for the press it precedes.
        key.type = event.type() == QEvent::KeyRelease ? platform::KeyEventType::keyUp : platform::KeyEventType::keyDown;
        // Control is Control here, whatever the key (Command is the Super key): a shortcut typed into the
        // application's own windows is taken as typed.
        key.modifierFlags = held;
        // What the key types in the active layout: a letter of another alphabet types no Latin character.
        key.charactersIgnoringModifiers =
            platform::linux_host::charactersForKeysym(symbols->typed, (held & platform::modifier_flag::shift) != 0);
    }
    key.isRepeat = event.isAutoRepeat();
    key.timestamp = secondsSinceStartUp();
    key.targetPid = static_cast<std::int32_t>(QCoreApplication::applicationPid());
    key.lowLevel = platform::LowLevelKeyFields{key.modifierFlags, key.keyCode};
    return key;
}

bool QtLocalKeyMonitors::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // Before a key press reaches the window, Qt offers it to the application's shortcuts, asking the window (and its
    // focused item) first whether it wants the key itself (a shortcut override). The monitors see the press then, so
    // that a key they swallow (Control-Q while the capture sheet holds the keyboard) triggers no shortcut; the press
    // that follows gets the same answer without running them twice.
    if (type == QEvent::ShortcutOverride) {
        if (monitors_->empty())
            return QObject::eventFilter(watched, event);
        auto& keyEvent = static_cast<QKeyEvent&>(*event);
        // The window passes the offer on to its focused item: the monitors answer once per press.
        if (!offeredPress_ || !offeredPress_->matches(keyEvent))
            offeredPress_ = OfferedPress{keyEvent.key(), keyEvent.modifiers(), keyEvent.nativeScanCode(),
                                         keyEvent.timestamp(), runMonitors(keyEvent)};
        if (!offeredPress_->swallowed)
            return QObject::eventFilter(watched, event);
        keyEvent.accept(); // overridden: no shortcut, the press goes to the window, which this filter keeps it from
        return true;
    }
    // Qt hands a key to the window and then to the focused item inside it: the window's turn is the one that counts.
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWindowType() || monitors_->empty())
        return QObject::eventFilter(watched, event);
    const auto& keyEvent = static_cast<const QKeyEvent&>(*event);
    if (type == QEvent::KeyPress && offeredPress_) {
        const OfferedPress offered = *offeredPress_;
        offeredPress_.reset();
        if (offered.matches(keyEvent))
            return offered.swallowed || QObject::eventFilter(watched, event);
    }
    return runMonitors(keyEvent) || QObject::eventFilter(watched, event);
}

bool QtLocalKeyMonitors::OfferedPress::matches(const QKeyEvent& event) const {
    return key == event.key() && modifiers == event.modifiers() && nativeScanCode == event.nativeScanCode() &&
           timestamp == event.timestamp();
}

bool QtLocalKeyMonitors::runMonitors(const QKeyEvent& event) {
    const auto key = keyEventFor(event);
    if (!key)
        return false;
    const auto mask = platform::keyEventMaskFor(key->type);
    const auto monitors = *monitors_; // a handler may add or remove monitors
    for (const auto& [token, monitor] : monitors) {
        if (!(monitor.mask & mask) || !monitors_->contains(token))
            continue;
        if (!monitor.handler(*key))
            return true; // swallowed
    }
    return false;
}

} // namespace orvane::ui
