#pragma once

#include "concurrency/Subscription.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace orvane::platform::linux_host {

class X11Connection;

// The display's current keyboard map: which key code carries a key symbol and the reverse, kept current when the
// map changes (a layout switch, xmodmap). Safe to use from any thread.
class X11Keymap {
public:
    explicit X11Keymap(std::shared_ptr<X11Connection> connection);
    ~X11Keymap();
    X11Keymap(const X11Keymap&) = delete;
    X11Keymap& operator=(const X11Keymap&) = delete;

    // The first key code whose map carries the symbol; none when no key of the current map has it.
    std::optional<xcb_keycode_t> keyCodeFor(std::uint32_t keysym);
    // The key's first symbol (its unshifted meaning); 0 when it has none.
    std::uint32_t keysymFor(xcb_keycode_t keyCode);

    using KeysDown = std::array<std::uint8_t, 32>;
    // Which keys are down now, one bit per key code; none when the server does not answer.
    std::optional<KeysDown> keysDown();
    static bool isDown(const KeysDown& keys, xcb_keycode_t keyCode) { return (keys[keyCode / 8] >> (keyCode % 8)) & 1; }

private:
    std::shared_ptr<X11Connection> connection_;
    std::mutex mutex_;
    xcb_key_symbols_t* symbols_ = nullptr;
    concurrency::Subscription mappingChanges_;
};

} // namespace orvane::platform::linux_host
