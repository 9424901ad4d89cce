#include "orvane/diagnostics/trace/DiagnosticObservations.h"

#include <algorithm>
#include <cctype>

namespace orvane {
namespace {

bool anyEventNamed(std::span<const TraceEventView> events, std::initializer_list<std::string_view> names,
                   std::initializer_list<std::string_view> detailTexts = {}) {
    return std::any_of(events.begin(), events.end(), [&](const TraceEventView& event) {
        if (std::find(names.begin(), names.end(), event.event) == names.end()) {
            return false;
        }
        if (detailTexts.size() == 0) {
            return true;
        }
        return std::any_of(detailTexts.begin(), detailTexts.end(),
                           [&](std::string_view text) { return event.details.find(text) != std::string_view::npos; });
    });
}

} // namespace

bool isClipboardInjectionMethod(std::string_view method) {
    std::string lowered(method);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered.find("clipboard") != std::string::npos || lowered.find("pasteboard") != std::string::npos;
}

std::vector<std::string> diagnosticObservations(const std::vector<DictationSessionDiagnostics>& sessions,
                                                const std::vector<DictationSessionDiagnostics>& completed,
                                                const DictationAggregateMetrics& aggregate,
                                                const std::vector<std::int64_t>& idleRestartGaps) {
    std::vector<std::string> observations;
    if (const auto& start = aggregate.releaseToTranscriptionStartMs; start && start->max <= 30) {
        observations.push_back("Release-to-cloud start stayed within " + std::to_string(start->max) +
                               " ms across observed successful sessions.");
    }
    if (!idleRestartGaps.empty()) {
        observations.push_back("Successful restarts after idle were observed down to " +
                               std::to_string(*std::min_element(idleRestartGaps.begin(), idleRestartGaps.end())) +
                               " ms.");
    }
    if (const auto& delivery = aggregate.releaseToInjectionMs; delivery && delivery->p95 > 5000) {
        observations.push_back("P95 release-to-injection latency is " + std::to_string(delivery->p95) +
                               " ms, so longer dictations are still cloud- or delivery-bound.");
    }
    if (aggregate.emptyTranscriptSessions >= 1) {
        observations.push_back(std::to_string(aggregate.emptyTranscriptSessions) +
                               " session(s) produced an empty final transcript after capture and finalization.");
    }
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
    views.reserve(events.size());
    for (const DictationSessionTraceEvent& event : events) {
        TraceEventView& view = views.emplace_back();
        view.event = event.event;
        view.details = event.details;
    }
    return diagnosticCoverageGapsOfViews(views, sessions);
}

std::vector<std::string> diagnosticCoverageGapsOfViews(std::span<const TraceEventView> events,
                                                       const std::vector<DictationSessionDiagnostics>& sessions) {
    std::vector<std::string> gaps;
    if (!anyEventNamed(events, {"queued_session_started", "queued_session_dropped"})) {
        gaps.push_back("No overlapping hotkey press has been observed while a prior session was still busy.");
    }
    if (!anyEventNamed(events, {"session_cancelled"})) {
        gaps.push_back("No Escape cancellation path has been exercised in the current diagnostics log.");
    }
    if (!anyEventNamed(events, {"hotkey_cancel_requested"}, {"state=finalizing", "state=injecting"})) {
        gaps.push_back("No Escape attempt has been observed while a session was finalizing or injecting.");
    }
    if (!anyEventNamed(events, {"short_hold_cancelled"})) {
        gaps.push_back("No short-hold protection case has been exercised in the current diagnostics log.");
    }
    if (!anyEventNamed(events, {"injection_blocked_secure_field", "secure_field_pre_record_blocked"})) {
        gaps.push_back("No secure field refusal has been exercised in the current diagnostics log.");
    }
    if (std::none_of(sessions.begin(), sessions.end(), [](const DictationSessionDiagnostics& session) {
            return session.injectionMethod && isClipboardInjectionMethod(*session.injectionMethod);
        })) {
        gaps.push_back("No clipboard fallback injection has been exercised in the current diagnostics log.");
    }
    return gaps;
}

} // namespace orvane
