#include "orvane/diagnostics/trace/RetainedDiagnosticsTally.h"

#include "orvane/diagnostics/trace/SessionDiagnosticsDerivation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace orvane {
namespace {

using Event = DictationSessionTraceEvent;

// The kinds of events the derivation reads, with the details it reads them for, and a few it ignores.
struct TallyStep {
    const char* event;
    const char* details;
};
const TallyStep kTallySteps[] = {
    {"hotkey_pressed", ""},
    {"capture_started", "capture_path=pipewire_stream"},
    {"hotkey_released", ""},
    {"finalization_requested", "hold_ms=900"},
    {"capture_stopped", "duration_ms=870"},
    {"finalization_started", "capture_ms=880 release_to_transcription_start_ms=12"},
    {"finalization_started", "release_to_transcription_start_ms=55"},
    {"finalization_succeeded", "transcription_ms=700 text_length=5"},
    {"finalization_succeeded", "transcription_ms=4700 text_length=0"},
    {"finalization_failed", "transcription_ms=300"},
    {"injection_completed", "accessibilityValue verified=true"},
    {"injection_completed", "clipboardPaste verified=true"},
    {"injection_completed", "none"},
    {"injection_dispatched_unverified", "typing"},
    {"injection_skipped", "No transcript was produced"},
    {"injection_failed", "typing"},
    {"injection_blocked_secure_field", ""},
    {"short_hold_cancelled", "hold_ms=40"},
    {"session_cancelled", ""},
    {"capture_start_failed", ""},
    {"hotkey_cancel_requested", "state=finalizing"},
    {"hotkey_cancel_requested", "state=recording"},
    {"queued_session_started", ""},
    {"queued_session_dropped", ""},
    {"state_transition", "returned_to_idle:done"},
    {"state_transition", "recording"},
    {"operational_event", ""},
};

// A trace of `count` events over a handful of sessions (an empty session text and events of no session among them),
// with optional deltas, repeated sequence numbers, and, when `disorderEvery` is set, a sequence now and then below
// its predecessor's, as lines of two processes in one file would have.
std::vector<Event> tallyTrace(std::uint32_t seed, std::size_t count, std::size_t disorderEvery) {
    std::mt19937 random(seed);
    const std::vector<std::optional<std::string>> sessions = {"0B2A0C6E-3B1F-4D5E-9A7C-000000000001",
                                                              "0B2A0C6E-3B1F-4D5E-9A7C-000000000002", "custom session",
                                                              "", std::nullopt};
    std::vector<Event> events;
    std::int64_t sequence = 1;
    std::size_t session = 0;
    for (std::size_t index = 0; index < count; ++index) {
        if (random() % 8 == 0) {
            session = random() % sessions.size();
        }
        const TallyStep& step = kTallySteps[random() % std::size(kTallySteps)];
        Event event;
        event.sequence = sequence;
        sequence += random() % 5 == 0 ? 0 : 1;
        if (disorderEvery != 0 && index % disorderEvery == disorderEvery - 1) {
            event.sequence -= 3;
        }
        event.wallClockDisplay = "10:00:" + std::to_string(index);
        event.sessionID = sessions[session];
        event.event = step.event;
        event.details = step.details;
        if (random() % 4 != 0) {
            event.deltaFromPressMillis = static_cast<std::int64_t>(random() % 7000);
        }
        if (random() % 4 != 0) {
            event.deltaFromPreviousMillis = static_cast<std::int64_t>(random() % 3000);
        }
        events.push_back(std::move(event));
    }
    return events;
}

// Feeds a trace to a tally and cuts it as the recorder cuts its ring, comparing after every step with the derivation
// over the events it should then hold.
class TallyAgainstDerivation {
public:
    explicit TallyAgainstDerivation(std::uint64_t firstOrdinal = 0) : next_(firstOrdinal) {}

