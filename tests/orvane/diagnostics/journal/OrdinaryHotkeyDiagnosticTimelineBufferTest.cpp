/*
 * Tests of the ordinary hotkey timeline buffer. It turns hotkey monitor observations into
 * technical report events stamped with the injected clock's wall time, the launch ID in lowercase
 * and the bundle. Context fields are kept only for allowed keys and valid values, unknown states
 * become "redacted_unknown", and observations with an unknown preset or an unusable uptime are
 * dropped without being counted. When the buffer is full at 300 events, other-key events give way
 * first. A snapshot leaves out events that are more than a week old or later than its reference
 * time, and trims to a byte budget by keeping the newest main-key events first while staying in
 * chronological order.
 */
#include "orvane/diagnostics/journal/OrdinaryHotkeyDiagnosticTimelineBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Builds an observation with the rightOption preset and expected main key 61. Passing mainKey
// false sets key code 12, which makes it the other-key kind that eviction and the byte budget give
// up first.
HotkeyMonitorDiagnosticEvent timelineEvent(double uptime, bool mainKey = true) {
    HotkeyMonitorDiagnosticEvent event;
    event.uptime = uptime;
    event.shortcut = "rightOption";
    event.keyCode = mainKey ? 61 : 12;
    event.expectedMainKeyCode = 61;
    return event;
}

class TimelineFixture : public ::testing::Test {
protected:
    // A fixed wall time that the buffer reads through the lambda; tests move the clock by changing
    // now_.
    Clock::time_point now_ =
        Clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 3 / 5).time_since_epoch());
    // The launch ID is passed in upper case, and snapshots hand it out lowercased.
    OrdinaryHotkeyDiagnosticTimelineBuffer buffer_{[this] { return now_; }, "ABCDEF01-2345-4678-89AB-CDEF01234567",
                                                   "com.varnel.dictation"};
};

TEST_F(TimelineFixture, StoresAContentFreeReportEventWithTheAllowedContext) {
    auto event = timelineEvent(10);
    event.droppedBefore = 3;
    // The context's support_hotkey_source is not taken; the event's own source, left at its
    // default, fills that key as "local". The invalid microphone value is dropped, while the
    // activation and the target bundle ID are kept.
    buffer_.append(event, "recording",
                   {{"support_hotkey_source", "carbon"},
                    {"support_hotkey_activation", "holdToTalk"},
                    {"support_hotkey_microphone", "not a value"},
                    {"target_app_bundle_id", "com.example.editor"}});
    // "somewhere" is not a known state, so it is stored as "redacted_unknown".
    buffer_.append(timelineEvent(11), "somewhere", {});
    const auto timeline = buffer_.snapshot();
    ASSERT_EQ(timeline.events.size(), 2u);
    const auto& first = timeline.events[0];
    EXPECT_EQ(first.occurredAt, "2026-03-05T00:00:00Z");
    EXPECT_EQ(first.launchID, "abcdef01-2345-4678-89ab-cdef01234567");
    EXPECT_FALSE(first.sessionID.has_value());
    EXPECT_EQ(first.state, "recording");
    EXPECT_EQ(first.event, "support_hotkey");
    EXPECT_EQ(first.bundle, "com.varnel.dictation");
    ASSERT_TRUE(first.metadata);
    EXPECT_EQ(first.metadata->at("support_hotkey_source"), "local") << "a context key outside the ten is dropped";
    EXPECT_EQ(first.metadata->at("support_hotkey_activation"), "holdToTalk");
    EXPECT_FALSE(first.metadata->contains("support_hotkey_microphone"));
    EXPECT_EQ(first.metadata->at("target_app_bundle_id"), "com.example.editor");
    // The buffer adds the context scope "callback" itself; it is not in the context passed in.
    EXPECT_EQ(first.metadata->at("support_hotkey_context_scope"), "callback");
    EXPECT_EQ(timeline.events[1].state, "redacted_unknown");
    // The observation's droppedBefore of 3 is summed into upstreamDroppedCount rather than stored
    // as events.
    EXPECT_EQ(timeline.upstreamDroppedCount, 3);
}

