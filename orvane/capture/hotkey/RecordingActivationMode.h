#pragma once

#include "orvane/foundation/ChannelDefaults.h"

#include <array>
#include <expected>
#include <optional>
#include <string_view>

namespace orvane {

// Whether one press starts and the next stops a dictation, or the dictation lasts as long as the shortcut is held.
enum class RecordingActivationMode { tapToggle, holdToTalk };

inline constexpr const char* kRecordingActivationModeKey = "Orvane.recordingActivationMode";

const std::array<RecordingActivationMode, 2>& allRecordingActivationModes();
std::string_view rawValue(RecordingActivationMode mode);
// Exact, case-sensitive; none for any other text.
std::optional<RecordingActivationMode> recordingActivationModeFromRaw(std::string_view raw);

// Hold-to-talk only when the stored text is exactly its raw value; tap-toggle for a missing key or any other value.
RecordingActivationMode loadRecordingActivationMode(const ChannelDefaults& defaults);
[[nodiscard]] std::expected<void, platform::PreferencesError> storeRecordingActivationMode(RecordingActivationMode mode,
                                                                                           ChannelDefaults& defaults);

} // namespace orvane
