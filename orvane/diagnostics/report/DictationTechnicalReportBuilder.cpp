#include "orvane/diagnostics/report/DictationTechnicalReportBuilder.h"

#include "orvane/diagnostics/report/ReportEventSelection.h"
#include "orvane/diagnostics/report/TechnicalAttempts.h"
#include "orvane/diagnostics/report/TechnicalReportSanitization.h"
#include "orvane/diagnostics/trace/InternetDateTime.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_set>

namespace orvane {
namespace {

using Report = DictationTechnicalDiagnosticReport;
using ReportEvent = DictationTechnicalReportEvent;

constexpr std::size_t kConsideredTraceEvents = 100'000;
constexpr std::size_t kConsideredInsertionSummaries = 150;
constexpr std::size_t kConsideredProbes = 40;
constexpr std::int64_t kReportEventLimit = 100'000;
constexpr std::string_view kBuilderInsertionSummaryEvent = "injection_timing";
constexpr std::string_view kBuilderHotkeyPressedEvent = "hotkey_pressed";
constexpr std::string_view kBuilderSupportHotkeyEvent = "support_hotkey";

template <class T>
std::span<const T> lastElements(const std::vector<T>& values, std::size_t count) {
    return std::span<const T>(values).last(std::min(values.size(), count));
}

// What every pass of the size loop shares: the candidates and kept summaries, and the figures measured over them.
struct ReportMaterial {
    std::vector<ReportEvent> candidates;
    std::vector<ReportEvent> summaries; // chronological
    DiagnosticCoverage coverage;
};

// Steps 1 and 2 of the scan: the dated trace events inside the window, and the newest summary of each session.
class TraceScan {
public:
    explicit TraceScan(TechnicalReportBuildInputs& inputs) : inputs_(inputs) {}

    std::vector<DictationSessionTraceEvent*> retainedTraceEvents() {
        std::vector<DictationSessionTraceEvent*> retained;
        const std::size_t considered = std::min(inputs_.traceEvents.size(), kConsideredTraceEvents);
        retained.reserve(considered);
        for (auto& event : std::span(inputs_.traceEvents).last(considered)) {
            const auto instant = event.occurredAt ? parseInternetDateTime(*event.occurredAt) : std::nullopt;
            if (!instant) {
                limited_ = true;
                continue;
            }
            if (isInTechnicalReportWindow(*instant, inputs_.generatedAt)) {
                retained.push_back(&event);
            }
        }
        return retained;
    }

    std::vector<ReportEvent> keptSummaries() {
        std::vector<ReportEvent> kept;
        const auto considered = lastElements(inputs_.insertionSummaries, kConsideredInsertionSummaries);
        for (auto summary = considered.rbegin(); summary != considered.rend(); ++summary) {
            if (summary->event != kBuilderInsertionSummaryEvent || !summary->sessionID || !summary->occurredAt) {
                continue;
            }
            const auto session = platform::Uuid::parse(*summary->sessionID);
            const auto instant = parseInternetDateTime(*summary->occurredAt);
            if (!session || !instant || !isInTechnicalReportWindow(*instant, inputs_.generatedAt) ||
                !summarizedSessions_.insert(session->lowerString()).second) {
                continue;
            }
            if (auto sanitized = technicalReportEventFromTraceEvent(*summary, true)) {
                kept.push_back(std::move(*sanitized));
            }
        }
        std::reverse(kept.begin(), kept.end());
        return kept;
    }

    // Steps 3 and 4: every retained event sanitized, without the raw insertion timing of a summarized session. The
    // trace events are read for the last time here: their times and metadata move into the report's events, and the
    // rest is let go of at once, so the next event's texts take the memory this one's had.
    std::vector<ReportEvent> sanitized(const std::vector<DictationSessionTraceEvent*>& retained) {
        std::vector<ReportEvent> events;
        events.reserve(retained.size());
        for (auto* event : retained) {
            auto sanitized = technicalReportEventFromTraceEvent(std::move(*event), false);
            *event = DictationSessionTraceEvent{};
            if (!sanitized) {
                limited_ = true;
                continue;
            }
            if (sanitized->event == kBuilderInsertionSummaryEvent && sanitized->sessionID &&
                summarizedSessions_.contains(*sanitized->sessionID)) {
                continue;
            }
            events.push_back(std::move(*sanitized));
        }
        return events;
    }

