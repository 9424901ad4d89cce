/*
 * Checks how trace events become per-session diagnostics and a whole-trace snapshot. This covers
 * reading values from details text, rank-based latency statistics, outcome rules, anomaly flags,
 * counts, retention limits, observation sentences and coverage gaps. DerivationTrace builds an
 * ordered event list numbered from 1. The list goes to sessionDiagnostics or
 * deriveSessionDiagnostics, and derivedSession picks one result by id. Each test builds its own
 * trace, so no state is shared between tests.
 */
#include "orvane/diagnostics/trace/SessionDiagnosticsDerivation.h"

#include "orvane/diagnostics/trace/DiagnosticObservations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using Event = DictationSessionTraceEvent;

// Builds a trace event by event, with running sequence numbers.
class DerivationTrace {
public:
    // Sequence is the count of earlier events plus one, so the first event gets 1 and the clock
    // text "10:00:00.101". An empty session name leaves sessionID unset, which gives a sessionless
    // event. State is always "idle", and both deltas are absent unless given.
    DerivationTrace& add(std::string session, std::string event, std::string details = "",
                         std::optional<std::int64_t> fromPress = std::nullopt,
                         std::optional<std::int64_t> fromPrevious = std::nullopt) {
        Event e;
        e.sequence = static_cast<std::int64_t>(events_.size()) + 1;
        e.wallClockDisplay = "10:00:00." + std::to_string(100 + e.sequence);
        if (!session.empty()) {
            e.sessionID = std::move(session);
        }
        e.state = "idle";
        e.event = std::move(event);
        e.details = std::move(details);
        e.deltaFromPressMillis = fromPress;
        e.deltaFromPreviousMillis = fromPrevious;
        events_.push_back(std::move(e));
        return *this;
    }
    // A dictation that reached the field: press, capture, release, finalization, injection.
    DerivationTrace& completed(const std::string& session, std::int64_t releaseToInjection,
                               std::string method = "accessibilityValue", std::int64_t textLength = 5) {
        // The press-relative deltas are 0, 30, 1000, 1010, 1800 and 1000 + releaseToInjection.
        // Injection minus release therefore equals the argument: 900 puts the injection at 1900,
        // which is 900 ms after release. The method is the first word of the injection details,
        // and textLength becomes the text_length value.
        return add(session, "hotkey_pressed", "", 0)
            .add(session, "capture_started", "", 30)
            .add(session, "hotkey_released", "", 1000)
            .add(session, "finalization_started", "capture_ms=950 release_to_transcription_start_ms=12", 1010)
            .add(session, "finalization_succeeded", "transcription_ms=800 text_length=" + std::to_string(textLength),
                 1800)
            .add(session, "injection_completed", method + " outcome=verified", 1000 + releaseToInjection);
    }
    const std::vector<Event>& events() const { return events_; }

private:
    std::vector<Event> events_;
};

// Searches the sessions in order by id. On a miss it records a non-fatal failure and returns a
// static default, so the calling expectation can still read fields without crashing.
const DictationSessionDiagnostics& derivedSession(const std::vector<DictationSessionDiagnostics>& sessions,
                                                  const std::string& id) {
    for (const auto& session : sessions) {
        if (session.id == id) {
            return session;
        }
    }
    static const DictationSessionDiagnostics missing;
    ADD_FAILURE() << "no session " << id;
    return missing;
}

TEST(SessionDiagnosticsDerivation, ReadsTheDigitsAfterTheFirstKey) {
    struct Case {
        const char* details;
        std::optional<std::int64_t> value;
    };
    // The key is found by plain substring search, and the first match wins. Only unsigned leading
    // digits are read, and text after them is ignored. No digits, a sign, or a value too large for
    // int64 all give nullopt.
    const std::vector<Case> cases = {
        {"hold_ms=420 other=1", 420},
        {"xhold_ms=7", 7}, // a plain substring search
        {"hold_ms=abc", std::nullopt},
        {"hold_ms=-5", std::nullopt},
        {"hold_ms=12ms", 12},
        {"hold_ms=", std::nullopt},
        {"hold_ms=99999999999999999999", std::nullopt},
        {"nothing here", std::nullopt},
        {"hold_ms=3 hold_ms=4", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detailsInteger(c.details, "hold_ms"), c.value) << c.details;
    }
}

