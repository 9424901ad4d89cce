/*
 * LaunchObservationLog holds one launch's observations in order. It keeps at most 1,024 by
 * dropping the oldest, and on each append it drops those more than 7 days older than the new one.
 */
#include "orvane/diagnostics/evidence/LaunchObservationLog.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// A fixed calendar epoch keeps the 7-day arithmetic independent of the test run's clock.
const concurrency::WallInstant kLogEpoch = std::chrono::sys_days(std::chrono::year(2026) / 3 / 5);

DiagnosticObservation logged(concurrency::WallInstant at, DiagnosticObservation::Kind kind) {
    return {.kind = kind, .at = at, .launchID = {}, .durationMS = std::nullopt};
}

TEST(LaunchObservationLog, The1025thObservationDropsTheOldest) {
    LaunchObservationLog log;
    log.append(logged(kLogEpoch, DiagnosticObservation::Kind::started));
    // One start plus 1,023 actives makes exactly 1,024, the full size.
    for (int i = 1; i < 1'024; ++i) {
        log.append(logged(kLogEpoch + std::chrono::seconds(i), DiagnosticObservation::Kind::active));
    }
    EXPECT_TRUE(log.isFull());
    EXPECT_EQ(log.observations().front().kind, DiagnosticObservation::Kind::started);
    // Two hours later nothing is old enough to age out, so only the size cap removes the start and
    // the entry at +1 s becomes the front.
    log.append(logged(kLogEpoch + 2h, DiagnosticObservation::Kind::wake));
    EXPECT_EQ(log.observations().size(), 1'024u);
    EXPECT_EQ(log.observations().front().at, kLogEpoch + 1s);
    EXPECT_EQ(log.observations().back().kind, DiagnosticObservation::Kind::wake);
}

TEST(LaunchObservationLog, ObservationsOlderThanSevenDaysGoAtTheNextAppend) {
    LaunchObservationLog log;
    log.append(logged(kLogEpoch, DiagnosticObservation::Kind::started));
    log.append(logged(kLogEpoch + 1h, DiagnosticObservation::Kind::sleep));
    // 604,800 s is exactly 7 days, and an observation that old is kept.
    log.append(logged(kLogEpoch + 604'800s, DiagnosticObservation::Kind::wake)); // the start is exactly 7 days old
    EXPECT_EQ(log.observations().size(), 3u);
    // One second more makes the start older than 7 days, so it goes and the count stays at 3.
    log.append(logged(kLogEpoch + 604'801s, DiagnosticObservation::Kind::active));
    ASSERT_EQ(log.observations().size(), 3u);
    EXPECT_EQ(log.observations().front().kind, DiagnosticObservation::Kind::sleep);
}

} // namespace
} // namespace orvane
