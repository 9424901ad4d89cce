/*
 * Checks the trace entry point, which stamps events with session context before a
 * DictationSessionTraceRecorder stores them and publishes trace lists in batches. The fixture
 * wires the recorder to the fixture's fake main and I/O queues. Its Session callbacks read the
 * mutable fields state_ and capturing_, so a test can change them between calls. Forwarded
 * timeline events collect in forwarded_, and publications are counted in publications_. last()
 * reads the recorder's newest event after each recordTrace.
 */
#include "orvane/diagnostics/trace/SessionTraceEntry.h"

#include "concurrency/SerialQueue.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "tests/orvane/diagnostics/trace/TraceStorageTestSupport.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The first id is what activeSessionID reports; the second is a session that is not active.
const platform::Uuid kEntryActiveSession = *platform::Uuid::parse("11111111-2222-4333-8444-555555555555");
const platform::Uuid kEntryOtherSession = *platform::Uuid::parse("99999999-2222-4333-8444-555555555555");

class SessionTraceEntryTest : public testsupport::TraceStorageFixture {
protected:
    SessionTraceEntryTest() {
        recorder_ = DictationSessionTraceRecorder::make({.main = time_.main(),
                                                         .ioQueue = time_.makeSerialQueue("trace-io"),
                                                         .files = boundary_,
                                                         .crypto = crypto_,
                                                         .root = temporary_.path(),
                                                         .diagnosticsDirectory = diagnostics_,
                                                         .launchID = "abcdef01-2345-4678-89ab-cdef01234567",
                                                         .bundleIdentifier = "com.varnel.dictation",
                                                         .logger = logger()});
        SessionTraceEntry::Session session;
        // The callbacks read fields at call time, so changing state_ or capturing_ affects the
        // next recordTrace.
        session.currentStateName = [this] { return state_; };
        session.activeSessionID = [] { return kEntryActiveSession; };
        session.textProcessingFields = [] {
            return DiagnosticFields{{"support_editing_mode", "light"}, {"support_quote_style", "guillemets"}};
        };
        session.debugLogging = [] { return false; };
        session.hotkeyCaptureRunning = [this] { return capturing_; };
        session.isHotkeyTimelineEvent = [](std::string_view event) { return event == "hotkey_pressed"; };
        // Records "event/state" so a test can check both the forwarded name and the state used.
        session.recordHotkeyTimelineEvent = [this](const std::string& event, const std::string& state, const auto&,
                                                   auto) { forwarded_.push_back(event + "/" + state); };
        entry_ = SessionTraceEntry::make(time_.main(), recorder_, std::move(session), logger());
        // The subscription is held in the fixture so counting lasts for the whole test.
        subscription_ = entry_->traceEvents().onDidChange([this](const auto&) { ++publications_; });
    }

    const DictationSessionTraceEvent& last() const { return recorder_->recentEvents().back(); }

    std::string state_ = "recording";
    bool capturing_ = false;
    std::vector<std::string> forwarded_;
    int publications_ = 0;
    std::shared_ptr<DictationSessionTraceRecorder> recorder_;
    std::shared_ptr<SessionTraceEntry> entry_;
    concurrency::Subscription subscription_;
};

TEST_F(SessionTraceEntryTest, AddsTheActiveSessionsTextFieldsWithoutReplacingTheCallers) {
    // On a key clash the caller's field wins ("minimal" stays), and the active session's text
    // fields fill in the rest. With no explicit state, the current state name is used.
    entry_->recordTrace("capture_started", kEntryActiveSession, std::nullopt, "",
                        DiagnosticFields{{"support_editing_mode", "minimal"}});
    ASSERT_TRUE(last().metadata);
    EXPECT_EQ(last().metadata->at("support_editing_mode"), "minimal");
    EXPECT_EQ(last().metadata->at("support_quote_style"), "guillemets");
    EXPECT_EQ(last().state, "recording") << "no state given: the current one";

    // Events for another session, or for no session, get no text fields. With no caller fields,
    // metadata stays absent rather than empty.
    entry_->recordTrace("capture_started", kEntryOtherSession, std::string("idle"), "");
    EXPECT_FALSE(last().metadata.has_value());
    EXPECT_EQ(last().state, "idle");
    entry_->recordTrace("capture_started", std::nullopt, std::nullopt, "");
    EXPECT_FALSE(last().metadata.has_value());
}