TEST(SessionDiagnosticsDerivation, ComputesLatencyStatisticsByRank) {
    struct Case {
        std::vector<std::int64_t> samples;
        DictationLatencyStats stats;
    };
    // Filled from 20 down to 1, so the statistics must sort the samples themselves.
    std::vector<std::int64_t> oneToTwenty;
    for (int i = 20; i >= 1; --i) {
        oneToTwenty.push_back(i);
    }
    // The values are count, minimum, maximum, then three more. The fourth matches the mean rounded
    // half up (10.5 → 11, 1.5 → 2). The last two match ranks 0.5 and 0.95 of (n − 1) in the sorted
    // samples, rounded. For 20 samples, 9.5 → 10 gives 11 and 18.05 → 18 gives 19. For 4 samples,
    // 1.5 → 2 gives 30 and 2.85 → 3 gives 40.
    const std::vector<Case> cases = {
        {{900}, {1, 900, 900, 900, 900, 900}},
        {{40, 10, 30, 20}, {4, 10, 40, 25, 30, 40}},
        {oneToTwenty, {20, 1, 20, 11, 11, 19}},
        {{1, 2}, {2, 1, 2, 2, 2, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(makeLatencyStats(c.samples), c.stats) << c.samples.size();
    }
    // No samples give no statistics at all, rather than zeros.
    EXPECT_FALSE(makeLatencyStats({}).has_value());
}

TEST(SessionDiagnosticsDerivation, SummarisesACompletedSession) {
    DerivationTrace trace;
    trace.completed("A", 900);
    // Each figure has its own source. Press-to-capture is capture_started's press delta (30).
    // Capture and release-to-start come from finalization_started details, and transcription and
    // length from finalization_succeeded details. Release-to-injection is 1900 − 1000. No key
    // supplies a word count, so transcriptWords stays empty.
    const auto sessions = sessionDiagnostics(trace.events());
    ASSERT_EQ(sessions.size(), 1u);
    const auto& session = sessions[0];
    EXPECT_EQ(session.outcome, "injected");
    EXPECT_EQ(session.firstSequence, 1);
    EXPECT_EQ(session.firstWallClockDisplay, "10:00:00.101");
    EXPECT_EQ(session.pressToCaptureMs, 30);
    EXPECT_EQ(session.captureMs, 950);
    EXPECT_EQ(session.releaseToTranscriptionStartMs, 12);
    EXPECT_EQ(session.transcriptionMs, 800);
    EXPECT_EQ(session.releaseToInjectionMs, 900);
    EXPECT_EQ(session.transcriptChars, 5);
    EXPECT_EQ(session.injectionMethod, "accessibilityValue");
    EXPECT_FALSE(session.transcriptWords.has_value());
    EXPECT_TRUE(session.anomalyFlags.empty());
}

TEST(SessionDiagnosticsDerivation, AppliesTheFirstMatchingOutcomeRule) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> events;
        const char* outcome;
    };
    // The outcome follows rule precedence, not event order. A completed injection beats an earlier
    // failure, a short hold beats an earlier cancellation, and a secure-field block beats a
    // failure. A zero text_length, or a skip saying no transcript was produced, gives
    // empty_transcript. A press alone is incomplete.
    const std::vector<Case> cases = {
        {{{"injection_failed", ""}, {"injection_completed", "clipboardPaste"}}, "injected"},
        {{{"session_cancelled", ""}, {"short_hold_cancelled", "hold_ms=100"}}, "short_hold_cancelled"},
        {{{"injection_skipped", "No transcript was produced"}}, "empty_transcript"},
        {{{"finalization_succeeded", "text_length=0"}, {"injection_skipped", "none"}}, "empty_transcript"},
        {{{"injection_dispatched_unverified", "clipboardPaste"}}, "dispatched_unverified"},
        {{{"injection_not_verified", "accessibilityValue"}}, "not_verified"},
        {{{"secure_field_pre_record_blocked", ""}, {"injection_failed", ""}}, "blocked_secure_field"},
        {{{"finalization_failed", "transcription_ms=5"}}, "finalization_failed"},
        {{{"capture_start_failed", ""}}, "capture_start_failed"},
        {{{"capture_stop_failed", ""}}, "capture_stop_failed"},
        {{{"hotkey_pressed", ""}}, "incomplete"},
    };
    for (const auto& c : cases) {
        DerivationTrace trace;
        for (const auto& [event, details] : c.events) {
            // No deltas are given, so only event names and details decide the outcome.
            trace.add("S", event, details);
        }
        EXPECT_EQ(sessionDiagnostics(trace.events()).at(0).outcome, c.outcome) << c.outcome;
    }
}

