#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::platform::linux_host {

// The one table between the key names the application speaks (virtual key codes of an ANSI keyboard, the modifier
// flags of key events) and the key symbols of X11, which every Linux toolkit speaks too. The X11 hot keys, synthetic
// keys and key monitors translate through it, and so do the local key monitors of the Qt Quick host.
//
// Modifiers: Shift is Shift, Control is Control, Option is Alt. Command is the Super key, except in the shortcuts that
// are paste, copy and select all (V, C and A), which Linux applications take with Control: there Command is Control,
// both ways (a posted Command-V is Control+V, and a typed Control+V is reported as Command-V).

// The key symbol of a virtual key code (letters by their lower-case symbol, as X binds them); none for a code no
// keyboard of ours has. Modifier keys are included.
std::optional<std::uint32_t> keysymForVirtualKeyCode(std::uint32_t keyCode);
// The virtual key code of a key symbol (either case of a letter); none for a symbol the table lacks.
std::optional<std::uint16_t> virtualKeyCodeForKeysym(std::uint32_t keysym);

// Whether Command in front of this key means Control on Linux (paste, copy, select all).
bool commandMeansControl(std::uint16_t keyCode);

// The event modifier flag a modifier key's symbol stands for (Shift_L → shift …); none for any other symbol.
std::optional<std::uint64_t> modifierFlagForKeysym(std::uint32_t keysym);
// The key symbol held down for a modifier flag (the left key); 0 for a bit that is no modifier key.
std::uint32_t keysymForModifierFlag(std::uint64_t flag);

// The flags a key event reports for `keyCode` while modifiers with `heldFlags` are down: Control on a clipboard
// shortcut key reads as Command.
std::uint64_t reportedModifierFlags(std::uint16_t keyCode, std::uint64_t heldFlags);

// What a key types with no modifier but Shift, in UTF-8: a letter in the case Shift gives, a Latin-1 symbol as itself,
// Return, Tab, Escape and Backspace as their control characters; empty for any other key (arrows, function keys,
// modifiers).
std::string charactersForKeysym(std::uint32_t keysym, bool shift);

} // namespace orvane::platform::linux_host
