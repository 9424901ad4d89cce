#pragma once

#include "orvane/foundation/ChannelDefaults.h"

#include <cstdint>
#include <optional>

namespace orvane {
namespace platform {
class Process;
}

// Capture tuning values kept in the channel defaults but shown nowhere in the settings window. Each reader reads the
// suite afresh, so a changed value counts from the next call on; a stored value of another type than the key's
// counts as missing. The program never writes these keys.
namespace CaptureSettingsKeys {
inline constexpr const char* maxRecordingAutostopEnabled = "audioMaxRecordingAutostopEnabled";
inline constexpr const char* maxRecordingDurationSecondsOverride = "audioMaxRecordingDurationSecondsOverride";
inline constexpr const char* automaticRouteUsesRawCapture = "audioAutomaticRouteUsesRawCapture";
inline constexpr const char* micScopedLifecycleEnabled = "audioMicScopedLifecycleEnabled";
inline constexpr const char* coldStartRestartSettleMs = "audioColdStartRestartSettleMs";
inline constexpr const char* routeReleaseGraceMs = "audioRouteReleaseGraceMs";
// The build's default for the raw capture of the automatic route, an Info value.
inline constexpr const char* automaticRawCaptureInfoKey = "OVAudioAutomaticRawCaptureDefaultEnabled";
} // namespace CaptureSettingsKeys

// Whether long recordings stop on their own at the wall-clock limit (a stored Bool, else true).
bool isMaxRecordingAutostopEnabled(const ChannelDefaults& defaults);
// The stored Int that replaces the configured maximum recording duration in seconds; unbounded here, callers clamp.
std::optional<std::int64_t> maxRecordingDurationSecondsOverride(const ChannelDefaults& defaults);
// Whether, with no pinned microphone, the system default input is recorded through the raw input unit instead of the
// engine tap: a stored Bool wins (false too), then the build's Info default, else false.
bool automaticRouteUsesRawCapture(const ChannelDefaults& defaults, const platform::Process& process);
// Forces the engine to live only while the microphone is used (true) or always (false); none leaves it to the
// capture service.
std::optional<bool> micScopedLifecycleOverride(const ChannelDefaults& defaults);
// The pause before an engine restart after a cold start: the stored milliseconds (default 180), below 1 giving 0 and
// above 1000 giving 1000, in seconds.
double coldStartRestartSettleSeconds(const ChannelDefaults& defaults);
// How long a Bluetooth engine route stays held after a capture, in seconds: 0 unless `engineRouteIsBluetooth` and a
// positive Int is stored; at most 30000 ms.
double routeReleaseGraceSeconds(const ChannelDefaults& defaults, bool engineRouteIsBluetooth);

} // namespace orvane
