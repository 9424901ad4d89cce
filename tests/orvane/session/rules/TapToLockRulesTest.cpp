/*
 * Tests the tap-to-lock rules: which hold duration judges a release and whether that hold is
 * short, the clamping of deferred unlock holds, and the trace texts for lock on, deferred unlock
 * and short-hold cancel.
 */
#include "orvane/session/rules/TapToLockRules.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace orvane {
namespace {

// One release case: the stored physical hold, the time since the session started, and the expected
// hold with its short flag.
struct HoldCase {
    std::string name;
    std::optional<double> stored;
    std::optional<double> sinceStart;
    tap_to_lock::ReleaseHold expected;
};

// The stored hold is used when present, otherwise the time since start, otherwise 0. A hold is
// short below 0.45 s, so 0.449 is short and 0.45 is not, whatever the session time. With neither
// known the result is 0.0 and short.
TEST(TapToLockRules, TheReleaseHoldPrefersThePhysicalHold) {
    const HoldCase cases[] = {
        {"physical hold below the threshold", 0.449, 3.0, {0.449, true}},
        {"physical hold at the threshold", 0.45, 0.1, {0.45, false}},
        {"no physical hold, long session", std::nullopt, 2.0, {2.0, false}},
        {"no physical hold, brief session", std::nullopt, 0.2, {0.2, true}},
        {"neither known", std::nullopt, std::nullopt, {0.0, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tap_to_lock::releaseHold(c.stored, c.sinceStart), c.expected) << c.name;
    // A NaN stored hold counts as short even though a 5 s session time is available.
    EXPECT_TRUE(tap_to_lock::releaseHold(std::numeric_limits<double>::quiet_NaN(), 5.0).isShort);
}

TEST(TapToLockRules, ADeferredUnlockFromAFuturePressHoldsZero) {
    // A negative hold is clamped to zero, and a positive one passes through unchanged.
    EXPECT_EQ(tap_to_lock::deferredUnlockHoldSeconds(-2.5), 0.0);
    EXPECT_EQ(tap_to_lock::deferredUnlockHoldSeconds(1.25), 1.25);
    EXPECT_EQ(tap_to_lock::deferredLockOffDetails("direct_optimistic", 0), "source=direct_optimistic lock_hold_ms=0");
}

TEST(TapToLockRules, WordsTheGestureTraces) {
    EXPECT_EQ(tap_to_lock::lockOnDetails("queued_preflight"), "source=queued_preflight");
    EXPECT_EQ(tap_to_lock::lockOnLaunchLine("direct_optimistic", "Right Option"),
              "hotkey: tap-to-lock latched source=direct_optimistic preset=Right Option");
    // Seconds print as rounded milliseconds: 0.6126 gives 613.
    EXPECT_EQ(tap_to_lock::deferredLockOffLaunchLine("direct_preflight", 0.6126),
              "hotkey: deferred tap-to-lock stop → finalize hold_ms=613 source=direct_preflight");
    EXPECT_EQ(tap_to_lock::shortHoldCancelDetails("finishSession", 0.2), "hold_ms=200 source=finishSession");
    EXPECT_EQ(tap_to_lock::shortHoldCancelLaunchLine("beginSession_slow", 1.5),
              "short_hold_cancelled hold_ms=1500 source=beginSession_slow");
    EXPECT_EQ(tap_to_lock::deferredLockOffEventDescription("Fn"), "Fn tapped (deferred lock off, finalising)");
}

} // namespace
} // namespace orvane
