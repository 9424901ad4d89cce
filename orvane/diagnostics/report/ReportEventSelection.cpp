/*
 * Chooses which trace events the report keeps when there are more than a budget allows, treating
 * later positions as newer. selectPriorityReportEventPositions fills a fixed budget in stages: the
 * newest half, then anchors (the latest non-periodic memory event, up to four account changes and
 * up to twelve failure-like events, each newest first), then route-dispatch decisions tied to
 * request-failure anchors, then neighbours of anchors at growing distance up to 20, and finally
 * the newest events still left. Positions come back ascending. selectReportEventPositions first
 * reserves room for the newest insertion summaries, gives the rest of the limit to that priority
 * selection and merges both by occurrence time.
 */
#include "orvane/diagnostics/report/ReportEventSelection.h"

#include "orvane/diagnostics/trace/InternetDateTime.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <numeric>
#include <optional>
#include <string_view>

namespace orvane {
namespace {

// With these caps the anchor list holds at most 17 entries; a memory_safety_event can be both the
// memory anchor and a priority anchor, and ChosenPositions ignores the repeat.
constexpr std::size_t kAccountAnchorLimit = 4;
constexpr std::size_t kPriorityAnchorLimit = 12;
constexpr std::size_t kRouteDecisionLimit = 8;
// Neighbours are taken up to this many positions away on each side of every anchor.
constexpr std::size_t kNeighbourDistance = 20;

constexpr std::array<std::string_view, 14> kPriorityEventNames = {
    "hotkey_monitor_failed",    "finalization_failed",
    "finalization_timed_out",   "late_response_ignored",
    "http_attempt_failed",      "http_attempt_cancelled",
    "audio_stop_stall",         "audio_stop_anomaly",
    "injection_failed",         "injection_not_verified",
    "memory_admission_blocked", "memory_hard_limit_finalize",
    "memory_safety_event",      "begin_session_rejected_missing_tap_owner"};
constexpr std::array<std::string_view, 4> kInterestingFeatureOutcomes = {"failed", "cancelled", "pending", "unknown"};
constexpr std::array<std::string_view, 5> kInterestingAccountFailures = {
    "refresh_failed", "restore_failed", "anonymous_create_failed", "session_unusable", "server_unavailable"};
constexpr std::array<std::string_view, 3> kAccountChangeActions = {"identity_changed", "authority_changed",
                                                                   "session_reset"};
constexpr std::array<std::string_view, 3> kRequestFailureNames = {"http_attempt_failed", "finalization_failed",
                                                                  "finalization_timed_out"};

constexpr std::string_view kMemorySafetyEvent = "memory_safety_event";
// Memory events whose details contain this token are routine samples and never the memory anchor,
// though their name still makes them priority anchors.
constexpr std::string_view kPeriodicSampleToken = "memory_action=periodic_sample";
constexpr std::string_view kSupportAuthEvent = "support_auth";
constexpr std::string_view kSupportFeatureEvent = "support_feature";
constexpr std::string_view kSupportDroppedEvent = "support_diagnostic_dropped";
constexpr std::string_view kRouteDispatchPhase = "recognition_route_dispatch";

template <std::size_t N>
bool isOneOf(std::string_view value, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), value) != names.end();
}

// The view points into the event's own map and is valid only while that event lives.
std::optional<std::string_view> metadataValue(const DictationTechnicalReportEvent& event, const char* key) {
    if (!event.metadata) {
        return std::nullopt;
    }
    const auto found = event.metadata->find(key);
    if (found == event.metadata->end()) {
        return std::nullopt;
    }
    return std::string_view(found->second);
}

template <std::size_t N>
bool metadataIsOneOf(const DictationTechnicalReportEvent& event, const char* key,
                     const std::array<std::string_view, N>& values) {
    const auto value = metadataValue(event, key);
    return value && isOneOf(*value, values);
}

bool isAccountAnchor(const DictationTechnicalReportEvent& event) {
    return event.event == kSupportAuthEvent && metadataIsOneOf(event, "support_action", kAccountChangeActions);
}

bool isMemoryAnchor(const DictationTechnicalReportEvent& event) {
    return event.event == kMemorySafetyEvent && event.details.find(kPeriodicSampleToken) == std::string::npos;
}

// Three ways in: a listed or dropped-diagnostic name, a feature event with an unresolved outcome,
// or an auth event reporting one of the listed failures.
bool isPriorityAnchor(const DictationTechnicalReportEvent& event) {
    if (isOneOf(event.event, kPriorityEventNames) || event.event == kSupportDroppedEvent) {
        return true;
    }
    if (event.event == kSupportFeatureEvent) {
        return metadataIsOneOf(event, "feature_outcome", kInterestingFeatureOutcomes);
    }
    return event.event == kSupportAuthEvent && metadataIsOneOf(event, "support_action", kInterestingAccountFailures);
}

