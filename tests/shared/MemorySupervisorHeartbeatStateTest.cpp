/*
 * Checks the rules by which a heartbeat state takes a new ordinal. The ordinal must be exactly one
 * past the last accepted one, at a time strictly after the last heartbeat and not before the bind
 * time. A refused heartbeat must leave every field as it was. The last evidence time falls back
 * from the last heartbeat to the bind, and then to nothing.
 */
#include "shared/MemorySupervisorHeartbeatState.h"

#include <gtest/gtest.h>

#include <limits>

using orvane::MemorySupervisorHeartbeatState;

TEST(MemorySupervisorHeartbeatState, OrdinalsMustFollowOneAnotherWithStrictlyLaterTimesAtOrAfterTheBind) {
    auto state = MemorySupervisorHeartbeatState::bound(1'000);
    EXPECT_FALSE(state.recordHeartbeat(2, 2'000)); // the first ordinal is 1
    EXPECT_FALSE(state.recordHeartbeat(1, 999));   // before the bind
    EXPECT_TRUE(state.recordHeartbeat(1, 1'000));
    EXPECT_FALSE(state.recordHeartbeat(2, 1'000)); // same time as ordinal 1
    EXPECT_FALSE(state.recordHeartbeat(1, 3'000)); // repeat
    EXPECT_FALSE(state.recordHeartbeat(3, 3'000)); // gap
    // Accepted because 1,001 is one nanosecond after ordinal 1 at 1,000, and none of the earlier
    // refusals moved the state.
    EXPECT_TRUE(state.recordHeartbeat(2, 1'001));
    EXPECT_EQ(state.lastOrdinal, 2u);
    EXPECT_EQ(state.lastMonotonicNanoseconds, 1'001u);
}

TEST(MemorySupervisorHeartbeatState, ARefusedHeartbeatChangesNothing) {
    auto state = MemorySupervisorHeartbeatState::bound(10);
    ASSERT_TRUE(state.recordHeartbeat(1, 20));
    const auto before = state;
    EXPECT_FALSE(state.recordHeartbeat(5, 30));
    // Compares the whole state, so a refusal that touched any field, even only the time, fails
    // here.
    EXPECT_EQ(state, before);
}

TEST(MemorySupervisorHeartbeatState, TheLargestOrdinalIsTheLastOneAccepted) {
    // Starts one below the largest 64-bit value, so the next accepted ordinal is the very last one
    // and no ordinal can follow it.
    MemorySupervisorHeartbeatState state{.boundAtNanoseconds = 0,
                                         .lastOrdinal = std::numeric_limits<std::uint64_t>::max() - 1,
                                         .lastMonotonicNanoseconds = 5};
    EXPECT_TRUE(state.recordHeartbeat(std::numeric_limits<std::uint64_t>::max(), 6));
    EXPECT_FALSE(state.recordHeartbeat(0, 7)); // the next ordinal would wrap to 0
}

TEST(MemorySupervisorHeartbeatState, EvidenceIsTheLastHeartbeatElseTheBindElseNone) {
    // A default state has no bind time, so it has no evidence and accepts any time for ordinal 1.
    MemorySupervisorHeartbeatState unbound;
    EXPECT_EQ(unbound.lastEvidenceNanoseconds(), std::nullopt);
    auto state = MemorySupervisorHeartbeatState::bound(50);
    EXPECT_EQ(state.lastEvidenceNanoseconds(), 50u);
    ASSERT_TRUE(state.recordHeartbeat(1, 70));
    EXPECT_EQ(state.lastEvidenceNanoseconds(), 70u);
    // Before any bind the times are not bounded below.
    EXPECT_TRUE(unbound.recordHeartbeat(1, 1));
}
