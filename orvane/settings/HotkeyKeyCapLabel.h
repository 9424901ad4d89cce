#pragma once

#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"
#include "orvane/foundation/ChannelDefaults.h"

#include <string>
#include <vector>

namespace orvane {

// The key caps every hotkey pill and the preset chooser draw for a preset, one cap per label, in order. Presets that
// differ only in the side of a modifier share their caps. The custom preset shows the shortcut stored in `defaults`
// at the moment of the call (so a newly captured one appears the next time a pill is drawn), or a single "?" when
// none is stored; `noHotkey` has no caps. Main thread: it may read the channel defaults.
std::vector<std::string> hotkeyKeyCapLabel(GlobalHotkeyShortcutPreset preset, const ChannelDefaults& defaults);

} // namespace orvane
