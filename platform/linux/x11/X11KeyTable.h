#pragma once

#include "platform/linux/KeySymbolTable.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane::platform::linux_host {

// What only X11 adds to the key symbol table (platform/linux/KeySymbolTable.h): its modifier masks and the chords
// of held keys that XTest posts.

// The X modifier mask of a hot-key modifier mask: Command is the Super key (Mod4), Option is Alt (Mod1). None when
// the mask carries a bit that is not Command, Shift, Option or Control.
std::optional<std::uint16_t> x11ModifiersForHotKeyModifiers(std::uint32_t modifiers);

// A key with the modifier keys to hold around it, as X11 key symbols.
struct X11Chord {
    std::uint32_t key = 0;
    std::vector<std::uint32_t> modifiers;
};

// The chord that carries a key event's key code and modifier flags. In a terminal the clipboard shortcuts take Shift
// as well (Control+Shift+V pastes; Control+C alone would interrupt the program running there). None when the key
// has no X symbol.
std::optional<X11Chord> chordForKeyEvent(std::uint16_t keyCode, std::uint64_t modifierFlags, bool terminalHost);

} // namespace orvane::platform::linux_host
