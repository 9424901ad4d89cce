/*
 * Tests the idle activity counter set. A fresh set prints its counters as space-separated
 * name=value fields in table order, and each reported name maps back to its counter. A keychain
 * read bumps the total and the counter for its class. Each recorded duration is divided by 1000,
 * rounding down, and added to a running total and a maximum. Counters stop at the 64-bit maximum
 * instead of wrapping, and increments from several threads are all kept. Each test builds its own
 * set, so no counts carry over between tests.
 */
#include "orvane/foundation/TavrinIdleActivityCounters.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

namespace orvane {
namespace {

using IdleCounter = TavrinIdleActivityCounters::Counter;
// The ceiling every counter stops at; the saturation test fills counters to it and then pushes
// past it.
constexpr std::uint64_t kIdleMax = std::numeric_limits<std::uint64_t>::max();

// The expected string fixes both the order of the fields and their count, twenty-five, so adding
// or moving a counter changes this text.
TEST(TavrinIdleActivityCounters, AFreshSetPrintsAllTwentyFiveCountersAsZeroInTableOrder) {
    TavrinIdleActivityCounters counters;
    EXPECT_EQ(counters.logFields(),
              "auth_publications=0 auth_token_reads=0 auth_session_resolutions=0 keychain_reads=0 "
              "auth_sync_requests=0 auth_sync_started=0 auth_sync_completed=0 auth_sync_coalesced=0 "
              "auth_sync_deferred=0 ready_replay_runs=0 status_refresh_calls=0 status_renders=0 "
              "keychain_store_calls=0 keychain_remove_calls=0 keychain_store_errors=0 keychain_remove_errors=0 "
              "keychain_read_data=0 keychain_read_nil=0 keychain_read_errors=0 keychain_current_reads=0 "
              "keychain_legacy_reads=0 keychain_other_reads=0 keychain_ops_completed=0 keychain_ops_total_us=0 "
              "keychain_ops_max_us=0");
}

TEST(TavrinIdleActivityCounters, NamesMapBothWays) {
    // Walks every index below kCounterCount as an enum value, so the enum is taken to run without
    // gaps from zero.
    for (std::size_t index = 0; index < TavrinIdleActivityCounters::kCounterCount; ++index) {
        const auto counter = static_cast<IdleCounter>(index);
        EXPECT_EQ(TavrinIdleActivityCounters::counterNamed(TavrinIdleActivityCounters::reportedName(counter)), counter);
    }
    // A longer name that starts like a real one and the empty string both give nullopt, so lookup
    // is by the exact name only.
    EXPECT_EQ(TavrinIdleActivityCounters::counterNamed("keychain_reads_total"), std::nullopt);
    EXPECT_EQ(TavrinIdleActivityCounters::counterNamed(""), std::nullopt);
}

TEST(TavrinIdleActivityCounters, AKeychainReadCountsTheTotalAndItsClassOnly) {
    struct Case {
        TavrinIdleActivityCounters::KeychainReadClass readClass;
        IdleCounter classCounter;
    };
    // Each read class is paired with the one class counter it must bump beside the keychainReads
    // total.
    const Case cases[] = {
        {TavrinIdleActivityCounters::KeychainReadClass::current, IdleCounter::keychainCurrentReads},
        {TavrinIdleActivityCounters::KeychainReadClass::legacy, IdleCounter::keychainLegacyReads},
        {TavrinIdleActivityCounters::KeychainReadClass::other, IdleCounter::keychainOtherReads},
    };
    for (const auto& c : cases) {
        TavrinIdleActivityCounters counters;
        counters.countKeychainRead(c.readClass);
        // The snapshot lists every counter. Exactly two of them, the total and the matching class,
        // must read 1, and every other counter must stay 0.
        for (const auto& [counter, count] : counters.snapshot()) {
            const bool expected = counter == IdleCounter::keychainReads || counter == c.classCounter;
            EXPECT_EQ(count, expected ? 1u : 0u) << TavrinIdleActivityCounters::reportedName(counter);
        }
    }
}

TEST(TavrinIdleActivityCounters, DurationsKeepWholeMicrosecondsAndTheirMaximum) {
    TavrinIdleActivityCounters counters;
    // 999 rounds down to 0, so the call is counted as completed while the total and maximum stay
    // 0.
    counters.recordDuration(999);
    EXPECT_EQ(counters.value(IdleCounter::keychainOpsCompleted), 1u);
    EXPECT_EQ(counters.value(IdleCounter::keychainOpsTotalUs), 0u);
    EXPECT_EQ(counters.value(IdleCounter::keychainOpsMaxUs), 0u);
    counters.recordDuration(7'500);
    counters.recordDuration(3'000);
    EXPECT_EQ(counters.value(IdleCounter::keychainOpsCompleted), 3u);
    // The total adds each floored value: 0 + 7 + 3 = 10. Flooring the raw sum instead would give
    // 11499 / 1000 = 11, and the test would fail.
    EXPECT_EQ(counters.value(IdleCounter::keychainOpsTotalUs), 10u);
    EXPECT_EQ(counters.value(IdleCounter::keychainOpsMaxUs), 7u);
}

TEST(TavrinIdleActivityCounters, CountersAtTheTopStayThere) {
    TavrinIdleActivityCounters counters;
    // Fills five counters to the ceiling. keychainOpsMaxUs is left out, so its later value shows
    // the maximum on its own.
    for (auto counter : {IdleCounter::authPublications, IdleCounter::keychainReads, IdleCounter::keychainLegacyReads,
                         IdleCounter::keychainOpsCompleted, IdleCounter::keychainOpsTotalUs})
        counters.add(counter, kIdleMax);
    // Each of these three calls would overflow a counter that is already full. The checks below
    // expect the full counters to stay at the ceiling.
    counters.add(IdleCounter::authPublications, 1);
    counters.countKeychainRead(TavrinIdleActivityCounters::KeychainReadClass::legacy);
    counters.recordDuration(kIdleMax);
    EXPECT_EQ(counters.value(IdleCounter::authPublications), kIdleMax);
    EXPECT_EQ(counters.value(IdleCounter::keychainReads), kIdleMax);
    EXPECT_EQ(counters.value(IdleCounter::keychainLegacyReads), kIdleMax);
    EXPECT_EQ(counters.value(IdleCounter::keychainOpsCompleted), kIdleMax);
    EXPECT_EQ(counters.value(IdleCounter::keychainOpsTotalUs), kIdleMax);
    // The maximum was 0, so after recordDuration(kIdleMax) it holds the floored value kIdleMax /
    // 1000, not the ceiling.
    EXPECT_EQ(counters.value(IdleCounter::keychainOpsMaxUs), kIdleMax / 1000);
}

TEST(TavrinIdleActivityCounters, BumpsFromSeveralThreadsAreAllCounted) {
    TavrinIdleActivityCounters counters;
    std::vector<std::thread> threads;
    // Four threads each run 1000 rounds, so every counter touched must read 4 × 1000 = 4000. A
    // lost update would show as a smaller count.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                counters.add(IdleCounter::statusRenders, 1);
                counters.countKeychainRead(TavrinIdleActivityCounters::KeychainReadClass::current);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counters.value(IdleCounter::statusRenders), 4000u);
    EXPECT_EQ(counters.value(IdleCounter::keychainReads), 4000u);
    EXPECT_EQ(counters.value(IdleCounter::keychainCurrentReads), 4000u);
}

} // namespace
} // namespace orvane
