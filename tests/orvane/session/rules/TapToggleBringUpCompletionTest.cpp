/*
 * Exercises the two ways a tap-toggle bring-up ends. One is completion by a session, which returns
 * whether to keep recording, finalize, or treat the completion as stale. The other is a reset that
 * clears the bring-up. Both take the state by reference, and a phase changes only when its session
 * matches, except in a reset given no session.
 */
#include "orvane/session/rules/TapToggleBringUpCompletion.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

using BringUpPhase = TapToggleBringUpState::Phase;

// Setting only the last byte gives a distinct ID for each tag.
platform::Uuid bringUpSession(std::uint8_t tag) {
    platform::Uuid id;
    id.bytes[15] = tag;
    return id;
}

struct BringUpCompletionCase {
    std::string name;
    BringUpPhase before;
    TapToggleBringUpCompletion expected;
    BringUpPhase after;
};

// For the owner, starting completes as keepRecording and stopRequested as finalizeNow, and both
// leave the state idle. Another session's phase, or no bring-up at all, gives stale and is left as
// it was.
TEST(TapToggleBringUpCompletion, OnlyTheOwningSessionEndsTheBringUp) {
    const auto a = bringUpSession(1);
    const auto b = bringUpSession(2);
    const BringUpCompletionCase cases[] = {
        {"starting, owned", BringUpPhase::starting(a), TapToggleBringUpCompletion::keepRecording, BringUpPhase::idle()},
        {"stop requested, owned", BringUpPhase::stopRequested(a), TapToggleBringUpCompletion::finalizeNow,
         BringUpPhase::idle()},
        {"starting, another session", BringUpPhase::starting(b), TapToggleBringUpCompletion::stale,
         BringUpPhase::starting(b)},
        {"stop requested, another session", BringUpPhase::stopRequested(b), TapToggleBringUpCompletion::stale,
         BringUpPhase::stopRequested(b)},
        {"no bring-up", BringUpPhase::idle(), TapToggleBringUpCompletion::stale, BringUpPhase::idle()},
    };
    for (const auto& c : cases) {
        TapToggleBringUpState state{c.before};
        EXPECT_EQ(completeTapToggleBringUpPhase(state, a), c.expected) << c.name;
        EXPECT_EQ(state.phase, c.after) << c.name;
    }
}

// A reset without a session clears any phase, even another session's. A reset with a session
// clears only that session's phase, so idle and foreign phases stay.
TEST(TapToggleBringUpCompletion, AResetWithoutASessionClearsAnyBringUpAndWithOneOnlyItsOwn) {
    const auto a = bringUpSession(1);
    const auto b = bringUpSession(2);
    const struct {
        std::string name;
        BringUpPhase before;
        std::optional<platform::Uuid> session;
        BringUpPhase after;
    } cases[] = {
        {"no session, another's stop", BringUpPhase::stopRequested(b), std::nullopt, BringUpPhase::idle()},
        {"own starting", BringUpPhase::starting(a), a, BringUpPhase::idle()},
        {"own stop requested", BringUpPhase::stopRequested(a), a, BringUpPhase::idle()},
        {"another's stop requested stays", BringUpPhase::stopRequested(b), a, BringUpPhase::stopRequested(b)},
        {"idle stays idle", BringUpPhase::idle(), a, BringUpPhase::idle()},
    };
    for (const auto& c : cases) {
        TapToggleBringUpState state{c.before};
        resetTapToggleBringUp(state, c.session);
        EXPECT_EQ(state.phase, c.after) << c.name;
    }
}

} // namespace
} // namespace orvane
