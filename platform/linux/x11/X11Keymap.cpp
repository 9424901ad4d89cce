#include "platform/linux/x11/X11Keymap.h"

#include "platform/linux/x11/X11Connection.h"

namespace orvane::platform::linux_host {

X11Keymap::X11Keymap(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)), symbols_(xcb_key_symbols_alloc(connection_->xcb())) {
    mappingChanges_ = connection_->addListener([this](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != XCB_MAPPING_NOTIFY)
            return;
        auto copy = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
        std::lock_guard lock(mutex_);
        if (symbols_)
            xcb_refresh_keyboard_mapping(symbols_, &copy);
    });
}

X11Keymap::~X11Keymap() {
    mappingChanges_.reset();
    if (symbols_)
        xcb_key_symbols_free(symbols_);
}

std::optional<xcb_keycode_t> X11Keymap::keyCodeFor(std::uint32_t keysym) {
    std::lock_guard lock(mutex_);
    if (!symbols_)
        return std::nullopt;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
    const xcb_keycode_t code = codes ? codes[0] : XCB_NO_SYMBOL;
    std::free(codes);
    if (code == XCB_NO_SYMBOL)
        return std::nullopt;
    return code;
}

std::uint32_t X11Keymap::keysymFor(xcb_keycode_t keyCode) {
    std::lock_guard lock(mutex_);
    return symbols_ ? xcb_key_symbols_get_keysym(symbols_, keyCode, 0) : 0;
}

std::optional<X11Keymap::KeysDown> X11Keymap::keysDown() {
    auto* xcb = connection_->xcb();
    X11Reply<xcb_query_keymap_reply_t> reply(xcb_query_keymap_reply(xcb, xcb_query_keymap(xcb), nullptr));
    if (!reply)
        return std::nullopt;
    KeysDown keys{};
    std::copy(std::begin(reply->keys), std::end(reply->keys), keys.begin());
    return keys;
}

} // namespace orvane::platform::linux_host
