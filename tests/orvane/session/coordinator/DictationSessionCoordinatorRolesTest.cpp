// The coordinator through the narrow roles its callers hold, each reached as the caller would: by the role alone.
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryDeletionError.h"
#include "orvane/session/roles/HotkeyRouterEntry.h"
#include "orvane/session/roles/SessionHistoryAccountRole.h"
#include "orvane/session/roles/SessionHistoryClearingRole.h"
#include "orvane/session/roles/SessionHudRole.h"
#include "orvane/session/roles/SessionMemorySafetyOwner.h"
#include "orvane/session/roles/SessionPermissionRequestRole.h"
#include "orvane/session/roles/SessionStatusMenuRole.h"
#include "tests/orvane/session/support/SessionStopFixture.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane {
namespace {

// Adds nothing to SessionStopFixture. Each test binds a role reference to *coordinator, so only
// that role's members are called through it.
class DictationSessionCoordinatorRolesTest : public testsupport::SessionStopFixture {};

TEST_F(DictationSessionCoordinatorRolesTest, TheHudObservesThePublishedStateThroughItsRole) {
    makeCoordinator();
    time.runUntilIdle();
    // The binding compiles because the coordinator converts to SessionHudRole, one of the roles it
    // takes on.
    SessionHudRole& hud = *coordinator;
    std::vector<DictationProgressPhase> phases;
    const auto observing = hud.published().progressPhase.onDidChange(
        [&](const DictationProgressPhase& phase) { phases.push_back(phase); });
    std::vector<float> levels;
    const auto listening = hud.audioLevelPublisher().connect([&](float level) { levels.push_back(level); });

    // A recording started without a microphone publishes only the recording phase, the single
    // entry phases then holds.
    recordWithoutMicrophone();
    EXPECT_EQ(phases, std::vector<DictationProgressPhase>{DictationProgressPhase::recording});
    EXPECT_TRUE(hud.hasUsableHotkey());
    // Unmounting the account state sends one level of 0.0 through the HUD's audio level publisher.
    coordinator->unmountAccountState();
    EXPECT_EQ(levels, std::vector<float>{0.0f}) << "the level the HUD hears when the account goes";

    // The manual-paste phase is set directly; dismissManualPaste must move the phase away from it.
    coordinator->published().manualPasteReason = ManualPasteReason::cancelledUndo;
    coordinator->published().progressPhase = DictationProgressPhase::manualPaste;
    hud.dismissManualPaste();
    EXPECT_NE(hud.published().progressPhase.get(), DictationProgressPhase::manualPaste);
}

// The toast's actions as the HUD reaches them; what each does in full: the manual-paste and undo tests.
TEST_F(DictationSessionCoordinatorRolesTest, TheToastsActionsThroughTheHudRole) {
    makeCoordinator();
    time.runUntilIdle();
    SessionHudRole& hud = *coordinator;
    EXPECT_FALSE(hud.hasHeldUndoAudio()) << "held audio itself: the finishing tests";

    auto& published = coordinator->published();
    published.progressPhase = DictationProgressPhase::manualPaste;
    // With no recoverable transcript, copy answers false; with an empty one, replay answers false.
    // Both cases dismiss the manual-paste phase.
    published.lastRecoverableTranscript = std::nullopt;
    EXPECT_FALSE(hud.copyManualPasteText());
    EXPECT_NE(published.progressPhase.get(), DictationProgressPhase::manualPaste) << "nothing to copy: dismissed";
    published.progressPhase = DictationProgressPhase::manualPaste;
    published.lastRecoverableTranscript = std::string();
    EXPECT_FALSE(hud.replayCancelledText());
    EXPECT_NE(published.progressPhase.get(), DictationProgressPhase::manualPaste);
    // With no held audio, transcribeHeldUndoAudio still answers true, but no undo transcription is
    // in flight.
    EXPECT_TRUE(hud.transcribeHeldUndoAudio()) << "nothing held: answered true, nothing started";
    EXPECT_FALSE(coordinator->handlers().undo.inFlight().isTranscribing());

    // A nonempty transcript is copied to the pasteboard and then cleared from the published state.
    published.lastRecoverableTranscript = std::string("привет");
    EXPECT_TRUE(hud.copyManualPasteText());
    EXPECT_EQ(desktop.pasteboard().string(), "привет");
    EXPECT_EQ(published.lastRecoverableTranscript.get(), std::nullopt) << "copied, the text is taken";
}

TEST_F(DictationSessionCoordinatorRolesTest, TheStatusMenuCancelsOnlyARecording) {
    makeCoordinator();
    time.runUntilIdle();
    SessionStatusMenuRole& menu = *coordinator;
    // Cancelling while idle traces no cancel request.
    menu.cancelRecordingFromStatusMenu();
    EXPECT_FALSE(stopTraceHas("hotkey_cancel_requested")) << "idle: nothing to cancel";

    recordWithoutMicrophone();
    // During a recording the menu's cancel becomes a hotkey cancel request. With the undo banner
    // on, the audio is kept for undo, and the session ends idle.
    menu.cancelRecordingFromStatusMenu();
    time.runUntilIdle();
    EXPECT_TRUE(stopTraceHas("hotkey_cancel_requested"));
    // With the undo banner on (as built), the recording's audio is kept for «Вернуть».
    EXPECT_TRUE(stopTraceHas("cancel_recording_to_undo"));
    EXPECT_EQ(menu.published().state->kind(), DictationSessionState::Kind::idle);
    // Checks by address that the menu role exposes the fixture's own history store.
    EXPECT_EQ(&menu.historyStore(), &historyStore());
}

TEST_F(DictationSessionCoordinatorRolesTest, TheStatusMenuCancelLeavesEveryOtherStateAsItIs) {
    makeCoordinator();
    time.runUntilIdle();
    using Event = DictationSessionEvent;
    // Each case pairs the expected state trace name with the events that lead to it from idle.
    struct Case {
        std::string_view state;
        std::vector<DictationSessionEvent> road;
    };
    const Case cases[] = {
        {"idle", {}},
        {"finalizing", {Event::sessionStarted(), Event::sessionStopRequested()}},
        {"injecting", {Event::sessionStarted(), Event::sessionStopRequested(), Event::finalizationSucceeded()}},
        {"done",
         {Event::sessionStarted(), Event::sessionStopRequested(), Event::finalizationSucceeded(),
          Event::injectionCompleted()}},
        {"error", {Event::sessionStarted(), Event::sessionStopRequested(), Event::finalizationFailed("relay refused")}},
    };
    SessionStatusMenuRole& menu = *coordinator;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // cancelRequested followed by returnedToIdle brings the machine back to idle before each
        // road, whatever state the previous case left.
        coordinator->transition(Event::cancelRequested());
        coordinator->transition(Event::returnedToIdle());
        for (const auto& event : c.road) {
            coordinator->transition(event);
        }
        ASSERT_EQ(menu.published().state->traceName(), c.state);
        const auto eventsBefore = traceEventNames().size();
        const auto launchLinesBefore = launchTraceLines.size();
        // In each non-recording state the cancel changes neither the state, nor the trace events,
        // nor the launch trace lines.
        menu.cancelRecordingFromStatusMenu();
        EXPECT_EQ(menu.published().state->traceName(), c.state);
        EXPECT_EQ(traceEventNames().size(), eventsBefore);
        EXPECT_EQ(launchTraceLines.size(), launchLinesBefore) << "not even the hotkey router hears of it";
    }
}

