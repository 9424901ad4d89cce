#pragma once

#include "concurrency/Subscription.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace orvane::platform {

// Modifier-flag bits as the platform's events carry them.
namespace modifier_flag {
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t numericPad = 0x200000;
inline constexpr std::uint64_t help = 0x400000;
inline constexpr std::uint64_t function = 0x800000;
// The device-independent part, as the platform masks it.
inline constexpr std::uint64_t deviceIndependentMask = 0xffff0000;
} // namespace modifier_flag

// Virtual key codes the application uses.
namespace key_code {
inline constexpr std::uint16_t c = 8;
inline constexpr std::uint16_t v = 9;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t returnKey = 36;
} // namespace key_code

enum class KeyEventType { keyDown, keyUp, flagsChanged };

// Event-type masks for monitors (the platform's bits: 1 << type number).
namespace key_event_mask {
inline constexpr std::uint64_t keyDown = 1u << 10;
inline constexpr std::uint64_t keyUp = 1u << 11;
inline constexpr std::uint64_t flagsChanged = 1u << 12;
} // namespace key_event_mask

// The low-level event under a delivered key event, as the event system recorded it.
struct LowLevelKeyFields {
    std::uint64_t flags = 0;
    std::int64_t keyCode = 0; // the keyboard key-code field

    friend bool operator==(const LowLevelKeyFields&, const LowLevelKeyFields&) = default;
};

struct KeyEvent {
    KeyEventType type = KeyEventType::keyDown;
    std::uint16_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
    // The source user-data field: our tag on events we post ourselves; none when not set.
    std::optional<std::int64_t> sourceUserData = std::nullopt;
    // The process that receives the event (the frontmost application when it was delivered); 0 when unknown.
    std::int32_t targetPid = 0;
    // Seconds since system start-up at the key transition; 0 when the event carries no timestamp.
    double timestamp = 0;
    // A key-down produced by holding the key down.
    bool isRepeat = false;
    // None for events that came without one (synthesized by an application, say).
    std::optional<LowLevelKeyFields> lowLevel = std::nullopt;
    // What the key types with no modifier but Shift; empty for keys that type nothing (arrows, modifiers).
    std::string charactersIgnoringModifiers = {};
    // Posting: the poster knows the receiver as a terminal emulator. Where the clipboard shortcuts go to Control
    // (Linux), a terminal takes them with Shift as well, since Control+V and Control+C are the shell's own keys there;
    // where Command is a key of its own, nothing changes.
    bool toTerminal = false;

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

std::uint64_t keyEventMaskFor(KeyEventType type);

// Why a key event was not posted.
enum class KeyPostFailure {
    unavailable, // the event source or the event could not be made, or the key has no place on the keyboard
    secureInput, // another application holds the keyboard (a password prompt, a screen locker): the key would go to it
};
using KeyPostResult = std::expected<void, KeyPostFailure>;

// Whose view of the keyboard a state query takes: every event source of the login session merged, or the hardware
// input system alone.
enum class KeyStateSource { session, hidSystem };

// Synthetic key events, key monitors and keyboard state. Main thread.
class KeyboardEvents {
public:
    using GlobalHandler = std::function<void(const KeyEvent&)>;
    // A local monitor may pass the event on (returns it, possibly changed) or swallow it (returns none).
    using LocalHandler = std::function<std::optional<KeyEvent>(const KeyEvent&)>;

    virtual ~KeyboardEvents() = default;

    // Posts one event into the system's event stream (the frontmost application receives it). The failure when the
    // event source or the event cannot be created, or posting is refused.
    [[nodiscard]] virtual KeyPostResult post(const KeyEvent& event) = 0;

    // Monitors of events sent to other applications (global) or to this one (local), for the types in `mask`.
    // None when the platform refuses the registration.
    virtual std::optional<concurrency::Subscription> addGlobalMonitor(std::uint64_t mask, GlobalHandler handler) = 0;
    virtual std::optional<concurrency::Subscription> addLocalMonitor(std::uint64_t mask, LocalHandler handler) = 0;

    // Whether some application has secure keyboard entry on (then other applications do not see keystrokes).
    virtual bool isSecureEventInputEnabled() const = 0;
    // The same state for a periodic reader that may learn it one reading late. Where asking means a round trip to a
    // server (X11), each call collects the answer to the question the previous call asked and asks the next one, so
    // no thread waits or wakes for the answer; the first call reads the current state. Elsewhere: the current state.
    virtual bool pipelinedSecureEventInputState() const { return isSecureEventInputEnabled(); }
    // The modifier keys held right now.
    virtual std::uint64_t currentModifierFlags() const = 0;
    // The modifier flags and whether a key is down, as one event-source state sees them now. A platform that cannot
    // read them reports the current modifiers and no key down.
    virtual std::uint64_t modifierFlagsState(KeyStateSource) const { return currentModifierFlags(); }
    virtual bool isKeyDown(KeyStateSource, std::uint16_t) const { return false; }
};

} // namespace orvane::platform
