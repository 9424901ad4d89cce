#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

// The two ways a capture records: the engine's input tap, or the raw input unit pinned to one device.
enum class AudioCaptureStartupPath : std::uint8_t { avAudioEngine, pinnedAUHAL };
// Whether a capture start ran asynchronously on the capture queue or synchronously for its caller.
enum class AudioCaptureStartupMode : std::uint8_t { asynchronous, synchronous };

std::string_view wireValue(AudioCaptureStartupPath path);
std::string_view wireValue(AudioCaptureStartupMode mode);

} // namespace orvane
