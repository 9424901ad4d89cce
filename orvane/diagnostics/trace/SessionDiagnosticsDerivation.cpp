/*
 * Turns the retained trace events into the diagnostics snapshot. Each event is wrapped as a view
 * in input order, and events with a session id are grouped by that text. Each group is sorted by
 * sequence and folded into one summary through SessionSummaryFold. All events, with or without a
 * session, are also scanned in sequence order for idle restart gaps. assembleDiagnosticsSnapshot
 * then counts outcomes and injection methods over every session, and computes latency statistics
 * only over sessions whose outcome is "injected". Event pointers point into a views vector, which
 * must stay unchanged while they are used.
 */
#include "orvane/diagnostics/trace/SessionDiagnosticsDerivation.h"

#include "orvane/diagnostics/trace/DiagnosticObservations.h"
#include "orvane/diagnostics/trace/SessionSummaryFold.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>

namespace orvane {
namespace {

using Event = TraceEventView;
using Events = std::vector<const Event*>;

// Outcomes counted as failed sessions. "empty_transcript" is also counted separately in the
// aggregate, so such a session appears in both tallies.
constexpr std::array<std::string_view, 6> kFailedOutcomes = {"capture_start_failed", "capture_stop_failed",
                                                             "finalization_failed",  "injection_failed",
                                                             "empty_transcript",     "incomplete"};
// The snapshot keeps only the last 10 idle gaps and the first 12 sessions, which are the newest
// because the sessions arrive newest first.
constexpr std::size_t kRecentGapCount = 10;
constexpr std::size_t kRecentSessionCount = 12;

// std::round sends halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
std::int64_t roundHalfAwayFromZero(double value) {
    return static_cast<std::int64_t>(std::round(value));
}

// Takes one optional value per session and skips sessions where it is absent, so the count can be
// smaller than the number of sessions; the result is none when no session has the value.
template <class Select>
std::optional<DictationLatencyStats> statsOf(const std::vector<DictationSessionDiagnostics>& sessions, Select select) {
    std::vector<std::int64_t> samples;
    for (const auto& session : sessions) {
        if (const std::optional<std::int64_t> value = select(session)) {
            samples.push_back(*value);
        }
    }
    return makeLatencyStats(std::move(samples));
}

// One session's summary from its events in ascending sequence order; the caller gives the texts of its first event.
DictationSessionDiagnostics summarizeSession(const Events& events, std::string id, std::string firstWallClockDisplay) {
    SessionSummaryFold fold;
    for (const Event* event : events) {
        fold.add(*event);
    }
    return fold.finish(std::move(id), std::move(firstWallClockDisplay));
}

// Events held as plain values, grouped by their session text.
struct EventVectorSource {
    const std::vector<DictationSessionTraceEvent>& events;

    std::size_t size() const { return events.size(); }
    TraceEventView view(std::size_t index) const { return traceEventView(events[index]); }
    std::optional<std::string_view> sessionKey(std::size_t index) const {
        const auto& session = events[index].sessionID;
        return session ? std::optional<std::string_view>(*session) : std::nullopt;
    }
    std::string sessionText(std::size_t index) const { return events[index].sessionID.value_or(""); }
    std::string wallClockDisplay(std::size_t index) const { return events[index].wallClockDisplay; }
};

// View i corresponds to source event i; sessionsOf relies on this to map a view back to its wall
// clock text.
std::vector<TraceEventView> viewsOf(const EventVectorSource& source) {
    std::vector<TraceEventView> views;
    views.reserve(source.size());
    for (std::size_t index = 0; index < source.size(); ++index) {
        views.push_back(source.view(index));
    }
    return views;
}

// One summary per session, newest session (highest first sequence) first; sessions with the same first sequence stay
// in the order of their texts.
std::vector<DictationSessionDiagnostics> sessionsOf(const EventVectorSource& source,
                                                    const std::vector<TraceEventView>& views) {
    struct Group {
        std::string text;
        std::vector<std::uint32_t> indices;
    };
    std::vector<Group> groups;
    // Keys are string_views into the source events' session strings, so they stay valid only while
    // the source lives. A repeated key finds the group index stored on its first appearance.
    std::unordered_map<std::string_view, std::size_t> groupOf;
    for (std::size_t index = 0; index < views.size(); ++index) {
        const std::optional<std::string_view> key = source.sessionKey(index);
        if (!key) {
            continue;
        }
        const auto [found, inserted] = groupOf.try_emplace(*key, groups.size());
        if (inserted) {
            groups.push_back({source.sessionText(index), {}});
        }
        groups[found->second].indices.push_back(static_cast<std::uint32_t>(index));
    }
    // Groups start in order of first appearance and are then sorted by text; because the final
    // sort is stable, sessions with the same first sequence end up in text order.
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.text < b.text; });
    std::vector<DictationSessionDiagnostics> sessions;
    sessions.reserve(groups.size());
    Events events;
    for (Group& group : groups) {
        events.clear();
        for (const std::uint32_t index : group.indices) {
            events.push_back(&views[index]);
        }
        // A stable sort keeps events with equal sequence numbers in their input order.
        std::stable_sort(events.begin(), events.end(),
                         [](const Event* a, const Event* b) { return a->sequence < b->sequence; });
        // Subtracting the base pointer recovers the source index of the lowest-sequence event; for
        // example, a pointer to views[7] gives 7, whose wall clock text becomes the session's
        // first display.
        const auto first = static_cast<std::size_t>(events.front() - views.data());
        sessions.push_back(summarizeSession(events, std::move(group.text), source.wallClockDisplay(first)));
    }
    // Newest session first; first sequences 5, 9 (text "b") and 9 (text "a") come out as 9 "a", 9
    // "b", 5.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const auto& a, const auto& b) { return a.firstSequence > b.firstSequence; });
    return sessions;
}

