#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvane {

// What keeps dictation from working until the user or the system fixes it.
enum class DictationBlockingReason { accessibilityPermission, microphonePermission, hotkeyRegistration };

// Every case in declaration order.
const std::array<DictationBlockingReason, 3>& allDictationBlockingReasons();
std::string_view rawValue(DictationBlockingReason reason);
// Exact, case-sensitive; none for any other text.
std::optional<DictationBlockingReason> dictationBlockingReasonFromRaw(std::string_view raw);

} // namespace orvane
