/*
 * Tests how the coordinator handles hotkey press, release and cancel events. Coverage includes the
 * repeat filter keyed on the last accepted press uptime, the eligibility gates, and queuing a
 * start while a dictation finalizes. It also covers the HUD and begin dispatch for eligible
 * presses and the tap-toggle paths: quick cancel, stop during bring-up and unlock of a latched
 * recording. PressHandlingTestAccess exposes press fields by reference, and the fixture builds a
 * coordinator with memory admission open or closed. A press is handled at once and its
 * continuation runs only when the test drains the virtual executor. Tests therefore check state
 * both before and after runUntilIdle.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "platform/sim/SimAXFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace orvane {

// Each accessor returns a reference into the coordinator's dictation press context, letting tests
// seed fields such as the last accepted press uptime, the double-tap anchor or the bring-up phase.
struct PressHandlingTestAccess {
    static bool& hotkeyIsHeld(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.hotkeyIsHeld;
    }
    static double& lastAcceptedPressUptime(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.lastAcceptedPressUptime;
    }
    static std::optional<double>& doubleTapAnchorPressUptime(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.doubleTapAnchorPressUptime;
    }
    static TapToggleBringUpState& bringUp(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.tapToggleBringUpState;
    }
    static std::optional<PendingSessionStart>& pendingSessionStart(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.pendingSessionStart;
    }
    static std::uint64_t& dictationPressGeneration(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.dictationPressGeneration;
    }
};

namespace {

using PressAccess = PressHandlingTestAccess;
using namespace std::chrono_literals;

class DictationSessionCoordinatorPressHandlingTest : public testsupport::SessionCoordinatorFixture {
protected:
    void makePressCoordinator(std::string mode, bool memoryAdmissionOpen = true) {
        testsupport::SessionCoordinatorOptions options;
        options.recordingActivationMode = std::move(mode);
        options.memoryAdmissionOpen = memoryAdmissionOpen;
        makeCoordinator(options);
        time.runUntilIdle();
    }

    // Converts the virtual uptime to seconds as a double, the same unit as the literal uptimes
    // such as 100.15 passed to GlobalHotkeyEvent::pressed.
    double pressUptimeNow() const { return std::chrono::duration<double>(time.uptime().time_since_epoch()).count(); }

    // A press stamped now, handled now.
    void pressNow() { coordinator->handleHotkeyEvent(GlobalHotkeyEvent::pressed(pressUptimeNow())); }

    std::size_t pressCount(std::string_view name) const {
        const auto names = traceEventNames();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
    }

    // Expected messages embed the selected preset's display name, so tests build them from the
    // published preset rather than a literal.
    std::string pressPresetName() const {
        return std::string(displayName(coordinator->published().selectedHotkeyPreset.get()));
    }

    // A state in which a press is not eligible and starts nothing: the previous dictation is being finalized.
    void enterPressFinalizing() {
        coordinator->transition(DictationSessionEvent::sessionStarted());
        coordinator->transition(DictationSessionEvent::sessionStopRequested());
        ASSERT_EQ(coordinator->published().state.get(), DictationSessionState::finalizing());
    }

    bool pressLaunchTraceHas(std::string_view line) const {
        return std::find(launchTraceLines.begin(), launchTraceLines.end(), line) != launchTraceLines.end();
    }
};

// lastAcceptedPressUptime starts at -1.0. A first press at 0.05 s is accepted, not deduplicated,
// and becomes the new last accepted uptime.
TEST_F(DictationSessionCoordinatorPressHandlingTest, TheFirstPressAfterLaunchIsNeverARepeat) {
    makePressCoordinator("holdToTalk");
    enterPressFinalizing();
    ASSERT_EQ(PressAccess::lastAcceptedPressUptime(*coordinator), -1.0);
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::pressed(0.05));
    EXPECT_EQ(pressCount("hotkey_press_deduplicated"), 0u);
    EXPECT_EQ(PressAccess::lastAcceptedPressUptime(*coordinator), 0.05);
    EXPECT_TRUE(PressAccess::hotkeyIsHeld(*coordinator));
}

// The press at 100.15 comes 150 ms after the accepted 100.0 with no release, so it is dropped and
// the last accepted uptime stays 100.0. Only the first press reached the eligibility check. The
// press at 100.2, 200 ms after 100.0, is accepted.
TEST_F(DictationSessionCoordinatorPressHandlingTest, ARepeatWithinTwoHundredMillisecondsWithoutAReleaseIsDropped) {
    makePressCoordinator("holdToTalk");
    enterPressFinalizing();
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::pressed(100.0));
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::pressed(100.15));
    const auto dropped = lastTraceEvent("hotkey_press_deduplicated");
    ASSERT_TRUE(dropped);
    EXPECT_NE(dropped->details.find("elapsed_ms=150"), std::string::npos);
    EXPECT_TRUE(pressLaunchTraceHas("hotkey: pressed dropped (dedup) elapsed_ms=150 reason=no_release_since_press "
                                    "preset=" +
                                    pressPresetName()));
    EXPECT_EQ(PressAccess::lastAcceptedPressUptime(*coordinator), 100.0);
    EXPECT_EQ(pressCount("hotkey_press_ineligible"), 1u);

    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::pressed(100.2));
    EXPECT_EQ(pressCount("hotkey_press_deduplicated"), 1u);
    EXPECT_EQ(PressAccess::lastAcceptedPressUptime(*coordinator), 100.2);
}

// The release at 100.01 lets the press at 100.02, only 20 ms after the first, count without
// deduplication.
TEST_F(DictationSessionCoordinatorPressHandlingTest, AfterAReleaseAPressCountsAtAnyInterval) {
    makePressCoordinator("tapToggle");
    enterPressFinalizing();
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::pressed(100.0));
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::released(100.01));
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::pressed(100.02));
    EXPECT_EQ(pressCount("hotkey_press_deduplicated"), 0u);
    EXPECT_EQ(PressAccess::lastAcceptedPressUptime(*coordinator), 100.02);
}

// With memory admission closed, the press is refused before any bookkeeping: the uptime stays
// -1.0, the key is not held and no press events are traced. After reopening, a press 50 ms later
// is therefore not treated as a repeat.
TEST_F(DictationSessionCoordinatorPressHandlingTest, APressRefusedByTheGatesDoesNotCountForTheRepeatFilter) {
    makePressCoordinator("holdToTalk", /*memoryAdmissionOpen=*/false);
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::pressed(100.0));
    EXPECT_EQ(PressAccess::lastAcceptedPressUptime(*coordinator), -1.0);
    EXPECT_FALSE(PressAccess::hotkeyIsHeld(*coordinator));
    EXPECT_EQ(pressCount("hotkey_press_ineligible"), 0u);
    EXPECT_EQ(pressCount("hotkey_pressed"), 0u);

    liveOptions().memoryAdmissionOpen = true;
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::pressed(100.05));
    EXPECT_EQ(pressCount("hotkey_press_deduplicated"), 0u);
    EXPECT_EQ(PressAccess::lastAcceptedPressUptime(*coordinator), 100.05);
}

