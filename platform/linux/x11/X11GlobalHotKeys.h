#pragma once

#include "concurrency/Executor.h"
#include "platform/GlobalHotKeys.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform::linux_host {

class X11Connection;
class X11Keymap;
class X11ServerClock;

// System-wide hot keys on an X display: each registration grabs its key and modifiers on the root window (also with
// Caps Lock and Num Lock on, which X counts as modifiers), so the combination reaches us whichever window has focus.
// The connection's reader thread takes key presses and releases off it and this port hands them to the main executor,
// each stamped with the server's time of the key (so a hold lasts as long as the user held, however late either
// thread takes the events).
// A combination that another client has grabbed, or that we hold already, is refused as the port says; a held key's
// auto-repeat produces no further presses.
class X11GlobalHotKeys final : public GlobalHotKeys {
public:
    // On a connection of its own to `display` (none: $DISPLAY); the reason when no display server answers or it lacks
    // the keyboard extension.
    [[nodiscard]] static std::expected<std::unique_ptr<X11GlobalHotKeys>, std::string>
    connect(concurrency::Executor& main, std::optional<std::string> display = std::nullopt);
    // On the process's shared connection, with the connection's clock; the reason when the display lacks the keyboard
    // extension (XKEYBOARD, named in it).
    [[nodiscard]] static std::expected<std::unique_ptr<X11GlobalHotKeys>, std::string>
    create(concurrency::Executor& main, std::shared_ptr<X11Connection> connection, std::shared_ptr<X11Keymap> keymap,
           std::shared_ptr<X11ServerClock> clock);
    ~X11GlobalHotKeys() override;
    X11GlobalHotKeys(const X11GlobalHotKeys&) = delete;
    X11GlobalHotKeys& operator=(const X11GlobalHotKeys&) = delete;

    [[nodiscard]] std::expected<concurrency::Subscription, std::int32_t> installHandler(Handler handler) override;
    [[nodiscard]] std::expected<concurrency::Subscription, std::int32_t>
    registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyId id) override;

private:
    struct Grabs;
    struct Handlers;
    X11GlobalHotKeys(concurrency::Executor& main, std::shared_ptr<Grabs> grabs);

    concurrency::Executor& main_;
    std::shared_ptr<Grabs> grabs_;
    std::shared_ptr<Handlers> handlers_;
    concurrency::Subscription keyEvents_;
};

} // namespace orvane::platform::linux_host
