/*
 * Tests the ledger that records step timings of one injection as millisecond offsets from a start
 * uptime t0. It also tests the uptime helper the ledger reads from virtual time. Marks keep their
 * first value, counters add up positive amounts, and facts are text that outrank a mark or counter
 * of the same name. snapshot renders all of these as diagnostic fields, or nullopt when nothing
 * was recorded.
 */
#include "orvane/injection/targeting/InjectionLatencyLedger.h"

#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Key = InjectionLatencyKey;

class InjectionLatencyLedgerTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    // Members are initialised in declaration order, so time exists before t0 is read from it, and
    // t0 before the ledger is built with it.
    std::int64_t t0 = currentUptimeMillis(time);
    InjectionLatencyLedger ledger{time, t0};
};

// The second planReady mark, at +90, is dropped in favour of the first, at +40. A mark 25 ms
// before t0 renders as 0 rather than -25.
TEST_F(InjectionLatencyLedgerTest, KeepsTheFirstMarkOfAStepAndNeverANegativeOffset) {
    ledger.mark(Key::planReady, t0 + 40);
    ledger.mark(Key::planReady, t0 + 90);
    ledger.mark(Key::clipboardWritten, t0 - 25);
    EXPECT_EQ(ledger.snapshot(), (DiagnosticFields{{"plan_ready_ms", "40"}, {"clipboard_written_ms", "0"}}));
}

// Zero and negative amounts are ignored even after the counter has a value: 30 plus 12 gives 42,
// and the -100 changes nothing.
TEST_F(InjectionLatencyLedgerTest, AddsOnlyPositiveAmountsToACounter) {
    ledger.addToCounter(Key::activation, 0);
    ledger.addToCounter(Key::activation, -5);
    EXPECT_EQ(ledger.snapshot(), std::nullopt);
    ledger.addToCounter(Key::activation, 30);
    ledger.addToCounter(Key::activation, 12);
    ledger.addToCounter(Key::activation, -100);
    EXPECT_EQ(ledger.snapshot(), (DiagnosticFields{{"activation_ms", "42"}}));
}

TEST_F(InjectionLatencyLedgerTest, RendersNothingWhenNothingWasRecorded) {
    EXPECT_EQ(ledger.snapshot(), std::nullopt);
}

// markCmdVDispatched writes two fields, the offset from t0 and the absolute uptime. The later call
// at +300 changes neither.
TEST_F(InjectionLatencyLedgerTest, RecordsOnlyTheFirstCommandV) {
    ledger.markCmdVDispatched(t0 + 120);
    ledger.markCmdVDispatched(t0 + 300);
    EXPECT_EQ(ledger.snapshot(), (DiagnosticFields{{"cmd_v_dispatched_ms", "120"},
                                                   {"cmd_v_dispatched_uptime_ms", std::to_string(t0 + 120)}}));
}

// A plain mark of cmdVDispatched at +5 keeps the offset at 5, yet the uptime field is still filled
// from the later markCmdVDispatched at t0+120.
TEST_F(InjectionLatencyLedgerTest, KeepsAnEarlierCommandVStepButStillRecordsItsUptime) {
    ledger.mark(Key::cmdVDispatched, t0 + 5);
    ledger.markCmdVDispatched(t0 + 120);
    EXPECT_EQ(ledger.snapshot(), (DiagnosticFields{{"cmd_v_dispatched_ms", "5"},
                                                   {"cmd_v_dispatched_uptime_ms", std::to_string(t0 + 120)}}));
}

// The fact "skipped_ready" hides both the +7 mark and the counter of 3 under the same field name.
// Unlike marks, a second setFact replaces the first, so "true" wins.
TEST_F(InjectionLatencyLedgerTest, RendersAFactOverADeltaAndACounterOfTheSameName) {
    ledger.mark("activation_called", t0 + 7);
    ledger.addToCounter("activation_called", 3);
    ledger.setFact(Key::activationCalled, "skipped_ready");
    ledger.setFact(Key::activationReadyAfter, "false");
    ledger.setFact(Key::activationReadyAfter, "true");
    EXPECT_EQ(ledger.snapshot(),
              (DiagnosticFields{{"activation_called", "skipped_ready"}, {"activation_ready_after", "true"}}));
}

// recordDispatch takes nanoseconds. 200 s is capped at 120000 ms, and the completion time is the
// 250 ms of virtual time since t0.
TEST_F(InjectionLatencyLedgerTest, RecordsTheDispatchDurationCappedAndItsCompletionTime) {
    time.advance(250ms);
    ledger.recordDispatch(200'000'000'000); // 200 s
    const auto fields = ledger.snapshot();
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->at("dispatch_ms"), "120000");
    EXPECT_EQ(fields->at("dispatch_completed_ms"), "250");

    // 3,999,999 ns renders as 3 ms, so the dispatch duration is truncated, not rounded.
    InjectionLatencyLedger quick(time, currentUptimeMillis(time));
    quick.recordDispatch(3'999'999);
    EXPECT_EQ(quick.snapshot()->at("dispatch_ms"), "3");
}

// Uptime in milliseconds rounds instead. 1,499,999 ns reads as one more millisecond, and the extra
// nanosecond that makes it 1.5 ms reads as two.
TEST(CurrentUptimeMillis, RoundsHalfAMillisecondUp) {
    concurrency::VirtualTime time;
    const auto start = currentUptimeMillis(time);
    time.advance(std::chrono::nanoseconds(1'499'999));
    EXPECT_EQ(currentUptimeMillis(time), start + 1);
    time.blockingSleep(std::chrono::nanoseconds(1));
    EXPECT_EQ(currentUptimeMillis(time), start + 2);
}

} // namespace
} // namespace orvane
