/*
 * Checks technicalReportEventFromTraceEvent, which turns a trace event into a report event or
 * drops it entirely. A shared table of cases built by sanitizationEvent covers details that are
 * kept and dropped, metadata filtering, feature events and identifiers that are not UUIDs. One
 * test runs every case both copied and moved, with and without the insertion-summary flag, and
 * requires equal results. The other tests pin exact output by indexing into that table, so
 * reordering sanitizationCases changes which event each assertion reads.
 */
#include "orvane/diagnostics/report/TechnicalReportSanitization.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

// Pairs a readable label for SCOPED_TRACE with the trace event handed to the sanitizer.
struct SanitizationCase {
    const char* name;
    DictationSessionTraceEvent event;
};

// Fixes the identifiers, state, bundle and timestamp so that each case varies only in the name,
// details and metadata passed in. The timestamp is later checked to come through unchanged.
DictationSessionTraceEvent sanitizationEvent(std::string name, std::string details,
                                             std::optional<std::map<std::string, std::string>> metadata) {
    DictationSessionTraceEvent event;
    // Written in capitals on purpose: the sanitized copy is expected in lower case.
    event.sessionID = "0B2A0C6E-3B1F-4D5E-9A7C-111111111111";
    event.launchID = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
    event.state = "recording";
    event.event = std::move(name);
    event.details = std::move(details);
    event.metadata = std::move(metadata);
    event.bundle = "com.apple.TextEdit";
    event.occurredAt = "2026-03-12T10:00:00Z";
    return event;
}

// Events that take every path of the sanitizing: details kept and dropped, metadata of every filter, a feature event
// that passes and one that does not, identifiers that are not UUIDs, no metadata at all.
std::vector<SanitizationCase> sanitizationCases() {
    // The details keep one plain hold_ms pair, so that only the identifiers decide the outcome of
    // this case.
    auto notUuids = sanitizationEvent("hotkey_pressed", "hold_ms=12", std::nullopt);
    notUuids.sessionID = "session-1";
    notUuids.launchID = std::nullopt;
    notUuids.bundle = std::nullopt;
    // Order matters: the tests read these cases by index, 0 to 5.
    return {
        {"details and support fields",
         sanitizationEvent("audio_engine_started",
                           "capture_path=av_audio_engine transport_class=built_in secret=1 duration_ms=41 chars=7",
                           std::map<std::string, std::string>{{"target_app_bundle_id", "com.apple.TextEdit"},
                                                              {"support_failure", "own_app_focus"},
                                                              {"free_text", "hello"}})},
        {"injection fields under their canonical keys",
         sanitizationEvent("injection_completed", "method=accessibilityValue",
                           std::map<std::string, std::string>{{"method", "clipboardPaste"},
                                                              {"outcome", "injected"},
                                                              {"bundle", "com.apple.Safari"},
                                                              {"duration_ms", "12"},
                                                              {"client_app_version", "1.4.2"},
                                                              {"endpoint_label", "hetzner-direct"}})},
        {"insertion facts",
         sanitizationEvent("injection_timing", "method=accessibilityValue",
                           std::map<std::string, std::string>{{"support_insertion_dispatch_ms", "12"},
                                                              {"support_insertion_chat_id", "7"},
                                                              {"support_extra_metric_01", "true"}})},
        {"a feature event whose fields fail",
         sanitizationEvent("support_feature", "", std::map<std::string, std::string>{{"feature_flow", "x"}})},
        {"identifiers that are not UUIDs", notUuids},
        {"an unlisted event and state",
         [] {
             // The metadata is present but empty; the sanitized event is expected to carry
             // nullopt, not an empty map.
             auto event = sanitizationEvent("my_own_event", "hold_ms=3", std::map<std::string, std::string>{});
             event.state = "somewhere";
             return event;
         }()},
    };
}

// The builder takes its trace events over instead of copying them; what it makes of them is the same.
TEST(TechnicalReportSanitization, TakingTheEventOverSanitizesItAsCopyingItDoes) {
    // Both flag values are run because a summary keeps insertion facts that a raw event drops
    // (case 2), so the two paths give different results.
    for (const bool isInsertionSummary : {false, true}) {
        for (const auto& c : sanitizationCases()) {
            SCOPED_TRACE(std::string(c.name) + (isInsertionSummary ? " (summary)" : ""));
            const auto copied = technicalReportEventFromTraceEvent(c.event, isInsertionSummary);
            // Moved from a local copy because c.event is const; the copied result was already
            // taken from it.
            DictationSessionTraceEvent taken = c.event;
            const auto moved = technicalReportEventFromTraceEvent(std::move(taken), isInsertionSummary);
            EXPECT_EQ(moved, copied);
        }
    }
}

