#include "orvane/diagnostics/journal/OrdinaryHotkeyDiagnosticTimelineBuffer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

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
    Clock::time_point now_ =
        Clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 3 / 5).time_since_epoch());
    OrdinaryHotkeyDiagnosticTimelineBuffer buffer_{[this] { return now_; }, "ABCDEF01-2345-4678-89AB-CDEF01234567",
                                                   "com.varnel.dictation"};
};

TEST_F(TimelineFixture, StoresAContentFreeReportEventWithTheAllowedContext) {
    auto event = timelineEvent(10);
    event.droppedBefore = 3;
    buffer_.append(event, "recording",
                   {{"support_hotkey_source", "carbon"},
                    {"support_hotkey_activation", "holdToTalk"},
                    {"support_hotkey_microphone", "not a value"},
                    {"target_app_bundle_id", "com.example.editor"}});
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
    EXPECT_EQ(first.metadata->at("support_hotkey_context_scope"), "callback");
    EXPECT_EQ(timeline.events[1].state, "redacted_unknown");
    EXPECT_EQ(timeline.upstreamDroppedCount, 3);
}

TEST_F(TimelineFixture, IgnoresUnusableObservationsWithoutCountingThem) {
    auto unknownPreset = timelineEvent(1);
    unknownPreset.shortcut = "hyperKey";
    buffer_.append(unknownPreset, "idle", {});
    buffer_.append(timelineEvent(-1), "idle", {});
    buffer_.append(timelineEvent(std::nan("")), "idle", {});
    EXPECT_EQ(buffer_.size(), 0u);
    EXPECT_EQ(buffer_.snapshot(), OrdinaryHotkeyDiagnosticTimeline{});
}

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

TEST_F(TimelineFixture, LeavesOutEventsOlderThanAWeekAsEvicted) {
    buffer_.append(timelineEvent(1), "idle", {});
    now_ += 24h;
    buffer_.append(timelineEvent(2), "idle", {});
    auto timeline = buffer_.snapshot(now_ + 7 * 24h - 1s);
    EXPECT_EQ(timeline.events.size(), 1u);
    EXPECT_EQ(timeline.evictedEventCount, 1);
    EXPECT_EQ(timeline.byteEvictedEventCount, 0);
    EXPECT_EQ(buffer_.snapshot(now_ - 1s).events.size(), 1u) << "an event after the reference is left out too";
}

TEST_F(TimelineFixture, KeepsTheNewestMainKeyEventsWithinTheByteBudgetInChronologicalOrder) {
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
    ASSERT_GT(300 * (size + 1), 196'608u - 512) << "the fixture must overflow the budget";
    EXPECT_GT(timeline.byteEvictedEventCount, 0);
    EXPECT_EQ(timeline.events.size() + static_cast<std::size_t>(timeline.byteEvictedEventCount), 300u);
    std::size_t mainKey = 0;
    for (const auto& event : timeline.events) {
        mainKey += event.metadata->at("support_key_code") == "61";
    }
    EXPECT_EQ(mainKey, 150u) << "every main-key event fits before any other-key event";
    for (std::size_t i = 1; i < timeline.events.size(); ++i) {
        EXPECT_LT(std::stoll(timeline.events[i - 1].metadata->at("support_event_uptime_ms")),
                  std::stoll(timeline.events[i].metadata->at("support_event_uptime_ms")));
    }
}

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
