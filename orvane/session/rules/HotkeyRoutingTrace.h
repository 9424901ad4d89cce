#pragma once

#include "orvane/capture/hotkey/GlobalHotkeyEvent.h"
#include "orvane/diagnostics/trace/DiagnosticFields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The trace metadata that lines a coordinator event up with the monitor's support timeline: "support_transition"
// ("pressed" or "released") and "support_event_uptime_ms". A cancel request, and an uptime that cannot be stamped
// exactly (negative, not finite, or too large for a double's integers), give no fields.
DiagnosticFields hotkeySupportTransitionFields(const GlobalHotkeyEvent& event);

// Whether a debug text of the hotkey monitor belongs in the session trace: the key, registration and Escape notes do,
// everything else only updates the published debug message.
bool isHotkeyTimelineMessage(std::string_view text);

// Whole milliseconds of a duration in seconds, fraction dropped and negatives clamped to 0; -1 when the duration is
// absent or cannot be converted (not finite, or 2^63 ms and more), the value traces use for "unknown".
std::int64_t wholeMillisecondsOrMinusOne(std::optional<double> seconds);

// A millisecond value written the way traces print "%.0f": rounded to a whole number, no separators.
std::string roundedMillisecondsText(double milliseconds);

} // namespace orvane