TEST(TechnicalReportSanitization, KeepsOnlyListedDetailsAndFields) {
    const auto cases = sanitizationCases();
    const auto sanitized = technicalReportEventFromTraceEvent(cases[0].event, false);
    ASSERT_TRUE(sanitized);
    // secret=1 is dropped and chars=7 returns as text_length=7. The kept pairs stay in their input
    // order: capture_path, transport_class, duration_ms, then text_length.
    EXPECT_EQ(sanitized->details, "capture_path=av_audio_engine transport_class=built_in duration_ms=41 text_length=7");
    // free_text is dropped; only the two listed keys remain.
    EXPECT_EQ(sanitized->metadata,
              (std::map<std::string, std::string>{{"support_failure", "own_app_focus"},
                                                  {"target_app_bundle_id", "com.apple.TextEdit"}}));
    // The upper-case session UUID from sanitizationEvent comes back lower-cased.
    EXPECT_EQ(sanitized->sessionID, "0b2a0c6e-3b1f-4d5e-9a7c-111111111111");
    EXPECT_EQ(sanitized->occurredAt, "2026-03-12T10:00:00Z");

    // For injection_completed, method, outcome and bundle are renamed to injection_method,
    // injection_outcome and target_app_bundle_id. duration_ms keeps its name, and the bare method
    // key does not survive.
    const auto injection = technicalReportEventFromTraceEvent(cases[1].event, false);
    ASSERT_TRUE(injection && injection->metadata);
    EXPECT_EQ(injection->metadata->at("injection_method"), "clipboardPaste");
    EXPECT_EQ(injection->metadata->at("injection_outcome"), "injected");
    EXPECT_EQ(injection->metadata->at("target_app_bundle_id"), "com.apple.Safari");
    EXPECT_EQ(injection->metadata->at("duration_ms"), "12");
    EXPECT_FALSE(injection->metadata->contains("method"));

    // Returns false both when the event is dropped and when it survives without the key, so a
    // false result does not say which of the two happened.
    const auto fact = [&](bool isInsertionSummary) {
        const auto event = technicalReportEventFromTraceEvent(cases[2].event, isInsertionSummary);
        return event && event->metadata && event->metadata->contains("support_insertion_dispatch_ms");
    };
    EXPECT_TRUE(fact(true)) << "a summary keeps its insertion facts";
    EXPECT_FALSE(fact(false)) << "a raw timing event does not";

    // The whole result is an empty optional, rather than an event whose metadata was stripped.
    EXPECT_FALSE(technicalReportEventFromTraceEvent(cases[3].event, false)) << "the failing feature event is left out";

    // An event name and a state that the sanitizer does not list are replaced by placeholders; the
    // event itself is kept.
    const auto unlisted = technicalReportEventFromTraceEvent(cases[5].event, false);
    ASSERT_TRUE(unlisted);
    EXPECT_EQ(unlisted->event, "operational_event");
    EXPECT_EQ(unlisted->state, "redacted_unknown");
    EXPECT_EQ(unlisted->metadata, std::nullopt) << "no field passed";
}

TEST(TechnicalReportSanitization, AnIdentifierThatIsNoUuidIsLeftOut) {
    // The session ID that is not a UUID and the absent launch ID both come out absent. The absent
    // bundle becomes the redacted_unknown placeholder, and the hold_ms details pass unchanged.
    const auto sanitized = technicalReportEventFromTraceEvent(sanitizationCases()[4].event, false);
    ASSERT_TRUE(sanitized);
    EXPECT_EQ(sanitized->sessionID, std::nullopt);
    EXPECT_EQ(sanitized->launchID, std::nullopt);
    EXPECT_EQ(sanitized->bundle, "redacted_unknown");
    EXPECT_EQ(sanitized->details, "hold_ms=12");
}

} // namespace
} // namespace orvane