// An unknown preset, a negative uptime and a NaN uptime are each refused outright. Neither the
// size nor any counter moves, so the snapshot equals a default timeline.
TEST_F(TimelineFixture, IgnoresUnusableObservationsWithoutCountingThem) {
    auto unknownPreset = timelineEvent(1);
    unknownPreset.shortcut = "hyperKey";
    buffer_.append(unknownPreset, "idle", {});
    buffer_.append(timelineEvent(-1), "idle", {});
    buffer_.append(timelineEvent(std::nan("")), "idle", {});
    EXPECT_EQ(buffer_.size(), 0u);
    EXPECT_EQ(buffer_.snapshot(), OrdinaryHotkeyDiagnosticTimeline{});
}

// Capacity is 300. One other-key event plus 299 main-key events fill the buffer, so the 301st
// append, a main-key event, pushes out the other-key one. Once only main-key events remain, an
// incoming other-key event is itself refused, and that refusal also counts as an eviction.
TEST_F(TimelineFixture, PrefersMainKeyEventsWhenFull) {
    buffer_.append(timelineEvent(0, false), "idle", {});
    for (int i = 1; i < 300; ++i) {
        buffer_.append(timelineEvent(i), "idle", {});
    }
    buffer_.append(timelineEvent(300), "idle", {});
    EXPECT_EQ(buffer_.size(), 300u);
    EXPECT_EQ(buffer_.snapshot().evictedEventCount, 1) << "the other-key event made room";
    buffer_.append(timelineEvent(301, false), "idle", {});
    EXPECT_EQ(buffer_.size(), 300u);
    EXPECT_EQ(buffer_.snapshot().evictedEventCount, 2) << "an other-key event is refused when only main keys wait";
}

// First event at time T and second at T+24h. The reference T+24h+7d-1s makes the first event older
// than a week, so it is left out and counted in evictedEventCount rather than
// byteEvictedEventCount. The second event is a second under a week old and stays.
TEST_F(TimelineFixture, LeavesOutEventsOlderThanAWeekAsEvicted) {
    buffer_.append(timelineEvent(1), "idle", {});
    now_ += 24h;
    buffer_.append(timelineEvent(2), "idle", {});
    auto timeline = buffer_.snapshot(now_ + 7 * 24h - 1s);
    EXPECT_EQ(timeline.events.size(), 1u);
    EXPECT_EQ(timeline.evictedEventCount, 1);
    EXPECT_EQ(timeline.byteEvictedEventCount, 0);
    // With the reference at T+24h-1s, the first event is under a day old and kept, while the
    // second lies one second after the reference and is left out.
    EXPECT_EQ(buffer_.snapshot(now_ - 1s).events.size(), 1u) << "an event after the reference is left out too";
}

