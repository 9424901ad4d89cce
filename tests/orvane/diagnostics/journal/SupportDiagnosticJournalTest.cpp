/*
 * Tests the support diagnostic journal. It drops unknown event names and fields, stamps accepted
 * events with the uptime clock in milliseconds, and delivers them to a sink that may be attached
 * later. Until a sink is attached it holds the first 256 events and counts the rest. Feature
 * events are limited to sixty per flow and exact repeats are refused, hotkey events are limited to
 * 120, and these allowances reset when the clock advances 60 s. Pending drops are reported as a
 * support_diagnostic_dropped event ahead of the next delivery after that advance, or on flush.
 * Session adoptions are delivered once per profile and anonymity until an identity change or a
 * session reset.
 */
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"

#include "concurrency/VirtualTime.h"
#include "orvane/diagnostics/journal/FriendFlowDiagnostic.h"
#include "orvane/diagnostics/journal/HotkeyMonitorDiagnosticEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// One delivery as the sink saw it.
struct JournalEntry {
    std::string event;
    DiagnosticFields fields;
};

// Two 64-character profile values that differ only in their letter.
const std::string kJournalProfileA(64, 'a');
const std::string kJournalProfileB(64, 'b');

// A journal on a settable uptime clock whose sink collects what it delivers.
class JournalFixture : public ::testing::Test {
protected:
    // The journal reads uptime in seconds from now_ and runs queued work on the virtual time's
    // main executor, so that work happens only in runUntilIdle.
    JournalFixture() : journal_(std::make_shared<SupportDiagnosticJournal>(time_.main(), [this] { return now_; })) {}

    // Attaching replays any events held back while no sink was present, as the 256-event test
    // shows.
    void attach() {
        journal_->attachSink([this](const std::string& event, const DiagnosticFields& fields) {
            delivered_.push_back({event, fields});
        });
    }

    // Called outside any bound operation, so the fields carry no operation ID. A varying count
    // makes otherwise equal events differ, so they are not refused as repeats.
    static DiagnosticFields feature(FriendFlowDiagnostic::Stage stage, FriendFlowDiagnostic::Outcome outcome,
                                    std::optional<std::uint64_t> count = std::nullopt) {
        FriendFlowDiagnostic diagnostic = FriendFlowDiagnostic::inCurrentOperation(
            stage, FriendFlowDiagnostic::Route::cloud, outcome, FriendFlowDiagnostic::Reason::none);
        diagnostic.count = count;
        return diagnostic.journalFields();
    }

    static DiagnosticFields adopted(const std::string& profile, const std::string& anonymous) {
        return {{"support_action", "session_adopted"}, {"support_profile", profile}, {"support_anonymous", anonymous}};
    }

    static HotkeyMonitorDiagnosticEvent hotkey(double uptime, int droppedBefore = 0) {
        HotkeyMonitorDiagnosticEvent event;
        event.uptime = uptime;
        event.shortcut = "rightOption";
        event.keyCode = 61;
        event.droppedBefore = droppedBefore;
        return event;
    }

    std::size_t count(std::string_view event) const {
        return static_cast<std::size_t>(
            std::count_if(delivered_.begin(), delivered_.end(), [&](const auto& e) { return e.event == event; }));
    }

    concurrency::VirtualTime time_;
    // The uptime in seconds: 1000 s is stamped as "1000000".
    double now_ = 1000;
    std::shared_ptr<SupportDiagnosticJournal> journal_;
    std::vector<JournalEntry> delivered_;
};

// The unknown event name is not delivered at all, and the unknown free_text field is removed from
// the accepted event. 12.3456 s stamps as 12345 ms, so the milliseconds are truncated rather than
// rounded.
TEST_F(JournalFixture, IgnoresUnknownEventNamesAndStampsTheOthersWithTheUptime) {
    attach();
    now_ = 12.3456;
    journal_->record("support_unknown", {{"support_action", "baseline"}});
    journal_->record("support_auth", {{"support_action", "baseline"}, {"free_text", "secret"}});
    ASSERT_EQ(delivered_.size(), 1u);
    EXPECT_EQ(delivered_[0].event, "support_auth");
    EXPECT_EQ(delivered_[0].fields,
              (DiagnosticFields{{"support_action", "baseline"}, {"support_event_uptime_ms", "12345"}}));
}