TEST(SessionDiagnosticsDerivation, FlagsAnomaliesInTheirFixedOrder) {
    DerivationTrace trace;
    // Each value trips one flag: capture start at 121, release-to-start 41, transcription 4001,
    // delivery 7001 − 2000 = 5001, text_length 0 and a queued start. The queued event comes second
    // yet its flag is listed last, so flags follow a fixed order. Anomalies leave the outcome
    // injected.
    trace.add("S", "hotkey_pressed", "", 0)
        .add("S", "queued_session_started")
        .add("S", "capture_started", "", 121)
        .add("S", "hotkey_released", "", 2000)
        .add("S", "finalization_started", "release_to_transcription_start_ms=41")
        .add("S", "finalization_succeeded", "transcription_ms=4001 text_length=0")
        .add("S", "injection_completed", "clipboardPaste", 7001);
    const auto session = sessionDiagnostics(trace.events()).at(0);
    EXPECT_EQ(session.anomalyFlags,
              (std::vector<std::string>{"slow_capture_start", "slow_transcription_start", "slow_cloud_transcription",
                                        "slow_delivery", "empty_final_transcript", "queued_overlap"}));
    EXPECT_EQ(session.releaseToInjectionMs, 5001);
    EXPECT_EQ(session.outcome, "injected");
}

TEST(SessionDiagnosticsDerivation, TakesOnlyTheFirstEventOfAKind) {
    DerivationTrace trace;
    // The first capture_started has no press delta, so pressToCapture stays empty and the later
    // 500 ms one is not used. That also keeps slow_capture_start off. The injection at 50 comes
    // before the release at 100, so the difference is held at 0 rather than going negative.
    trace.add("S", "capture_started")
        .add("S", "capture_started", "", 500)
        .add("S", "capture_stopped", "duration_ms=700")
        .add("S", "injection_completed", "  accessibilityValue more", 50)
        .add("S", "hotkey_released", "", 100);
    const auto session = sessionDiagnostics(trace.events()).at(0);
    EXPECT_FALSE(session.pressToCaptureMs.has_value());
    EXPECT_TRUE(session.anomalyFlags.empty());
    EXPECT_EQ(session.captureMs, 700) << "without finalization_started the capture's own duration counts";
    EXPECT_EQ(session.injectionMethod, "accessibilityValue");
    EXPECT_EQ(session.releaseToInjectionMs, 0) << "an injection end before the release is never negative";
}

TEST(SessionDiagnosticsDerivation, DescribesAnEmptyTrace) {
    // With no events, both "not yet available" sentences appear. All six coverage gaps remain,
    // since nothing removes any.
    const auto snapshot = deriveSessionDiagnostics({}, "12:00:00.000");
    EXPECT_EQ(snapshot.totalEvents, 0);
    EXPECT_EQ(snapshot.totalSessions, 0);
    EXPECT_FALSE(snapshot.aggregate.releaseToInjectionMs.has_value());
    EXPECT_TRUE(snapshot.recentSessions.empty());
    EXPECT_EQ(snapshot.observations, (std::vector<std::string>{"No completed injection sessions are available yet.",
                                                               "No session diagnostics are available yet."}));
    EXPECT_EQ(snapshot.coverageGaps.size(), 6u);
}

