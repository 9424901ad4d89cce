#pragma once

#include <cstdint>
#include <optional>

namespace orvane::platform::linux_host {

// The X key symbol of the key a hot key names by its virtual key code (the layout-independent codes of the keys of an
// ANSI keyboard, as the hot-key port uses them); none for a code no X keyboard has.
std::optional<std::uint32_t> keysymForVirtualKeyCode(std::uint32_t keyCode);

// The X modifier mask of a hot-key modifier mask: Command is the Super key (Mod4), Option is Alt (Mod1). None when
// the mask carries a bit that is not Command, Shift, Option or Control.
std::optional<std::uint16_t> x11ModifiersForHotKeyModifiers(std::uint32_t modifiers);

} // namespace orvane::platform::linux_host