TEST_F(JournalFixture, LeavesTheStampOutWhenTheUptimeIsUnusable) {
    attach();
    // Negative, NaN, infinite and very large uptimes are each unusable; the event is still
    // delivered, only without its stamp.
    for (const double unusable : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 9'007'199'254'740.0}) {
        now_ = unusable;
        journal_->record("support_auth", {{"support_action", "baseline"}});
    }
    ASSERT_EQ(delivered_.size(), 4u);
    for (const auto& entry : delivered_) {
        EXPECT_FALSE(entry.fields.contains("support_event_uptime_ms"));
    }
}

TEST_F(JournalFixture, AcceptsSixtyFeatureEventsPerFlowAndWindow) {
    attach();
    using Stage = FriendFlowDiagnostic::Stage;
    using Outcome = FriendFlowDiagnostic::Outcome;
    // Counts 0 to 60 make 61 distinct events in one flow, so only the 61st goes over the sixty
    // allowance.
    for (std::uint64_t i = 0; i < 61; ++i) {
        journal_->record("support_feature", feature(Stage::modelCheck, Outcome::started, i));
    }
    EXPECT_EQ(count("support_feature"), 60u);
    EXPECT_EQ(journal_->droppedCount(), 1);
    // historySave belongs to the history flow, not the model flow, so it is accepted despite the
    // model flow's drop.
    journal_->record("support_feature", feature(Stage::historySave, Outcome::started));
    EXPECT_EQ(count("support_feature"), 61u) << "another flow has its own allowance";

    // Advancing 60 s rolls the window. The next accepted event is preceded by a drop report
    // carrying the one pending drop.
    now_ += 60;
    journal_->record("support_feature", feature(Stage::modelCheck, Outcome::started, 99));
    ASSERT_EQ(delivered_.size(), 63u);
    EXPECT_EQ(delivered_[61].event, "support_diagnostic_dropped");
    EXPECT_EQ(delivered_[61].fields.at("support_dropped"), "1");
    EXPECT_EQ(delivered_[62].event, "support_feature");
}

// A second event with the same fields within one window is refused and counted as a drop. It is
// accepted again once the window rolls over.
TEST_F(JournalFixture, RefusesARepeatedFeatureEventUntilTheWindowRollsOver) {
    attach();
    using Stage = FriendFlowDiagnostic::Stage;
    using Outcome = FriendFlowDiagnostic::Outcome;
    journal_->record("support_feature", feature(Stage::modelCheck, Outcome::started));
    now_ += 1;
    journal_->record("support_feature", feature(Stage::modelCheck, Outcome::started));
    EXPECT_EQ(count("support_feature"), 1u) << "the uptime stamp is not part of the comparison";
    EXPECT_EQ(journal_->droppedCount(), 1);
    now_ += 60;
    journal_->record("support_feature", feature(Stage::modelCheck, Outcome::started));
    EXPECT_EQ(count("support_feature"), 2u);
}

// For support_feature the journal overwrites any caller-supplied support_event_uptime_ms with its
// own stamp (2 s gives "2000"), while other event names keep the caller's value.
TEST_F(JournalFixture, ReplacesTheCallersUptimeOnFeatureEventsOnly) {
    attach();
    now_ = 2;
    auto fields = feature(FriendFlowDiagnostic::Stage::modelCheck, FriendFlowDiagnostic::Outcome::started);
    fields["support_event_uptime_ms"] = "77";
    journal_->record("support_feature", fields);
    journal_->record("support_auth", {{"support_action", "baseline"}, {"support_event_uptime_ms", "77"}});
    ASSERT_EQ(delivered_.size(), 2u);
    EXPECT_EQ(delivered_[0].fields.at("support_event_uptime_ms"), "2000");
    EXPECT_EQ(delivered_[1].fields.at("support_event_uptime_ms"), "77");
}

