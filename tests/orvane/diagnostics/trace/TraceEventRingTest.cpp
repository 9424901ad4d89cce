/*
 * Checks TraceEventRing, which holds trace events with repeated texts kept in a shared table. It
 * gives back whole events, per-field accessors and views, trims to the newest entries and iterates
 * like a random-access sequence. ringEvent builds a fully populated event whose id, sequence and
 * uptime vary with the sequence. Each test changes fields from that base and compares the ring
 * with a plain vector of the same events. The last test derives the diagnostics snapshot both ways
 * and expects equal results.
 */
#include "orvane/diagnostics/trace/TraceEventRing.h"

#include "orvane/diagnostics/trace/SessionDiagnosticsDerivation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ranges>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane {
namespace {

using Event = DictationSessionTraceEvent;

Event ringEvent(std::int64_t sequence) {
    Event event;
    // The sequence's low byte goes first and its next byte last, with every other byte fixed, so
    // the input bytes differ for each sequence below 65,536.
    event.id = platform::Uuid::fromRandomBytes({static_cast<std::uint8_t>(sequence), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                                12, 13, 14, static_cast<std::uint8_t>(sequence >> 8)});
    event.sequence = sequence;
    event.wallClockDisplay = "23:59:58.007";
    event.uptimeMillis = 86'400'000 + sequence;
    event.deltaFromPreviousMillis = 4;
    event.deltaFromPressMillis = 0;
    event.sessionID = "0B2A0C6E-3B1F-4D5E-9A7C-00000000002A";
    event.state = "recording";
    event.event = "capture_started";
    event.details = "capture_path=pipewire_stream";
    // One metadata value is empty, so the ring must keep "present but empty" apart from absent.
    event.metadata =
        std::map<std::string, std::string>{{"support_transition", "pressed"}, {"target_app_bundle_id", ""}};
    event.bundle = "com.varnel.dictation";
    event.occurredAt = "2026-03-05T11:03:27Z";
    event.launchID = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
    return event;
}

// Every form a stored or loaded event can take comes back exactly: texts that cannot be held as numbers or bytes
// (a lower-case session, a time that is not in the recorder's form, a date that does not exist) are kept as text.
TEST(TraceEventRing, GivesBackEveryEventExactlyAsStored) {
    struct Case {
        const char* name;
        void (*change)(Event&);
    };
    // The empty-texts case sets optional members to empty values rather than clearing them, and
    // the ring must return them as present. Sequences count from 1 in case order, so stored[i] and
    // ring[i] line up with cases[i].
    const Case cases[] = {
        {"as recorded", [](Event&) {}},
        {"no optional member",
         [](Event& e) {
             e.deltaFromPreviousMillis.reset();
             e.deltaFromPressMillis.reset();
             e.sessionID.reset();
             e.metadata.reset();
             e.bundle.reset();
             e.occurredAt.reset();
             e.launchID.reset();
             e.details.clear();
         }},
        {"empty texts",
         [](Event& e) {
             e.details.clear();
             e.state.clear();
             e.event.clear();
             e.wallClockDisplay.clear();
             e.sessionID = "";
             e.bundle = "";
             e.occurredAt = "";
             e.launchID = "";
             e.metadata = std::map<std::string, std::string>{};
         }},
        {"lower-case session", [](Event& e) { e.sessionID = "0b2a0c6e-3b1f-4d5e-9a7c-00000000002a"; }},
        {"session that is no identifier", [](Event& e) { e.sessionID = "session one"; }},
        {"wall clock out of range", [](Event& e) { e.wallClockDisplay = "24:00:00.000"; }},
        {"wall clock of another form", [](Event& e) { e.wallClockDisplay = "1:02:03.4"; }},
        {"date that does not exist", [](Event& e) { e.occurredAt = "2026-02-30T11:03:27Z"; }},
        {"date with fractions", [](Event& e) { e.occurredAt = "2026-03-05T11:03:27.5Z"; }},
        {"date before the epoch", [](Event& e) { e.occurredAt = "1969-12-31T23:59:59Z"; }},
        {"negative and large numbers",
         [](Event& e) {
             e.sequence = -7;
             e.uptimeMillis = INT64_MIN;
             e.deltaFromPreviousMillis = INT64_MAX;
         }},
        {"long details and non-ASCII text",
         [](Event& e) {
             e.details = std::string(70'000, 'x') + " \xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82";
             e.state = "\xD1\x81";
             // Adds to the metadata ringEvent set; this case relies on that metadata being
             // present.
             e.metadata->emplace(std::string(300, 'k'), std::string(200, 'v'));
         }},
        {"everything packed",
         [](Event& e) {
             e.sessionID = "x";
             e.wallClockDisplay = "noon";
             e.occurredAt = "today";
             e.metadata = std::map<std::string, std::string>{{"a", "1"}, {"b", ""}, {"c", "3"}};
         }},
    };
    TraceEventRing ring;
    std::vector<Event> stored;
    for (const Case& c : cases) {
        Event event = ringEvent(static_cast<std::int64_t>(stored.size()) + 1);
        c.change(event);
        ring.push_back(event);
        stored.push_back(event);
    }
    ASSERT_EQ(ring.size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(ring[i], stored[i]) << cases[i].name;
        // The per-field accessors and the view must agree with the whole event, absent optionals
        // included.
        EXPECT_EQ(ring.sessionID(i), stored[i].sessionID) << cases[i].name;
        EXPECT_EQ(ring.wallClockDisplay(i), stored[i].wallClockDisplay) << cases[i].name;
        const TraceEventView view = ring.view(i);
        EXPECT_EQ(view.event, stored[i].event) << cases[i].name;
        EXPECT_EQ(view.details, stored[i].details) << cases[i].name;
        EXPECT_EQ(view.sequence, stored[i].sequence) << cases[i].name;
        EXPECT_EQ(view.deltaFromPreviousMillis, stored[i].deltaFromPreviousMillis) << cases[i].name;
        EXPECT_EQ(view.deltaFromPressMillis, stored[i].deltaFromPressMillis) << cases[i].name;
    }
}

// Past the bound of shared texts, further distinct texts are kept with their event and still come back.
TEST(TraceEventRing, KeepsTextsBeyondTheSharedTableWithTheirEvent) {
    TraceEventRing ring;
    std::vector<Event> stored;
    // Distinct event names, launch ids and metadata keys across 5,000 events run past the shared
    // table. State alternates with a shared "idle", details are empty two times in three, and
    // every fifth session is absent, so shared and per-event texts mix.
    for (int i = 0; i < 5'000; ++i) {
        Event event = ringEvent(i);
        event.event = "event_" + std::to_string(i);
        event.state = i % 2 ? "idle" : "state_" + std::to_string(i);
        event.launchID = "launch_" + std::to_string(i);
        event.metadata = std::map<std::string, std::string>{{"key_" + std::to_string(i), "v"}, {"support_x", "w"}};
        event.details = i % 3 ? "" : "n=" + std::to_string(i);
        event.sessionID = i % 5 ? std::optional<std::string>("s" + std::to_string(i)) : std::nullopt;
        ring.push_back(event);
        stored.push_back(event);
    }
    // Samples every 97th event and the last, spread over the whole ring.
    for (std::size_t i = 0; i < stored.size(); i += 97) {
        EXPECT_EQ(ring[i], stored[i]) << i;
        EXPECT_EQ(ring.view(i).event, stored[i].event) << i;
        EXPECT_EQ(ring.sessionID(i), stored[i].sessionID) << i;
    }
    EXPECT_EQ(ring.back(), stored.back());
}

TEST(TraceEventRing, KeepsTheNewestAndReadsLikeASequence) {
    TraceEventRing ring;
    for (std::int64_t sequence = 1; sequence <= 10; ++sequence) {
        ring.push_back(ringEvent(sequence));
    }
    // Asking to keep more than the ring holds leaves it unchanged; keeping 4 leaves sequences 7 to
    // 10 in order.
    ring.keepNewest(20);
    EXPECT_EQ(ring.size(), 10u);
    ring.keepNewest(4);
    ASSERT_EQ(ring.size(), 4u);
    EXPECT_EQ(ring.front().sequence, 7);
    EXPECT_EQ(ring.back().sequence, 10);
    EXPECT_EQ(ring.at(1).sequence, 8);
    // at checks bounds; index 4 is one past the end.
    EXPECT_THROW((void)ring.at(4), std::out_of_range);
    EXPECT_EQ((*ring.rbegin()).sequence, 10);
    std::vector<std::int64_t> sequences;
    for (const auto& event : ring) {
        sequences.push_back(event.sequence);
    }
    EXPECT_EQ(sequences, (std::vector<std::int64_t>{7, 8, 9, 10}));
    // Needs random-access iterators and ascending sequences: the first sequence not below 9 is at
    // index 2.
    const auto found = std::ranges::lower_bound(ring, 9, {}, [](const Event& e) { return e.sequence; });
    EXPECT_EQ(found - ring.begin(), 2);
    EXPECT_EQ(std::count_if(ring.begin(), ring.end(), [](const Event& e) { return e.sequence % 2 == 0; }), 2);
    ring.clear();
    EXPECT_TRUE(ring.empty());
}

// The snapshot derived from the ring in place is the one derived from the same events held as values, down to the
// order of sessions that share a first sequence and sessions whose identifier is not in canonical form.
TEST(TraceEventRing, DerivesTheSameSnapshotAsTheEventsItHolds) {
    const std::vector<std::string> sessions = {"0B2A0C6E-3B1F-4D5E-9A7C-000000000003",
                                               "0B2A0C6E-3B1F-4D5E-9A7C-000000000001", "custom session",
                                               "0b2a0c6e-3b1f-4d5e-9a7c-000000000002", ""};
    const char* const names[] = {"hotkey_pressed",       "capture_started",        "hotkey_released",
                                 "finalization_started", "finalization_succeeded", "injection_completed",
                                 "state_transition",     "queued_session_started", "session_cancelled"};
    const char* const details[] = {"",
                                   "",
                                   "hold_ms=900",
                                   "capture_ms=880 release_to_transcription_start_ms=12",
                                   "transcription_ms=700 text_length=5",
                                   "clipboardPaste verified=true",
                                   "returned_to_idle:done",
                                   "",
                                   "state=finalizing"};
    std::vector<Event> events;
    TraceEventRing ring;
    for (std::int64_t index = 0; index < 200; ++index) {
        // Each index with remainder 3 by 7 reuses the previous index as its sequence, so sequence
        // numbers repeat.
        Event event = ringEvent(index % 7 == 3 ? index - 1 : index); // a few repeated sequences
        // Names and their details cycle together by position, so each run of nine events resembles
        // one dictation.
        const std::size_t step = static_cast<std::size_t>(index) % std::size(names);
        event.event = names[step];
        event.details = details[step];
        event.deltaFromPressMillis = index * 37 % 900;
        // Every eleventh clock text is not a time.
        event.wallClockDisplay = index % 11 == 0 ? "later" : "10:00:00.123";
        if (index % 13 == 5) {
            event.sessionID.reset();
        } else {
            // The session changes every nine events and cycles through five ids: upper case, lower
            // case, a non-identifier and an empty string. Indices with remainder 5 by 13 have no
            // session at all.
            event.sessionID = sessions[static_cast<std::size_t>(index / 9) % sessions.size()];
        }
        events.push_back(event);
        ring.push_back(event);
    }
    // Both snapshots use the same clock text, so any difference comes from reading the ring in
    // place.
    EXPECT_EQ(deriveRetainedSessionDiagnostics(ring, "12:00:00.000"), deriveSessionDiagnostics(events, "12:00:00.000"));
}

} // namespace
} // namespace orvane
