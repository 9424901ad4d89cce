#pragma once

#include "concurrency/Subscription.h"

#include <cstdint>
#include <expected>
#include <functional>

namespace orvane::platform {

// Platform status codes of the hot-key service (0 is success).
namespace hot_key_status {
inline constexpr std::int32_t noError = 0;
inline constexpr std::int32_t parameterError = -50;
inline constexpr std::int32_t hotKeyExists = -9878;
inline constexpr std::int32_t eventNotHandled = -9874;
} // namespace hot_key_status

// The modifier mask of a registration: the hot-key service's own bits, not those of keyboard events.
namespace hot_key_modifier {
inline constexpr std::uint32_t cmdKey = 0x0100;
inline constexpr std::uint32_t shiftKey = 0x0200;
inline constexpr std::uint32_t optionKey = 0x0800;
inline constexpr std::uint32_t controlKey = 0x1000;
} // namespace hot_key_modifier

// Who registered a hot key: a four-character signature of the application and its own number for the key.
struct HotKeyId {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;

    friend bool operator==(const HotKeyId&, const HotKeyId&) = default;
};

// The event kinds of the keyboard class that a hot key produces.
namespace hot_key_event_kind {
inline constexpr std::uint32_t pressed = 5;
inline constexpr std::uint32_t released = 6;
} // namespace hot_key_event_kind

struct HotKeyEvent {
    std::uint32_t kind = hot_key_event_kind::pressed;
    // The registered id the event carries, or the status with which reading it failed.
    std::expected<HotKeyId, std::int32_t> hotKeyId = HotKeyId{};
    // Seconds since system start-up; 0 or less when the event carries no time.
    double time = 0;
};

// System-wide hot keys: a key plus modifiers that reaches this application while any application is frontmost. The
// application installs one handler for its hot-key events, then registers keys; each step can fail with a status.
// Main thread: handlers run on the main executor.
class GlobalHotKeys {
public:
    // Answers a status; a non-zero one passes the event on to whoever else handles it.
    using Handler = std::function<std::int32_t(const HotKeyEvent&)>;

    virtual ~GlobalHotKeys() = default;

    // The handler stays installed until the subscription is reset or destroyed.
    [[nodiscard]] virtual std::expected<concurrency::Subscription, std::int32_t> installHandler(Handler handler) = 0;
    // `modifiers` is the hot-key modifier mask. The key stays registered until the subscription is reset or destroyed.
    [[nodiscard]] virtual std::expected<concurrency::Subscription, std::int32_t>
    registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyId id) = 0;
};

} // namespace orvane::platform
