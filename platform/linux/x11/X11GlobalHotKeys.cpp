#include "platform/linux/x11/X11GlobalHotKeys.h"

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11KeyTable.h"
#include "platform/linux/x11/X11Keymap.h"
#include "platform/linux/x11/X11ServerClock.h"

#include <xcb/xcb.h>
// The keyboard extension's header names a member `explicit`, a word C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace orvane::platform::linux_host {

namespace {

// The modifiers a grab compares; Caps Lock, Num Lock and the rest never change what a combination means.
constexpr std::uint16_t kComparedModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
// Each registration is grabbed once per state of the lock keys, since X matches modifiers exactly.
constexpr std::array<std::uint16_t, 4> kLockVariants{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                     XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

} // namespace

struct X11GlobalHotKeys::Grabs {
    struct Grab {
        xcb_keycode_t keyCode = 0;
        std::uint16_t modifiers = 0;
        HotKeyId id;
        bool down = false;
    };

    std::shared_ptr<X11Connection> connection;
    std::shared_ptr<X11Keymap> keymap;
    std::shared_ptr<X11ServerClock> clock;
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;

    // Registrations are made on the main thread and matched on the reader thread.
    std::mutex mutex;
    std::map<std::uint64_t, Grab> grabs;
    std::uint64_t nextToken = 1;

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
                return HotKeyEvent{hot_key_event_kind::pressed, grab.id, clock->uptimeOf(key.time)};
            }
            if (!press && grab.down) {
                grab.down = false;
                return HotKeyEvent{hot_key_event_kind::released, grab.id, clock->uptimeOf(key.time)};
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
    auto connection = X11Connection::open(std::move(display));
    if (!connection)
        return std::unexpected(connection.error());
    auto keymap = std::make_shared<X11Keymap>(*connection);
    auto clock = X11ServerClock::measure(**connection);
    return create(main, std::move(*connection), std::move(keymap), std::move(clock));
}

std::expected<std::unique_ptr<X11GlobalHotKeys>, std::string>
X11GlobalHotKeys::create(concurrency::Executor& main, std::shared_ptr<X11Connection> connection,
                         std::shared_ptr<X11Keymap> keymap, std::shared_ptr<X11ServerClock> clock) {
    auto* xcb = connection->xcb();
    // Without detectable auto-repeat a held key reads as release/press pairs, which would end a hold early. The
    // extension is asked for before any request of it: a request of an extension the server lacks ends the shared
    // connection.
    constexpr std::string_view kLacksXkb =
        "the X display lacks the XKEYBOARD extension (detectable auto-repeat of held hot keys)";
    if (!connection->offers(xcb_xkb_id))
        return std::unexpected(std::string(kLacksXkb));
    X11Reply<xcb_xkb_use_extension_reply_t> xkb(xcb_xkb_use_extension_reply(
        xcb, xcb_xkb_use_extension(xcb, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    if (!xkb || !xkb->supported)
        return std::unexpected(std::string(kLacksXkb));
    constexpr std::uint32_t detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    std::free(xcb_xkb_per_client_flags_reply(
        xcb, xcb_xkb_per_client_flags(xcb, XCB_XKB_ID_USE_CORE_KBD, detectable, detectable, 0, 0, 0), nullptr));
    auto grabs = std::make_shared<Grabs>();
    grabs->xcb = xcb;
    grabs->root = connection->root();
    grabs->connection = std::move(connection);
    grabs->keymap = std::move(keymap);
    grabs->clock = std::move(clock);
    return std::unique_ptr<X11GlobalHotKeys>(new X11GlobalHotKeys(main, std::move(grabs)));
}

X11GlobalHotKeys::X11GlobalHotKeys(concurrency::Executor& main, std::shared_ptr<Grabs> grabs)
    : main_(main), grabs_(std::move(grabs)), handlers_(std::make_shared<Handlers>()) {
    keyEvents_ = grabs_->connection->addListener(
        [this, grabs = grabs_.get(), handlers = std::weak_ptr<Handlers>(handlers_)](const xcb_generic_event_t& event) {
            const std::uint8_t type = event.response_type & 0x7f;
            if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
                return;
            auto hotKey = grabs->match(type, reinterpret_cast<const xcb_key_press_event_t&>(event));
            if (!hotKey)
                return;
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
        });
}

X11GlobalHotKeys::~X11GlobalHotKeys() {
    keyEvents_.reset();
    // Grabs outlive us only as long as their subscriptions; ours go with the connection's last user.
    std::lock_guard lock(grabs_->mutex);
    for (const auto& [token, grab] : grabs_->grabs)
        grabs_->ungrab(grab.keyCode, grab.modifiers);
    grabs_->grabs.clear();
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
    auto x11Key = grabs_->keymap->keyCodeFor(*keysym);
    if (!x11Key)
        return std::unexpected(hot_key_status::parameterError);

    std::lock_guard lock(grabs_->mutex);
    for (const auto& [token, grab] : grabs_->grabs)
        if (grab.keyCode == *x11Key && grab.modifiers == *x11Modifiers)
            return std::unexpected(hot_key_status::hotKeyExists);
    if (!grabs_->grab(*x11Key, *x11Modifiers))
        return std::unexpected(hot_key_status::hotKeyExists);
    auto token = grabs_->nextToken++;
    grabs_->grabs.emplace(token, Grabs::Grab{*x11Key, *x11Modifiers, id});
    return concurrency::Subscription([token, connection = std::weak_ptr<Grabs>(grabs_)] {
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