// While finalizing, the press is ineligible but the progress phase switches to uploading at once.
// Draining runs the continuation, which queues a start instead of dispatching a begin.
TEST_F(DictationSessionCoordinatorPressHandlingTest, AnIneligiblePressQueuesItsStartUnlessReleasedFirst) {
    makePressCoordinator("holdToTalk");
    enterPressFinalizing();
    pressNow();
    EXPECT_EQ(pressCount("hotkey_press_ineligible"), 1u);
    EXPECT_EQ(coordinator->published().progressPhase.get(), DictationProgressPhase::uploading);
    time.runUntilIdle();
    ASSERT_TRUE(PressAccess::pendingSessionStart(*coordinator));
    EXPECT_EQ(pressCount("queued_session_start"), 1u);
    EXPECT_EQ(pressCount("begin_session_dispatch"), 0u);
    EXPECT_EQ(pressCount("main_unblocked_after_press"), 1u);
}

// A release before the executor drains makes the continuation skip, so nothing is queued.
TEST_F(DictationSessionCoordinatorPressHandlingTest, AReleaseBeforeTheContinuationRunsSkipsIt) {
    makePressCoordinator("holdToTalk");
    enterPressFinalizing();
    pressNow();
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::released(pressUptimeNow()));
    time.runUntilIdle();
    const auto skipped = lastTraceEvent("press_continuation_skipped");
    ASSERT_TRUE(skipped);
    EXPECT_FALSE(PressAccess::pendingSessionStart(*coordinator));
    EXPECT_EQ(pressCount("queued_session_start"), 0u);
}