TEST(SessionDiagnosticsDerivation, CountsOutcomesAndInjectionMethods) {
    DerivationTrace trace;
    // Seven named sessions; the sessionless queued start belongs to none. Failed counts D's empty
    // transcript plus the bare E and G, but not F's unverified dispatch. Methods count A as
    // accessibility, B and C as clipboard (pasteboardAccessibility included), and D's "none" and
    // F's "typing" as other. Release-to-injection uses A, B and C only: sorted 100, 900, 6000,
    // rank 0.95 × 2 = 1.9 → 2 gives p95 6000.
    trace.completed("A", 900)
        .completed("B", 6000, "clipboardPaste")
        .completed("C", 100, "pasteboardAccessibility", 0)
        .add("D", "finalization_succeeded", "text_length=0")
        .add("D", "injection_skipped", "none")
        .add("E", "hotkey_pressed")
        .add("F", "injection_dispatched_unverified", "typing")
        .add("", "queued_session_started")
        .add("G", "queued_session_started");
    const auto snapshot = deriveSessionDiagnostics(trace.events(), "t");
    EXPECT_EQ(snapshot.totalSessions, 7);
    EXPECT_EQ(snapshot.completedSessions, 3);
    EXPECT_EQ(snapshot.failedSessions, 3) << "empty transcript, and the two incomplete sessions";
    EXPECT_EQ(snapshot.queuedSessions, 1);
    EXPECT_EQ(snapshot.queuedStartedSessions, 2) << "counted per event, sessionless ones included";
    EXPECT_EQ(snapshot.aggregate.emptyTranscriptSessions, 1);
    EXPECT_EQ(snapshot.aggregate.accessibilityInjectionCount, 1);
    EXPECT_EQ(snapshot.aggregate.clipboardInjectionCount, 2);
    EXPECT_EQ(snapshot.aggregate.otherInjectionCount, 2) << "\"none\" and \"typing\"";
    ASSERT_TRUE(snapshot.aggregate.releaseToInjectionMs);
    EXPECT_EQ(snapshot.aggregate.releaseToInjectionMs->count, 3) << "completed sessions only";
    EXPECT_EQ(snapshot.aggregate.releaseToInjectionMs->p95, 6000);
    EXPECT_EQ(derivedSession(snapshot.recentSessions, "C").anomalyFlags,
              std::vector<std::string>{"empty_final_transcript"});
    EXPECT_EQ(snapshot.observations,
              (std::vector<std::string>{
                  "Release-to-cloud start stayed within 12 ms across observed successful sessions.",
                  "P95 release-to-injection latency is 6000 ms, so longer dictations are still cloud- or "
                  "delivery-bound.",
                  "1 session(s) produced an empty final transcript after capture and finalization."}));
}

TEST(SessionDiagnosticsDerivation, KeepsTheTwelveNewestSessionsAndTheTenLastGaps) {
    DerivationTrace trace;
    // Thirteen sessions, S0 to S12; only the twelve newest are kept, newest first, so S0 drops.
    for (int i = 0; i < 13; ++i) {
        trace.add("S" + std::to_string(i), "hotkey_pressed");
    }
    // Each returned_to_idle transition is followed by a sessionless press whose previous-event
    // delta is the restart gap. Gap 11 gives 1100 − 1050 = 50, and the later ones give 1000 down
    // to 100.
    for (int gap = 11; gap >= 1; --gap) {
        trace.add("", "state_transition", "returned_to_idle:done");
        trace.add("", "hotkey_pressed", "", std::nullopt, gap * 100 - (gap == 11 ? 1050 : 0));
    }
    // This transition lacks returned_to_idle, so the 1 ms press is no restart gap; otherwise the
    // minimum would be 1.
    trace.add("", "state_transition", "state=idle").add("", "hotkey_pressed", "", std::nullopt, 1);
    const auto snapshot = deriveSessionDiagnostics(trace.events(), "t");
    ASSERT_EQ(snapshot.recentSessions.size(), 12u);
    EXPECT_EQ(snapshot.recentSessions.front().id, "S12");
    EXPECT_EQ(snapshot.recentSessions.back().id, "S1");
    // Only the last ten gaps are listed, in trace order, which leaves out the 50. The
    // observation's minimum of 50 is still taken over every gap.
    EXPECT_EQ(snapshot.recentIdleRestartGapsMs,
              (std::vector<std::int64_t>{1000, 900, 800, 700, 600, 500, 400, 300, 200, 100}));
    EXPECT_EQ(snapshot.observations.at(0), "Successful restarts after idle were observed down to 50 ms.")
        << "the oldest gap is the smallest";
}

