/*
 * Tests that InjectionMeasurement binds a latency ledger and an accessibility-read recorder to the
 * task it measures. The timed accessibility reads made while that binding is visible are counted
 * and timed, but only until Command-V is marked dispatched. Each test spawns the measured task on
 * the virtual main executor and runs virtual time until idle, then reads finish(), the ledger or
 * the recorder totals. The binding follows awaited child tasks but not detached spawns or other
 * measurements, and nothing is recorded outside a measurement.
 */
#include "orvane/injection/targeting/InjectionMeasurement.h"

#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using concurrency::Task;
using platform::sim::SimDesktop;

class InjectionMeasurementTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    SimDesktop desktop{time};
    AXReadContext context{desktop.accessibility(), time};
    platform::sim::fixtures::TextFieldHost editor = platform::sim::fixtures::nativeTextEditor(desktop, "Hello");
    platform::AXElement field = desktop.accessibility().element(editor.field);

    // Reads the field's value through the timed wrapper and throws away the result. Only the time
    // charged by the simulated call cost matters here.
    void readValue(int times) {
        for (int i = 0; i < times; ++i) {
            static_cast<void>(timedAXCopyAttributeValue(context, field, platform::ax_attribute::value));
        }
    }

    // Runs the measurement to completion on virtual time, so every sleep and call cost has elapsed
    // before the test inspects the results.
    void run(const InjectionMeasurement& measurement, Task<void> work) {
        concurrency::spawn(time.main(), measurement.measure(std::move(work)));
        time.runUntilIdle();
    }
};

// Each simulated call costs 3 ms. Two value reads and one range read before dispatch make 3 reads,
// 9 ms in total and 3 ms at most, and dispatch lands 9 ms after t0. The four reads after dispatch
// are not counted.
TEST_F(InjectionMeasurementTest, TimesTheReadsOfTheInjectionUntilCommandV) {
    editor.field.setCallCost(3ms);
    InjectionMeasurement measurement(time);
    auto injection = [&]() -> Task<void> {
        readValue(2);
        static_cast<void>(timedAXCopyParameterizedAttributeValue(context, field, "AXStringForRange",
                                                                 platform::AXValue(platform::AXTextRange{0, 2})));
        const auto& ledger = InjectionLatencyLedger::current().get();
        ledger->markCmdVDispatched(currentUptimeMillis(time));
        readValue(4); // the read-back after the paste does not count
        co_return;
    };
    run(measurement, injection());

    const auto fields = measurement.finish();
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->at("ax_read_count"), "3");
    EXPECT_EQ(fields->at("ax_pre_dispatch_total_ms"), "9");
    EXPECT_EQ(fields->at("ax_read_max_ms"), "3");
    EXPECT_EQ(fields->at("cmd_v_dispatched_ms"), "9");
    EXPECT_EQ(fields->at("cmd_v_dispatched_uptime_ms"), std::to_string(measurement.ledger()->t0UptimeMillis() + 9));
}

// With no reads and no dispatch mark, finish still renders the three read fields as 0 and no
// Command-V fields.
TEST_F(InjectionMeasurementTest, AlwaysRendersTheThreeReadFactsOfAFinishedInjection) {
    InjectionMeasurement measurement(time);
    auto nothing = []() -> Task<void> { co_return; };
    run(measurement, nothing());
    EXPECT_EQ(measurement.finish(),
              (DiagnosticFields{{"ax_pre_dispatch_total_ms", "0"}, {"ax_read_count", "0"}, {"ax_read_max_ms", "0"}}));
}

// A hung element makes the window lookup give up at its 0.05 s limit. That read is still counted
// once, with the full 50 ms.
TEST_F(InjectionMeasurementTest, CountsAReadThatTimedOutLikeAnyOther) {
    editor.field.setHung(true);
    InjectionMeasurement measurement(time);
    auto injection = [&]() -> Task<void> {
        EXPECT_FALSE(axWindowOfElement(context, field, 0.05f));
        co_return;
    };
    run(measurement, injection());
    const auto totals = measurement.recorder()->totals();
    EXPECT_EQ(totals.count, 1);
    EXPECT_EQ(totals.cumulativeNanoseconds, 50'000'000u);
}

