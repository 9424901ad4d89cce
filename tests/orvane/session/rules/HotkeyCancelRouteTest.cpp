/*
 * Checks which action the cancel hotkey takes given five input flags, and that the first
 * applicable rule in order wins.
 */
#include "orvane/session/rules/HotkeyCancelRoute.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using CancelAction = HotkeyCancelRoute::Action;

TEST(HotkeyCancelRoute, PicksTheFirstApplicableCancelInOrder) {
    struct Case {
        const char* name;
        HotkeyCancelRoute::Input input;
        CancelAction action;
    };
    // By the case names, the flags are: undo banner armed, in-flight cancel switch, undo banner
    // switch, recording, in flight. An armed banner beats everything. In flight needs its switch.
    // Recording goes to undo only with both switches. Anything else cancels the session.
    const Case cases[] = {
        {"armed undo banner wins over everything", {true, true, true, false, true}, CancelAction::dismissUndoBanner},
        {"in flight with the switch on", {false, true, false, false, true}, CancelAction::cancelInFlight},
        {"in flight with the switch off", {false, false, true, false, true}, CancelAction::cancelSession},
        {"recording with both switches", {false, true, true, true, false}, CancelAction::cancelRecordingToUndo},
        {"recording without the undo banner", {false, true, false, true, false}, CancelAction::cancelSession},
        {"recording without the in-flight switch", {false, false, true, true, false}, CancelAction::cancelSession},
        {"idle", {false, true, true, false, false}, CancelAction::cancelSession},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(HotkeyCancelRoute::route(testCase.input), testCase.action);
    }
}

} // namespace
} // namespace orvane