// Fields lacking the base feature fields are refused silently: nothing is delivered and
// droppedCount stays 0.
TEST_F(JournalFixture, RefusesFeatureEventsWithoutAValidCoreWithoutCountingThem) {
    attach();
    journal_->record("support_feature", {{"feature_flow", "model"}});
    EXPECT_TRUE(delivered_.empty());
    EXPECT_EQ(journal_->droppedCount(), 0);
}

// Adoptions are keyed by profile and anonymity together. A repeat is neither delivered nor counted
// as a drop. Each identity_changed or session_reset is itself delivered and clears what was seen,
// so with the three adoptions before the loop, two resets and two renewed adoptions bring the
// total to 7.
TEST_F(JournalFixture, DeliversASessionAdoptionOncePerProfileAndAnonymity) {
    attach();
    journal_->record("support_auth", adopted(kJournalProfileA, "true"));
    journal_->record("support_auth", adopted(kJournalProfileA, "true"));
    EXPECT_EQ(count("support_auth"), 1u);
    journal_->record("support_auth", adopted(kJournalProfileA, "false"));
    EXPECT_EQ(count("support_auth"), 2u) << "anonymity alone makes the key differ";
    journal_->record("support_auth", adopted(kJournalProfileB, "false"));
    journal_->record("support_auth", adopted(kJournalProfileB, "false"));
    EXPECT_EQ(count("support_auth"), 3u);
    for (const char* reset : {"identity_changed", "session_reset"}) {
        journal_->record("support_auth", {{"support_action", reset}});
        journal_->record("support_auth", adopted(kJournalProfileB, "false"));
    }
    EXPECT_EQ(count("support_auth"), 7u);
    EXPECT_EQ(journal_->droppedCount(), 0) << "a repeated adoption is not a drop";
}

// Here 121 observations arrive at the same uptime and the 121st is dropped. After the window
// rolls, a drop report precedes the next hotkey event, which is stamped from the observation's own
// 1060 s as 1060000 ms.
TEST_F(JournalFixture, JournalsAtMostOneHundredTwentyHotkeyEventsPerWindow) {
    attach();
    for (int i = 0; i < 121; ++i) {
        journal_->recordHotkeyEvent(hotkey(now_));
    }
    EXPECT_EQ(count("support_hotkey"), 120u);
    EXPECT_EQ(journal_->droppedCount(), 1);
    now_ += 60;
    journal_->recordHotkeyEvent(hotkey(now_));
    ASSERT_EQ(delivered_.size(), 122u);
    EXPECT_EQ(delivered_[120].event, "support_diagnostic_dropped");
    EXPECT_EQ(delivered_[120].fields.at("support_dropped"), "1");
    EXPECT_EQ(delivered_[121].event, "support_hotkey");
    EXPECT_EQ(delivered_[121].fields.at("support_event_uptime_ms"), "1060000") << "the observation's own uptime";
}

// Key code 61 against an expected 49 makes this an other-key observation, so it is not delivered.
// Its droppedBefore of 5 is still added to droppedCount.
TEST_F(JournalFixture, CountsUpstreamDropsEvenOfAFilteredOtherKeyEvent) {
    attach();
    auto otherKey = hotkey(now_, 5);
    otherKey.expectedMainKeyCode = 49;
    journal_->recordHotkeyEvent(otherKey);
    EXPECT_TRUE(delivered_.empty());
    EXPECT_EQ(journal_->droppedCount(), 5);
    // Flushing delivers the pending count at once and zeroes it, and a second flush with a count
    // of zero delivers nothing.
    journal_->flushDroppedCount();
    ASSERT_EQ(delivered_.size(), 1u);
    EXPECT_EQ(delivered_[0].fields.at("support_dropped"), "5");
    EXPECT_EQ(journal_->droppedCount(), 0);
    journal_->flushDroppedCount();
    EXPECT_EQ(delivered_.size(), 1u) << "nothing to report, nothing recorded";
}

