/*
 * Folds one session's events into its summary. add must receive events in ascending sequence. It
 * records the first sequence and a few flags, and for each slot keeps only what the first event of
 * that kind carried. It also sets a bit for every outcome rule whose event occurred. finish then
 * derives the durations, picks the outcome (the empty-transcript test first, then the first
 * matching rule in table order, else "incomplete") and adds anomaly flags. A fold that received no
 * events returns a default summary.
 */
#include "orvane/diagnostics/trace/SessionSummaryFold.h"

#include "orvane/diagnostics/trace/SessionDiagnosticsDerivation.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace orvane {
namespace {

// Any of these events ends injection; only the first one supplies the press delta and the method
// token.
constexpr std::array<std::string_view, 4> kInjectionEndEvents = {
    "injection_completed", "injection_dispatched_unverified", "injection_not_verified", "injection_skipped"};

// The outcome of a session that reached none of the special cases: the first rule whose events occurred.
struct OutcomeRule {
    std::initializer_list<std::string_view> events;
    const char* outcome;
};
const OutcomeRule kOutcomeRules[] = {
    {{"injection_completed"}, "injected"},
    {{"injection_dispatched_unverified"}, "dispatched_unverified"},
    {{"injection_not_verified"}, "not_verified"},
    {{"injection_blocked_secure_field", "secure_field_pre_record_blocked"}, "blocked_secure_field"},
    {{"injection_failed"}, "injection_failed"},
    {{"finalization_failed"}, "finalization_failed"},
    {{"short_hold_cancelled"}, "short_hold_cancelled"},
    {{"session_cancelled"}, "cancelled"},
    {{"capture_start_failed"}, "capture_start_failed"},
    {{"capture_stop_failed"}, "capture_stop_failed"},
};

bool named(const TraceEventView& event, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), event.event) != names.end();
}

