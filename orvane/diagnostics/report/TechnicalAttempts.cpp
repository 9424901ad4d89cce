/*
 * Groups a report's events by session identifier, summarises the newest sessions as attempts, and
 * classifies how each one ended. buildTechnicalAttempts collects pointers to each session's events
 * in first-appearance order, orders the sessions by the text of their last event's time, and
 * passes each of the first kMaximumTechnicalAttempts to attemptOf. attemptOf takes the span from
 * the first and last events, asks classify for the ending, and takes the newest capture, transport
 * and signal values that detailValueIn finds in the details. classify settles on the newest
 * delivery outcome if there is one; otherwise it runs a ladder over the set of event names, where
 * order no longer matters.
 */
#include "orvane/diagnostics/report/TechnicalAttempts.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <unordered_map>
#include <utility>

namespace orvane {
namespace {

using Failure = DictationTechnicalFailureClass;
using SessionEvents = std::vector<const DictationTechnicalReportEvent*>;

// Pairs a delivery event name with the failure class it settles when it is the newest such event.
struct TerminalOutcome {
    std::string_view event;
    Failure failure;
};

constexpr std::array<TerminalOutcome, 6> kTerminalOutcomes = {{
    {"injection_completed", Failure::completed},
    {"injection_dispatched_unverified", Failure::deliveryUnverified},
    {"injection_manual_paste", Failure::manualPasteRequired},
    {"injection_failed", Failure::deliveryFailure},
    {"injection_not_verified", Failure::deliveryFailure},
    {"injection_skipped", Failure::postCaptureFailure},
}};

// Any one of these names anywhere in a session makes it cancelled, and this check comes before
// every other rung of the ladder.
constexpr std::array<std::string_view, 3> kCancellationNames = {"session_cancelled", "short_hold_cancelled",
                                                                "tap_toggle_quick_cancel"};
constexpr std::array<std::string_view, 2> kRefusalNames = {"secure_field_pre_record_blocked", "begin_session_blocked"};
constexpr std::array<std::string_view, 3> kAudioStartMarkers = {"audio_start_requested", "audio_engine_started",
                                                                "first_audio_buffer"};
constexpr std::array<std::string_view, 3> kPostCaptureFailures = {"capture_stop_failed", "finalization_failed",
                                                                  "finalization_timed_out"};

// The same six characters that isspace accepts in the C locale, but with no dependence on the
// current locale.
bool isDetailSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The value of `key` in one details text, newest token first; none without a match.
std::optional<std::string> detailValueIn(std::string_view key, std::string_view details) {
    // All tokens are collected first so they can be searched from the right, where the newest
    // value of a repeated key lies.
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    while (at < details.size()) {
        while (at < details.size() && isDetailSpace(details[at])) {
            ++at;
        }
        const std::size_t start = at;
        while (at < details.size() && !isDetailSpace(details[at])) {
            ++at;
        }
        if (at > start) {
            tokens.push_back(details.substr(start, at - start));
        }
    }
    for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
        // The search starts at 1 so an empty key never matches: in "=x=y" the split is at the
        // second "=", giving key "=x" and value "y".
        const std::size_t equals = token->find('=', 1);
        // A token with no "=", or with an empty value such as "mode=", is skipped, so "mode=a
        // mode=" still yields "a".
        if (equals == std::string_view::npos || equals + 1 >= token->size()) {
            continue;
        }
        if (token->substr(0, equals) == key) {
            return std::string(token->substr(equals + 1));
        }
    }
    return std::nullopt;
}

// Walks the events newest first, so the newest event that has any matching token wins over older
// ones.
std::optional<std::string> latestValueOf(std::string_view key, const SessionEvents& session) {
    for (auto event = session.rbegin(); event != session.rend(); ++event) {
        if (auto value = detailValueIn(key, (*event)->details)) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<Failure> terminalOutcomeOf(std::string_view event) {
    for (const auto& outcome : kTerminalOutcomes) {
        if (outcome.event == event) {
            return outcome.failure;
        }
    }
    return std::nullopt;
}

// Precedence example: a session holding injection_failed and then injection_completed is
// completed, because only the newest terminal outcome counts.
Failure classify(const SessionEvents& session, std::string_view currentLaunchID) {
    for (auto event = session.rbegin(); event != session.rend(); ++event) {
        if (const auto failure = terminalOutcomeOf((*event)->event)) {
            return *failure;
        }
    }
    std::set<std::string_view, std::less<>> names;
    for (const auto* event : session) {
        names.insert(event->event);
    }
    const auto hasAny = [&names](const auto& group) {
        return std::any_of(group.begin(), group.end(),
                           [&names](std::string_view name) { return names.contains(name); });
    };
    const auto has = [&names](std::string_view name) { return names.contains(name); };

    if (hasAny(kCancellationNames)) {
        return Failure::cancelled;
    }
    if (hasAny(kRefusalNames)) {
        return Failure::blockedBeforeCapture;
    }
    if (has("hotkey_pressed") && !hasAny(kAudioStartMarkers)) {
        return Failure::captureNotRequested;
    }
    // A later audio_engine_started overrides an earlier start failure, which then falls through to
    // the rungs below.
    if ((has("capture_start_failed") || has("audio_start_optimistic_failed")) && !has("audio_engine_started")) {
        return Failure::engineStartFailed;
    }
    if (has("audio_start_requested") && !has("audio_engine_started")) {
        return Failure::engineNotStarted;
    }
    if (has("audio_engine_started") && !has("first_audio_buffer")) {
        return Failure::buffersNotReceived;
    }
    // A missing value compares unequal to the text, so a session with no signal_class moves on to
    // the next rung.
    if (latestValueOf("signal_class", session) == "digital_zero") {
        return Failure::digitalSilence;
    }
    if (has("capture_skipped_silent")) {
        return Failure::captureSkipped;
    }
    if (hasAny(kPostCaptureFailures)) {
        return Failure::postCaptureFailure;
    }
    // Events without a launch identifier are not counted, and the comparison is exact, so
    // currentLaunchID must be in the same case as the events.
    const bool fromEarlierLaunch = std::any_of(session.begin(), session.end(), [currentLaunchID](const auto* event) {
        return event->launchID && *event->launchID != currentLaunchID;
    });
    return fromEarlierLaunch ? Failure::interruptedPreviousLaunch : Failure::incompleteCurrentLaunch;
}

// Requires a non-empty session. buildTechnicalAttempts ensures this, because it creates each group
// together with its first event.
DictationTechnicalAttempt attemptOf(const std::string& sessionID, const SessionEvents& session,
                                    std::string_view currentLaunchID) {
    const auto& first = *session.front();
    const auto& last = *session.back();
    return {.id = sessionID,
            .firstOccurredAt = first.occurredAt,
            .lastOccurredAt = last.occurredAt,
            .eventCount = static_cast<std::int64_t>(session.size()),
            .failureClass = classify(session, currentLaunchID),
            .lastEvent = last.event,
            .capturePath = latestValueOf("capture_path", session),
            .transportClass = latestValueOf("transport_class", session),
            .signalClass = latestValueOf("signal_class", session)};
}

} // namespace

std::vector<DictationTechnicalAttempt> buildTechnicalAttempts(std::span<const DictationTechnicalReportEvent> events,
                                                              std::string_view currentLaunchID) {
    // Maps a session identifier to its index in `groups`.
    std::unordered_map<std::string, std::size_t> groupOf;
    std::vector<std::pair<std::string, SessionEvents>> groups; // in order of first appearance
    for (const auto& event : events) {
        if (!event.sessionID) {
            continue;
        }
        // A new identifier receives the next index, groups.size(), and its group is appended on
        // the next line.
        const auto [found, inserted] = groupOf.try_emplace(*event.sessionID, groups.size());
        if (inserted) {
            groups.emplace_back(*event.sessionID, SessionEvents{});
        }
        // These pointers point into the caller's span and are valid only during this call.
        groups[found->second].second.push_back(&event);
    }
    // Only the sessions that make the cut are summarised: ordered by the time of their last event, newest first.
    const std::string none;
    // A last event without a time compares as empty text, so its session sorts after those that
    // have a time.
    const auto lastTime = [&none](const SessionEvents& session) -> const std::string& {
        const auto& occurredAt = session.back()->occurredAt;
        return occurredAt ? *occurredAt : none;
    };
    // Times are compared as text, not parsed. The stable sort keeps first-appearance order among
    // sessions with equal times.
    std::stable_sort(groups.begin(), groups.end(),
                     [&lastTime](const auto& a, const auto& b) { return lastTime(a.second) > lastTime(b.second); });
    std::vector<DictationTechnicalAttempt> attempts;
    for (std::size_t index = 0; index < groups.size() && index < kMaximumTechnicalAttempts; ++index) {
        attempts.push_back(attemptOf(groups[index].first, groups[index].second, currentLaunchID));
    }
    return attempts;
}

// Looks at the newest text first, then at the newest token within it.
std::optional<std::string> latestDetailValue(std::string_view key, std::span<const std::string> details) {
    for (auto text = details.rbegin(); text != details.rend(); ++text) {
        if (auto value = detailValueIn(key, *text)) {
            return value;
        }
    }
    return std::nullopt;
}

// Builds a pointer view so the shared classify can be reused. An empty session falls through every
// rung and comes out as incompleteCurrentLaunch.
DictationTechnicalFailureClass classifyTechnicalFailure(std::span<const DictationTechnicalReportEvent> session,
                                                        std::string_view currentLaunchID) {
    SessionEvents events;
    events.reserve(session.size());
    for (const auto& event : session) {
        events.push_back(&event);
    }
    return classify(events, currentLaunchID);
}

} // namespace orvane