// With no sink attached, the first 256 events are held and the other 44 are counted as startup
// drops. Attaching replays the 256 in order with their original stamps (i s gives i*1000 ms), then
// adds one drop event with the count 44 and no uptime stamp.
TEST_F(JournalFixture, ReplaysTheFirst256EventsAndThenReportsTheRest) {
    for (int i = 0; i < 300; ++i) {
        now_ = i;
        journal_->record("support_auth", {{"support_action", "baseline"}});
    }
    EXPECT_EQ(journal_->pendingCount(), 256u);
    EXPECT_EQ(journal_->startupDroppedCount(), 44);
    attach();
    ASSERT_EQ(delivered_.size(), 257u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(delivered_[i].fields.at("support_event_uptime_ms"), std::to_string(i * 1000)) << i;
    }
    EXPECT_EQ(delivered_[256].event, "support_diagnostic_dropped");
    EXPECT_EQ(delivered_[256].fields, (DiagnosticFields{{"support_action", "dropped"}, {"support_dropped", "44"}}));
    EXPECT_EQ(journal_->pendingCount(), 0u);
    EXPECT_EQ(journal_->startupDroppedCount(), 0);
}

TEST_F(JournalFixture, RecordsAFeatureDiagnosticFromAnotherThreadOnTheMainThread) {
    attach();
    FriendFlowDiagnostic diagnostic = FriendFlowDiagnostic::inCurrentOperation(
        FriendFlowDiagnostic::Stage::historySave, FriendFlowDiagnostic::Route::local,
        FriendFlowDiagnostic::Outcome::succeeded, FriendFlowDiagnostic::Reason::none);
    // recordFeatureFromAnyThread only queues the record onto the main executor, so the sink sees
    // nothing until runUntilIdle runs it.
    std::thread producer([&] { journal_->recordFeatureFromAnyThread(diagnostic); });
    producer.join();
    EXPECT_TRUE(delivered_.empty()) << "nothing happens off the main thread";
    time_.runUntilIdle();
    ASSERT_EQ(delivered_.size(), 1u);
    EXPECT_EQ(delivered_[0].fields.at("feature_flow"), "history");

    // This record is queued and then the fixture drops its reference to the journal. Running the
    // queued work afterwards must not throw.
    journal_->recordFeatureFromAnyThread(diagnostic);
    journal_.reset();
    EXPECT_NO_THROW(time_.runUntilIdle());
}

// supportFields writes support_fn_* fields only for the "fn" preset. Fn flags left unset show as
// "false", active flags left unset are omitted, and 1.5 s stamps as 1500 ms.
TEST(HotkeyMonitorDiagnosticEvent, WritesFnFieldsOnlyForTheFnPreset) {
    HotkeyMonitorDiagnosticEvent event;
    event.uptime = 1.5;
    event.shortcut = "fn";
    event.source = HotkeyMonitorDiagnosticEvent::Source::global;
    event.transition = HotkeyMonitorDiagnosticEvent::Transition::pressed;
    event.activeAfter = true;
    FnDiagnosticObservation fn;
    fn.hidFnFlag = true;
    fn.sampleDelayMS = 4;
    event.fnObservation = fn;
    const auto fields = event.supportFields();
    EXPECT_EQ(fields, (DiagnosticFields{{"support_active_after", "true"},
                                        {"support_event_uptime_ms", "1500"},
                                        {"support_fn_delay_ms", "4"},
                                        {"support_fn_hid_down", "false"},
                                        {"support_fn_hid_flag", "true"},
                                        {"support_fn_session_down", "false"},
                                        {"support_fn_session_flag", "false"},
                                        {"support_hotkey_code", "modifier_flags_changed"},
                                        {"support_hotkey_source", "global"},
                                        {"support_secure_input", "false"},
                                        {"support_shortcut", "fn"},
                                        {"support_transition", "pressed"}}));
    event.shortcut = "rightOption";
    for (const auto& [key, value] : event.supportFields()) {
        EXPECT_FALSE(key.starts_with("support_fn_")) << key;
    }
    // An unknown preset leaves support_shortcut out of the fields entirely.
    event.shortcut = "notAPreset";
    EXPECT_FALSE(event.supportFields().contains("support_shortcut"));
}

} // namespace
} // namespace orvane
