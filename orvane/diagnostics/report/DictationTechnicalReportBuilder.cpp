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
// Gathered apart, the two then live in one pool, in the order the first pass reports them (see ReportPool).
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
    std::vector<ReportEvent> sanitized(const std::vector<DictationSessionTraceEvent*>& retained,
                                       std::size_t summaryCount) {
        std::vector<ReportEvent> events;
        events.reserve(retained.size() + summaryCount); // the summaries join them in the pool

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
    std::vector<ReportEvent> events = scan.sanitized(retained, material.summaries.size());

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

// The events of every pass in one vector: the candidates and the summaries, in the order of the first pass, which keeps
// them all. A pass that keeps every event in that order (the first, and any other that still fits) borrows the whole
// vector; any other pass moves the events it keeps out of the pool, and the next pass first puts them back where they
// came from, so the selection always reads the whole material. Events a later pass keeps move on from the pass before;
// the others go back untouched. Nothing is copied, and a large trace that fits is never moved event by event.
class ReportPool {
public:
    static constexpr auto kAbsent = static_cast<std::size_t>(-1);

    // Arranges the material's events in the order `firstPass` names; any it leaves out follow, candidates first.
    ReportPool(ReportMaterial&& material, const std::vector<ReportEventPosition>& firstPass)
        : events_(std::move(material.candidates)), candidateSlots_(events_.size(), kAbsent),
          summarySlots_(material.summaries.size(), kAbsent) {
        const std::size_t candidateCount = events_.size();
        for (auto& summary : material.summaries) {
            events_.push_back(std::move(summary));
        }
        material.summaries.clear();
        // Where each place's event lies before arranging: the candidates first, then the summaries.
        std::vector<std::size_t> source;
        source.reserve(events_.size());
        const auto place = [&](bool summary, std::size_t index) {
            auto& slot = (summary ? summarySlots_ : candidateSlots_)[index];
            if (slot == kAbsent) {
                slot = source.size();
                source.push_back(summary ? candidateCount + index : index);
            }
        };
        for (const auto& [summary, index] : firstPass) {
            place(summary, index);
        }
        for (std::size_t index = 0; index < candidateSlots_.size(); ++index) {
            place(false, index);
        }
        for (std::size_t index = 0; index < summarySlots_.size(); ++index) {
            place(true, index);
        }
        arrange(source);
        refreshRefs();
    }

    ReportEventRefs candidates() const { return candidateRefs_; }
    ReportEventRefs summaries() const { return summaryRefs_; }

    // The previous pass's events back into the pool.
    void giveBack(std::vector<ReportEvent>& previous) {
        if (wholeLent_) {
            events_ = std::move(previous); // the same storage: the references still hold
            previous = {};
            wholeLent_ = false;
            return;
        }
        for (std::size_t slot = 0; slot < lent_.size() && slot < previous.size(); ++slot) {
            events_[lent_[slot]] = std::move(previous[slot]);
        }
        previous.clear();
    }

    // The chosen events, lent out of the pool, the memory of `storage` (the previous pass's emptied events) serving
    // again when they are moved. `previousSlots` receives, for each event lent, its place among the previous pass's
    // events, or kAbsent when that pass did not keep it.
    std::vector<ReportEvent> lend(const std::vector<ReportEventPosition>& chosen,
                                  std::vector<std::size_t>& previousSlots, std::vector<ReportEvent>&& storage) {
        std::vector<std::size_t> slots(chosen.size());
        bool inPoolOrder = chosen.size() == events_.size();
        for (std::size_t at = 0; at < chosen.size(); ++at) {
            const auto& [summary, index] = chosen[at];
            slots[at] = (summary ? summarySlots_ : candidateSlots_)[index];
            inPoolOrder = inPoolOrder && slots[at] == at;
        }
        previousSlots.assign(chosen.size(), kAbsent);
        if (!lent_.empty()) {
            std::vector<std::size_t> previousAt(events_.size(), kAbsent);
            for (std::size_t at = 0; at < lent_.size(); ++at) {
                previousAt[lent_[at]] = at;
            }
            for (std::size_t at = 0; at < slots.size(); ++at) {
                previousSlots[at] = previousAt[slots[at]];
            }
        }
        lent_ = std::move(slots);
        if (inPoolOrder) {
            wholeLent_ = true;
            return std::move(events_);
        }
        std::vector<ReportEvent> events = std::move(storage);
        events.clear();
        events.reserve(lent_.size());
        for (const std::size_t slot : lent_) {
            // Each position is chosen once, so nothing is moved out twice.
            events.push_back(std::move(events_[slot]));
        }
        return events;
    }

private:
    // events_[slot] = the event at source[slot], each event moved at most once: a place already holding its event
    // stays as it is, and every other cycle of the arrangement moves through one held-out event.
    void arrange(const std::vector<std::size_t>& source) {
        std::vector<bool> placed(source.size(), false);
        for (std::size_t start = 0; start < source.size(); ++start) {
            if (placed[start] || source[start] == start) {
                continue;
            }
            ReportEvent held = std::move(events_[start]);
            std::size_t slot = start;
            while (source[slot] != start) {
                events_[slot] = std::move(events_[source[slot]]);
                placed[slot] = true;
                slot = source[slot];
            }
            events_[slot] = std::move(held);
            placed[slot] = true;
        }
    }

    void refreshRefs() {
        candidateRefs_.resize(candidateSlots_.size());
        for (std::size_t index = 0; index < candidateSlots_.size(); ++index) {
            candidateRefs_[index] = &events_[candidateSlots_[index]];
        }
        summaryRefs_.resize(summarySlots_.size());
        for (std::size_t index = 0; index < summarySlots_.size(); ++index) {
            summaryRefs_[index] = &events_[summarySlots_[index]];
        }
    }

    std::vector<ReportEvent> events_;
    std::vector<std::size_t> candidateSlots_; // the pool place of each candidate
    std::vector<std::size_t> summarySlots_;   // the pool place of each summary
    // Into the pool's storage, which keeps its place while it is lent whole.
    std::vector<const ReportEvent*> candidateRefs_;
    std::vector<const ReportEvent*> summaryRefs_;
    std::vector<std::size_t> lent_;
    bool wholeLent_ = false;
};

// Steps 9 to 15 for the events `chosen` (positions in the material): only the events, the attempts and the figures
// about them change. Returns, for each event, its place among the report's events before, or ReportPool::kAbsent.
std::vector<std::size_t> fillEvents(Report& report, ReportPool& pool, const std::vector<ReportEventPosition>& chosen,
                                    const DiagnosticCoverage& measured, const std::string& launchID) {
    std::vector<std::size_t> previousSlots;
    report.events = pool.lend(chosen, previousSlots, std::move(report.events));
    report.attempts = buildTechnicalAttempts(report.events, launchID);
    const bool sawHotkey = std::any_of(report.events.begin(), report.events.end(), [](const ReportEvent& event) {
        return event.event == kBuilderHotkeyPressedEvent || event.event == kBuilderSupportHotkeyEvent;
    });
    report.hotkeyCoverage = sawHotkey ? Report::kHotkeyEventObserved : Report::kNoHotkeyEventInRetainedWindow;
    report.retainedEventCount = static_cast<std::int64_t>(report.events.size());
    report.omittedEventCount = std::max<std::int64_t>(0, measured.scannedEventCount - report.retainedEventCount);

    DiagnosticCoverage coverage = measured;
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
    const DiagnosticCoverage coverage = std::move(material.coverage);
    const auto firstPass = selectReportEventPositions(kReportEventLimit, material.summaries, material.candidates);
    ReportPool pool(std::move(material), firstPass);
    fillEvents(report, pool, firstPass, coverage, inputs.currentLaunchID);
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
        pool.giveBack(report.events);
        const auto chosen =
            selectReportEventPositions(static_cast<std::int64_t>(limit), pool.summaries(), pool.candidates());
        const auto previousSlots = fillEvents(report, pool, chosen, coverage, inputs.currentLaunchID);
        std::vector<std::string_view> known(previousSlots.size());
        for (std::size_t at = 0; text && at < previousSlots.size(); ++at) {
            if (previousSlots[at] != ReportPool::kAbsent) {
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
