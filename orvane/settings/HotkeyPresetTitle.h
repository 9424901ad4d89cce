#pragma once

#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"

#include <string_view>

namespace orvane {

// The title of a preset's row in the preset chooser, shown verbatim (some in English key names, some in Russian).
// The settings hotkey pill words several presets differently; its titles are its own table.
std::string_view hotkeyPresetTitle(GlobalHotkeyShortcutPreset preset);

} // namespace orvane
