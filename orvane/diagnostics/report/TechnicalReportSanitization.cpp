/*
 * Filters trace events and route probes down to what a technical report may carry. Each event
 * field passes its own rule: identifiers are made canonical UUIDs, names and details go through
 * allow-lists, metadata goes through the operational filter, and bundle identifiers are redacted.
 * A feature event that fails the feature rules is dropped whole. The two public event overloads
 * differ only in whether they copy or take over the event's time and metadata, and both then share
 * one sanitizing routine. A probe is kept only when every member is valid, and its identifier and
 * time are then rewritten in canonical form.
 */
#include "orvane/diagnostics/report/TechnicalReportSanitization.h"

#include "orvane/diagnostics/journal/SupportFieldEncoding.h"
#include "orvane/diagnostics/trace/InjectionTelemetryPayload.h"
#include "orvane/diagnostics/trace/InternetDateTime.h"
#include "orvane/diagnostics/trace/OperationalTelemetryAllowLists.h"
#include "orvane/diagnostics/trace/TraceDetailsParser.h"
#include "orvane/records/ClientInjectionTelemetryFields.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace orvane {
namespace {

constexpr std::string_view kSanitizedFeatureEvent = "support_feature";
constexpr std::string_view kSanitizedInsertionPrefix = "support_insertion_";
constexpr std::array<std::string_view, 3> kProbeRouteClasses = {"hetzner_direct", "cloud_run", "unknown"};
constexpr std::array<std::string_view, 4> kProbeOutcomes = {"pass", "deadline", "application_failure",
                                                            "transport_failure"};

// An absent text and a text that is not a UUID both give none, so the field is left out instead of
// being carried raw.
std::optional<std::string> canonicalIdentifier(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const auto parsed = platform::Uuid::parse(*text);
    return parsed ? std::optional(parsed->lowerString()) : std::nullopt;
}

template <std::size_t N>
bool isListed(std::string_view value, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

bool isInTechnicalReportWindow(std::chrono::system_clock::time_point instant, concurrency::WallInstant generatedAt) {
    // Both ends count: an instant exactly 604,800 s before generation is inside, and one a second
    // after generation is outside.
    return instant >= generatedAt - kTechnicalReportWindow && instant <= generatedAt;
}

namespace {

// The sanitizing itself, over the event's time and fields as the caller hands them over (copied or moved).
std::optional<DictationTechnicalReportEvent> sanitizedReportEvent(const DictationSessionTraceEvent& event,
                                                                  std::optional<std::string> occurredAt,
                                                                  std::optional<DiagnosticFields> fields,
                                                                  bool isInsertionSummary) {
    DictationTechnicalReportEvent sanitized;
    sanitized.occurredAt = std::move(occurredAt);
    sanitized.launchID = canonicalIdentifier(event.launchID);
    sanitized.sessionID = canonicalIdentifier(event.sessionID);
    sanitized.event = allowListedTraceEventName(event.event);
    const bool isFeatureEvent = sanitized.event == kSanitizedFeatureEvent;
    // A feature event is kept only when its fields pass the feature rules; what it then carries comes from the
    // operational filter below, like every other event's.
    if (isFeatureEvent && sanitizedFeatureFields(fields.value_or(DiagnosticFields{})).empty()) {
        return std::nullopt;
    }
    sanitized.state = allowListedTraceStateName(event.state);
    // Details are reduced against the sanitized event name, not the raw one; the same name drives
    // the metadata filter below.
    if (!isFeatureEvent && !isInsertionSummary) {
        sanitized.details = operationalMetadataFromDetails(event.details, sanitized.event);
    }
    if (auto metadata = operationalMetadataFromFields(fields, sanitized.event)) {
        // The "support_insertion_" keys are erased only after the operational filter has run, so a
        // non-summary event loses them even when the filter lets them through.
        if (!isInsertionSummary) {
            std::erase_if(*metadata,
                          [](const auto& field) { return field.first.starts_with(kSanitizedInsertionPrefix); });
        }
        // The kept fields move over whole: the two maps differ only in how they look keys up.
        std::map<std::string, std::string> kept;
        kept.merge(*metadata);
        sanitized.metadata = std::move(kept);
    }
    sanitized.bundle = event.bundle ? redactedBundleIdentifier(*event.bundle) : std::string(kRedactedUnknown);
    return sanitized;
}

} // namespace

std::optional<DictationTechnicalReportEvent> technicalReportEventFromTraceEvent(const DictationSessionTraceEvent& event,
                                                                                bool isInsertionSummary) {
    std::optional<DiagnosticFields> fields;
    if (event.metadata) {
        // The copy builds a fresh map from the metadata's range and leaves the caller's event
        // untouched.
        fields.emplace(event.metadata->begin(), event.metadata->end());
    }
    return sanitizedReportEvent(event, event.occurredAt, std::move(fields), isInsertionSummary);
}

std::optional<DictationTechnicalReportEvent> technicalReportEventFromTraceEvent(DictationSessionTraceEvent&& event,
                                                                                bool isInsertionSummary) {
    std::optional<DiagnosticFields> fields;
    if (event.metadata) {
        // The target is empty, so merge moves every node over and leaves the event's metadata
        // empty but still present.
        fields.emplace().merge(*event.metadata);
    }
    auto occurredAt = std::move(event.occurredAt);
    return sanitizedReportEvent(event, std::move(occurredAt), std::move(fields), isInsertionSummary);
}

std::optional<DictationTechnicalProbe> sanitizedTechnicalProbe(const DictationTechnicalProbe& probe,
                                                               concurrency::WallInstant generatedAt) {
    const auto requestID = platform::Uuid::parse(probe.requestID);
    const auto occurredAt = parseInternetDateTime(probe.occurredAt);
    // Any single failing check drops the whole probe: for example a latency of -1 ms or a status
    // of 600. An absent status passes.
    if (!requestID || !occurredAt || !isInTechnicalReportWindow(*occurredAt, generatedAt) ||
        !isListed(probe.routeClass, kProbeRouteClasses) || !isListed(probe.outcome, kProbeOutcomes) ||
        probe.latencyMs < 0 || probe.latencyMs > DictationTechnicalProbe::kMaximumLatencyMs ||
        (probe.httpStatus && (*probe.httpStatus < 100 || *probe.httpStatus > 599))) {
        return std::nullopt;
    }
    // The copy keeps every member as given, except the two rewritten below.
    DictationTechnicalProbe sanitized = probe;
    sanitized.requestID = requestID->lowerString();
    sanitized.occurredAt = formatInternetDateTime(*occurredAt);
    return sanitized;
}

} // namespace orvane
