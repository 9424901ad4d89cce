#pragma once

#include "orvane/diagnostics/trace/DictationDiagnosticsSnapshot.h"
#include "orvane/diagnostics/trace/DictationSessionTraceEvent.h"
#include "orvane/diagnostics/trace/TraceEventView.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane {

// Readable English conclusions of one snapshot rebuild, for a person reading the diagnostics: up to six observations
// drawn from the statistics and counts, in a fixed order.
std::vector<std::string> diagnosticObservations(const std::vector<DictationSessionDiagnostics>& sessions,
                                                const std::vector<DictationSessionDiagnostics>& completed,
                                                const DictationAggregateMetrics& aggregate,
                                                const std::vector<std::int64_t>& idleRestartGaps);

// The diagnostic paths the retained trace has not exercised yet, in a fixed order.
std::vector<std::string> diagnosticCoverageGaps(const std::vector<DictationSessionTraceEvent>& events,
                                                const std::vector<DictationSessionDiagnostics>& sessions);
// The same over events read in place.
std::vector<std::string> diagnosticCoverageGapsOfViews(std::span<const TraceEventView> events,
                                                       const std::vector<DictationSessionDiagnostics>& sessions);

// The diagnostic paths that a single event can show exercised, in the order of their coverage gaps.
enum class DiagnosticPath : std::uint8_t {
    overlappingPress,   // "queued_session_started" or "queued_session_dropped"
    escapeCancellation, // "session_cancelled"
    escapeWhileBusy,    // "hotkey_cancel_requested" while finalizing or injecting
    shortHold,          // "short_hold_cancelled"
    secureFieldRefusal, // "injection_blocked_secure_field" or "secure_field_pre_record_blocked"
};
inline constexpr std::size_t kDiagnosticPathCount = 5;
using CoveredDiagnosticPaths = std::array<bool, kDiagnosticPathCount>;

// The path `event` exercises, if any.
std::optional<DiagnosticPath> diagnosticPathOf(const TraceEventView& event);
CoveredDiagnosticPaths coveredDiagnosticPaths(std::span<const TraceEventView> events);
// The coverage gaps given the paths the events exercised and the sessions.
std::vector<std::string> diagnosticCoverageGapsOfPaths(const CoveredDiagnosticPaths& covered,
                                                       const std::vector<DictationSessionDiagnostics>& sessions);

// "clipboard" or "pasteboard" anywhere in the method name, letter case ignored.
bool isClipboardInjectionMethod(std::string_view method);

} // namespace orvane
