/*
 * Tests the coordinator's lifecycle hooks: the hotkey monitor refreshes it requests, permission
 * status refresh, hotkey diagnostics reaching the timeline, and changes to the recording
 * activation mode. Each test builds the coordinator through the fixture's makeCoordinator and
 * drives virtual time with runUntilIdle. Results are read from trace events, published values and
 * stored defaults. LifecycleTestAccess reaches into the coordinator's handlers to fire a
 * permission refresh and to set the capture's bound session ID. Tests that reset the coordinator
 * and then fire a stored hook or a notification check that nothing more is recorded.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/diagnostics/journal/OrdinaryHotkeyDiagnosticTimelineBuffer.h"

#include <gtest/gtest.h>

namespace orvane {

// Static helpers that go through the coordinator's handlers, so tests can trigger a permission
// refresh or bind a capture session ID without a real capture.
struct LifecycleTestAccess {
    static void refreshPermissionStatuses(DictationSessionCoordinator& c) {
        c.handlers().hotkeys.refreshPermissionStatuses();
    }
    // Returned by reference so a test can assign it. A set value makes a mode change be refused as
    // though a capture were starting, as AStartingCaptureAlsoRefusesTheModeChange checks.
    static std::optional<platform::Uuid>& captureBoundSessionID(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().capture.sessionID;
    }
};

namespace {

using LifecycleAccess = LifecycleTestAccess;

// A global-source modifier-flags press of the rightOption shortcut. Only the uptime differs
// between the two observations sent in HotkeyObservationsReachTheTimelineWhileTheCoordinatorLives
// (12.5, then 13.0).
HotkeyMonitorDiagnosticEvent lifecycleHotkeyObservation(double uptime) {
    HotkeyMonitorDiagnosticEvent event;
    event.uptime = uptime;
    event.source = HotkeyMonitorDiagnosticEvent::Source::global;
    event.code = HotkeyMonitorDiagnosticEvent::Code::modifierFlagsChanged;
    event.shortcut = "rightOption";
    event.transition = HotkeyMonitorDiagnosticEvent::Transition::pressed;
    return event;
}

class DictationSessionCoordinatorLifecycleTest : public testsupport::SessionCoordinatorFixture {
protected:
    // Counts every "hotkey_monitor_refresh_requested" name in the trace, so each requested refresh
    // adds one wherever it falls.
    std::size_t lifecycleRefreshCount() const {
        const auto names = traceEventNames();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), "hotkey_monitor_refresh_requested"));
    }
};

// The count goes 0 right after construction, 1 after the first idle run, 2 after launch and 3
// after activation, one refresh per step.
TEST_F(DictationSessionCoordinatorLifecycleTest, TheShortcutIsRefreshedAfterConstructionAndAtLaunchAndActivation) {
    makeCoordinator();
    EXPECT_EQ(lifecycleRefreshCount(), 0u) << "not while the initializer runs";
    // The first refresh is scheduled rather than done inside the constructor, so only running
    // virtual time delivers it.
    time.runUntilIdle();
    EXPECT_EQ(lifecycleRefreshCount(), 1u);
    desktop.application().finishLaunching();
    time.runUntilIdle();
    EXPECT_EQ(lifecycleRefreshCount(), 2u);
    desktop.application().activateIgnoringOtherApps();
    time.runUntilIdle();
    EXPECT_EQ(lifecycleRefreshCount(), 3u);
}

TEST_F(DictationSessionCoordinatorLifecycleTest, LifecycleNotificationsAfterTheCoordinatorIsGoneDoNothing) {
    makeCoordinator();
    time.runUntilIdle();
    // Resetting before the launch notification checks that the notification no longer reaches the
    // coordinator. The count stays at the 1 from construction.
    coordinator.reset();
    desktop.application().finishLaunching();
    time.runUntilIdle();
    EXPECT_EQ(lifecycleRefreshCount(), 1u);
}

TEST_F(DictationSessionCoordinatorLifecycleTest, PermissionStatusesFollowThePlatformOnRefresh) {
    makeCoordinator();
    // Changing the platform alone does not update the published statuses. The next expectation
    // still sees authorized until a refresh is called.
    desktop.permissions().setMicrophoneAuthorization(platform::MicrophoneAuthorization::denied);
    desktop.permissions().setAccessibilityTrusted(false);
    EXPECT_EQ(coordinator->published().microphonePermissionStatus.get(), MicrophonePermissionStatus::authorized);
    LifecycleAccess::refreshPermissionStatuses(*coordinator);
    EXPECT_EQ(coordinator->published().microphonePermissionStatus.get(), MicrophonePermissionStatus::denied);
    EXPECT_EQ(coordinator->published().accessibilityPermissionStatus.get(), AccessibilityPermissionStatus::denied);
}

TEST_F(DictationSessionCoordinatorLifecycleTest, HotkeyObservationsReachTheTimelineWhileTheCoordinatorLives) {
    makeCoordinator();
    ASSERT_TRUE(hotkeyMonitor().onDiagnosticEvent);
    const std::size_t before = hotkeyTimeline().size();
    hotkeyMonitor().onDiagnosticEvent(lifecycleHotkeyObservation(12.5));
    EXPECT_EQ(hotkeyTimeline().size(), before + 1);
    EXPECT_TRUE(lastTraceEvent("support_hotkey")) << "the journal turned the observation into a trace event";

    // The hook is copied before the reset so it can be called once the coordinator is gone. The
    // timeline stays at before + 1.
    auto hook = hotkeyMonitor().onDiagnosticEvent;
    coordinator.reset();
    hook(lifecycleHotkeyObservation(13.0));
    EXPECT_EQ(hotkeyTimeline().size(), before + 1) << "no timeline entry once the coordinator is gone";
}

TEST_F(DictationSessionCoordinatorLifecycleTest, TheActivationModeChangesBetweenDictationsAndIsStored) {
    makeCoordinator();
    coordinator->setRecordingActivationMode(RecordingActivationMode::holdToTalk);
    EXPECT_EQ(coordinator->published().recordingActivationMode.get(), RecordingActivationMode::holdToTalk);
    EXPECT_EQ(loadRecordingActivationMode(defaults()), RecordingActivationMode::holdToTalk);
    ASSERT_TRUE(lastTraceEvent("recording_activation_mode_changed"));

    // Setting the mode that is already set leaves the trace event count unchanged.
    const std::size_t before = traceEvents().size();
    coordinator->setRecordingActivationMode(RecordingActivationMode::holdToTalk);
    EXPECT_EQ(traceEvents().size(), before) << "the same mode changes nothing and traces nothing";
}

TEST_F(DictationSessionCoordinatorLifecycleTest, TheActivationModeIsRefusedWhileADictationRuns) {
    makeCoordinator();
    // sessionStarted creates a live session, so the setter refuses. It leaves tapToggle both
    // published and stored, and traces the refusal under the live session's ID in upper case.
    coordinator->transition(DictationSessionEvent::sessionStarted());
    coordinator->setRecordingActivationMode(RecordingActivationMode::holdToTalk);
    EXPECT_EQ(coordinator->published().recordingActivationMode.get(), RecordingActivationMode::tapToggle);
    EXPECT_EQ(loadRecordingActivationMode(defaults()), RecordingActivationMode::tapToggle);
    const auto refused = lastTraceEvent("recording_activation_mode_change_refused");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->sessionID, coordinator->liveSessionID()->upperString());
    EXPECT_FALSE(lastTraceEvent("recording_activation_mode_changed"));
}

TEST_F(DictationSessionCoordinatorLifecycleTest, AStartingCaptureAlsoRefusesTheModeChange) {
    makeCoordinator();
    // Takes the pending or live session ID if there is one, else a fixed parsed UUID. Either way
    // only the capture's bound ID is set, with no session transition.
    LifecycleAccess::captureBoundSessionID(*coordinator) =
        coordinator->pendingOrLiveSessionID().value_or(*platform::Uuid::parse("0f0e0d0c-0b0a-4908-8706-050403020100"));
    coordinator->setRecordingActivationMode(RecordingActivationMode::holdToTalk);
    EXPECT_EQ(coordinator->published().recordingActivationMode.get(), RecordingActivationMode::tapToggle);
    EXPECT_TRUE(lastTraceEvent("recording_activation_mode_change_refused"));
}

} // namespace
} // namespace orvane
