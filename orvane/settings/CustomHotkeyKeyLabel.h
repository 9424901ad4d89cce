#pragma once

#include "platform/KeyboardEvents.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// The label of a key that types nothing useful by itself: Return, Tab, Space and Escape in Russian words, F1 to F12,
// the four arrows. None for every other key code.
std::optional<std::string> specialKeyLabel(std::uint32_t keyCode);

// The label a captured key-down shows on its cap: the special label of its key, else what the key types ignoring
// modifiers in upper case, provided its last character is printable ASCII. None otherwise: keys that type nothing
// (Home, End, F13, keypad Enter) and letters of a non-Latin input source are not captured.
std::optional<std::string> capturedKeyLabel(const platform::KeyEvent& event);

} // namespace orvane
