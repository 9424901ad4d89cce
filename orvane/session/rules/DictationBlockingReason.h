#pragma once

#include "orvane/capture/hotkey/HotkeyDiagnosticDetailMapping.h"

#include <array>
#include <optional>
#include <string_view>

namespace orvane {

// What keeps dictation from working until the user or the system fixes it: `DictationBlockingReason`, declared with
// the hotkey diagnostics below this area, which map it to failure codes.

// Every case in declaration order.
const std::array<DictationBlockingReason, 3>& allDictationBlockingReasons();
std::string_view rawValue(DictationBlockingReason reason);
// Exact, case-sensitive; none for any other text.
std::optional<DictationBlockingReason> dictationBlockingReasonFromRaw(std::string_view raw);

} // namespace orvane
