/*
 * Builds the hotkey fields of the session trace and the millisecond conversions that traces print.
 * Each function stands alone and shares no state.
 */
#include "orvane/session/rules/HotkeyRoutingTrace.h"

#include "orvane/diagnostics/journal/HotkeyMonitorDiagnosticEvent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace orvane {

namespace {

// Matched as case-sensitive prefixes, so a message only needs to start with one of these texts.
constexpr std::array<std::string_view, 9> kHotkeyTimelineMessagePrefixes = {
    "Modifier event:",  "Registered global shortcut:",    "Hotkey pressed:",
    "Hotkey released:", "Recording canceled with Escape", "Escape captured",
    "Escape-capture",   "Modifier monitor started",       "Installed supplemental event tap",
};

// 2^63 milliseconds: the first value that no longer fits a signed 64-bit count.
constexpr double kWholeMillisecondsCeiling = 9'223'372'036'854'775'808.0;

} // namespace

DiagnosticFields hotkeySupportTransitionFields(const GlobalHotkeyEvent& event) {
    DiagnosticFields fields;
    // Cancel requests carry no press or release transition, so they add nothing.
    if (event.kind == GlobalHotkeyEvent::Kind::cancelRequested) {
        return fields;
    }
    // Whatever supportUptimeMilliseconds cannot stamp leaves the map empty, so both fields appear
    // together or not at all.
    const auto stamp = supportUptimeMilliseconds(event.timing.uptime);
    if (!stamp) {
        return fields;
    }
    fields.emplace("support_event_uptime_ms", std::to_string(*stamp));
    // Any kind other than pressed is written as released.
    fields.emplace("support_transition", event.kind == GlobalHotkeyEvent::Kind::pressed ? "pressed" : "released");
    return fields;
}

bool isHotkeyTimelineMessage(std::string_view text) {
    return std::ranges::any_of(kHotkeyTimelineMessagePrefixes,
                               [text](std::string_view prefix) { return text.starts_with(prefix); });
}

std::int64_t wholeMillisecondsOrMinusOne(std::optional<double> seconds) {
    // isfinite also rejects negative infinity, which the clamp below would otherwise turn into 0.
    if (!seconds || !std::isfinite(*seconds)) {
        return -1;
    }
    const double milliseconds = std::max(0.0, *seconds) * 1000.0;
    // The ceiling is exactly 2^63, so any value that passes fits in int64 after truncation.
    // Examples: 1.2345 s gives 1234, and -3 s gives 0.
    if (!(milliseconds < kWholeMillisecondsCeiling)) {
        return -1;
    }
    return static_cast<std::int64_t>(milliseconds);
}

std::string roundedMillisecondsText(double milliseconds) {
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%.0f", milliseconds);
    // A negative return is an encoding error, and a length of 64 or more means the text was cut.
    // Both give "-1"; for example, 1e70 prints 71 digits.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        return "-1";
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

} // namespace orvane
