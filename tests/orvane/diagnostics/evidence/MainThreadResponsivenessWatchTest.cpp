/*
 * The tests drive a MainThreadResponsivenessWatch directly with raw uptime values. tick sends at
 * most one probe at a time and reports a probe left unanswered for 6 s. complete reports recovery
 * when the answer took at least 5 s, plus the permission states at the first answer and at each
 * change. noteSleep and noteWake void the outstanding probe's stall and hold back sending while
 * asleep. Durations are capped at 86,400,000 ms.
 */
#include "orvane/diagnostics/evidence/MainThreadResponsivenessWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using Kind = DiagnosticObservation::Kind;
using Finding = MainThreadResponsivenessWatch::Finding;

concurrency::UptimeInstant watchUptime(std::int64_t milliseconds) {
    return concurrency::UptimeInstant(std::chrono::milliseconds(milliseconds));
}

struct WatchStep {
    enum Type { tick, answer, sleep, wake } type;
    std::int64_t atMs = 0; // raw uptime
};

// Runs the steps against one watch, answering the last probe sent, and lists the stall findings (the permission
// findings are left out here: they have their own test).
std::vector<Finding> stallFindings(const std::vector<WatchStep>& steps) {
    MainThreadResponsivenessWatch watch;
    // Holds the last probe any tick sent; an `answer` step completes that probe even if it was
    // sent several ticks before.
    std::optional<MainThreadResponsivenessWatch::Probe> sent;
    std::vector<Finding> findings;
    for (const auto& step : steps) {
        switch (step.type) {
        case WatchStep::tick: {
            const auto outcome = watch.tick(watchUptime(step.atMs));
            if (outcome.send) {
                sent = outcome.send;
            }
            if (outcome.unresponsive) {
                findings.push_back(*outcome.unresponsive);
            }
            break;
        }
        case WatchStep::answer:
            // The permission states are the same at every answer, so only the first answer gives
            // permission findings, and they are filtered out here.
            for (const auto& finding : watch.complete({.probe = *sent,
                                       .answeredAt = watchUptime(step.atMs),
                                       .accessibilityTrusted = true,
                                       .secureInputEnabled = false})) {
                if (finding.kind == Kind::mainUnresponsive || finding.kind == Kind::mainRecovered) {
                    findings.push_back(finding);
                }
            }
            break;
        case WatchStep::sleep:
            watch.noteSleep();
            break;
        case WatchStep::wake:
            watch.noteWake();
            break;
        }
    }
    return findings;
}

TEST(MainThreadResponsivenessWatch, StallsAreMeasuredOnRawUptimeFromTheProbesSending) {
    using S = WatchStep;
    const struct {
        const char* name;
        std::vector<WatchStep> steps;
        std::vector<Finding> expected;
    } cases[] = {
        {"a 7 s stall: unresponsive at the third tick after sending, recovered at the answer",
         {{S::tick, 2'000}, {S::tick, 4'000}, {S::tick, 6'000}, {S::tick, 8'000}, {S::answer, 9'000}},
         {{Kind::mainUnresponsive, 6'000}, {Kind::mainRecovered, 7'000}}},
        {"unresponsive once per probe",
         {{S::tick, 2'000}, {S::tick, 8'000}, {S::tick, 10'000}, {S::tick, 12'000}, {S::answer, 12'500}},
         {{Kind::mainUnresponsive, 6'000}, {Kind::mainRecovered, 10'500}}},
        {"answered after 5.5 s: recovered only, the tick 6 s after sending finds nothing pending",
         {{S::tick, 2'000}, {S::tick, 4'000}, {S::tick, 6'000}, {S::answer, 7'500}, {S::tick, 8'000}},
         {{Kind::mainRecovered, 5'500}}},
        {"answered after exactly 5 s", {{S::tick, 2'000}, {S::answer, 7'000}}, {{Kind::mainRecovered, 5'000}}},
        {"answered in less than 5 s: nothing",
         {{S::tick, 2'000}, {S::tick, 4'000}, {S::tick, 6'000}, {S::answer, 6'999}},
         {}},
        {"a sleep while the probe is outstanding: nothing afterwards",
         {{S::tick, 2'000},
          {S::sleep, 3'000},
          {S::tick, 4'000},
          {S::wake, 4'000},
          {S::tick, 8'000},
          {S::tick, 10'000},
          {S::answer, 11'000}},
         {}},
        {"a wake alone invalidates it too",
         {{S::tick, 2'000}, {S::wake, 3'000}, {S::tick, 8'000}, {S::answer, 9'000}},
         {}},
        {"a probe sent after the wake is measured again",
         {{S::sleep, 1'000},
          {S::tick, 2'000},
          {S::wake, 3'000},
          {S::tick, 4'000},
          {S::tick, 10'000},
          {S::answer, 11'000}},
         {{Kind::mainUnresponsive, 6'000}, {Kind::mainRecovered, 7'000}}},
        {"durations stop at 86,400,000 ms",
         {{S::tick, 0}, {S::tick, 90'000'000}, {S::answer, 95'000'000}},
         {{Kind::mainUnresponsive, 86'400'000}, {Kind::mainRecovered, 86'400'000}}},
        {"an answer stamped before the sending counts for nothing", {{S::tick, 9'000}, {S::answer, 1'000}}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stallFindings(c.steps), c.expected) << c.name;
    }
}

// After one sleep and wake the first probe carries generation 2. No second probe goes out until
// the first is answered.
TEST(MainThreadResponsivenessWatch, NoProbeIsSentWhileSleepingAndOnlyOneIsOutstanding) {
    MainThreadResponsivenessWatch watch;
    watch.noteSleep();
    EXPECT_FALSE(watch.tick(watchUptime(2'000)).send);
    watch.noteWake();
    const auto first = watch.tick(watchUptime(4'000));
    ASSERT_TRUE(first.send);
    EXPECT_EQ(first.send->sentAt, watchUptime(4'000));
    EXPECT_EQ(first.send->generation, 2);
    EXPECT_FALSE(watch.tick(watchUptime(6'000)).send);
    (void)watch.complete({.probe = *first.send, .answeredAt = watchUptime(6'100)});
    EXPECT_TRUE(watch.tick(watchUptime(8'000)).send);
}

TEST(MainThreadResponsivenessWatch, PermissionsAreReportedAtTheFirstAnswerAndWheneverTheyChange) {
    MainThreadResponsivenessWatch watch;
    // Each call ticks at the same uptime and answers 1 ms later. If the tick sends nothing, a
    // default Probe is completed, and the permission findings are still returned.
    const auto answer = [&](bool trusted, bool secure) {
        const auto probe = watch.tick(watchUptime(1'000));
        return watch.complete({.probe = probe.send.value_or(MainThreadResponsivenessWatch::Probe{}),
                               .answeredAt = watchUptime(1'001),
                               .accessibilityTrusted = trusted,
                               .secureInputEnabled = secure});
    };
    // At the first answer both states are reported even though nothing changed: untrusted as
    // revoked, secure input as off.
    EXPECT_EQ(answer(false, false),
              (std::vector<Finding>{{Kind::accessibilityRevoked, std::nullopt}, {Kind::secureInputOff, std::nullopt}}));
    EXPECT_TRUE(answer(false, false).empty());
    EXPECT_EQ(answer(true, false), (std::vector<Finding>{{Kind::accessibilityGranted, std::nullopt}}));
    EXPECT_EQ(answer(true, true), (std::vector<Finding>{{Kind::secureInputOn, std::nullopt}}));
}

} // namespace
} // namespace orvane
