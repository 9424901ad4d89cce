#pragma once

#include "concurrency/Executor.h"
#include "platform/KeyboardEvents.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11PostedKeyLedger.h"

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <xcb/xcb.h>

namespace orvane::platform::linux_host {

class X11Keymap;
class X11ServerClock;

// What the keyboard needs to know of the frontmost application.
struct X11FrontmostFacts {
    std::int32_t pid = 0;
};

// Synthetic keys and key monitors on an X display.
//
// Posting goes through XTest with the key codes of the current keyboard map, and the shortcuts translate through the
// key table: Command-V is Control+V (Control+Shift+V for an event the poster addressed to a terminal), Command-C
// likewise. The modifiers a chord needs are pressed around the key's press only, so no modifier stays down if the
// key's release never comes. A key whose symbol the current map lacks is refused rather than bound to a spare key, and
// a press is refused while another client holds the keyboard (below): a prompt that took it after the caller's last
// check would receive the key. A release always goes out: it types nothing, and withholding it would leave a key down.
//
// Monitors hear XInput 2 raw key events of every keyboard: global ones while another application is frontmost, local
// ones while this process is (X11 lets no one swallow another client's key, so what a local monitor returns changes
// nothing). Our own events come back tagged as posted, matched against the record of what we posted; the helper
// modifiers of a chord are not reported. Each event carries the server's time of the key, not the moment the main
// thread gets to it.
//
// Secure event input is, on X11, another client's active keyboard grab: a password prompt (pinentry, a polkit agent,
// ssh-askpass) or a screen locker takes the whole keyboard without changing the active window, and every key we post
// then goes to it. It reads as on while such a grab is held; our own grabs (a held hot key) do not count. The pipelined
// reading asks on a connection of its own that no thread reads, and collects the answer at the next reading: an idle
// process pays no wake-up for it. Only when that answer finds the keyboard held does the reading ask again on the main
// connection, the one that can tell our own grab from another client's.
class X11KeyboardEvents final : public KeyboardEvents {
public:
    using FrontmostProbe = std::function<std::optional<X11FrontmostFacts>()>;

    // The reason when the display lacks XTest.
    [[nodiscard]] static std::expected<std::unique_ptr<X11KeyboardEvents>, std::string>
    create(concurrency::Executor& main, std::shared_ptr<X11Connection> connection, std::shared_ptr<X11Keymap> keymap,
           std::shared_ptr<X11ServerClock> clock, FrontmostProbe frontmost);
    ~X11KeyboardEvents() override;
    X11KeyboardEvents(const X11KeyboardEvents&) = delete;
    X11KeyboardEvents& operator=(const X11KeyboardEvents&) = delete;

    [[nodiscard]] KeyPostResult post(const KeyEvent& event) override;
    std::optional<concurrency::Subscription> addGlobalMonitor(std::uint64_t mask, GlobalHandler handler) override;
    std::optional<concurrency::Subscription> addLocalMonitor(std::uint64_t mask, LocalHandler handler) override;
    bool isSecureEventInputEnabled() const override;
    bool pipelinedSecureEventInputState() const override;
    std::uint64_t currentModifierFlags() const override;
    std::uint64_t modifierFlagsState(KeyStateSource) const override { return currentModifierFlags(); }
    bool isKeyDown(KeyStateSource source, std::uint16_t keyCode) const override;

private:
    struct Monitors;
    struct RawKey {
        std::uint8_t keyCode = 0;
        bool press = true;
        bool repeat = false;
        bool fromXTest = false;
        // The key's moment, from the server's stamp: the main thread may take the event much later.
        double uptime = 0;
    };
    X11KeyboardEvents(concurrency::Executor& main, std::shared_ptr<X11Connection> connection,
                      std::shared_ptr<X11Keymap> keymap, std::shared_ptr<X11ServerClock> clock,
                      FrontmostProbe frontmost);
    void fakeKey(std::uint8_t keyCode, bool press, std::optional<std::int64_t> tag, bool helper);
    // Raw key events are selected while some monitor listens.
    bool listenToRawKeys();
    void deliver(const RawKey& key);

    concurrency::Executor& main_;
    std::shared_ptr<X11Connection> connection_;
    std::shared_ptr<X11Keymap> keymap_;
    std::shared_ptr<X11ServerClock> clock_;
    FrontmostProbe frontmost_;
    X11PostedKeyLedger ledger_;
    // Never mapped: a grab asked for on it tells whether another client holds the keyboard, and can never succeed.
    xcb_window_t grabProbe_ = 0;
    // Main thread, for the pipelined reading: the probe's own connection (opened by the first reading), the grab asked
    // on it and not yet collected, and the state the last reading gave.
    mutable X11Connection::UnreadConnection pipelinedProbe_;
    mutable std::optional<unsigned int> pipelinedQuestion_;
    mutable bool pipelinedState_ = false;
    std::shared_ptr<Monitors> monitors_;
    std::optional<std::uint8_t> inputOpcode_;
    std::optional<std::uint16_t> xtestKeyboard_;
    concurrency::Subscription rawKeys_;
    // Main thread: the modifier keys down, as the raw events tell.
    std::set<std::uint8_t> modifierKeysDown_;
};

} // namespace orvane::platform::linux_host
