#include "platform/linux/x11/X11GlobalHotKeys.h"

#include "platform/linux/x11/HotKeySymbols.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The keyboard extension's header names a member `explicit`, a word C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::platform::linux_host {

namespace {

// The modifiers a grab compares; Caps Lock, Num Lock and the rest never change what a combination means.
constexpr std::uint16_t kComparedModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
// Each registration is grabbed once per state of the lock keys, since X matches modifiers exactly.
constexpr std::array<std::uint16_t, 4> kLockVariants{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                     XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

double secondsSinceStartUp() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

struct X11GlobalHotKeys::Connection {
    struct Grab {
        xcb_keycode_t keyCode = 0;
        std::uint16_t modifiers = 0;
        HotKeyId id;
        bool down = false;
    };

    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t* symbols = nullptr;
    // Wakes the reader: to stop, or to look at events that a call on another thread read off the socket while
    // waiting for its own reply (they sit in the connection's queue, where poll does not see them).
    int wake = -1;
    std::atomic<bool> stopping{false};
    std::thread reader;

    void kick() {
        const std::uint64_t one = 1;
        (void)::write(wake, &one, sizeof one);
    }

    // Registrations are made on the main thread and matched on the reader thread.
    std::mutex mutex;
    std::map<std::uint64_t, Grab> grabs;
    std::uint64_t nextToken = 1;

    ~Connection() {
        if (symbols)
            xcb_key_symbols_free(symbols);
        if (xcb)
            xcb_disconnect(xcb);
        if (wake >= 0)
            ::close(wake);
    }

    // Grabs every lock-key variant, or none: a variant another client holds undoes the ones taken before it.
    bool grab(xcb_keycode_t keyCode, std::uint16_t modifiers) {
        std::vector<std::uint16_t> taken;
        for (auto variant : kLockVariants) {
            auto cookie = xcb_grab_key_checked(xcb, 1, root, modifiers | variant, keyCode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* error = xcb_request_check(xcb, cookie)) {
                std::free(error);
                for (auto undo : taken)
                    xcb_ungrab_key(xcb, keyCode, root, modifiers | undo);
                waitUntilProcessed();
                return false;
            }
            taken.push_back(variant);
        }
        return true;
    }

    void ungrab(xcb_keycode_t keyCode, std::uint16_t modifiers) {
        for (auto variant : kLockVariants)
            xcb_ungrab_key(xcb, keyCode, root, modifiers | variant);
        waitUntilProcessed();
    }

    // The server handles each client's requests in order but interleaves clients freely: a combination let go is
    // only free for another program once the server has answered a request sent after the ungrab.
    void waitUntilProcessed() { std::free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr)); }

    // The event a key press or release stands for, if it is one of ours. A press matches by its modifiers; a
    // release matches the pressed grab of its key, because the modifiers may have been let go first.
    std::optional<HotKeyEvent> match(std::uint8_t type, const xcb_key_press_event_t& key) {
        std::lock_guard lock(mutex);
        const bool press = type == XCB_KEY_PRESS;
        for (auto& [token, grab] : grabs) {
            if (grab.keyCode != key.detail)
                continue;
            if (press && grab.modifiers == (key.state & kComparedModifiers)) {
                if (grab.down)
                    return std::nullopt; // auto-repeat
                grab.down = true;
                return HotKeyEvent{hot_key_event_kind::pressed, grab.id, secondsSinceStartUp()};
            }
            if (!press && grab.down) {
                grab.down = false;
                return HotKeyEvent{hot_key_event_kind::released, grab.id, secondsSinceStartUp()};
            }
        }
        return std::nullopt;
    }
};

struct X11GlobalHotKeys::Handlers {
    std::map<std::uint64_t, Handler> byToken;
    std::uint64_t nextToken = 1;
};