TEST_F(TimelineFixture, KeepsTheNewestMainKeyEventsWithinTheByteBudgetInChronologicalOrder) {
    // A long target bundle ID and a full set of allowed context keys make each encoded event large
    // enough for 300 of them to exceed the byte budget.
    const DiagnosticFields context = {{"support_hotkey_app_active", "true"},
                                      {"support_hotkey_monitor_ready", "true"},
                                      {"support_hotkey_accessibility", "false"},
                                      {"support_hotkey_activation", "tapToggle"},
                                      {"support_hotkey_microphone", "microphone_authorized"},
                                      {"support_hotkey_configured_shortcut", "rightCommandRightOption"},
                                      {"support_hotkey_registered_shortcut", "rightCommandRightOption"},
                                      {"support_hotkey_expected_key_code", "61"},
                                      {"support_hotkey_expected_modifier_flags", "1048840"},
                                      {"target_app_bundle_id", "com.example." + std::string(100, 'e')}};
    // Even indices are main-key events and odd indices are other-key events, 150 of each.
    for (int i = 0; i < 300; ++i) {
        auto event = timelineEvent(i, i % 2 == 0);
        event.modifierFlags = 1048840;
        event.transition = HotkeyMonitorDiagnosticEvent::Transition::pressed;
        event.activeBefore = false;
        event.activeAfter = true;
        event.rightCommandHeld = false;
        event.rightOptionHeld = true;
        buffer_.append(event, "idle", context);
    }
    const auto timeline = buffer_.snapshot();
    const auto size = encodeTechnicalReportEvent(timeline.events.at(0))->size();
    // A rough total of 300 encoded events plus one byte each must exceed the 196,608-byte budget
    // less 512. Otherwise this test would not exercise trimming.
    ASSERT_GT(300 * (size + 1), 196'608u - 512) << "the fixture must overflow the budget";
    EXPECT_GT(timeline.byteEvictedEventCount, 0);
    // Every appended event is either in the snapshot or counted as byte-evicted; none vanish
    // uncounted.
    EXPECT_EQ(timeline.events.size() + static_cast<std::size_t>(timeline.byteEvictedEventCount), 300u);
    std::size_t mainKey = 0;
    for (const auto& event : timeline.events) {
        mainKey += event.metadata->at("support_key_code") == "61";
    }
    // All 150 main-key events survive, so trimming removed only other-key events.
    EXPECT_EQ(mainKey, 150u) << "every main-key event fits before any other-key event";
    // Although events are chosen newest first, the snapshot hands them out in ascending uptime
    // order.
    for (std::size_t i = 1; i < timeline.events.size(); ++i) {
        EXPECT_LT(std::stoll(timeline.events[i - 1].metadata->at("support_event_uptime_ms")),
                  std::stoll(timeline.events[i].metadata->at("support_event_uptime_ms")));
    }
}

// Observations of every kind, each with the context the coordinator passed; the expected lines are the report events
// as the buffer handed them out when it kept them whole.
std::vector<std::tuple<HotkeyMonitorDiagnosticEvent, std::string, DiagnosticFields>> timelinePinCases() {
    using Event = HotkeyMonitorDiagnosticEvent;
    // Each case is an observation, the state passed with it, and its context; the order matches
    // the expected JSON lines in the pin test.
    std::vector<std::tuple<Event, std::string, DiagnosticFields>> cases;
    Event carbon;
    carbon.uptime = 12.345;
    carbon.source = Event::Source::carbon;
    carbon.code = Event::Code::carbonPressed;
    carbon.shortcut = "controlOptionSpace";
    carbon.keyCode = 49;
    // 0x0A00 is 2560, the value that shows up as support_modifier_flags in the first expected
    // line.
    carbon.modifierFlags = 0x0A00;
    carbon.transition = Event::Transition::pressed;
    carbon.activeBefore = false;
    carbon.activeAfter = true;
    carbon.expectedMainKeyCode = 49;
    // The last context key carries an invalid source; the expected output shows "carbon", taken
    // from the event itself.
    cases.emplace_back(carbon, "idle",
                       DiagnosticFields{{"support_hotkey_app_active", "true"},
                                        {"support_hotkey_monitor_ready", "true"},
                                        {"support_hotkey_accessibility", "true"},
                                        {"support_hotkey_activation", "holdToTalk"},
                                        {"support_hotkey_microphone", "microphone_authorized"},
                                        {"support_hotkey_configured_shortcut", "controlOptionSpace"},
                                        {"support_hotkey_registered_shortcut", "controlOptionSpace"},
                                        {"support_hotkey_expected_key_code", "49"},
                                        {"support_hotkey_expected_modifier_flags", "2560"},
                                        {"target_app_bundle_id", "com.example.editor"},
                                        {"support_hotkey_source", "not one of the ten"}});
    Event released = carbon;
    released.uptime = 13.5;
    released.code = Event::Code::carbonReleased;
    released.transition = Event::Transition::released;
    released.activeBefore = true;
    released.activeAfter = false;
    // This is the only case with upstream drops, so the snapshot's upstreamDroppedCount is 2.
    released.droppedBefore = 2;
    // With only the activation in context, the second expected line has no other support_hotkey_*
    // context keys.
    cases.emplace_back(released, "recording", DiagnosticFields{{"support_hotkey_activation", "holdToTalk"}});
    // Copied from carbon, so it keeps carbonPressed and the active flags. Its key code 12 differs
    // from the expected 49, yet it is kept because the buffer is far from full.
    Event otherKey = carbon;
    otherKey.uptime = 14;
    otherKey.source = Event::Source::global;
    otherKey.keyCode = 12;
    otherKey.transition = Event::Transition::ignored;
    // The non-ASCII bundle ID is refused; the third expected line has no target_app_bundle_id.
    cases.emplace_back(otherKey, "finalizing", DiagnosticFields{{"target_app_bundle_id", "org.example.Ünïcode"}});
    Event fn;
    fn.uptime = 20.25;
    fn.source = Event::Source::local;
    fn.code = Event::Code::modifierFlagsChanged;
    fn.shortcut = "fn";
    // 0x800000 is 8388608, which appears as support_modifier_flags in the fourth line.
    fn.modifierFlags = 0x800000;
    fn.rightCommandHeld = false;
    fn.rightOptionHeld = true;
    // secureInputEnabled shows as support_secure_input "true", but wasGuidedCapture appears
    // nowhere in the expected metadata.
    fn.secureInputEnabled = true;
    fn.wasGuidedCapture = true;
    // These land as the seven support_fn_* keys because the shortcut is "fn"; sampleDelayMS
    // becomes support_fn_delay_ms "35".
    fn.fnObservation = FnDiagnosticObservation{.cgEventFnDown = true,
                                               .cgEventKeyIsFn = false,
                                               .hidFnFlag = true,
                                               .sessionFnFlag = false,
                                               .hidFnKeyDown = true,
                                               .sessionFnKeyDown = false,
                                               .sampleDelayMS = 35};
    // The unknown state becomes "redacted_unknown". The invalid microphone value, the
    // 304-character bundle ID and the empty expected key code are all dropped, so the fourth line
    // carries no context keys. With no key code set, there is no support_key_code either.
    cases.emplace_back(fn, "no such state",
                       DiagnosticFields{{"support_hotkey_microphone", "not a value"},
                                        {"target_app_bundle_id", "com." + std::string(300, 'x')},
                                        {"support_hotkey_expected_key_code", ""}});
    // Only the uptime and preset are set. The output shows the defaults: source local, code
    // modifier_flags_changed, secure input false, and no key code or active flags. The empty state
    // is redacted.
    Event bare;
    bare.uptime = 0;
    bare.shortcut = "rightOption";
    cases.emplace_back(bare, "", DiagnosticFields{});
    return cases;
}

// The buffer keeps its events in a compact form of its own: what a snapshot hands out is, byte for byte, the report
// events it was given.
TEST(TimelinePin, HandsOutEachEventAsTheReportCarriesIt) {
    // The clock starts 1234 ms into the day and each append adds 61 s. Seconds are truncated in
    // occurredAt, so the stamps read 00:00:01, 00:01:02, 00:02:03 and so on.
    auto now = Clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 3 / 5).time_since_epoch()) +
               std::chrono::milliseconds(1234);
    OrdinaryHotkeyDiagnosticTimelineBuffer buffer([&] { return now; }, "ABCDEF01-2345-4678-89AB-CDEF01234567",
                                                  "com.varnel.dictation");
    for (const auto& [event, state, context] : timelinePinCases()) {
        buffer.append(event, state, context);
        now += 61s;
    }
    // Metadata keys come out in ascending order, details is an empty string, and no sessionID key
    // is written.
    const std::vector<std::string> expected = {
        R"json({"occurredAt":"2026-03-05T00:00:01Z","launchID":"abcdef01-2345-4678-89ab-cdef01234567","state":"idle","event":"support_hotkey","details":"","metadata":{"support_active_after":"true","support_active_before":"false","support_event_uptime_ms":"12345","support_hotkey_accessibility":"true","support_hotkey_activation":"holdToTalk","support_hotkey_app_active":"true","support_hotkey_code":"carbon_pressed","support_hotkey_configured_shortcut":"controlOptionSpace","support_hotkey_context_scope":"callback","support_hotkey_expected_key_code":"49","support_hotkey_expected_modifier_flags":"2560","support_hotkey_microphone":"microphone_authorized","support_hotkey_monitor_ready":"true","support_hotkey_registered_shortcut":"controlOptionSpace","support_hotkey_source":"carbon","support_key_code":"49","support_modifier_flags":"2560","support_secure_input":"false","support_shortcut":"controlOptionSpace","support_transition":"pressed","target_app_bundle_id":"com.example.editor"},"bundle":"com.varnel.dictation"})json",
        R"json({"occurredAt":"2026-03-05T00:01:02Z","launchID":"abcdef01-2345-4678-89ab-cdef01234567","state":"recording","event":"support_hotkey","details":"","metadata":{"support_active_after":"false","support_active_before":"true","support_event_uptime_ms":"13500","support_hotkey_activation":"holdToTalk","support_hotkey_code":"carbon_released","support_hotkey_context_scope":"callback","support_hotkey_source":"carbon","support_key_code":"49","support_modifier_flags":"2560","support_secure_input":"false","support_shortcut":"controlOptionSpace","support_transition":"released"},"bundle":"com.varnel.dictation"})json",
        R"json({"occurredAt":"2026-03-05T00:02:03Z","launchID":"abcdef01-2345-4678-89ab-cdef01234567","state":"finalizing","event":"support_hotkey","details":"","metadata":{"support_active_after":"true","support_active_before":"false","support_event_uptime_ms":"14000","support_hotkey_code":"carbon_pressed","support_hotkey_context_scope":"callback","support_hotkey_source":"global","support_key_code":"12","support_modifier_flags":"2560","support_secure_input":"false","support_shortcut":"controlOptionSpace","support_transition":"ignored"},"bundle":"com.varnel.dictation"})json",
        R"json({"occurredAt":"2026-03-05T00:03:04Z","launchID":"abcdef01-2345-4678-89ab-cdef01234567","state":"redacted_unknown","event":"support_hotkey","details":"","metadata":{"support_event_uptime_ms":"20250","support_fn_cg_down":"true","support_fn_cg_key":"false","support_fn_delay_ms":"35","support_fn_hid_down":"true","support_fn_hid_flag":"true","support_fn_session_down":"false","support_fn_session_flag":"false","support_hotkey_code":"modifier_flags_changed","support_hotkey_context_scope":"callback","support_hotkey_source":"local","support_modifier_flags":"8388608","support_right_command":"false","support_right_option":"true","support_secure_input":"true","support_shortcut":"fn"},"bundle":"com.varnel.dictation"})json",
        R"json({"occurredAt":"2026-03-05T00:04:05Z","launchID":"abcdef01-2345-4678-89ab-cdef01234567","state":"redacted_unknown","event":"support_hotkey","details":"","metadata":{"support_event_uptime_ms":"0","support_hotkey_code":"modifier_flags_changed","support_hotkey_context_scope":"callback","support_hotkey_source":"local","support_secure_input":"false","support_shortcut":"rightOption"},"bundle":"com.varnel.dictation"})json",
    };
    const auto timeline = buffer.snapshot();
    ASSERT_EQ(timeline.events.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(encodeTechnicalReportEvent(timeline.events[index]), expected[index]) << "event " << index;
    }
    // Nothing is evicted: all five events fit within both the capacity and the byte budget.
    EXPECT_EQ(timeline.upstreamDroppedCount, 2);
    EXPECT_EQ(timeline.evictedEventCount, 0);
    EXPECT_EQ(timeline.byteEvictedEventCount, 0);
}

// A numeric offset is applied: 12:03:27+01:00 parses to the same instant as 11:03:27Z. A space
// separator, an impossible date such as February 30th, a missing zone and free text are each
// refused.
TEST(TimelineDates, ParsesInternetDateTimesWithZoneOrOffset) {
    const auto zulu = parseInternetDateTime("2026-03-05T11:03:27Z");
    ASSERT_TRUE(zulu);
    EXPECT_EQ(parseInternetDateTime("2026-03-05T12:03:27+01:00"), zulu);
    for (const char* bad : {"", "2026-03-05 11:03:27Z", "2026-02-30T11:03:27Z", "2026-03-05T11:03:27", "yesterday"}) {
        EXPECT_FALSE(parseInternetDateTime(bad)) << bad;
    }
}

} // namespace
} // namespace orvane