    void add(const Event& event) {
        tally_.add(event, next_++);
        retained_.push_back(event);
    }
    bool keepNewest(std::size_t count, bool replayFails = false) {
        while (retained_.size() > count) {
            retained_.pop_front();
        }
        const std::uint64_t first = next_ - retained_.size();
        return tally_.dropBefore(first, [&](std::uint64_t upTo, const RetainedDiagnosticsTally::Visit& visit) {
            if (replayFails) {
                return false;
            }
            EXPECT_LE(upTo, next_);
            for (std::uint64_t ordinal = first; ordinal < upTo; ++ordinal) {
                visit(retained_[ordinal - first], ordinal);
            }
            ++replays_;
            return true;
        });
    }
    void expectSameAsDerivation(const std::string& where) const {
        const std::vector<Event> events(retained_.begin(), retained_.end());
        const bool ordered = std::is_sorted(events.begin(), events.end(),
                                            [](const Event& a, const Event& b) { return a.sequence < b.sequence; });
        ASSERT_EQ(tally_.inSequenceOrder(), ordered) << where;
        if (ordered) {
            ASSERT_EQ(tally_.snapshot("12:00:00.000"), deriveSessionDiagnostics(events, "12:00:00.000")) << where;
        }
    }
    std::size_t replays() const { return replays_; }
    const RetainedDiagnosticsTally& tally() const { return tally_; }
    void clearRetained() { retained_.clear(); }

private:
    RetainedDiagnosticsTally tally_;
    std::deque<Event> retained_;
    std::uint64_t next_;
    std::size_t replays_ = 0;
};

// The tally gives the derivation's snapshot after every event and every cut: cuts that split sessions, idle gaps
// and path evidence, cuts down to one event and to none, and out-of-order lines until they are cut away.
TEST(RetainedDiagnosticsTally, GivesTheDerivationsSnapshotAfterEveryEventAndCut) {
    struct Case {
        const char* name;
        std::uint32_t seed;
        std::size_t events;
        std::size_t keep;
        std::size_t slack;
        std::size_t disorderEvery;
        std::uint64_t firstOrdinal;
    };
    const Case cases[] = {
        {"the recorder's cut in small", 1, 600, 60, 10, 0, 0},
        {"cut at every event", 2, 300, 25, 0, 0, 7},
        {"one event kept", 3, 200, 1, 3, 0, 0},
        {"nothing kept", 4, 200, 0, 5, 0, 0},
        {"long sessions", 5, 800, 200, 50, 0, 1'000'000},
        {"lines out of order now and then", 6, 600, 40, 10, 150, 0},
        {"lines out of order often", 7, 400, 30, 5, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TallyAgainstDerivation check(c.firstOrdinal);
        std::size_t index = 0;
        for (const Event& event : tallyTrace(c.seed, c.events, c.disorderEvery)) {
            check.add(event);
            check.expectSameAsDerivation("after event " + std::to_string(index));
            if (c.keep + c.slack < index + 1) {
                ASSERT_TRUE(check.keepNewest(c.keep));
                check.expectSameAsDerivation("after the cut at event " + std::to_string(index));
            }
            ++index;
        }
    }
}

// Sessions named by an upper-case UUID are kept in a compact form: a name that differs from one only in its letters'
// case, or that is no UUID as the trace writes them, stays a session of its own, reported by the name it came with.
TEST(RetainedDiagnosticsTally, ReportsEverySessionByTheNameItCameWith) {
    const std::vector<std::string> names = {"0B2A0C6E-3B1F-4D5E-9A7C-00000000000A",
                                            "0b2a0c6e-3b1f-4d5e-9a7c-00000000000a",
                                            "0B2A0C6E-3b1f-4D5E-9A7C-00000000000A",
                                            "{0B2A0C6E-3B1F-4D5E-9A7C-00000000000A}",
                                            "0B2A0C6E3B1F4D5E9A7C00000000000A",
                                            "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF",
                                            ""};
    std::mt19937 random(11);
    TallyAgainstDerivation check;
    for (std::size_t index = 0; index < 400; ++index) {
        const TallyStep& step = kTallySteps[random() % std::size(kTallySteps)];
        Event event;
        event.sequence = static_cast<std::int64_t>(index + 1);
        event.wallClockDisplay = "10:00:" + std::to_string(index);
        event.sessionID = names[random() % names.size()];
        event.event = step.event;
        event.details = step.details;
        event.deltaFromPressMillis = static_cast<std::int64_t>(random() % 7000);
        check.add(event);
        if (index % 50 == 49) {
            ASSERT_TRUE(check.keepNewest(80));
        }
        check.expectSameAsDerivation("after event " + std::to_string(index));
    }
    EXPECT_EQ(check.tally().sessionCount(), names.size());
}

// A cut reads back only what the sessions it split still hold, not the retained events at large.
TEST(RetainedDiagnosticsTally, ReadsBackOnlyForSessionsACutSplits) {
    TallyAgainstDerivation check;
    const auto session = [](int n) { return "0B2A0C6E-3B1F-4D5E-9A7C-00000000000" + std::to_string(n); };
    std::int64_t sequence = 1;
    for (int n = 0; n < 6; ++n) {
        for (const char* name : {"hotkey_pressed", "capture_started", "injection_completed"}) {
            Event event;
            event.sequence = sequence++;
            event.sessionID = session(n);
            event.event = name;
            check.add(event);
        }
    }
    ASSERT_TRUE(check.keepNewest(9)); // the cut falls between sessions
    EXPECT_EQ(check.replays(), 0u);
    EXPECT_EQ(check.tally().sessionCount(), 3u);
    check.expectSameAsDerivation("between sessions");
    ASSERT_TRUE(check.keepNewest(8)); // and now inside one
    EXPECT_EQ(check.replays(), 1u);
    check.expectSameAsDerivation("inside a session");
}

// When the retained events cannot be read back, the tally holds nothing rather than a summary of events it lost.
TEST(RetainedDiagnosticsTally, HoldsNothingWhenTheReplayFails) {
    TallyAgainstDerivation check;
    for (Event event : tallyTrace(9, 50, 0)) {
        event.sessionID = "one session"; // so that the cut splits it
        check.add(event);
    }
    EXPECT_FALSE(check.keepNewest(45, /*replayFails=*/true));
    EXPECT_EQ(check.tally().snapshot("12:00:00.000"), deriveSessionDiagnostics({}, "12:00:00.000"));
}

} // namespace
} // namespace orvane