std::expected<std::unique_ptr<X11GlobalHotKeys>, std::string>
X11GlobalHotKeys::connect(concurrency::Executor& main, std::optional<std::string> display) {
    auto connection = std::make_shared<Connection>();
    int screenNumber = 0;
    connection->xcb = xcb_connect(display ? display->c_str() : nullptr, &screenNumber);
    if (int error = xcb_connection_has_error(connection->xcb))
        return std::unexpected("no X display answers (connection error " + std::to_string(error) + ")");
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb));
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return std::unexpected("the X display has no screen " + std::to_string(screenNumber));
    connection->root = screens.data->root;
    connection->symbols = xcb_key_symbols_alloc(connection->xcb);
    connection->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!connection->symbols || connection->wake < 0)
        return std::unexpected("the X keyboard map cannot be read");

    // Without detectable auto-repeat a held key reads as release/press pairs, which would end a hold early.
    auto xkb = xcb_xkb_use_extension_reply(
        connection->xcb, xcb_xkb_use_extension(connection->xcb, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    const bool haveXkb = xkb && xkb->supported;
    std::free(xkb);
    if (!haveXkb)
        return std::unexpected("the X display lacks the keyboard extension");
    constexpr std::uint32_t detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    std::free(xcb_xkb_per_client_flags_reply(
        connection->xcb,
        xcb_xkb_per_client_flags(connection->xcb, XCB_XKB_ID_USE_CORE_KBD, detectable, detectable, 0, 0, 0), nullptr));
    return std::unique_ptr<X11GlobalHotKeys>(new X11GlobalHotKeys(main, std::move(connection)));
}

X11GlobalHotKeys::X11GlobalHotKeys(concurrency::Executor& main, std::shared_ptr<Connection> connection)
    : main_(main), connection_(std::move(connection)), handlers_(std::make_shared<Handlers>()) {
    connection_->reader =
        std::thread([this, connection = connection_.get(), handlers = std::weak_ptr<Handlers>(handlers_)] {
            std::array<pollfd, 2> watched{
                {{xcb_get_file_descriptor(connection->xcb), POLLIN, 0}, {connection->wake, POLLIN, 0}}};
            for (;;) {
                while (xcb_generic_event_t* event = xcb_poll_for_event(connection->xcb)) {
                    const std::uint8_t type = event->response_type & 0x7f;
                    std::optional<HotKeyEvent> hotKey;
                    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)
                        hotKey = connection->match(type, *reinterpret_cast<xcb_key_press_event_t*>(event));
                    std::free(event);
                    if (hotKey)
                        main_.post([handlers, hotKey = *hotKey] {
                            auto live = handlers.lock();
                            if (!live)
                                return;
                            // A handler may remove itself or another one while the event is handed round.
                            auto snapshot = live->byToken;
                            for (const auto& [token, handler] : snapshot)
                                if (live->byToken.contains(token))
                                    (void)handler(hotKey);
                        });
                }
                if (xcb_connection_has_error(connection->xcb))
                    return;
                if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
                    return;
                if (watched[1].revents & POLLIN) {
                    std::uint64_t count = 0;
                    (void)::read(connection->wake, &count, sizeof count);
                    if (connection->stopping)
                        return;
                }
            }
        });
}

X11GlobalHotKeys::~X11GlobalHotKeys() {
    connection_->stopping = true;
    connection_->kick();
    connection_->reader.join();
}

std::expected<concurrency::Subscription, std::int32_t> X11GlobalHotKeys::installHandler(Handler handler) {
    auto token = handlers_->nextToken++;
    handlers_->byToken.emplace(token, std::move(handler));
    return concurrency::Subscription([token, handlers = std::weak_ptr<Handlers>(handlers_)] {
        if (auto live = handlers.lock())
            live->byToken.erase(token);
    });
}

std::expected<concurrency::Subscription, std::int32_t>
X11GlobalHotKeys::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyId id) {
    auto keysym = keysymForVirtualKeyCode(keyCode);
    auto x11Modifiers = x11ModifiersForHotKeyModifiers(modifiers);
    if (!keysym || !x11Modifiers)
        return std::unexpected(hot_key_status::parameterError);
    // Replies read on this thread may bring events with them.
    struct KickReader {
        Connection& connection;
        ~KickReader() { connection.kick(); }
    } kickReader{*connection_};
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(connection_->symbols, *keysym);
    const xcb_keycode_t x11Key = codes ? codes[0] : XCB_NO_SYMBOL;
    std::free(codes);
    if (x11Key == XCB_NO_SYMBOL)
        return std::unexpected(hot_key_status::parameterError);

    std::lock_guard lock(connection_->mutex);
    for (const auto& [token, grab] : connection_->grabs)
        if (grab.keyCode == x11Key && grab.modifiers == *x11Modifiers)
            return std::unexpected(hot_key_status::hotKeyExists);
    if (!connection_->grab(x11Key, *x11Modifiers))
        return std::unexpected(hot_key_status::hotKeyExists);
    auto token = connection_->nextToken++;
    connection_->grabs.emplace(token, Connection::Grab{x11Key, *x11Modifiers, id});
    return concurrency::Subscription([token, connection = std::weak_ptr<Connection>(connection_)] {
        auto live = connection.lock();
        if (!live)
            return;
        std::lock_guard lock(live->mutex);
        auto grab = live->grabs.find(token);
        if (grab == live->grabs.end())
            return;
        live->ungrab(grab->second.keyCode, grab->second.modifiers);
        live->grabs.erase(grab);
    });
}

} // namespace orvane::platform::linux_host