TEST_F(DictationSessionCoordinatorPressHandlingTest, AFailedShortcutRegistrationMakesAnIdlePressIneligible) {
    // A shortcut that needs a registration, which then fails.
    static_cast<void>(defaults().set(kSelectedGlobalHotkeyPresetKey,
                                     std::string(rawValue(GlobalHotkeyShortcutPreset::controlOptionSpace))));
    // The failing registrations and the manual refresh must happen after the coordinator exists,
    // so that hasRegistrationFailed reflects them. The press is then ineligible, shows no HUD and
    // leaves the press generation at 0.
    makePressCoordinator("holdToTalk");
    desktop.globalHotKeys().failAllRegistrations(-9878);
    coordinator->refreshHotkeyMonitor("manual");
    ASSERT_TRUE(coordinator->handlers().hotkeys.hasRegistrationFailed());
    pressNow();
    EXPECT_EQ(pressCount("hotkey_press_ineligible"), 1u);
    EXPECT_EQ(pressCount("hud_shown"), 0u);
    EXPECT_EQ(PressAccess::dictationPressGeneration(*coordinator), 0u);
}

// An eligible press shows recording and the HUD synchronously, with a 0 ms delta from the press,
// and bumps the generation to 1. The begin is dispatched only after draining, with the same
// session ID as the HUD.
TEST_F(DictationSessionCoordinatorPressHandlingTest, AnEligiblePressShowsRecordingAtOnceAndDispatchesTheBegin) {
    makePressCoordinator("holdToTalk");
    pressNow();
    EXPECT_EQ(coordinator->published().progressPhase.get(), DictationProgressPhase::recording);
    EXPECT_EQ(coordinator->published().lastHotkeyEventDescription.get(), pressPresetName() + " pressed");
    EXPECT_EQ(PressAccess::dictationPressGeneration(*coordinator), 1u);
    EXPECT_TRUE(PressAccess::doubleTapAnchorPressUptime(*coordinator).has_value());
    const auto shown = lastTraceEvent("hud_shown");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->details, "delta_from_press_ms=0");
    EXPECT_EQ(pressCount("begin_session_dispatch"), 0u);
    time.runUntilIdle();
    const auto dispatched = lastTraceEvent("begin_session_dispatch");
    ASSERT_TRUE(dispatched);
    EXPECT_EQ(dispatched->sessionID, shown->sessionID);
}

// The manual paste HUD is set up directly, and its dismissal must be traced before hotkey_pressed.
TEST_F(DictationSessionCoordinatorPressHandlingTest, APressWhileTheManualPasteHudIsUpDismissesItFirst) {
    makePressCoordinator("holdToTalk");
    coordinator->published().manualPasteReason = ManualPasteReason::dispatchedUnverified;
    coordinator->published().progressPhase = DictationProgressPhase::manualPaste;
    pressNow();
    const auto dismissed = lastTraceEvent("manualPaste_dismissed_before_press_capture");
    ASSERT_TRUE(dismissed);
    const auto names = traceEventNames();
    const auto dismissedAt = std::find(names.begin(), names.end(), "manualPaste_dismissed_before_press_capture");
    const auto pressedAt = std::find(names.begin(), names.end(), "hotkey_pressed");
    EXPECT_LT(dismissedAt, pressedAt);
}

// The second tap comes 300 ms after the first, inside the traced 450 ms window, so it cancels the
// start still being brought up.
TEST_F(DictationSessionCoordinatorPressHandlingTest, AQuickSecondTapCancelsTheStart) {
    makePressCoordinator("tapToggle");
    pressNow();
    ASSERT_FALSE(PressAccess::bringUp(*coordinator).isIdle());
    time.advance(300ms);
    pressNow();
    const auto cancelled = lastTraceEvent("tap_toggle_quick_cancel");
    ASSERT_TRUE(cancelled);
    EXPECT_NE(cancelled->details.find("interval_ms=300"), std::string::npos);
    EXPECT_NE(cancelled->details.find("window_ms=450"), std::string::npos);
    EXPECT_TRUE(std::any_of(launchTraceLines.begin(), launchTraceLines.end(), [](const std::string& line) {
        return line.starts_with("hotkey: tap-to-lock quick cancel interval_ms=300 state=");
    }));
}

