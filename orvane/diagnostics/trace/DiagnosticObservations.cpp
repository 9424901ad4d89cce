/*
 * Turns dictation diagnostics into plain-language report lines. diagnosticObservations checks
 * aggregate latency figures, idle restart gaps, empty transcripts and missing data against fixed
 * thresholds, and emits a sentence for each check that holds. The coverage functions map trace
 * events to the diagnostic paths they exercise and mark those paths in a per-path flag array. They
 * then list a gap sentence for every path never seen, plus one when no session used a
 * clipboard-style injection. The event-list, view and path-flag entry points each reduce to the
 * next, so a caller may start from whichever form it holds.
 */
#include "orvane/diagnostics/trace/DiagnosticObservations.h"

#include <algorithm>
#include <cctype>

namespace orvane {

bool isClipboardInjectionMethod(std::string_view method) {
    // The method is lowercased first so that the substring test ignores case: "AXPasteboard" and
    // "ClipboardPaste" both count.
    std::string lowered(method);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered.find("clipboard") != std::string::npos || lowered.find("pasteboard") != std::string::npos;
}

std::vector<std::string> diagnosticObservations(const std::vector<DictationSessionDiagnostics>& sessions,
                                                const std::vector<DictationSessionDiagnostics>& completed,
                                                const DictationAggregateMetrics& aggregate,
                                                const std::vector<std::int64_t>& idleRestartGaps) {
    // Lines are appended in a fixed order, and any number of the six, including none, may appear.
    std::vector<std::string> observations;
    // The start line appears only when even the worst observed start, max, is at most 30 ms.
    if (const auto& start = aggregate.releaseToTranscriptionStartMs; start && start->max <= 30) {
        observations.push_back("Release-to-cloud start stayed within " + std::to_string(start->max) +
                               " ms across observed successful sessions.");
    }
    // The check is needed because min_element on an empty list returns end. Gaps of {120, 45, 300}
    // give "down to 45 ms."
    if (!idleRestartGaps.empty()) {
        observations.push_back("Successful restarts after idle were observed down to " +
                               std::to_string(*std::min_element(idleRestartGaps.begin(), idleRestartGaps.end())) +
                               " ms.");
    }
    // The line needs a p95 strictly above 5000 ms; a p95 of exactly 5000 ms does not produce it.
    if (const auto& delivery = aggregate.releaseToInjectionMs; delivery && delivery->p95 > 5000) {
        observations.push_back("P95 release-to-injection latency is " + std::to_string(delivery->p95) +
                               " ms, so longer dictations are still cloud- or delivery-bound.");
    }
    if (aggregate.emptyTranscriptSessions >= 1) {
        observations.push_back(std::to_string(aggregate.emptyTranscriptSessions) +
                               " session(s) produced an empty final transcript after capture and finalization.");
    }
    // completed and sessions are tested separately, so both missing-data lines can appear
    // together.
    if (completed.empty()) {
        observations.push_back("No completed injection sessions are available yet.");
    }
    if (sessions.empty()) {
        observations.push_back("No session diagnostics are available yet.");
    }
    return observations;
}

std::vector<std::string> diagnosticCoverageGaps(const std::vector<DictationSessionTraceEvent>& events,
                                                const std::vector<DictationSessionDiagnostics>& sessions) {
    std::vector<TraceEventView> views;
    // One view is made per event, in the same order. Only the name and details are set, which is
    // all that the path mapping reads.
    views.reserve(events.size());
    for (const DictationSessionTraceEvent& event : events) {
        TraceEventView& view = views.emplace_back();
        view.event = event.event;
        view.details = event.details;
    }
    return diagnosticCoverageGapsOfViews(views, sessions);
}

std::optional<DiagnosticPath> diagnosticPathOf(const TraceEventView& event) {
    const std::string_view name = event.event;
    // Matching is exact on the event name; only the Escape-while-busy path also looks inside the
    // details.
    if (name == "queued_session_started" || name == "queued_session_dropped") {
        return DiagnosticPath::overlappingPress;
    }
    if (name == "session_cancelled") {
        return DiagnosticPath::escapeCancellation;
    }
    // A cancel request in any other state maps to no path.
    if (name == "hotkey_cancel_requested" && (event.details.find("state=finalizing") != std::string_view::npos ||
                                              event.details.find("state=injecting") != std::string_view::npos)) {
        return DiagnosticPath::escapeWhileBusy;
    }
    if (name == "short_hold_cancelled") {
        return DiagnosticPath::shortHold;
    }
    if (name == "injection_blocked_secure_field" || name == "secure_field_pre_record_blocked") {
        return DiagnosticPath::secureFieldRefusal;
    }
    return std::nullopt;
}

CoveredDiagnosticPaths coveredDiagnosticPaths(std::span<const TraceEventView> events) {
    CoveredDiagnosticPaths covered{};
    for (const TraceEventView& event : events) {
        if (const auto path = diagnosticPathOf(event)) {
            // The flag array is indexed by the path's numeric value, and repeated events just set
            // the same flag again.
            covered[static_cast<std::size_t>(*path)] = true;
        }
    }
    return covered;
}

std::vector<std::string> diagnosticCoverageGapsOfViews(std::span<const TraceEventView> events,
                                                       const std::vector<DictationSessionDiagnostics>& sessions) {
    return diagnosticCoverageGapsOfPaths(coveredDiagnosticPaths(events), sessions);
}

std::vector<std::string> diagnosticCoverageGapsOfPaths(const CoveredDiagnosticPaths& covered,
                                                       const std::vector<DictationSessionDiagnostics>& sessions) {
    // kGaps is indexed by the path's numeric value, so its entries must follow DiagnosticPath's
    // order.
    static constexpr std::array<const char*, kDiagnosticPathCount> kGaps = {
        "No overlapping hotkey press has been observed while a prior session was still busy.",
        "No Escape cancellation path has been exercised in the current diagnostics log.",
        "No Escape attempt has been observed while a session was finalizing or injecting.",
        "No short-hold protection case has been exercised in the current diagnostics log.",
        "No secure field refusal has been exercised in the current diagnostics log.",
    };
    std::vector<std::string> gaps;
    for (std::size_t path = 0; path < kDiagnosticPathCount; ++path) {
        if (!covered[path]) {
            gaps.push_back(kGaps[path]);
        }
    }
    // Sessions without an injection method never count, so an empty session list always adds this
    // gap.
    if (std::none_of(sessions.begin(), sessions.end(), [](const DictationSessionDiagnostics& session) {
            return session.injectionMethod && isClipboardInjectionMethod(*session.injectionMethod);
        })) {
        gaps.push_back("No clipboard fallback injection has been exercised in the current diagnostics log.");
    }
    return gaps;
}

} // namespace orvane
