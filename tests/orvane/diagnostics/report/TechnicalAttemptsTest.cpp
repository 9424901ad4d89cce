/*
 * Checks how a session's report events become attempt summaries. classifyTechnicalFailure picks
 * one failure class from a session's events and the launch it is given. latestDetailValue pulls
 * the newest value of a key from whitespace-separated details. buildTechnicalAttempts groups
 * events by session ID into a capped, ordered list of attempts. attemptEvent and attemptSession
 * build events that share one session ID, time and state, so each case varies only the names,
 * details, launch or times it sets; every call passes kAttemptsLaunch as the current launch.
 */
#include "orvane/diagnostics/report/TechnicalAttempts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace orvane {
namespace {

using Failure = DictationTechnicalFailureClass;

// The current launch passed to every classification. kAttemptsOtherLaunch differs from it in the
// last character only, so setting it on an event marks that event as recorded by another launch.
constexpr const char* kAttemptsLaunch = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
constexpr const char* kAttemptsOtherLaunch = "6f9619ff-8b86-4011-b42d-00c04fc964fe";

// Every event shares one session ID, one time and the "recording" state. The launch defaults to
// kAttemptsLaunch, and passing std::nullopt leaves the event with no launch at all.
DictationTechnicalReportEvent attemptEvent(std::string name, std::string details = "",
                                           std::optional<std::string> launchID = std::string(kAttemptsLaunch)) {
    return {.occurredAt = "2026-03-05T10:00:00Z",
            .launchID = std::move(launchID),
            .sessionID = "0b2a0c6e-3b1f-4d5e-9a7c-111111111111",
            .state = "recording",
            .event = std::move(name),
            .details = std::move(details),
            .metadata = std::nullopt,
            .bundle = "redacted_unknown"};
}

// Builds one session's events in the given order, all on the current launch. Classification reads
// that order, so where each name sits in the list matters.
std::vector<DictationTechnicalReportEvent> attemptSession(std::initializer_list<const char*> names) {
    std::vector<DictationTechnicalReportEvent> events;
    for (const char* name : names) {
        events.push_back(attemptEvent(name));
    }
    return events;
}

TEST(TechnicalAttempts, TheFailureLadderPicksTheFirstRuleThatHolds) {
    struct Case {
        std::initializer_list<const char*> events;
        Failure expected;
    };
    // Each row is one session and the class it must get. The first two rows hold the same names
    // with the last two swapped: the later of injection_failed and injection_completed decides
    // between completed and deliveryFailure.
    const Case cases[] = {
        {{"hotkey_pressed", "audio_start_requested", "audio_engine_started", "first_audio_buffer", "injection_failed",
          "injection_completed"},
         Failure::completed},
        {{"hotkey_pressed", "audio_start_requested", "audio_engine_started", "first_audio_buffer",
          "injection_completed", "injection_failed"},
         Failure::deliveryFailure},
        {{"injection_dispatched_unverified"}, Failure::deliveryUnverified},
        {{"injection_manual_paste"}, Failure::manualPasteRequired},
        {{"injection_not_verified"}, Failure::deliveryFailure},
        {{"injection_skipped"}, Failure::postCaptureFailure},
        // The terminal outcome is consulted first: a cancellation after it changes nothing.
        {{"injection_completed", "session_cancelled"}, Failure::completed},
        {{"hotkey_pressed", "short_hold_cancelled"}, Failure::cancelled},
        {{"tap_toggle_quick_cancel", "begin_session_blocked"}, Failure::cancelled},
        {{"hotkey_pressed", "secure_field_pre_record_blocked"}, Failure::blockedBeforeCapture},
        {{"hotkey_pressed"}, Failure::captureNotRequested},
        {{"hotkey_pressed", "first_audio_buffer"}, Failure::incompleteCurrentLaunch}, // a start marker was seen
        {{"audio_start_requested", "capture_start_failed"}, Failure::engineStartFailed},
        {{"audio_start_optimistic_failed"}, Failure::engineStartFailed},
        {{"audio_start_requested"}, Failure::engineNotStarted},
        {{"audio_engine_started"}, Failure::buffersNotReceived},
        {{"capture_start_failed", "audio_engine_started"}, Failure::buffersNotReceived},
        {{"audio_engine_started", "first_audio_buffer", "capture_skipped_silent"}, Failure::captureSkipped},
        {{"audio_engine_started", "first_audio_buffer", "finalization_timed_out"}, Failure::postCaptureFailure},
        {{"capture_stop_failed"}, Failure::postCaptureFailure},
        {{"state_transition"}, Failure::incompleteCurrentLaunch},
    };
    // Streaming the last event's name labels a failing row, since the rows carry no other label.
    for (const auto& c : cases) {
        const auto events = attemptSession(c.events);
        EXPECT_EQ(classifyTechnicalFailure(events, kAttemptsLaunch), c.expected) << events.back().event;
    }
}

// The verdict follows the newest signal_class in the details. digital_zero with a skipped capture
// gives digitalSilence. A later capture_stopped carrying voiced turns the same session back into
// captureSkipped.
TEST(TechnicalAttempts, DigitalSilenceComesFromTheNewestSignalClass) {
    std::vector<DictationTechnicalReportEvent> events = {
        attemptEvent("audio_engine_started"), attemptEvent("first_audio_buffer", "signal_class=digital_zero"),
        attemptEvent("capture_skipped_silent")};
    EXPECT_EQ(classifyTechnicalFailure(events, kAttemptsLaunch), Failure::digitalSilence);
    events.push_back(attemptEvent("capture_stopped", "signal_class=voiced"));
    EXPECT_EQ(classifyTechnicalFailure(events, kAttemptsLaunch), Failure::captureSkipped);
}

// The second event has no launch ID and does not count as an earlier launch. Only the third,
// recorded under kAttemptsOtherLaunch, turns this outcome-less session into
// interruptedPreviousLaunch.
TEST(TechnicalAttempts, ASessionWithoutOutcomeIsInterruptedOnlyWhenAnEarlierLaunchRecordedPartOfIt) {
    std::vector<DictationTechnicalReportEvent> events = {attemptEvent("state_transition"),
                                                         attemptEvent("state_transition", "", std::nullopt)};
    EXPECT_EQ(classifyTechnicalFailure(events, kAttemptsLaunch), Failure::incompleteCurrentLaunch);
    events.push_back(attemptEvent("state_transition", "", std::string(kAttemptsOtherLaunch)));
    EXPECT_EQ(classifyTechnicalFailure(events, kAttemptsLaunch), Failure::interruptedPreviousLaunch);
}

// A token counts only when its text before the first '=' equals the key and its value is not
// empty. In "capture_path= capture_path" the first token has an empty value and the second has no
// '=', so neither replaces the earlier "c".
TEST(TechnicalAttempts, TheLatestDetailValueIsTheNewestNonEmptyTokenOfTheKey) {
    const std::vector<std::string> details = {"capture_path=a transport_class=b", "capture_path=c",
                                              "capture_path= capture_path"};
    EXPECT_EQ(latestDetailValue("capture_path", details), "c");
    EXPECT_EQ(latestDetailValue("transport_class", details), "b");
    EXPECT_EQ(latestDetailValue("signal_class", details), std::nullopt);
    // "x=y" keeps everything after the first '='. "=capture_path=z" has an empty key and
    // capture_pathX is a different key, so the value from the first string stands.
    const std::vector<std::string> tricky = {"capture_path=x=y", "=capture_path=z\tcapture_pathX=q"};
    EXPECT_EQ(latestDetailValue("capture_path", tricky), "x=y") << "a key must come before the first '='";
    // Leading, trailing and newline whitespace separate tokens just as spaces do, and within one
    // string the later token wins.
    const std::vector<std::string> spaced = {"  capture_path=first\n capture_path=second  "};
    EXPECT_EQ(latestDetailValue("capture_path", spaced), "second");
}

// The event without a session ID is left out, so the attempt counts two events and spans 10:00:01
// to 10:00:03. capture_path comes from the newest detail that carries it ("c") and transport_class
// from the only one ("b"). audio_start_requested as the last event classifies as engineNotStarted.
TEST(TechnicalAttempts, AnAttemptSummarisesItsSessionsRetainedEvents) {
    auto first = attemptEvent("hotkey_pressed", "capture_path=a transport_class=b");
    first.occurredAt = "2026-03-05T10:00:01Z";
    auto unrelated = attemptEvent("state_transition");
    unrelated.sessionID.reset();
    auto last = attemptEvent("audio_start_requested", "capture_path=c");
    last.occurredAt = "2026-03-05T10:00:03Z";
    const std::vector<DictationTechnicalReportEvent> events = {first, unrelated, last};
    const auto attempts = buildTechnicalAttempts(events, kAttemptsLaunch);
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0], (DictationTechnicalAttempt{.id = "0b2a0c6e-3b1f-4d5e-9a7c-111111111111",
                                                      .firstOccurredAt = "2026-03-05T10:00:01Z",
                                                      .lastOccurredAt = "2026-03-05T10:00:03Z",
                                                      .eventCount = 2,
                                                      .failureClass = Failure::engineNotStarted,
                                                      .lastEvent = "audio_start_requested",
                                                      .capturePath = "c",
                                                      .transportClass = "b",
                                                      .signalClass = std::nullopt}));
}