// Looks at adjacent pairs over all events in sequence order. A "hotkey_pressed" directly after a
// "state_transition" whose details begin "returned_to_idle:" contributes its delta from the
// previous event; for example, sequence 41 returning to idle followed by sequence 42 pressed with
// delta 3200 gives a gap of 3200. A press with no delta is skipped.
std::vector<std::int64_t> idleRestartGapsOf(const std::vector<TraceEventView>& views) {
    Events ordered;
    ordered.reserve(views.size());
    for (const Event& event : views) {
        ordered.push_back(&event);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Event* a, const Event* b) { return a->sequence < b->sequence; });
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        const Event& previous = *ordered[i - 1];
        const Event& press = *ordered[i];
        if (press.event == "hotkey_pressed" && previous.event == "state_transition" &&
            previous.details.starts_with("returned_to_idle:") && press.deltaFromPreviousMillis) {
            gaps.push_back(*press.deltaFromPreviousMillis);
        }
    }
    return gaps;
}

DictationDiagnosticsSnapshot deriveFrom(const EventVectorSource& source, std::string generatedAt) {
    const std::vector<TraceEventView> events = viewsOf(source);
    std::vector<DictationSessionDiagnostics> sessions = sessionsOf(source, events);
    // Counts every "queued_session_started" event, including events with no session id.
    const auto queuedStarted = std::count_if(
        events.begin(), events.end(), [](const Event& event) { return event.event == "queued_session_started"; });
    return assembleDiagnosticsSnapshot({.sessions = std::move(sessions),
                                        .totalEvents = static_cast<std::int64_t>(events.size()),
                                        .queuedStartedSessions = static_cast<std::int64_t>(queuedStarted),
                                        .idleRestartGaps = idleRestartGapsOf(events),
                                        .coveredPaths = coveredDiagnosticPaths(events)},
                                       std::move(generatedAt));
}

} // namespace

// Expects parts.sessions to be newest first, as described in RetainedDiagnosticsParts, because the
// recent sessions are taken from the front. Only sessions whose outcome is "injected" feed the
// latency statistics.
DictationDiagnosticsSnapshot assembleDiagnosticsSnapshot(RetainedDiagnosticsParts parts, std::string generatedAt) {
    const std::vector<DictationSessionDiagnostics>& sessions = parts.sessions;
    DictationDiagnosticsSnapshot snapshot;
    std::vector<DictationSessionDiagnostics> completed;
    std::copy_if(sessions.begin(), sessions.end(), std::back_inserter(completed),
                 [](const auto& session) { return session.outcome == "injected"; });

    snapshot.generatedAt = std::move(generatedAt);
    snapshot.totalEvents = parts.totalEvents;
    snapshot.totalSessions = static_cast<std::int64_t>(sessions.size());
    snapshot.completedSessions = static_cast<std::int64_t>(completed.size());
    auto& aggregate = snapshot.aggregate;
    for (const auto& session : sessions) {
        const std::string& outcome = session.outcome;
        // Each bool adds 0 or 1, so every session raises each counter at most once.
        snapshot.failedSessions +=
            std::find(kFailedOutcomes.begin(), kFailedOutcomes.end(), outcome) != kFailedOutcomes.end();
        snapshot.cancelledSessions += outcome == "cancelled";
        snapshot.shortHoldSessions += outcome == "short_hold_cancelled";
        snapshot.secureFieldBlockedSessions += outcome == "blocked_secure_field";
        snapshot.queuedSessions += session.queued;
        aggregate.emptyTranscriptSessions += outcome == "empty_transcript";
        // A method that starts with "accessibility" and also passes the clipboard test counts in
        // both tallies; "other" counts only methods that match neither.
        if (const auto& method = session.injectionMethod) {
            const bool accessibility = method->starts_with("accessibility");
            const bool clipboard = isClipboardInjectionMethod(*method);
            aggregate.accessibilityInjectionCount += accessibility;
            aggregate.clipboardInjectionCount += clipboard;
            aggregate.otherInjectionCount += !accessibility && !clipboard;
        }
    }
    snapshot.queuedStartedSessions = parts.queuedStartedSessions;

    aggregate.pressToCaptureMs = statsOf(completed, [](const auto& s) { return s.pressToCaptureMs; });
    aggregate.releaseToTranscriptionStartMs =
        statsOf(completed, [](const auto& s) { return s.releaseToTranscriptionStartMs; });
    aggregate.transcriptionMs = statsOf(completed, [](const auto& s) { return s.transcriptionMs; });
    aggregate.releaseToInjectionMs = statsOf(completed, [](const auto& s) { return s.releaseToInjectionMs; });

    const std::vector<std::int64_t>& gaps = parts.idleRestartGaps;
    // Keeps up to the last 10 gaps: 14 gaps keep gaps[4] through gaps[13], and 3 gaps keep all
    // three.
    snapshot.recentIdleRestartGapsMs.assign(gaps.end() - std::min(gaps.size(), kRecentGapCount), gaps.end());
    // Observations receive every gap, not only the recent ones.
    snapshot.observations = diagnosticObservations(sessions, completed, aggregate, gaps);
    snapshot.coverageGaps = diagnosticCoverageGapsOfPaths(parts.coveredPaths, sessions);
    snapshot.recentSessions.assign(sessions.begin(), sessions.begin() + std::min(sessions.size(), kRecentSessionCount));
    return snapshot;
}