    void markLimited() { limited_ = true; }
    bool limited() const { return limited_; }

private:
    TechnicalReportBuildInputs& inputs_;
    std::unordered_set<std::string> summarizedSessions_;
    bool limited_ = false;
};

ReportMaterial gatherMaterial(TechnicalReportBuildInputs& inputs) {
    TraceScan scan(inputs);
    if (inputs.traceReadLimited || inputs.traceEvents.size() > kConsideredTraceEvents) {
        scan.markLimited();
    }
    const auto retained = scan.retainedTraceEvents();
    ReportMaterial material;
    material.summaries = scan.keptSummaries();
    std::vector<ReportEvent> events = scan.sanitized(retained);

    const std::int64_t budget = kReportEventLimit - static_cast<std::int64_t>(material.summaries.size());
    if (budget >= static_cast<std::int64_t>(events.size())) {
        material.candidates = std::move(events);
    } else {
        // The kept events close up in place: positions ascend, so each moves to a place at or before its own.
        const auto positions = selectPriorityReportEventPositions(events, budget);
        for (std::size_t kept = 0; kept < positions.size(); ++kept) {
            if (positions[kept] != kept) {
                events[kept] = std::move(events[positions[kept]]);
            }
        }
        events.resize(positions.size());
        material.candidates = std::move(events);
        scan.markLimited();
    }

    material.coverage.scannedEventCount =
        static_cast<std::int64_t>(material.candidates.size() + material.summaries.size());
    for (const auto* group : {&material.candidates, &material.summaries}) {
        for (const auto& event : *group) {
            ++material.coverage.eventCounts[event.event];
        }
    }
    material.coverage.scanLimited = scan.limited();
    return material;
}

// Step 6: the last 40 probes that pass validation, the first of each request identifier.
std::vector<DictationTechnicalProbe> reportProbes(const TechnicalReportBuildInputs& inputs) {
    std::vector<DictationTechnicalProbe> probes;
    std::unordered_set<std::string> requestIDs;
    for (const auto& probe : lastElements(inputs.probes, kConsideredProbes)) {
        auto sanitized = sanitizedTechnicalProbe(probe, inputs.generatedAt);
        if (sanitized && requestIDs.insert(sanitized->requestID).second) {
            probes.push_back(std::move(*sanitized));
        }
    }
    return probes;
}

// The report's events, with where each lies in the material. The material lends its events to one pass at a time
// instead of copying them: a pass moves the events it keeps out of the material, and the next pass first puts them back
// where they came from, so the selection always reads the whole material. Events a later pass keeps move on from the
// pass before; the others go back untouched.
struct HeldEvents {
    std::vector<ReportEventPosition> positions;

    static constexpr auto kAbsent = static_cast<std::size_t>(-1);

    // The previous pass's events back into the material, in the places `positions` names.
    void giveBack(ReportMaterial& material, std::vector<ReportEvent>& previous) const {
        for (std::size_t slot = 0; slot < positions.size() && slot < previous.size(); ++slot) {
            const auto& [summary, index] = positions[slot];
            (summary ? material.summaries : material.candidates)[index] = std::move(previous[slot]);
        }
        previous.clear();
    }

