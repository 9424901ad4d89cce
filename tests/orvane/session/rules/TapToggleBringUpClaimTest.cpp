/*
 * Exercises claimTapToggleBringUp, which lets a session take the tap-toggle bring-up when it is
 * idle and reports whether the caller owns it.
 */
#include "orvane/session/rules/TapToggleBringUpClaim.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Two different sessions, one as the owner and one as the other claimant.
const platform::Uuid kClaimSessionA = *platform::Uuid::parse("11111111-1111-4111-8111-111111111111");
const platform::Uuid kClaimSessionB = *platform::Uuid::parse("22222222-2222-4222-8222-222222222222");

using ClaimPhase = TapToggleBringUpState::Phase;

// An idle state becomes starting for the claimant, and the claim succeeds.
TEST(TapToggleBringUpClaim, AnIdleBringUpStartsForTheClaimingSession) {
    TapToggleBringUpState state;
    EXPECT_TRUE(claimTapToggleBringUp(state, kClaimSessionA));
    EXPECT_EQ(state.phase, ClaimPhase::starting(kClaimSessionA));
}

// A repeat claim by the owner succeeds without turning a requested stop back into starting.
TEST(TapToggleBringUpClaim, TheOwningSessionKeepsItsPhase) {
    for (const auto& phase : {ClaimPhase::starting(kClaimSessionA), ClaimPhase::stopRequested(kClaimSessionA)}) {
        TapToggleBringUpState state{phase};
        EXPECT_TRUE(claimTapToggleBringUp(state, kClaimSessionA));
        EXPECT_EQ(state.phase, phase);
    }
}

// A claim by another session fails and leaves the owner's phase untouched.
TEST(TapToggleBringUpClaim, AnotherSessionsBringUpRefusesTheClaimAndStays) {
    for (const auto& phase : {ClaimPhase::starting(kClaimSessionB), ClaimPhase::stopRequested(kClaimSessionB)}) {
        TapToggleBringUpState state{phase};
        EXPECT_FALSE(claimTapToggleBringUp(state, kClaimSessionA));
        EXPECT_EQ(state.phase, phase);
    }
}

} // namespace
} // namespace orvane
