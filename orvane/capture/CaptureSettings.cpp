/*
 * Reads capture tuning values from ChannelDefaults, using a default when a key is absent and
 * clamping the numeric values to fixed ranges.
 */
#include "orvane/capture/CaptureSettings.h"

#include "orvane/foundation/FeatureFlag.h"

#include <algorithm>

namespace orvane {

namespace {

constexpr std::int64_t kDefaultColdStartSettleMs = 180;
constexpr std::int64_t kMaxColdStartSettleMs = 1000;
constexpr std::int64_t kMaxRouteReleaseGraceMs = 30000;

} // namespace

bool isMaxRecordingAutostopEnabled(const ChannelDefaults& defaults) {
    // Autostop stays on unless the key is explicitly false.
    return defaults.boolValue(CaptureSettingsKeys::maxRecordingAutostopEnabled).value_or(true);
}

std::optional<std::int64_t> maxRecordingDurationSecondsOverride(const ChannelDefaults& defaults) {
    // Not clamped here; an absent key gives none.
    return defaults.integer(CaptureSettingsKeys::maxRecordingDurationSecondsOverride);
}

bool automaticRouteUsesRawCapture(const ChannelDefaults& defaults, const platform::Process& process) {
    // Passes false as the fallback when neither the defaults key nor the process info key decides.
    return resolveFeatureFlag(defaults, process, CaptureSettingsKeys::automaticRouteUsesRawCapture,
                              CaptureSettingsKeys::automaticRawCaptureInfoKey, false);
}

std::optional<bool> micScopedLifecycleOverride(const ChannelDefaults& defaults) {
    return defaults.boolValue(CaptureSettingsKeys::micScopedLifecycleEnabled);
}

double coldStartRestartSettleSeconds(const ChannelDefaults& defaults) {
    auto milliseconds =
        defaults.integer(CaptureSettingsKeys::coldStartRestartSettleMs).value_or(kDefaultColdStartSettleMs);
    // Values below 1 ms become 0 and values above 1000 ms become 1000. An absent key gives 180 ms,
    // returned as 0.18 s; 5000 gives 1.0 s and -20 gives 0.
    if (milliseconds < 1)
        milliseconds = 0;
    milliseconds = std::min(milliseconds, kMaxColdStartSettleMs);
    return static_cast<double>(milliseconds) / 1000.0;
}

double routeReleaseGraceSeconds(const ChannelDefaults& defaults, bool engineRouteIsBluetooth) {
    // Only a Bluetooth engine route gets a grace period; every other route gets 0.
    if (!engineRouteIsBluetooth)
        return 0;
    auto milliseconds = defaults.integer(CaptureSettingsKeys::routeReleaseGraceMs);
    if (!milliseconds || *milliseconds <= 0)
        return 0;
    // 45000 ms is clamped to 30000 and returned as 30.0 s; an absent, zero or negative value
    // returns 0 at the check above.
    return static_cast<double>(std::min(*milliseconds, kMaxRouteReleaseGraceMs)) / 1000.0;
}

} // namespace orvane
