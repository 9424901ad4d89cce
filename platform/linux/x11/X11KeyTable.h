#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane::platform::linux_host {

// The one table between the key names the application speaks (virtual key codes of an ANSI keyboard, the modifier
// flags of key events and the modifier mask of hot keys) and X11's key symbols and modifiers. The hot-key port, the
// synthetic keys and the key monitors all translate through it.
//
// Modifiers: Shift is Shift, Control is Control, Option is Alt (Mod1). Command is the Super key (Mod4), except in the
// shortcuts that are paste, copy and select all (V, C and A), which X11 applications take with Control: there Command
// is Control, both ways (a posted Command-V is Control+V, and a typed Control+V is reported as Command-V).

// The X key symbol of a virtual key code (letters by their lower-case symbol, as X binds them); none for a code no X
// keyboard has. Modifier keys are included.
std::optional<std::uint32_t> keysymForVirtualKeyCode(std::uint32_t keyCode);
// The virtual key code of an X key symbol (either case of a letter); none for a symbol the table lacks.
std::optional<std::uint16_t> virtualKeyCodeForKeysym(std::uint32_t keysym);

// The X modifier mask of a hot-key modifier mask: Command is the Super key (Mod4), Option is Alt (Mod1). None when
// the mask carries a bit that is not Command, Shift, Option or Control.
std::optional<std::uint16_t> x11ModifiersForHotKeyModifiers(std::uint32_t modifiers);

// Whether Command in front of this key means Control on X11 (paste, copy, select all).
bool commandMeansControl(std::uint16_t keyCode);

// The event modifier flag a modifier key's symbol stands for (Shift_L → shift …); none for any other symbol.
std::optional<std::uint64_t> modifierFlagForKeysym(std::uint32_t keysym);

// A key with the modifier keys to hold around it, as X11 key symbols.
struct X11Chord {
    std::uint32_t key = 0;
    std::vector<std::uint32_t> modifiers;
};

// The chord that carries a key event's key code and modifier flags. In a terminal the clipboard shortcuts take Shift
// as well (Control+Shift+V pastes; Control+C alone would interrupt the program running there). None when the key
// has no X symbol.
std::optional<X11Chord> chordForKeyEvent(std::uint16_t keyCode, std::uint64_t modifierFlags, bool terminalHost);

// The flags a key event reports for `keyCode` while modifiers with `heldFlags` are down: Control on a clipboard
// shortcut key reads as Command.
std::uint64_t reportedModifierFlags(std::uint16_t keyCode, std::uint64_t heldFlags);

} // namespace orvane::platform::linux_host