TEST(DiagnosticObservations, ListsTheReleaseToCloudStartOnlyWithinThirtyMilliseconds) {
    DictationAggregateMetrics aggregate;
    // One default session in both lists keeps the no-data sentences out, so only the statistics
    // decide.
    const std::vector<DictationSessionDiagnostics> some(1);
    // The sentence appears when the upper value is at most 30 and quotes it: {12, 30} reads 30 ms,
    // while {12, 31} gives nothing.
    aggregate.releaseToTranscriptionStartMs = makeLatencyStats({12, 30});
    EXPECT_EQ(diagnosticObservations(some, some, aggregate, {}).at(0),
              "Release-to-cloud start stayed within 30 ms across observed successful sessions.");
    aggregate.releaseToTranscriptionStartMs = makeLatencyStats({12, 31});
    EXPECT_TRUE(diagnosticObservations(some, some, aggregate, {}).empty());
    aggregate.releaseToTranscriptionStartMs.reset();
    // The delivery-bound sentence needs p95 above 5000: 5000 gives none and 5001 gives one. An
    // empty second list adds the no-completed-session sentence, for two in all.
    aggregate.releaseToInjectionMs = makeLatencyStats({5000});
    EXPECT_TRUE(diagnosticObservations(some, some, aggregate, {}).empty());
    aggregate.releaseToInjectionMs = makeLatencyStats({5001});
    EXPECT_EQ(diagnosticObservations(some, {}, aggregate, {}).size(), 2u) << "p95 and no completed session";
}

TEST(DiagnosticObservations, RemovesEachCoverageGapByItsOwnEvidence) {
    struct Case {
        std::string event;
        std::string details;
        std::string injectionMethod;
        std::size_t removedRow; // 1-based; 0 removes none
    };
    // Each piece of evidence removes one of the six gaps at a fixed row. A cancel request counts
    // only with state=injecting in its details. For row 6, a ClipboardPaste method counts but
    // accessibilityValue does not.
    const std::vector<Case> cases = {
        {"queued_session_dropped", "", "", 1},
        {"session_cancelled", "", "", 2},
        {"hotkey_cancel_requested", "state=injecting", "", 3},
        {"hotkey_cancel_requested", "", "", 0},
        {"short_hold_cancelled", "", "", 4},
        {"injection_blocked_secure_field", "", "", 5},
        {"injection_completed", "", "ClipboardPaste", 6},
        {"injection_completed", "", "accessibilityValue", 0},
    };
    // The full list, with no events and no sessions, is the baseline each case trims.
    const auto allGaps = diagnosticCoverageGaps({}, {});
    for (const auto& c : cases) {
        Event event;
        event.event = c.event;
        event.details = c.details;
        std::vector<DictationSessionDiagnostics> sessions;
        if (!c.injectionMethod.empty()) {
            DictationSessionDiagnostics session;
            session.injectionMethod = c.injectionMethod;
            sessions.push_back(session);
        }
        auto expected = allGaps;
        if (c.removedRow > 0) {
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(c.removedRow - 1));
        }
        EXPECT_EQ(diagnosticCoverageGaps({event}, sessions), expected) << c.event << " " << c.injectionMethod;
    }
}

} // namespace
} // namespace orvane
