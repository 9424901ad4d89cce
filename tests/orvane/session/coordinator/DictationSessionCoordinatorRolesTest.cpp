// The coordinator through the narrow roles its callers hold, each reached as the caller would: by the role alone.
#include "orvane/session/roles/HotkeyRouterEntry.h"
#include "orvane/session/roles/SessionHistoryAccountRole.h"
#include "orvane/session/roles/SessionHudRole.h"
#include "orvane/session/roles/SessionMemorySafetyOwner.h"
#include "orvane/session/roles/SessionStatusMenuRole.h"
#include "tests/orvane/session/support/SessionStopFixture.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

class DictationSessionCoordinatorRolesTest : public testsupport::SessionStopFixture {};

TEST_F(DictationSessionCoordinatorRolesTest, TheHudObservesThePublishedStateThroughItsRole) {
    makeCoordinator();
    time.runUntilIdle();
    SessionHudRole& hud = *coordinator;
    std::vector<DictationProgressPhase> phases;
    const auto observing = hud.published().progressPhase.onDidChange(
        [&](const DictationProgressPhase& phase) { phases.push_back(phase); });
    std::vector<float> levels;
    const auto listening = hud.audioLevelPublisher().connect([&](float level) { levels.push_back(level); });

    recordWithoutMicrophone();
    EXPECT_EQ(phases, std::vector<DictationProgressPhase>{DictationProgressPhase::recording});
    EXPECT_TRUE(hud.hasUsableHotkey());
    coordinator->unmountAccountState();
    EXPECT_EQ(levels, std::vector<float>{0.0f}) << "the level the HUD hears when the account goes";

    coordinator->published().manualPasteReason = ManualPasteReason::cancelledUndo;
    coordinator->published().progressPhase = DictationProgressPhase::manualPaste;
    hud.dismissManualPaste();
    EXPECT_NE(hud.published().progressPhase.get(), DictationProgressPhase::manualPaste);
}

TEST_F(DictationSessionCoordinatorRolesTest, TheStatusMenuCancelsOnlyARecording) {
    makeCoordinator();
    time.runUntilIdle();
    SessionStatusMenuRole& menu = *coordinator;
    menu.cancelRecordingFromStatusMenu();
    EXPECT_FALSE(stopTraceHas("hotkey_cancel_requested")) << "idle: nothing to cancel";

    recordWithoutMicrophone();
    menu.cancelRecordingFromStatusMenu();
    time.runUntilIdle();
    EXPECT_TRUE(stopTraceHas("hotkey_cancel_requested"));
    // With the undo banner on (as built), the recording's audio is kept for «Вернуть».
    EXPECT_TRUE(stopTraceHas("cancel_recording_to_undo"));
    EXPECT_EQ(menu.published().state->kind(), DictationSessionState::Kind::idle);
    EXPECT_EQ(&menu.historyStore(), &historyStore());
}

TEST_F(DictationSessionCoordinatorRolesTest, TheGraphsClosuresAnswerFalseOnceTheSessionIsGone) {
    makeCoordinator();
    time.runUntilIdle();
    const auto terminationCheck = memoryTerminationCheck(coordinator);
    const auto protection = memoryProtection(coordinator);
    const auto mount = historyMountClosure(coordinator);
    const auto unmount = historyUnmountClosure(coordinator);
    EXPECT_TRUE(terminationCheck()) << "nothing to lose while idle";
    EXPECT_TRUE(protection());
    EXPECT_TRUE(mount(testsupport::accessTokenWithSubject("3F2504E0-4F89-41D3-9A0C-0305E82C3304")));
    EXPECT_TRUE(historyStore().isMounted());
    unmount();
    EXPECT_FALSE(historyStore().isMounted());

    coordinator.reset();
    time.runUntilIdle();
    EXPECT_FALSE(terminationCheck());
    EXPECT_FALSE(protection());
    EXPECT_FALSE(mount(testsupport::accessTokenWithSubject("3F2504E0-4F89-41D3-9A0C-0305E82C3304")));
    unmount();
}

TEST_F(DictationSessionCoordinatorRolesTest, TheHotkeyRouterEntryTakesAPress) {
    makeCoordinator();
    time.runUntilIdle();
    HotkeyRouterEntry& router = *coordinator;
    router.handleHotkeyEvent(GlobalHotkeyEvent::pressed(1.0));
    time.runUntilIdle();
    EXPECT_TRUE(stopTraceHas("hotkey_callback_arrived"));
}

} // namespace
} // namespace orvane
