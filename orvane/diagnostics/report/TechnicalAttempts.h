#pragma once

#include "orvane/diagnostics/report/DictationTechnicalAttempt.h"
#include "orvane/diagnostics/report/DictationTechnicalReportEvent.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// One summary per dictation session of a report's events: its span, last event, the capture, transport and signal
// tokens of its details, and how far it got. Built from the report's own events, so an attempt never speaks of an
// event the report does not carry. Pure; any thread.

inline constexpr std::size_t kMaximumTechnicalAttempts = 20;

// At most 20 attempts, one per session identifier (events without one are ignored), by `lastOccurredAt` descending
// as text (an attempt without one last); equal times keep the order in which their sessions first appeared.
// `currentLaunchID` is this launch's identifier in lower case, as the events carry it.
std::vector<DictationTechnicalAttempt> buildTechnicalAttempts(std::span<const DictationTechnicalReportEvent> events,
                                                              std::string_view currentLaunchID);

// The value of the newest "key=value" token for `key` among `details` (oldest first): tokens are split at white space,
// a token at its first "=" after a non-empty key, and an empty value does not count. None without a match.
std::optional<std::string> latestDetailValue(std::string_view key, std::span<const std::string> details);

// How one session's events (in order) ended: the last delivery outcome when there is one, else the first rule of a
// fixed ladder that holds (cancelled, refused before capture, capture never requested, engine failures, no buffers,
// digital silence, skipped as silent, a failure after capture), else whether an earlier launch recorded part of it.
DictationTechnicalFailureClass classifyTechnicalFailure(std::span<const DictationTechnicalReportEvent> session,
                                                        std::string_view currentLaunchID);

} // namespace orvane
