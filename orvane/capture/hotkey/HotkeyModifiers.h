#pragma once

#include "platform/GlobalHotKeys.h"

#include <cstdint>
#include <set>

namespace orvane {

// The modifier mask a registered hot key carries (the hot-key service's own bits, not the event flags).
namespace carbon_modifier = platform::hot_key_modifier;

// Physical keys the monitor knows by their virtual key code.
namespace hotkey_key_code {
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t deleteKey = 51;
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t rightCommand = 54;
inline constexpr std::uint16_t leftCommand = 55;
inline constexpr std::uint16_t shift = 56;
inline constexpr std::uint16_t leftOption = 58;
inline constexpr std::uint16_t control = 59;
inline constexpr std::uint16_t rightShift = 60;
inline constexpr std::uint16_t rightOption = 61;
inline constexpr std::uint16_t rightControl = 62;
inline constexpr std::uint16_t function = 63;
inline constexpr std::uint16_t forwardDelete = 117;
} // namespace hotkey_key_code

// Device-dependent bits of the event flags that tell left and right modifier keys apart.
namespace device_modifier {
inline constexpr std::uint64_t rightShift = 0x04;
inline constexpr std::uint64_t leftCommand = 0x08;
inline constexpr std::uint64_t rightCommand = 0x10;
inline constexpr std::uint64_t leftOption = 0x20;
inline constexpr std::uint64_t rightOption = 0x40;
inline constexpr std::uint64_t rightControl = 0x2000;
} // namespace device_modifier

// The hot-key mask of an event's modifier flags: Command, Shift, Option and Control; other bits are ignored.
std::uint32_t carbonModifierMask(std::uint64_t eventFlags);
// The key codes of every physical key that can produce one of the mask's modifiers; empty for 0.
std::set<std::uint16_t> modifierKeyCodes(std::uint32_t carbonMask);

} // namespace orvane