// Only called with an anchor whose sessionID is present; a candidate lacking either metadata key
// gets nullopt, which never equals a value, so it never matches.
bool isRouteDecisionOf(const DictationTechnicalReportEvent& candidate, const DictationTechnicalReportEvent& anchor) {
    return candidate.event == kSupportFeatureEvent && candidate.launchID == anchor.launchID &&
           metadataValue(candidate, "feature_request_id") == std::string_view(*anchor.sessionID) &&
           metadataValue(candidate, "feature_phase") == kRouteDispatchPhase;
}

// The chosen positions: a position is taken only while fewer than the budget are, and only once.
class ChosenPositions {
public:
    // Positions passed to insert must be below `count`, the size of `chosen_`.
    ChosenPositions(std::size_t count, std::size_t budget) : chosen_(count, false), budget_(budget) {}

    void insert(std::size_t position) {
        // Once the budget is reached, or the position is already taken, the call does nothing, so
        // repeated inserts never use up budget.
        if (taken_ < budget_ && !chosen_[position]) {
            chosen_[position] = true;
            ++taken_;
        }
    }
    bool isFull() const { return taken_ >= budget_; }

    // Walking the flags in index order returns the positions ascending.
    std::vector<std::size_t> positions() const {
        std::vector<std::size_t> kept;
        kept.reserve(taken_);
        for (std::size_t position = 0; position < chosen_.size(); ++position) {
            if (chosen_[position]) {
                kept.push_back(position);
            }
        }
        return kept;
    }

private:
    std::vector<bool> chosen_;
    std::size_t budget_;
    std::size_t taken_ = 0;
};

struct ReportAnchors {
    std::optional<std::size_t> memory;
    std::vector<std::size_t> account;  // newest first
    std::vector<std::size_t> priority; // newest first

    // The order here decides which anchors win the budget, both as anchors and at each neighbour
    // distance: the memory anchor first, then account, then priority.
    std::vector<std::size_t> ordered() const {
        std::vector<std::size_t> all;
        if (memory) {
            all.push_back(*memory);
        }
        all.insert(all.end(), account.begin(), account.end());
        all.insert(all.end(), priority.begin(), priority.end());
        return all;
    }
};

ReportAnchors findAnchors(ReportEventRefs events) {
    ReportAnchors anchors;
    // Walks from the newest position back, so each list is newest first, and stops early once all
    // three caps are met.
    for (std::size_t position = events.size(); position-- > 0;) {
        const auto& event = *events[position];
        if (anchors.account.size() < kAccountAnchorLimit && isAccountAnchor(event)) {
            anchors.account.push_back(position);
        }
        if (!anchors.memory && isMemoryAnchor(event)) {
            anchors.memory = position;
        }
        if (anchors.priority.size() < kPriorityAnchorLimit && isPriorityAnchor(event)) {
            anchors.priority.push_back(position);
        }
        if (anchors.memory && anchors.account.size() == kAccountAnchorLimit &&
            anchors.priority.size() == kPriorityAnchorLimit) {
            break;
        }
    }
    return anchors;
}

// Only request-failure anchors that carry both a launch ID and a session ID qualify. The scan
// starts at the anchor and goes back to position 0 for the nearest eight matching decisions. A
// match counts toward the eight even when insert ignores it because the budget is full.
void insertRouteDecisions(ReportEventRefs events, std::size_t anchor, ChosenPositions& chosen) {
    const auto& failure = *events[anchor];
    if (!isOneOf(failure.event, kRequestFailureNames) || !failure.launchID || !failure.sessionID) {
        return;
    }
    std::size_t found = 0;
    for (std::size_t position = anchor + 1; position-- > 0 && found < kRouteDecisionLimit;) {
        if (isRouteDecisionOf(*events[position], failure)) {
            chosen.insert(position);
            ++found;
        }
    }
}

// Events without a parseable occurredAt sort before all others.
std::chrono::system_clock::time_point sortTime(const DictationTechnicalReportEvent& event) {
    if (event.occurredAt) {
        if (const auto parsed = parseInternetDateTime(*event.occurredAt)) {
            return *parsed;
        }
    }
    return std::chrono::system_clock::time_point::min();
}

// The pointers refer into the span's storage, so it must outlive the result.
std::vector<const DictationTechnicalReportEvent*> refsTo(std::span<const DictationTechnicalReportEvent> events) {
    std::vector<const DictationTechnicalReportEvent*> refs;
    refs.reserve(events.size());
    for (const auto& event : events) {
        refs.push_back(&event);
    }
    return refs;
}

} // namespace

std::vector<std::size_t> selectPriorityReportEventPositions(std::span<const DictationTechnicalReportEvent> events,
                                                            std::int64_t budget) {
    return selectPriorityReportEventPositions(refsTo(events), budget);
}

