/*
 * Feeds global hotkey events to the coordinator and checks how each one is routed. An event may be
 * blocked during onboarding, taken by a scoped consumer, ignored as a stale, tap-toggle or locked
 * release, end a hold, cancel a queued start, or dismiss the undo banner. The access struct
 * returns references into the press state of the handlers' dictation context, so a test can put
 * the key into a held state or queue a pending start before sending an event and read the same
 * fields afterwards. The fixture subclass builds the coordinator with a mode, counts trace events
 * by name, and queues a start whose probe cannot finish on its own. Results come from the trace,
 * the launch trace lines and the published values.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"

#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace orvane {

// Each accessor returns a reference into the live press state, so a write through it changes what
// the next handleHotkeyEvent sees.
struct HotkeyRoutingTestAccess {
    static bool& hotkeyIsHeld(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.hotkeyIsHeld;
    }
    static std::optional<double>& hotkeyPressUptime(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.hotkeyPressUptime;
    }
    static double& lastPhysicalReleaseUptime(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.lastPhysicalReleaseUptime;
    }
    static std::optional<double>& lastReleasedHoldDuration(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.lastReleasedHoldDuration;
    }
    static platform::Uuid& activeSessionID(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().id;
    }
    static std::optional<PendingSessionStart>& pendingSessionStart(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.pendingSessionStart;
    }
    static std::optional<concurrency::WallInstant>& sessionStartDate(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.sessionStartDate;
    }
};

namespace {

using RoutingAccess = HotkeyRoutingTestAccess;

class DictationSessionCoordinatorHotkeyRoutingTest : public testsupport::SessionCoordinatorFixture {
protected:
    // Builds the coordinator and lets its start-up run.
    void makeRoutingCoordinator(std::optional<std::string> mode, bool activationAllowed = true) {
        testsupport::SessionCoordinatorOptions options;
        options.recordingActivationMode = std::move(mode);
        options.hotkeyActivationAllowed = activationAllowed;
        makeCoordinator(options);
        time.runUntilIdle();
    }

    // Simulated uptime in seconds, the unit that hotkey events carry.
    double routingUptimeNow() const { return std::chrono::duration<double>(time.uptime().time_since_epoch()).count(); }

    std::size_t routingCount(std::string_view name) const {
        const auto names = traceEventNames();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
    }

    std::string routingPresetName() const {
        return std::string(displayName(coordinator->published().selectedHotkeyPreset.get()));
    }

    // A start waiting behind a busy session, with a selection probe that has not finished.
    concurrency::TaskHandle<SelectionProbeResult> queueRoutingStart() {
        PendingSessionStart start;
        start.sessionID = *platform::Uuid::parse("77777777-7777-4777-8777-777777777777");
        start.hotkeyPressDate = time.wallNow();
        // The probe runs on the main executor and sleeps 30 simulated seconds, so it stays
        // unfinished until a test cancels it or drains the clock.
        auto probe = concurrency::spawn<SelectionProbeResult>(time.main(), routingProbeThatWaits());
        start.selectionProbeTask = probe;
        RoutingAccess::pendingSessionStart(*coordinator) = std::move(start);
        return probe;
    }

    static concurrency::Task<SelectionProbeResult> routingProbeThatWaits() {
        co_await concurrency::sleepFor(std::chrono::seconds(30));
        co_return SelectionProbeResult::noSelection();
    }

    // A start followed by a stop request leaves the state finalizing, which is the busy session a
    // queued start waits behind.
    void enterRoutingFinalizing() {
        coordinator->transition(DictationSessionEvent::sessionStarted());
        coordinator->transition(DictationSessionEvent::sessionStopRequested());
    }

    // A press that is already held: the state the release and cancel paths start from.
    void holdRoutingKey(double pressUptime) {
        RoutingAccess::hotkeyIsHeld(*coordinator) = true;
        RoutingAccess::hotkeyPressUptime(*coordinator) = pressUptime;
    }
};

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest, OnboardingBlocksEveryEventAndChangesNothing) {
    makeRoutingCoordinator(std::nullopt, false);
    // The hold is set before the events, so the test can show that onboarding leaves it untouched.
    holdRoutingKey(5.0);
    const GlobalHotkeyEvent events[] = {GlobalHotkeyEvent::pressed(10.0), GlobalHotkeyEvent::released(11.0),
                                        GlobalHotkeyEvent::cancelRequested(12.0)};
    for (const auto& event : events) {
        coordinator->handleHotkeyEvent(event);
    }
    // Each of the three events is traced as arrived and then as blocked. The press fields keep the
    // values set above, and the release uptime keeps its starting value of -1.0.
    EXPECT_EQ(routingCount("hotkey_callback_arrived"), 3u);
    EXPECT_EQ(routingCount("hotkey_blocked_onboarding"), 3u);
    EXPECT_TRUE(RoutingAccess::hotkeyIsHeld(*coordinator));
    EXPECT_EQ(RoutingAccess::hotkeyPressUptime(*coordinator), 5.0);
    EXPECT_EQ(RoutingAccess::lastPhysicalReleaseUptime(*coordinator), -1.0);
    EXPECT_EQ(coordinator->published().lastHotkeyEventDescription.get(), "No hotkey events yet.");
    EXPECT_EQ(
        std::count(launchTraceLines.begin(), launchTraceLines.end(), "hotkey: ignored while onboarding is active"), 3);
}

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest, AScopedConsumerTakesEachEventBeforeAnyHandling) {
    makeRoutingCoordinator(std::nullopt);
    std::vector<GlobalHotkeyEvent> consumed;
    // Returning true claims the event, so the coordinator's own handling never runs.
    coordinator->setScopedHotkeyEventHandler([&](const GlobalHotkeyEvent& event) {
        consumed.push_back(event);
        return true;
    });
    holdRoutingKey(5.0);
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::released(6.0));
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::cancelRequested(7.0));
    EXPECT_EQ(consumed.size(), 2u);
    EXPECT_EQ(routingCount("hotkey_routed_scoped"), 2u);
    // Both events were consumed, so the hold set above is still in place.
    EXPECT_TRUE(RoutingAccess::hotkeyIsHeld(*coordinator));
    EXPECT_EQ(routingCount("hotkey_released"), 0u);
    EXPECT_EQ(routingCount("hotkey_cancel_requested"), 0u);
}

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest, AConsumerThatDeclinesLetsTheEventThrough) {
    makeRoutingCoordinator("tapToggle");
    // Returning false passes the event on, and the tap-toggle release path handles it.
    coordinator->setScopedHotkeyEventHandler([](const GlobalHotkeyEvent&) { return false; });
    holdRoutingKey(5.0);
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::released(6.0));
    EXPECT_EQ(routingCount("hotkey_routed_scoped"), 0u);
    EXPECT_EQ(routingCount("release_ignored_tap_toggle"), 1u);
}

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest, TheCallbackTraceCarriesTheTransitionFields) {
    makeRoutingCoordinator(std::nullopt, false);
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::released(12.3456));
    const auto arrived = lastTraceEvent("hotkey_callback_arrived");
    ASSERT_TRUE(arrived && arrived->metadata);
    EXPECT_EQ(arrived->metadata->at("support_transition"), "released");
    // 12.3456 s becomes 12345 ms, so the fraction of a millisecond is dropped, not rounded.
    EXPECT_EQ(arrived->metadata->at("support_event_uptime_ms"), "12345");
    EXPECT_FALSE(arrived->sessionID.has_value());

    // A cancel request carries no transition field.
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::cancelRequested(12.5));
    const auto cancelled = lastTraceEvent("hotkey_callback_arrived");
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->metadata && cancelled->metadata->contains("support_transition"));
}

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest, AReleaseOlderThanTheAcceptedPressIsStaleAndEndsNothing) {
    makeRoutingCoordinator("holdToTalk");
    holdRoutingKey(20.0);
    // The release at 19.5 s comes before the accepted press at 20.0 s, so it is treated as stale.
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::released(19.5));
    EXPECT_EQ(routingCount("hotkey_release_ignored"), 1u);
    EXPECT_TRUE(RoutingAccess::hotkeyIsHeld(*coordinator));
    EXPECT_EQ(RoutingAccess::lastPhysicalReleaseUptime(*coordinator), -1.0);
    EXPECT_EQ(routingCount("hotkey_released"), 0u);
    EXPECT_EQ(launchTraceLines.back(), "hotkey: stale release ignored after a newer accepted press");
}

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest, ATapToggleReleaseKeepsTheHoldAndTracesThePhysicalHold) {
    makeRoutingCoordinator("tapToggle");
    holdRoutingKey(30.0);
    // 30.8125 - 30.0 = 0.8125 s, which is traced as physical_held_ms=812 once the fraction is
    // dropped. The release is recorded but the hold is kept.
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::released(30.8125));
    EXPECT_TRUE(RoutingAccess::hotkeyIsHeld(*coordinator));
    EXPECT_EQ(RoutingAccess::lastPhysicalReleaseUptime(*coordinator), 30.8125);
    const auto ignored = lastTraceEvent("release_ignored_tap_toggle");
    ASSERT_TRUE(ignored);
    // The stored trace keeps only its checked tokens; the launch trace shows the whole line.
    EXPECT_EQ(ignored->details, "physical_held_ms=812");
    EXPECT_EQ(ignored->sessionID, RoutingAccess::activeSessionID(*coordinator).upperString());
    EXPECT_EQ(launchTraceLines.back(),
              "hotkey: released ignored (tap-to-lock) physical_held_ms=812 state=idle preset=" +
                  std::string(displayName(coordinator->published().selectedHotkeyPreset.get())));
}

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest, ATapToggleReleaseWithoutAPressReportsAnUnknownHold) {
    makeRoutingCoordinator("tapToggle");
    // No press uptime was set, so the held time is reported as -1.
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::released(30.0));
    EXPECT_TRUE(lastTraceEvent("release_ignored_tap_toggle"));
    EXPECT_EQ(launchTraceLines.back(),
              "hotkey: released ignored (tap-to-lock) physical_held_ms=-1 state=idle preset=" +
                  std::string(displayName(coordinator->published().selectedHotkeyPreset.get())));
}

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest, ALockedHoldToTalkReleaseIsIgnoredButNoLongerHeld) {
    makeRoutingCoordinator("holdToTalk");
    coordinator->transition(DictationSessionEvent::sessionStarted());
    coordinator->published().isRecordingLocked = true;
    holdRoutingKey(40.0);
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::released(41.5));
    EXPECT_FALSE(RoutingAccess::hotkeyIsHeld(*coordinator));
    // 41.5 - 40.0 gives the 1.5 s hold kept as the released duration. The locked recording stays
    // in the recording state.
    EXPECT_EQ(RoutingAccess::lastReleasedHoldDuration(*coordinator), 1.5);
    EXPECT_EQ(coordinator->published().state.get(), DictationSessionState::recording());
    const auto ignored = lastTraceEvent("release_ignored_locked");
    ASSERT_TRUE(ignored);
    EXPECT_EQ(ignored->details, "physical_held_ms=1500");
    EXPECT_EQ(routingCount("hotkey_released"), 0u);
}

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest, OnlyTimelineDebugTextsAreTraced) {
    makeRoutingCoordinator(std::nullopt);
    const auto before = routingCount("hotkey_debug");
    // This shortcut-update message only replaces the published debug text. The "Hotkey pressed"
    // message below is traced as well.
    hotkeyMonitor().onDebugEvent("Global shortcut updated to Fn.");
    time.runUntilIdle();
    EXPECT_EQ(coordinator->published().lastHotkeyDebugMessage.get(), "Global shortcut updated to Fn.");
    EXPECT_EQ(routingCount("hotkey_debug"), before);
    hotkeyMonitor().onDebugEvent("Hotkey pressed: Fn");
    time.runUntilIdle();
    EXPECT_EQ(coordinator->published().lastHotkeyDebugMessage.get(), "Hotkey pressed: Fn");
    EXPECT_EQ(routingCount("hotkey_debug"), before + 1);
}

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest,
       MonitorEventsAreHandledInALaterTurnAndNotAfterTheCoordinatorIsGone) {
    makeRoutingCoordinator(std::nullopt, false);
    auto& monitor = hotkeyMonitor();
    ASSERT_TRUE(monitor.onEvent && monitor.onDebugEvent);
    // The monitor's callbacks only schedule the handling, so nothing is traced until the simulated
    // clock runs.
    monitor.onEvent(GlobalHotkeyEvent::pressed(routingUptimeNow()));
    monitor.onDebugEvent("Hotkey pressed: Fn");
    EXPECT_EQ(routingCount("hotkey_callback_arrived"), 0u);
    time.runUntilIdle();
    EXPECT_EQ(routingCount("hotkey_callback_arrived"), 1u);
    EXPECT_EQ(routingCount("hotkey_debug"), 1u);

    monitor.onEvent(GlobalHotkeyEvent::pressed(routingUptimeNow()));
    // The queued event holds no owning reference, so after the reset and the drain the coordinator
    // no longer exists.
    const std::weak_ptr<DictationSessionCoordinator> weak = coordinator;
    coordinator.reset();
    time.runUntilIdle();
    EXPECT_TRUE(weak.expired());
}

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest, AHeldReleaseEndsTheHoldAndResetsTheHudOfAPressThatNeverBegan) {
    makeRoutingCoordinator("holdToTalk");
    coordinator->published().progressPhase = DictationProgressPhase::recording;
    holdRoutingKey(50.0);
    // 50.375 - 50.0 gives 375 ms. The launch line also shows state idle and the 450 ms hold
    // threshold.
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::released(50.375));
    EXPECT_FALSE(RoutingAccess::hotkeyIsHeld(*coordinator));
    EXPECT_EQ(coordinator->published().progressPhase.get(), DictationProgressPhase::idle);
    EXPECT_EQ(coordinator->published().lastHotkeyEventDescription.get(), routingPresetName() + " released");
    EXPECT_EQ(RoutingAccess::lastPhysicalReleaseUptime(*coordinator), 50.375);
    const auto released = lastTraceEvent("hotkey_released");
    ASSERT_TRUE(released && released->metadata);
    EXPECT_NE(released->details.find("physical_held_ms=375"), std::string::npos);
    EXPECT_EQ(released->metadata->at("support_transition"), "released");
    EXPECT_TRUE(std::find(launchTraceLines.begin(), launchTraceLines.end(),
                          "hotkey: released preset=" + routingPresetName() +
                              " physical_held_ms=375 state=idle threshold_ms=450") != launchTraceLines.end());
}

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest, AReleaseWithoutAPressTimesTheLaunchTraceFromTheSessionStart) {
    makeRoutingCoordinator("holdToTalk");
    RoutingAccess::hotkeyIsHeld(*coordinator) = true;
    // No press uptime is set, so the launch trace times the hold from the session start 1250 ms
    // back, while the released duration stays empty.
    RoutingAccess::sessionStartDate(*coordinator) = time.wallNow() - std::chrono::milliseconds(1250);
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::released(60.0));
    EXPECT_FALSE(RoutingAccess::lastReleasedHoldDuration(*coordinator).has_value());
    EXPECT_TRUE(std::any_of(launchTraceLines.begin(), launchTraceLines.end(), [](const std::string& line) {
        return line.starts_with("hotkey: released preset=") &&
               line.find(" physical_held_ms=1250 ") != std::string::npos;
    }));
}

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest, AReleaseWhileTheLastSessionIsBusyDropsTheQueuedStart) {
    makeRoutingCoordinator("holdToTalk");
    // A busy finalizing session with a queued start. Releasing the hold drops the start and
    // cancels its probe.
    enterRoutingFinalizing();
    const auto probe = queueRoutingStart();
    holdRoutingKey(70.0);
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::released(70.5));
    EXPECT_FALSE(RoutingAccess::pendingSessionStart(*coordinator));
    EXPECT_TRUE(probe.isCancelled());
    time.runUntilIdle();
}

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest, ACancelRequestEndsTheHoldAndDropsAStartNotYetRecording) {
    testsupport::SessionCoordinatorOptions options;
    options.recordingActivationMode = "tapToggle";
    // With in-flight Escape cancel turned off, the cancel request takes the hotkey path. It clears
    // the hold and the press time and drops the queued start.
    options.escapeCancelInFlightEnabled = false;
    makeCoordinator(options);
    time.runUntilIdle();
    enterRoutingFinalizing();
    const auto probe = queueRoutingStart();
    holdRoutingKey(80.0);
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::cancelRequested(81.0));
    EXPECT_FALSE(RoutingAccess::hotkeyIsHeld(*coordinator));
    EXPECT_FALSE(RoutingAccess::hotkeyPressUptime(*coordinator).has_value());
    EXPECT_FALSE(RoutingAccess::pendingSessionStart(*coordinator));
    EXPECT_TRUE(probe.isCancelled());
    EXPECT_EQ(coordinator->published().lastHotkeyEventDescription.get(), "The active recording was canceled.");
    EXPECT_EQ(routingCount("hotkey_cancel_requested"), 1u);
    EXPECT_TRUE(std::find(launchTraceLines.begin(), launchTraceLines.end(),
                          "hotkey: cancelRequested state=finalizing") != launchTraceLines.end());
    time.runUntilIdle();
}

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest, EscapeOnTheUndoBannerDismissesIt) {
    testsupport::SessionCoordinatorOptions options;
    options.escapeCancelInFlightEnabled = true;
    options.undoCancelBannerEnabled = true;
    makeCoordinator(options);
    time.runUntilIdle();
    // With both options on, these two published values arm Escape for the undo banner.
    coordinator->published().manualPasteReason = ManualPasteReason::cancelledUndo;
    coordinator->published().progressPhase = DictationProgressPhase::manualPaste;
    ASSERT_TRUE(coordinator->isUndoBannerEscapeArmed());
    coordinator->handleHotkeyEvent(GlobalHotkeyEvent::cancelRequested(90.0));
    EXPECT_EQ(routingCount("undo_cancel_banner_dismissed_escape"), 1u);
}

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest, AKeyPressOnTheRegisteredShortcutReachesTheRouter) {
    // The result is discarded. The preset is stored before construction, so the coordinator starts
    // with that shortcut selected.
    static_cast<void>(defaults().set(kSelectedGlobalHotkeyPresetKey, std::string("controlOptionSpace")));
    makeRoutingCoordinator("holdToTalk");
    const auto shortcut = fixedCarbonShortcut(GlobalHotkeyShortcutPreset::controlOptionSpace);
    ASSERT_TRUE(shortcut);
    // The simulated desktop delivers a press of the shortcut's key code and modifiers, which
    // arrives through the monitor like a real key.
    desktop.globalHotKeys().userPressesHotKey(shortcut->keyCode, shortcut->modifiers, routingUptimeNow());
    time.runUntilIdle();
    const auto arrived = lastTraceEvent("hotkey_callback_arrived");
    ASSERT_TRUE(arrived && arrived->metadata);
    EXPECT_EQ(arrived->metadata->at("support_transition"), "pressed");
    EXPECT_TRUE(RoutingAccess::hotkeyIsHeld(*coordinator));
    EXPECT_EQ(coordinator->published().lastHotkeyEventDescription.get(), "Control + Option + Space pressed");

    // Releasing 0.5 s later ends the hold and traces one release.
    desktop.globalHotKeys().userReleasesHotKey(shortcut->keyCode, shortcut->modifiers, routingUptimeNow() + 0.5);
    time.runUntilIdle();
    EXPECT_FALSE(RoutingAccess::hotkeyIsHeld(*coordinator));
    EXPECT_EQ(routingCount("hotkey_released"), 1u);
}

} // namespace
} // namespace orvane