TEST_F(SessionTraceEntryTest, AlwaysWritesTheFailureCode) {
    // The diagnostic detail replaces the caller's support_failure value with its own code.
    entry_->recordTrace("capture_start_failed", std::nullopt, std::nullopt, "",
                        DiagnosticFields{{"support_failure", "microphone_denied"}},
                        HotkeyDiagnosticDetail::audioEngineStartFailed);
    EXPECT_EQ(last().metadata->at("support_failure"), "audio_engine_start_failed");
}

TEST_F(SessionTraceEntryTest, ForwardsTimelineEventsOnlyWhileAGuidedCaptureRuns) {
    // The first press is not forwarded because no capture is running, and capture_started is not a
    // timeline event. Only the press made while capturing is forwarded, carrying its explicit
    // state.
    entry_->recordTrace("hotkey_pressed", kEntryActiveSession, std::nullopt, "");
    capturing_ = true;
    entry_->recordTrace("capture_started", kEntryActiveSession, std::nullopt, "");
    entry_->recordTrace("hotkey_pressed", kEntryActiveSession, std::string("idle"), "");
    EXPECT_EQ(forwarded_, std::vector<std::string>{"hotkey_pressed/idle"});
}

TEST_F(SessionTraceEntryTest, PublishesABurstOnceAQuarterSecondAfterItsFirstEvent) {
    // Ten events 10 ms apart take 100 ms. Another 149 ms reach 249 ms after the first event with
    // nothing published; one more makes 250 ms and a single publication of all ten. So the wait
    // starts at a burst's first event, and later events do not push it back.
    for (int i = 0; i < 10; ++i) {
        entry_->recordTrace("capture_started", kEntryActiveSession, std::nullopt, "");
        time_.advance(10ms);
    }
    EXPECT_EQ(publications_, 0);
    time_.advance(149ms);
    EXPECT_EQ(publications_, 0);
    time_.advance(1ms);
    EXPECT_EQ(publications_, 1);
    EXPECT_EQ(entry_->traceEvents().get().size(), 10u);
    EXPECT_EQ(entry_->diagnosticsSnapshot().get(), recorder_->diagnosticsSnapshot());

    // A new burst after a publication starts its own full 250 ms wait.
    entry_->recordTrace("capture_started", kEntryActiveSession, std::nullopt, "");
    time_.advance(249ms);
    EXPECT_EQ(publications_, 1);
    time_.advance(1ms);
    EXPECT_EQ(publications_, 2);
    EXPECT_EQ(entry_->traceEvents().get().size(), 11u);
}

TEST_F(SessionTraceEntryTest, TurnsJournalEventsIntoTraceEventsWhileItExists) {
    SupportDiagnosticJournal journal(time_.main());
    // The sink turns journal entries into sessionless trace events stamped with the current state,
    // with the journal fields as metadata.
    journal.attachSink(entry_->journalSink());
    journal.record("support_auth", {{"support_action", "baseline"}});
    EXPECT_EQ(last().event, "support_auth");
    EXPECT_FALSE(last().sessionID.has_value());
    EXPECT_EQ(last().state, "recording");
    EXPECT_EQ(last().metadata->at("support_action"), "baseline");
    const auto count = recorder_->allEvents().size();
    // Once the entry is released the sink adds nothing, so the count stays. runUntilIdle then
    // drains any queued work before the fixture ends.
    entry_.reset();
    journal.record("support_auth", {{"support_action", "session_missing"}});
    EXPECT_EQ(recorder_->allEvents().size(), count);
    time_.runUntilIdle();
}

} // namespace
} // namespace orvane