TraceEventView traceEventView(const DictationSessionTraceEvent& event) {
    return {.event = event.event,
            .details = event.details,
            .sequence = event.sequence,
            .deltaFromPreviousMillis = event.deltaFromPreviousMillis,
            .deltaFromPressMillis = event.deltaFromPressMillis};
}

// Example: in "hold_ms=350 capture_ms=1200", the key "capture_ms" reads 1200. Only digits are
// scanned, so "x=-5" gives none. The search does not respect token boundaries, so the key "ms"
// matches inside "hold_ms=350".
std::optional<std::int64_t> detailsInteger(std::string_view details, std::string_view key) {
    const std::string needle = std::string(key) + "=";
    const std::size_t found = details.find(needle);
    if (found == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t start = found + needle.size();
    std::size_t end = start;
    while (end < details.size() && details[end] >= '0' && details[end] <= '9') {
        ++end;
    }
    std::int64_t value = 0;
    const auto [last, error] = std::from_chars(details.data() + start, details.data() + end, value);
    // end == start covers "key=" followed by no digit. A digit run too large for 64 bits makes
    // from_chars report out of range, so the result is none.
    if (end == start || error != std::errc() || last != details.data() + end) {
        return std::nullopt;
    }
    return value;
}

// Sorts a copy of the samples and sums them in 64-bit integers. For example, {40, 10, 30, 20}
// gives min 10, max 40, average 25, median samples[2] = 30 (the upper middle), and p95 index
// round(3 × 0.95 = 2.85) = 3, which is 40.
std::optional<DictationLatencyStats> makeLatencyStats(std::vector<std::int64_t> samples) {
    if (samples.empty()) {
        return std::nullopt;
    }
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const double sum = static_cast<double>(std::accumulate(samples.begin(), samples.end(), std::int64_t{0}));
    const auto p95Index = std::min<std::size_t>(
        n - 1, static_cast<std::size_t>(roundHalfAwayFromZero(static_cast<double>(n - 1) * 0.95)));
    return DictationLatencyStats{.count = static_cast<std::int64_t>(n),
                                 .min = samples.front(),
                                 .max = samples.back(),
                                 .average = roundHalfAwayFromZero(sum / static_cast<double>(n)),
                                 .median = samples[n / 2],
                                 .p95 = samples[p95Index]};
}

// The caller must pass events in ascending sequence order, because no sort is done here. An empty
// list gives a default summary, and the id is the first event's session id or "" when it has none.
DictationSessionDiagnostics makeSessionDiagnostics(const std::vector<const DictationSessionTraceEvent*>& events) {
    if (events.empty()) {
        return {};
    }
    std::vector<TraceEventView> views;
    views.reserve(events.size());
    for (const DictationSessionTraceEvent* event : events) {
        views.push_back(traceEventView(*event));
    }
    Events pointers;
    // Pointers are taken only after views is fully built, so no later growth can move the elements
    // they point to.
    for (const TraceEventView& view : views) {
        pointers.push_back(&view);
    }
    // Unlike sessionsOf, the wall clock text comes from the first event as given, not from the
    // lowest sequence.
    return summarizeSession(pointers, events.front()->sessionID.value_or(""), events.front()->wallClockDisplay);
}

// Same grouping and ordering as the full snapshot, without the aggregate counts.
std::vector<DictationSessionDiagnostics> sessionDiagnostics(const std::vector<DictationSessionTraceEvent>& events) {
    const EventVectorSource source{events};
    return sessionsOf(source, viewsOf(source));
}

std::vector<std::int64_t> idleRestartGaps(const std::vector<DictationSessionTraceEvent>& events) {
    // The gaps come in sequence order across all events, whether or not an event has a session.
    return idleRestartGapsOf(viewsOf(EventVectorSource{events}));
}

DictationDiagnosticsSnapshot deriveSessionDiagnostics(const std::vector<DictationSessionTraceEvent>& events,
                                                      std::string generatedAt) {
    // Builds the snapshot from the event list itself, rather than from parts gathered elsewhere.
    return deriveFrom(EventVectorSource{events}, std::move(generatedAt));
}

} // namespace orvane
