#pragma once

#include <cstdint>
#include <optional>

namespace orvane {

// Some keyboards and remote-desktop hosts repeat a key-down without a key-up in between. A press that comes less than
// 200 ms after the last accepted press, with no release since, is such a repeat and must not start or stop anything.
// All times are seconds of system uptime, the clock of input event time stamps.
class HotkeyPressDuplicateFilter {
public:
    static constexpr double kWindowSeconds = 0.2;
    static constexpr std::int64_t kWindowMilliseconds = 200;

    // The whole milliseconds (fraction dropped) since the last accepted press when `pressUptime` repeats it; none
    // when the press counts. Nothing was accepted yet while `lastAcceptedPressUptime` is not positive.
    static std::optional<std::int64_t>
    duplicateElapsedMilliseconds(double lastAcceptedPressUptime, double lastPhysicalReleaseUptime, double pressUptime);
};

} // namespace orvane