std::vector<std::size_t> selectPriorityReportEventPositions(ReportEventRefs events, std::int64_t budget) {
    if (budget < 1) {
        return {};
    }
    const std::size_t count = events.size();
    // A budget covering every event keeps all of them: budget 10 with 6 events returns 0 to 5.
    if (static_cast<std::uint64_t>(budget) >= count) {
        std::vector<std::size_t> all(count);
        std::iota(all.begin(), all.end(), std::size_t{0});
        return all;
    }
    const auto limit = static_cast<std::size_t>(budget);
    ChosenPositions chosen(count, limit);
    // Half the budget goes to the newest events: count 100 and budget 10 give positions 95 to 99.
    // Budget 1 takes only the last position, and the budget is then full.
    const std::size_t newest = limit == 1 ? 1 : limit / 2;
    for (std::size_t position = count - newest; position < count; ++position) {
        chosen.insert(position);
    }

    const ReportAnchors anchors = findAnchors(events);
    const std::vector<std::size_t> ordered = anchors.ordered();
    for (const std::size_t anchor : ordered) {
        chosen.insert(anchor);
    }
    for (const std::size_t anchor : anchors.priority) {
        insertRouteDecisions(events, anchor, chosen);
    }
    // Rings grow one step at a time across all anchors, so every anchor gets its nearer neighbours
    // before any anchor's farther ones; a ring begun when nearly full is finished, but insert
    // ignores the excess.
    for (std::size_t distance = 1; distance <= kNeighbourDistance && !chosen.isFull(); ++distance) {
        for (const std::size_t anchor : ordered) {
            if (anchor >= distance) {
                chosen.insert(anchor - distance);
            }
            if (anchor + distance < count) {
                chosen.insert(anchor + distance);
            }
        }
    }
    // Any budget still left goes to the newest positions not yet chosen.
    for (std::size_t position = count; position-- > 0 && !chosen.isFull();) {
        chosen.insert(position);
    }
    return chosen.positions();
}

std::vector<DictationTechnicalReportEvent>
selectPriorityReportEvents(std::span<const DictationTechnicalReportEvent> events, std::int64_t budget) {
    std::vector<DictationTechnicalReportEvent> kept;
    for (const std::size_t position : selectPriorityReportEventPositions(events, budget)) {
        kept.push_back(events[position]);
    }
    return kept;
}

std::vector<ReportEventPosition> selectReportEventPositions(std::int64_t limit,
                                                            std::span<const DictationTechnicalReportEvent> summaries,
                                                            std::span<const DictationTechnicalReportEvent> candidates) {
    return selectReportEventPositions(limit, refsTo(summaries), refsTo(candidates));
}

std::vector<ReportEventPosition> selectReportEventPositions(std::int64_t limit, ReportEventRefs summaries,
                                                            ReportEventRefs candidates) {
    // Summaries are served first: limit 100 with 3 summaries keeps all 3 and leaves 97 for
    // candidates. Limit 2 with 5 summaries keeps the last 2 and leaves a budget of 0, so no
    // candidates.
    const std::size_t keptCount =
        limit <= 0 ? 0 : std::min(summaries.size(), static_cast<std::size_t>(static_cast<std::uint64_t>(limit)));
    const auto candidatePositions =
        selectPriorityReportEventPositions(candidates, limit - static_cast<std::int64_t>(keptCount));
    std::vector<ReportEventPosition> chosen;
    chosen.reserve(candidatePositions.size() + keptCount);
    for (const std::size_t index : candidatePositions) {
        chosen.push_back({.summary = false, .index = index});
    }
    // Without summaries the candidate positions are returned as selected, in index order, with no
    // time sort.
    if (keptCount == 0) {
        return chosen;
    }
    for (std::size_t index = summaries.size() - keptCount; index < summaries.size(); ++index) {
        chosen.push_back({.summary = true, .index = index});
    }
    // Candidates sit before summaries in `chosen`, so on equal times, including the minimum time
    // of unparseable timestamps, candidates come first.
    std::vector<std::pair<std::chrono::system_clock::time_point, std::size_t>> order;
    order.reserve(chosen.size());
    for (std::size_t position = 0; position < chosen.size(); ++position) {
        const auto& [summary, index] = chosen[position];
        order.emplace_back(sortTime(summary ? *summaries[index] : *candidates[index]), position);
    }
    std::sort(order.begin(), order.end()); // the position breaks ties, so this is stable
    std::vector<ReportEventPosition> merged;
    merged.reserve(chosen.size());
    for (const auto& [time, position] : order) {
        merged.push_back(chosen[position]);
    }
    return merged;
}

// Copies each chosen event out of the two spans in the merged order.
std::vector<DictationTechnicalReportEvent>
selectReportEvents(std::int64_t limit, std::span<const DictationTechnicalReportEvent> summaries,
                   std::span<const DictationTechnicalReportEvent> candidates) {
    std::vector<DictationTechnicalReportEvent> events;
    const auto positions = selectReportEventPositions(limit, summaries, candidates);
    events.reserve(positions.size());
    for (const auto& [summary, index] : positions) {
        events.push_back(summary ? summaries[index] : candidates[index]);
    }
    return events;
}

} // namespace orvane
