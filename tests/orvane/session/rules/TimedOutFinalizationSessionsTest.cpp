/*
 * Tests the bounded list of sessions whose finalization timed out. Recording appends a session and
 * drops the oldest once there are more than sixteen. Taking removes a session, so its late answer
 * is recognised only once.
 */
#include "orvane/session/rules/TimedOutFinalizationSessions.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace orvane;

namespace {

// Sets the first byte and puts n in the last byte, so each n gives a distinct ID.
platform::Uuid timedOutSessionNumber(std::uint8_t n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = 0x42;
    bytes[15] = n;
    return platform::Uuid{bytes};
}

} // namespace

// Seventeen records overflow the limit by one, so session 1 is dropped and the list runs from 2 to
// 17.
TEST(TimedOutFinalizationSessions, KeepsTheSixteenMostRecentSessionsOldestFirst) {
    std::vector<platform::Uuid> sessions;
    for (std::uint8_t n = 1; n <= 17; ++n) {
        recordTimedOutFinalization(sessions, timedOutSessionNumber(n));
    }
    ASSERT_EQ(sessions.size(), 16u);
    EXPECT_EQ(sessions.front(), timedOutSessionNumber(2));
    EXPECT_EQ(sessions.back(), timedOutSessionNumber(17));
}

TEST(TimedOutFinalizationSessions, ALateAnswerIsRecognisedOnceOnly) {
    std::vector<platform::Uuid> sessions;
    recordTimedOutFinalization(sessions, timedOutSessionNumber(1));
    recordTimedOutFinalization(sessions, timedOutSessionNumber(2));
    // The first take removes the entry and returns true. A repeat take, or a session never
    // recorded, returns false and leaves the list unchanged.
    EXPECT_TRUE(takeTimedOutFinalization(sessions, timedOutSessionNumber(1)));
    EXPECT_FALSE(takeTimedOutFinalization(sessions, timedOutSessionNumber(1)));
    EXPECT_FALSE(takeTimedOutFinalization(sessions, timedOutSessionNumber(3)));
    EXPECT_EQ(sessions, std::vector{timedOutSessionNumber(2)});
}
