#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The gesture rules of hold-to-talk and tap-to-lock that do not need the session itself.
namespace tap_to_lock {

// A hold shorter than this is a tap, not a dictation; the user sees it as 450 ms.
inline constexpr double kShortHoldThresholdSeconds = 0.45;

// How long the key was held when a hold-to-talk release ends a recording: the physical hold stored at release,
// else the time since the session started, else 0 (which always counts as short).
struct ReleaseHold {
    double seconds = 0;
    bool isShort = true;
    friend bool operator==(const ReleaseHold&, const ReleaseHold&) = default;
};
ReleaseHold releaseHold(std::optional<double> storedHoldSeconds, std::optional<double> secondsSinceSessionStart);

// The hold of a deferred unlock: seconds since the press, 0 when the press lies in the future.
double deferredUnlockHoldSeconds(double secondsSincePress);

// Trace details and launch-trace lines.
std::string lockOnDetails(std::string_view source);
std::string lockOnLaunchLine(std::string_view source, std::string_view presetDisplayName);
std::string deferredLockOffDetails(std::string_view source, double holdSeconds);
std::string deferredLockOffLaunchLine(std::string_view source, double holdSeconds);
std::string bringUpStaleDetails(std::string_view source);
std::string shortHoldCancelDetails(std::string_view source, double holdSeconds);
std::string shortHoldCancelLaunchLine(std::string_view source, double holdSeconds);
std::string deferredLockOffEventDescription(std::string_view presetDisplayName);

} // namespace tap_to_lock

} // namespace orvane
