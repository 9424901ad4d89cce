#pragma once

#include "orvane/diagnostics/evidence/AppLifecycleRecord.h"
#include "orvane/diagnostics/journal/OrdinaryHotkeyDiagnosticTimelineBuffer.h"
#include "orvane/diagnostics/report/DiagnosticCoverage.h"
#include "orvane/diagnostics/report/DiagnosticSupplement.h"
#include "orvane/diagnostics/report/DictationTechnicalAttempt.h"
#include "orvane/diagnostics/report/DictationTechnicalProbe.h"
#include "orvane/diagnostics/report/DictationTechnicalReportEvent.h"
#include "orvane/records/RecordJson.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The content-free technical report (schema version 3): what the dictation pipeline did during the last seven days,
// without any user content. Optional sections are left out of the document when absent, never written as null.
// The largest encoded report that may leave the machine.
inline constexpr std::size_t kMaximumEncodedReportBytes = 16'777'216;

struct DictationTechnicalDiagnosticReport {
    static constexpr std::int64_t kSchemaVersion = 3;
    static constexpr std::string_view kDisclosure =
        "Content-free technical metadata only: no audio, transcript, clipboard, key characters, field text, window "
        "title, device name, or device identifier. The report can include the numeric macOS version, a stable "
        "pseudonymous account hash, timing of the selected hotkey, per-launch process ID, coarse executing-app "
        "location, and bounded route-probe outcomes with request IDs. Endpoint labels describe the route selected "
        "before dispatch, not a verified network socket; singular_override means no multi-candidate selector and does "
        "not identify a host; unknown also covers unsupported or redacted labels.";
    static constexpr std::string_view kHotkeyEventObserved = "hotkey_event_observed";
    static constexpr std::string_view kNoHotkeyEventInRetainedWindow = "no_hotkey_event_in_retained_window";
    static constexpr std::string_view kCurrentSelectorOnly = "current_selector_only";
    static constexpr std::string_view kProbeCoverageUnavailable = "unavailable";

    // The application and system that produced the report.
    struct Client {
        std::string bundleIdentifier{};            // through the bundle-identifier rule, else "redacted_unknown"
        std::string appVersion{};                  // a version text, else "redacted_unknown"
        std::string appBuild{};                    // a version text (with the revision prefix), else "redacted_unknown"
        std::optional<std::string> macOSVersion{}; // the system version as major.minor.patch

        friend bool operator==(const Client&, const Client&) = default;
    };

    std::int64_t schemaVersion = kSchemaVersion;
    std::string generatedAt{};
    Client client{};
    std::string disclosure{kDisclosure};
    std::string hotkeyCoverage{kNoHotkeyEventInRetainedWindow};
    std::int64_t retainedEventCount = 0;
    std::int64_t omittedEventCount = 0;
    std::vector<DictationTechnicalAttempt> attempts{};   // at most 20, newest activity first
    std::vector<DictationTechnicalReportEvent> events{}; // chronological
    std::vector<DictationTechnicalProbe> probes{};       // at most 40
    std::string probeCoverage{kProbeCoverageUnavailable};
    std::optional<std::vector<AppLifecycleRecord>> lifecycle{};
    std::optional<DiagnosticSupplement> evidence{};
    std::optional<DiagnosticCoverage> coverage{};
    std::optional<OrdinaryHotkeyDiagnosticTimeline> hotkeyTimeline{};

    friend bool operator==(const DictationTechnicalDiagnosticReport&,
                           const DictationTechnicalDiagnosticReport&) = default;
};

// The report as a JSON value; key order is left to the writer.
OrderedJson technicalReportJson(const DictationTechnicalDiagnosticReport& report);
// The document's bytes: no insignificant white space, keys sorted at every level, "/" not escaped. An encoding error
// for text that is not well-formed UTF-8.
[[nodiscard]] std::expected<std::string, RecordEncodeError>
encodeTechnicalReport(const DictationTechnicalDiagnosticReport& report);
// Where one event's JSON lies in an encoded report.
struct EncodedEventSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
};
// The same bytes, with the encoding of some events already known: `knownEvents[i]`, when given and not empty, is the
// JSON of `report.events[i]` (as an earlier encoding wrote it) and is copied as it is. `eventSpans`, when given,
// receives where each event's JSON lies in the result, for such a later encoding.
[[nodiscard]] std::expected<std::string, RecordEncodeError>
encodeTechnicalReport(const DictationTechnicalDiagnosticReport& report, std::span<const std::string_view> knownEvents,
                      std::vector<EncodedEventSpan>* eventSpans);
// The size of encodeTechnicalReport(report), or its error, without keeping the text: for a report measured only to
// learn how far it is above a limit.
[[nodiscard]] std::expected<std::size_t, RecordEncodeError>
encodedTechnicalReportSize(const DictationTechnicalDiagnosticReport& report);
// The same keys; optional sections may be missing; a failure class outside its table, a missing required member or a
// member of the wrong type is a decoding error.
[[nodiscard]] std::expected<DictationTechnicalDiagnosticReport, RecordDecodeError>
decodeTechnicalReport(std::string_view bytes);

OrderedJson hotkeyTimelineJson(const OrdinaryHotkeyDiagnosticTimeline& timeline);

} // namespace orvane