// Times fall as the session number rises, so session 0 is the newest. Sessions 3 and 7 lose their
// time and rank behind every dated session. Of the 23 dated sessions, the twenty newest are 00 to
// 21 without 03 and 07, so 22, 23 and 24 drop as the oldest. The expected list runs newest first.
TEST(TechnicalAttempts, OfTwentyFiveSessionsTheTwentyNewestAreKeptAndUndatedOnesGoFirst) {
    std::vector<DictationTechnicalReportEvent> events;
    for (int session = 0; session < 25; ++session) {
        char id[40];
        std::snprintf(id, sizeof id, "0b2a0c6e-3b1f-4d5e-9a7c-%012d", session);
        auto event = attemptEvent("hotkey_pressed");
        event.sessionID = id;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026-03-05T10:00:%02dZ", 30 - session); // older as the number rises
        event.occurredAt = stamp;
        if (session == 3 || session == 7) {
            event.occurredAt.reset(); // the newest sessions but for their missing time: dropped first
        }
        events.push_back(event);
    }
    const auto attempts = buildTechnicalAttempts(events, kAttemptsLaunch);
    ASSERT_EQ(attempts.size(), 20u);
    std::vector<std::string> kept;
    for (const auto& attempt : attempts) {
        // The last two digits of the zero-padded suffix give the session number.
        kept.push_back(attempt.id.substr(attempt.id.size() - 2));
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"00", "01", "02", "04", "05", "06", "08", "09", "10", "11",
                                              "12", "13", "14", "15", "16", "17", "18", "19", "20", "21"}));
}

} // namespace
} // namespace orvane