TEST_F(DictationSessionCoordinatorRolesTest, TheStatusMenuCancelOfARecordingIsTheHotkeysCancelRequest) {
    // Without the undo banner both discard the recording; the menu's cancel goes the hotkey router's way.
    testsupport::SessionCoordinatorOptions options;
    // With the undo banner off, the cancel discards the recording. A launch trace line shows the
    // router saw cancelRequested in the recording state, and no cancel_recording_to_undo is
    // traced.
    options.undoCancelBannerEnabled = false;
    makeCoordinator(options);
    time.runUntilIdle();
    recordWithoutMicrophone();
    SessionStatusMenuRole& menu = *coordinator;
    menu.cancelRecordingFromStatusMenu();
    EXPECT_TRUE(std::ranges::find(launchTraceLines, "hotkey: cancelRequested state=recording") !=
                launchTraceLines.end());
    time.runUntilIdle();
    EXPECT_TRUE(stopTraceHas("hotkey_cancel_requested"));
    EXPECT_FALSE(stopTraceHas("cancel_recording_to_undo"));
    EXPECT_EQ(menu.published().state->kind(), DictationSessionState::Kind::idle);
}

TEST_F(DictationSessionCoordinatorRolesTest, TheGraphsClosuresAnswerFalseOnceTheSessionIsGone) {
    makeCoordinator();
    time.runUntilIdle();
    // Closures built from the coordinator pointer. While it lives, the checks answer true when
    // idle, a mount with a token mounts history, and unmount unmounts it.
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

    // After the reset and an idle run, every closure answers false, and unmount can still be
    // called.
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
    // A press at uptime 1.0 sent through the router entry reaches the coordinator's hotkey
    // callback once time runs.
    router.handleHotkeyEvent(GlobalHotkeyEvent::pressed(1.0));
    time.runUntilIdle();
    EXPECT_TRUE(stopTraceHas("hotkey_callback_arrived"));
}

TEST_F(DictationSessionCoordinatorRolesTest, TheOnboardingAsksForPermissionsThroughItsRole) {
    makeCoordinator();
    time.runUntilIdle();
    SessionPermissionRequestRole& onboarding = *coordinator;
    // Asking for accessibility starts permission polling. Asking for the microphone opens exactly
    // the microphone privacy settings URL once time runs.
    onboarding.requestAccessibilityPermission();
    EXPECT_TRUE(coordinator->handlers().hotkeys.permissionPolling().isRunning());
    onboarding.requestMicrophonePermission();
    time.runUntilIdle();
    EXPECT_EQ(desktop.workspace().openedURLs(),
              std::vector<std::string>{std::string(HotkeyControl::kMicrophonePrivacySettingsURL)});
}

TEST_F(DictationSessionCoordinatorRolesTest, TheSettingsClearHistoryThroughTheClearingRole) {
    makeCoordinator();
    time.runUntilIdle();
    SessionHistoryClearingRole& clearing = *coordinator;
    EXPECT_TRUE(coordinator->mountHistory(testsupport::accessTokenWithSubject("3F2504E0-4F89-41D3-9A0C-0305E82C3305")));
    // The write lease current after mounting is handed to clearHistory. Once clearing is done, the
    // store's current lease differs from it.
    const auto lease = historyStore().currentWriteLease();
    ASSERT_TRUE(lease);
    // The task from clearHistory is spawned on the main executor. It must finish within
    // runUntilIdle, and get() must not throw.
    auto cleared = concurrency::spawn(time.main(), clearing.clearHistory(*lease));
    time.runUntilIdle();
    ASSERT_TRUE(cleared.isDone());
    EXPECT_NO_THROW(cleared.get());
    EXPECT_NE(historyStore().currentWriteLease(), lease);
}

} // namespace
} // namespace orvane