    // The chosen events, moved out of the material into `storage` (the previous pass's emptied events, whose memory
    // serves again). `previousSlots` receives, for each event taken, its place among the previous pass's events, or
    // kAbsent when that pass did not keep it.
    std::vector<ReportEvent> take(const std::vector<ReportEventPosition>& chosen, ReportMaterial& material,
                                  std::vector<std::size_t>& previousSlots, std::vector<ReportEvent>&& storage) const {
        std::vector<std::size_t> candidateSlots;
        std::vector<std::size_t> summarySlots;
        if (!positions.empty()) {
            candidateSlots.assign(material.candidates.size(), kAbsent);
            summarySlots.assign(material.summaries.size(), kAbsent);
            for (std::size_t slot = 0; slot < positions.size(); ++slot) {
                const auto& [summary, index] = positions[slot];
                (summary ? summarySlots : candidateSlots)[index] = slot;
            }
        }
        std::vector<ReportEvent> events = std::move(storage);
        events.clear();
        events.reserve(chosen.size());
        previousSlots.assign(chosen.size(), kAbsent);
        for (std::size_t at = 0; at < chosen.size(); ++at) {
            const auto& [summary, index] = chosen[at];
            const auto& slots = summary ? summarySlots : candidateSlots;
            if (!slots.empty()) {
                previousSlots[at] = slots[index];
            }
            // Each position is chosen once, so nothing is moved out twice.
            events.push_back(std::move((summary ? material.summaries : material.candidates)[index]));
        }
        return events;
    }
};

// Steps 9 to 15 for one event limit: only the events, the attempts and the figures about them change. Returns, for
// each event, its place among the report's events before, or HeldEvents::kAbsent.
std::vector<std::size_t> fillEvents(Report& report, HeldEvents& held, ReportMaterial& material, std::int64_t limit,
                                    const std::string& launchID) {
    held.giveBack(material, report.events);
    auto chosen = selectReportEventPositions(limit, material.summaries, material.candidates);
    std::vector<std::size_t> previousSlots;
    report.events = held.take(chosen, material, previousSlots, std::move(report.events));
    held.positions = std::move(chosen);
    report.attempts = buildTechnicalAttempts(report.events, launchID);
    const bool sawHotkey = std::any_of(report.events.begin(), report.events.end(), [](const ReportEvent& event) {
        return event.event == kBuilderHotkeyPressedEvent || event.event == kBuilderSupportHotkeyEvent;
    });
    report.hotkeyCoverage = sawHotkey ? Report::kHotkeyEventObserved : Report::kNoHotkeyEventInRetainedWindow;
    report.retainedEventCount = static_cast<std::int64_t>(report.events.size());
    report.omittedEventCount =
        std::max<std::int64_t>(0, material.coverage.scannedEventCount - report.retainedEventCount);

    DiagnosticCoverage coverage = material.coverage;
    for (const auto& event : report.events) {
        if (!event.occurredAt) {
            continue;
        }
        if (!coverage.oldestRetainedAt || *event.occurredAt < *coverage.oldestRetainedAt) {
            coverage.oldestRetainedAt = event.occurredAt;
        }
        if (!coverage.newestRetainedAt || *event.occurredAt > *coverage.newestRetainedAt) {
            coverage.newestRetainedAt = event.occurredAt;
        }
    }
    report.coverage = std::move(coverage);
    return previousSlots;
}

Report reportFrame(TechnicalReportBuildInputs& inputs) {
    Report report;
    report.generatedAt = formatInternetDateTime(inputs.generatedAt);
    report.client = std::move(inputs.client);
    report.probes = reportProbes(inputs);
    report.probeCoverage = inputs.probeCoverage == Report::kCurrentSelectorOnly
                               ? std::string(Report::kCurrentSelectorOnly)
                               : std::string(Report::kProbeCoverageUnavailable);
    report.lifecycle = std::move(inputs.lifecycle);
    report.evidence = std::move(inputs.evidence);
    report.hotkeyTimeline = std::move(inputs.hotkeyTimeline);
    return report;
}

} // namespace

std::size_t shrunkReportEventLimit(std::size_t encodedBytes, std::size_t eventCount, std::size_t maximumBytes) {
    if (eventCount == 0 || encodedBytes <= maximumBytes) {
        return eventCount;
    }
    // ceil((s - L) / s * n) in integers: no rounding can keep one event too many.
    const auto excess = static_cast<std::uint64_t>(encodedBytes - maximumBytes);
    const auto size = static_cast<std::uint64_t>(encodedBytes);
    const std::uint64_t share = (excess * eventCount + size - 1) / size;
    const auto drop = static_cast<std::size_t>(std::clamp<std::uint64_t>(share, 1, eventCount));
    return eventCount - drop;
}

std::optional<PreparedDictationTechnicalReport>
buildDictationTechnicalReport(TechnicalReportBuildInputs inputs, const TechnicalReportBuildOptions& options) {
    ReportMaterial material = gatherMaterial(inputs);
    inputs.traceEvents = {}; // what the report needs of them is in the material now
    Report report = reportFrame(inputs);
    HeldEvents held;
    fillEvents(report, held, material, kReportEventLimit, inputs.currentLaunchID);
    // The first pass is only measured: the text of a trace too large for the limit would be written only to be thrown
    // away. Each later pass copies the JSON of the events the pass before it also kept instead of writing it again.
    const auto measured = encodedTechnicalReportSize(report);
    if (!measured) {
        return std::nullopt;
    }
    std::size_t encodedSize = *measured;
    std::optional<std::string> text; // the last pass's document, once a pass wrote one
    std::vector<EncodedEventSpan> spans;
    while (true) {
        if (options.onEncodedPass) {
            options.onEncodedPass(report, encodedSize);
        }
        if (encodedSize <= options.maximumEncodedBytes) {
            if (!text) {
                auto encoded = encodeTechnicalReport(report);
                if (!encoded) {
                    return std::nullopt;
                }
                text = std::move(*encoded);
            }
            return PreparedDictationTechnicalReport{.report = std::move(report),
                                                    .data = std::move(*text),
                                                    .insertionSummaries = std::move(inputs.insertionSummaries)};
        }
        if (report.events.empty()) {
            return std::nullopt;
        }
        const std::size_t limit =
            shrunkReportEventLimit(encodedSize, report.events.size(), options.maximumEncodedBytes);
        const auto previousSlots =
            fillEvents(report, held, material, static_cast<std::int64_t>(limit), inputs.currentLaunchID);
        std::vector<std::string_view> known(previousSlots.size());
        for (std::size_t at = 0; text && at < previousSlots.size(); ++at) {
            if (previousSlots[at] != HeldEvents::kAbsent) {
                const EncodedEventSpan span = spans[previousSlots[at]];
                known[at] = std::string_view(*text).substr(span.offset, span.length);
            }
        }
        std::vector<EncodedEventSpan> nextSpans;
        auto encoded = encodeTechnicalReport(report, known, &nextSpans);
        if (!encoded) {
            return std::nullopt;
        }
        text = std::move(*encoded); // the views into the previous text are not used again
        encodedSize = text->size();
        spans = std::move(nextSpans);
    }
}

} // namespace orvane