// Returns the first run of characters that are not spaces; for example, "  clipboard_paste
// chars=5" gives "clipboard_paste". Empty details, or details made only of spaces, give none.
std::optional<std::string> leadingToken(std::string_view details) {
    std::size_t start = 0;
    while (start < details.size()) {
        const std::size_t end = std::min(details.find(' ', start), details.size());
        if (end > start) {
            return std::string(details.substr(start, end - start));
        }
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace

// The first offer for a slot is final, even when it carries no value: if the first
// "finalization_started" lacks capture_ms, a later one that has it is ignored.
void SessionSummaryFold::offer(Slot slot, std::optional<std::int64_t> value) {
    if (seen(slot)) {
        return;
    }
    seen_ |= static_cast<std::uint16_t>(1u << slot);
    if (value) {
        has_ |= static_cast<std::uint16_t>(1u << slot);
        values_[slot] = *value;
    }
}

std::optional<std::int64_t> SessionSummaryFold::value(Slot slot) const {
    return (has_ & (1u << slot)) ? std::optional<std::int64_t>(values_[slot]) : std::nullopt;
}

void SessionSummaryFold::add(const TraceEventView& event) {
    // Because events arrive in ascending order, the first event added carries the session's first
    // sequence.
    if (!firstSequence_) {
        firstSequence_ = event.sequence;
    }
    queued_ = queued_ || event.event.starts_with("queued_session");
    if (event.event == "capture_started") {
        offer(kPressToCapture, event.deltaFromPressMillis);
    }
    if (named(event, {"finalization_requested", "short_hold_cancelled"})) {
        offer(kHold, detailsInteger(event.details, "hold_ms"));
    }
    if (event.event == "finalization_started") {
        offer(kCaptureOfFinalizing, detailsInteger(event.details, "capture_ms"));
        offer(kReleaseToStart, detailsInteger(event.details, "release_to_transcription_start_ms"));
    }
    if (event.event == "capture_stopped") {
        offer(kCaptureOfStop, detailsInteger(event.details, "duration_ms"));
    }
    if (named(event, {"finalization_succeeded", "finalization_failed"})) {
        offer(kTranscription, detailsInteger(event.details, "transcription_ms"));
    }
    if (event.event == "finalization_succeeded") {
        offer(kTextLength, detailsInteger(event.details, "text_length"));
    }
    if (event.event == "hotkey_released") {
        offer(kReleasePress, event.deltaFromPressMillis);
    }
    // The seen check keeps injectionMethod_ from the first end event; offer alone would protect
    // the slot but not the method.
    if (std::find(kInjectionEndEvents.begin(), kInjectionEndEvents.end(), event.event) != kInjectionEndEvents.end() &&
        !seen(kInjectionEndPress)) {
        offer(kInjectionEndPress, event.deltaFromPressMillis);
        injectionMethod_ = leadingToken(event.details);
    }
    skippedWithoutTranscript_ =
        skippedWithoutTranscript_ || (event.event == "injection_skipped" &&
                                      event.details.find("No transcript was produced") != std::string_view::npos);
    // Sets the bit of every rule whose event names include this event, so one event can mark more
    // than one rule.
    for (std::size_t rule = 0; rule < std::size(kOutcomeRules); ++rule) {
        if (named(event, kOutcomeRules[rule].events)) {
            outcomeEvents_ |= static_cast<std::uint16_t>(1u << rule);
        }
    }
}

DictationSessionDiagnostics SessionSummaryFold::finish(std::string id, std::string firstWallClockDisplay) const {
    DictationSessionDiagnostics session;
    if (empty()) {
        return session;
    }
    session.id = std::move(id);
    session.firstSequence = *firstSequence_;
    session.firstWallClockDisplay = std::move(firstWallClockDisplay);
    session.queued = queued_;
    session.pressToCaptureMs = value(kPressToCapture);
    session.holdMs = value(kHold);
    session.captureMs = value(kCaptureOfFinalizing);
    // Falls back to the "capture_stopped" duration when "finalization_started" had no capture_ms
    // or never occurred.
    if (!session.captureMs) {
        session.captureMs = value(kCaptureOfStop);
    }
    session.releaseToTranscriptionStartMs = value(kReleaseToStart);
    session.transcriptionMs = value(kTranscription);
    // Press delta of the injection end minus press delta of the release, floored at 0: an end at
    // 2900 and a release at 1800 give 1100, while an end at 1700 and a release at 1800 give 0.
    if (const auto end = value(kInjectionEndPress), release = value(kReleasePress); end && release) {
        session.releaseToInjectionMs = std::max<std::int64_t>(0, *end - *release);
    }
    const std::optional<std::int64_t> finalTextLength = value(kTextLength);
    session.transcriptChars = finalTextLength;
    session.injectionMethod = seen(kInjectionEndPress) ? injectionMethod_ : std::nullopt;

    // A missing optional never equals 0, so a session without text_length takes this branch only
    // through the skipped-without-transcript flag.
    if ((finalTextLength == 0 && session.injectionMethod == "none") || skippedWithoutTranscript_) {
        session.outcome = "empty_transcript";
    } else {
        session.outcome = "incomplete";
        for (std::size_t rule = 0; rule < std::size(kOutcomeRules); ++rule) {
            if (outcomeEvents_ & (1u << rule)) {
                session.outcome = kOutcomeRules[rule].outcome;
                break;
            }
        }
    }

    // A missing optional compares less than any number, so absent timings never raise a flag. The
    // thresholds are in milliseconds.
    if (session.pressToCaptureMs > 120) {
        session.anomalyFlags.push_back("slow_capture_start");
    }
    if (session.releaseToTranscriptionStartMs > 40) {
        session.anomalyFlags.push_back("slow_transcription_start");
    }
    if (session.transcriptionMs > 4000) {
        session.anomalyFlags.push_back("slow_cloud_transcription");
    }
    if (session.releaseToInjectionMs > 5000) {
        session.anomalyFlags.push_back("slow_delivery");
    }
    if (finalTextLength == 0 && session.outcome == "injected") {
        session.anomalyFlags.push_back("empty_final_transcript");
    }
    if (session.queued) {
        session.anomalyFlags.push_back("queued_overlap");
    }
    return session;
}

} // namespace orvane