TEST_F(DictationSessionCoordinatorPressHandlingTest, ASecondTapOutsideTheQuickWindowDuringBringUpRequestsAStop) {
    makePressCoordinator("tapToggle");
    const auto sessionID = *platform::Uuid::parse("33333333-3333-4333-8333-333333333333");
    // The bring-up of another tap is still running (its begin awaits the microphone answer).
    PressAccess::bringUp(*coordinator).phase = TapToggleBringUpState::Phase::starting(sessionID);
    // Anchor and last accepted press are both 500 ms old, outside the 450 ms quick-cancel window,
    // so this tap requests a stop instead.
    PressAccess::doubleTapAnchorPressUptime(*coordinator) = pressUptimeNow() - 0.5;
    PressAccess::lastAcceptedPressUptime(*coordinator) = pressUptimeNow() - 0.5;
    pressNow();
    EXPECT_EQ(PressAccess::bringUp(*coordinator).phase, TapToggleBringUpState::Phase::stopRequested(sessionID));
    EXPECT_EQ(pressCount("tap_toggle_stop_requested_during_bring_up"), 1u);
    EXPECT_EQ(lastTraceEvent("tap_toggle_stop_requested_during_bring_up")->sessionID, sessionID.upperString());
    EXPECT_EQ(launchTraceLines.back(),
              "hotkey: tap-to-lock stop requested during bring-up session_id=" + sessionID.upperString());
    EXPECT_EQ(coordinator->published().lastHotkeyEventDescription.get(),
              pressPresetName() + " tapped (stop requested while starting)");

    // Another tap 500 ms later traces a second stop request, keeps the same stopRequested phase
    // and still emits no hotkey_pressed event.
    time.advance(500ms);
    pressNow();
    EXPECT_EQ(pressCount("tap_toggle_stop_requested_during_bring_up"), 2u);
    EXPECT_EQ(PressAccess::bringUp(*coordinator).phase, TapToggleBringUpState::Phase::stopRequested(sessionID));
    EXPECT_EQ(pressCount("hotkey_pressed"), 0u);
}

// The recording is latched and held, with the anchor 2500 ms back. A tap then unlocks it, clears
// the held flag and anchor, and finalizes with lock_hold_ms=2500.
TEST_F(DictationSessionCoordinatorPressHandlingTest, ATapOnALatchedRecordingUnlocksAndFinalizes) {
    makePressCoordinator("tapToggle");
    coordinator->transition(DictationSessionEvent::sessionStarted());
    coordinator->published().isRecordingLocked = true;
    PressAccess::hotkeyIsHeld(*coordinator) = true;
    PressAccess::doubleTapAnchorPressUptime(*coordinator) = pressUptimeNow();
    time.advance(2500ms);
    pressNow();
    EXPECT_FALSE(coordinator->published().isRecordingLocked.get());
    EXPECT_FALSE(PressAccess::hotkeyIsHeld(*coordinator));
    EXPECT_FALSE(PressAccess::doubleTapAnchorPressUptime(*coordinator).has_value());
    const auto finalized = lastTraceEvent("tap_toggle_lock_off_finalize");
    ASSERT_TRUE(finalized);
    EXPECT_EQ(finalized->details, "lock_hold_ms=2500");
    EXPECT_TRUE(
        pressLaunchTraceHas("hotkey: tap-toggle stop \u2192 finalize hold_ms=2500 preset=" + pressPresetName()));
    EXPECT_EQ(coordinator->published().lastHotkeyEventDescription.get(),
              pressPresetName() + " tapped (lock off, finalising)");
}

// A cancel before draining makes the continuation skip and frees the bring-up. One second later a
// new press starts normally, which makes two hotkey_pressed events in all and no stop request.
TEST_F(DictationSessionCoordinatorPressHandlingTest, ATapStartCancelledBeforeItsContinuationFreesTheBringUp) {
    makePressCoordinator("tapToggle");
    pressNow();
    ASSERT_FALSE(PressAccess::bringUp(*coordinator).isIdle());
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::cancelRequested(pressUptimeNow()));
    time.runUntilIdle();
    EXPECT_EQ(pressCount("press_continuation_skipped"), 1u);
    EXPECT_TRUE(PressAccess::bringUp(*coordinator).isIdle());

    time.advance(1s);
    pressNow();
    EXPECT_EQ(pressCount("tap_toggle_stop_requested_during_bring_up"), 0u);
    EXPECT_EQ(pressCount("hotkey_pressed"), 2u);
}

// The secure-field fixture blocks the press before recording: no HUD, no begin dispatch, no
// unblock trace, and the generation stays 0.
TEST_F(DictationSessionCoordinatorPressHandlingTest, APressIntoASecureFieldEndsWithoutABegin) {
    makePressCoordinator("holdToTalk");
    platform::sim::fixtures::browserSecureField(desktop);
    pressNow();
    time.runUntilIdle();
    EXPECT_EQ(pressCount("secure_field_pre_record_blocked"), 1u);
    EXPECT_EQ(pressCount("hud_shown"), 0u);
    EXPECT_EQ(pressCount("begin_session_dispatch"), 0u);
    EXPECT_EQ(pressCount("main_unblocked_after_press"), 0u);
    EXPECT_EQ(PressAccess::dictationPressGeneration(*coordinator), 0u);
}

} // namespace
} // namespace orvane