// With no measurement running, the timed read records nothing and returns the same value as a
// direct copy.
TEST_F(InjectionMeasurementTest, RecordsNothingOutsideAnInjection) {
    InjectionMeasurement measurement(time);
    readValue(3);
    EXPECT_EQ(measurement.recorder()->totals(), AXReadMetricsRecorder::Totals{});
    EXPECT_EQ(timedAXCopyAttributeValue(context, field, platform::ax_attribute::value),
              desktop.accessibility().copyAttributeValue(field, platform::ax_attribute::value));
}

// Both injections start before either child resumes, because each child first sleeps 5 ms; this
// gives the order of the seen list. Awaited children see their own parent's ledger and recorder,
// while detached tasks see neither. Once everything is done, no ledger is bound outside.
TEST_F(InjectionMeasurementTest, IsVisibleToChildTasksButNotToDetachedOnesOrOtherInjections) {
    InjectionMeasurement first(time);
    InjectionMeasurement second(time);
    std::vector<std::string> seen;
    const auto whoIsBound = [&](const char* where) {
        const auto& ledger = InjectionLatencyLedger::current().get();
        const auto& recorder = AXReadMetricsRecorder::current().get();
        std::string who = ledger == first.ledger() ? "first" : ledger == second.ledger() ? "second" : "none";
        EXPECT_EQ(recorder == first.recorder(), ledger == first.ledger());
        seen.push_back(std::string(where) + " " + who);
    };
    auto detached = [&]() -> Task<void> {
        whoIsBound("detached");
        co_return;
    };
    auto child = [&]() -> Task<void> {
        co_await concurrency::sleepFor(5ms);
        whoIsBound("child");
    };
    auto injection = [&](const char* name) -> Task<void> {
        whoIsBound(name);
        co_await child();
        concurrency::spawn(time.main(), detached());
    };
    concurrency::spawn(time.main(), first.measure(injection("injection")));
    concurrency::spawn(time.main(), second.measure(injection("other injection")));
    time.advance(20ms);
    EXPECT_EQ(seen, (std::vector<std::string>{"injection first", "other injection second", "child first",
                                              "child second", "detached none", "detached none"}));
    EXPECT_EQ(InjectionLatencyLedger::current().get(), nullptr);
}

// 5000 reads of 1 ms stop the count at 4096 but add all 5,000,000,000 ns. Three further reads of
// 100 s, 100 s and 500 s drive both the total and the maximum to kMaximumNanoseconds, and the
// count stays at 4096.
TEST(AXReadMetricsRecorder, SaturatesItsTotals) {
    AXReadMetricsRecorder recorder;
    for (int i = 0; i < 5000; ++i) {
        recorder.record(1'000'000);
    }
    EXPECT_EQ(recorder.totals().count, 4096); // the count saturates, the time still adds up
    EXPECT_EQ(recorder.totals().cumulativeNanoseconds, 5'000'000'000u);

    recorder.record(100'000'000'000);
    recorder.record(100'000'000'000);
    recorder.record(500'000'000'000);
    const auto totals = recorder.totals();
    EXPECT_EQ(totals.cumulativeNanoseconds, AXReadMetricsRecorder::kMaximumNanoseconds);
    EXPECT_EQ(totals.maximumNanoseconds, AXReadMetricsRecorder::kMaximumNanoseconds);
    EXPECT_EQ(totals.count, 4096);
}

// After stopAcceptingReads, the 9 ms read leaves the totals as they were after the single 2 ms
// read.
TEST(AXReadMetricsRecorder, IgnoresReadsOnceItStopped) {
    AXReadMetricsRecorder recorder;
    recorder.record(2'000'000);
    recorder.stopAcceptingReads();
    recorder.record(9'000'000);
    EXPECT_EQ(recorder.totals(), (AXReadMetricsRecorder::Totals{2'000'000, 2'000'000, 1, false}));
}

} // namespace
} // namespace orvane
