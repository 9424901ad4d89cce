/*
 * Drives the coordinator's global-shortcut handling on the simulated desktop: start-up
 * registration, refresh sources, deferral during a dictation, failure and recovery, preset
 * changes, onboarding gating, and the no-hotkey preset. Each test builds a coordinator through the
 * fixture, optionally storing a preset in defaults first. It then counts trace events by name and
 * checks the fake hotkey registrations together with the coordinator's published values. An access
 * struct exposes the dictation press state and the control's failure detail, and calls the
 * otherwise unreachable refresh entry point with a chosen source string.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane {

struct HotkeyMonitorControlTestAccess {
    // Returns a reference into the dictation press state. Tests write it directly to stage a
    // tap-toggle bring-up that never went through a key press.
    static TapToggleBringUpState& bringUp(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.tapToggleBringUpState;
    }
    // Also returned by reference, so a test can mark the hotkey as held and later check that the
    // coordinator cleared it.
    static bool& hotkeyIsHeld(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.hotkeyIsHeld;
    }
    static const std::optional<HotkeyDiagnosticDetail>& failureDetail(DictationSessionCoordinator& c) {
        return c.handlers().hotkeys.failureDetail();
    }
    // The source string decides how the refresh behaves: the test below shows that some sources
    // re-register the shortcut and others do not.
    static void refresh(DictationSessionCoordinator& c, std::string_view source) { c.refreshHotkeyMonitor(source); }
};

namespace {

using MonitorAccess = HotkeyMonitorControlTestAccess;

// A fixed session id for a bring-up phase staged by hand. It only needs to be a valid id. The
// dereference assumes the literal parses.
const platform::Uuid kMonitorBringUpSession = *platform::Uuid::parse("88888888-8888-4888-8888-888888888888");

class DictationSessionCoordinatorHotkeyMonitorControlTest : public testsupport::SessionCoordinatorFixture {
protected:
    // A preset is stored only when one is given. Passing false for activation simulates onboarding
    // being shown. The mode is a raw stored option string such as "tapToggle". Running until idle
    // completes the start-up refresh before the test begins.
    void makeMonitorCoordinator(std::optional<GlobalHotkeyShortcutPreset> preset, bool activationAllowed = true,
                                std::optional<std::string> mode = std::nullopt) {
        if (preset) {
            static_cast<void>(defaults().set(kSelectedGlobalHotkeyPresetKey, std::string(rawValue(*preset))));
        }
        testsupport::SessionCoordinatorOptions options;
        options.hotkeyActivationAllowed = activationAllowed;
        options.recordingActivationMode = std::move(mode);
        makeCoordinator(options);
        time.runUntilIdle();
    }

    std::size_t monitorCount(std::string_view name) const {
        const auto names = traceEventNames();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
    }

    const std::string& monitorStatus() const { return coordinator->published().hotkeyMonitorStatus.get(); }

    // The raw stored text, so tests compare against names such as "rightOption", not enum values.
    std::optional<std::string> storedPreset() { return defaults().string(kSelectedGlobalHotkeyPresetKey); }
};

// Start-up produces exactly one refresh request, one start and one registration, for the stored
// preset.
TEST_F(DictationSessionCoordinatorHotkeyMonitorControlTest, StartUpRegistersTheSelectedShortcut) {
    makeMonitorCoordinator(GlobalHotkeyShortcutPreset::controlOptionSpace);
    EXPECT_EQ(monitorCount("hotkey_monitor_refresh_requested"), 1u);
    EXPECT_EQ(monitorCount("hotkey_monitor_started"), 1u);
    EXPECT_TRUE(coordinator->isHotkeyMonitorStarted());
    EXPECT_EQ(monitorStatus(), "Global shortcut is running.");
    EXPECT_EQ(desktop.globalHotKeys().registrations().size(), 1u);
    EXPECT_EQ(hotkeyMonitor().registeredShortcut(), GlobalHotkeyShortcutPreset::controlOptionSpace);
}

TEST_F(DictationSessionCoordinatorHotkeyMonitorControlTest, OnlyBecomingActiveOrAManualRefreshForcesARegistration) {
    makeMonitorCoordinator(GlobalHotkeyShortcutPreset::controlOptionSpace);
    // Each registration attempt writes a "hotkey_debug" event, so counting them counts attempts.
    const auto registrationsOf = [this] { return monitorCount("hotkey_debug"); };
    const auto before = registrationsOf();
    // A poll-tick refresh with the monitor already running leaves the registration alone. Becoming
    // active does register again, yet the fake still holds one registration, so the new one
    // replaces the old.
    MonitorAccess::refresh(*coordinator, "permission_polling_tick");
    time.runUntilIdle();
    EXPECT_EQ(registrationsOf(), before);
    MonitorAccess::refresh(*coordinator, "app_did_become_active");
    time.runUntilIdle();
    EXPECT_GT(registrationsOf(), before);
    EXPECT_EQ(desktop.globalHotKeys().registrations().size(), 1u);
}

// While a dictation runs, both refresh requests are traced, but the deferral is traced only once
// and no new start is requested: the single start request is the one from start-up. After the
// cancel, the next refresh starts the monitor, bringing the start requests to 2.
TEST_F(DictationSessionCoordinatorHotkeyMonitorControlTest, ARefreshDuringADictationIsDeferredAndTracedOnce) {
    makeMonitorCoordinator(std::nullopt);
    coordinator->transition(DictationSessionEvent::sessionStarted());
    const auto requested = monitorCount("hotkey_monitor_refresh_requested");
    MonitorAccess::refresh(*coordinator, "manual");
    MonitorAccess::refresh(*coordinator, "manual");
    EXPECT_EQ(monitorCount("hotkey_monitor_refresh_requested"), requested + 2);
    EXPECT_EQ(monitorCount("hotkey_reconfiguration_deferred"), 1u);
    EXPECT_EQ(monitorCount("hotkey_monitor_start_requested"), 1u);

    coordinator->transition(DictationSessionEvent::cancelRequested());
    MonitorAccess::refresh(*coordinator, "manual");
    EXPECT_EQ(monitorCount("hotkey_monitor_start_requested"), 2u);
}

// With every registration failing, the session becomes degraded with the hotkey-registration
// reason, and the status, error message, diagnostic detail and progress phase all report it.
// Clearing the failure and running a manual refresh returns the session to idle and drops the
// detail.
TEST_F(DictationSessionCoordinatorHotkeyMonitorControlTest,
       AFailedRegistrationDegradesTheSessionUntilARefreshSucceeds) {
    desktop.globalHotKeys().failAllRegistrations(-9878);
    makeMonitorCoordinator(GlobalHotkeyShortcutPreset::controlOptionSpace);
    EXPECT_EQ(coordinator->published().state.get(),
              DictationSessionState::degraded({DictationBlockingReason::hotkeyRegistration}));
    EXPECT_EQ(monitorStatus(), "Failed to register the global shortcut.");
    EXPECT_FALSE(coordinator->isHotkeyMonitorStarted());
    EXPECT_EQ(monitorCount("hotkey_monitor_failed"), 1u);
    ASSERT_TRUE(coordinator->published().lastErrorMessage.get());
    EXPECT_TRUE(coordinator->published().lastErrorMessage.get()->starts_with("Unable to register "));
    EXPECT_EQ(MonitorAccess::failureDetail(*coordinator), HotkeyDiagnosticDetail::monitorHotkeyRegistration);
    EXPECT_EQ(coordinator->published().progressPhase.get(), DictationProgressPhase::needsAttention);

    desktop.globalHotKeys().failAllRegistrations(0);
    MonitorAccess::refresh(*coordinator, "manual");
    EXPECT_EQ(coordinator->published().state.get(), DictationSessionState::idle());
    EXPECT_EQ(monitorStatus(), "Global shortcut is running.");
    EXPECT_FALSE(MonitorAccess::failureDetail(*coordinator).has_value());
}

// Registrations fail when the change is attempted. The selection and the stored value both stay on
// Right Option, Right Option remains the monitor's shortcut and the session stays idle, yet an
// error message is still published.
TEST_F(DictationSessionCoordinatorHotkeyMonitorControlTest, AFailedPresetChangeKeepsThePreviousShortcut) {
    makeMonitorCoordinator(GlobalHotkeyShortcutPreset::rightOption);
    desktop.globalHotKeys().failAllRegistrations(-9878);
    coordinator->selectHotkeyPreset(GlobalHotkeyShortcutPreset::controlOptionSpace);
    EXPECT_EQ(coordinator->published().selectedHotkeyPreset.get(), GlobalHotkeyShortcutPreset::rightOption);
    EXPECT_EQ(storedPreset(), "rightOption");
    EXPECT_EQ(coordinator->published().lastHotkeyDebugMessage.get(),
              "The selected shortcut could not be registered. Dictation kept Right Option.");
    // The previous shortcut went back in, so the session recovered at once.
    EXPECT_EQ(coordinator->published().state.get(), DictationSessionState::idle());
    EXPECT_EQ(monitorStatus(), "Global shortcut is running.");
    EXPECT_EQ(hotkeyMonitor().registeredShortcut(), GlobalHotkeyShortcutPreset::rightOption);
    EXPECT_TRUE(coordinator->published().lastErrorMessage.get().has_value());
}

TEST_F(DictationSessionCoordinatorHotkeyMonitorControlTest, ASuccessfulPresetChangeIsRegisteredAndStored) {
    makeMonitorCoordinator(GlobalHotkeyShortcutPreset::rightOption);
    coordinator->selectHotkeyPreset(GlobalHotkeyShortcutPreset::controlOptionSpace);
    EXPECT_EQ(coordinator->published().selectedHotkeyPreset.get(), GlobalHotkeyShortcutPreset::controlOptionSpace);
    EXPECT_EQ(storedPreset(), "controlOptionSpace");
    EXPECT_EQ(coordinator->published().lastHotkeyDebugMessage.get(),
              "Global shortcut updated to Control + Option + Space.");
    EXPECT_EQ(hotkeyMonitor().registeredShortcut(), GlobalHotkeyShortcutPreset::controlOptionSpace);
    EXPECT_FALSE(coordinator->published().lastErrorMessage.get().has_value());
}

// Choosing the preset already selected leaves the debug message untouched, which shows the choice
// was a no-op. Choosing Custom a second time, however, goes through again and rewrites the
// message.
TEST_F(DictationSessionCoordinatorHotkeyMonitorControlTest, OnlyTheCustomShortcutIsRegisteredAgainWhenChosenAgain) {
    makeMonitorCoordinator(GlobalHotkeyShortcutPreset::rightOption);
    coordinator->published().lastHotkeyDebugMessage = "unchanged";
    coordinator->selectHotkeyPreset(GlobalHotkeyShortcutPreset::rightOption);
    EXPECT_EQ(coordinator->published().lastHotkeyDebugMessage.get(), "unchanged");

    coordinator->selectHotkeyPreset(GlobalHotkeyShortcutPreset::custom);
    coordinator->published().lastHotkeyDebugMessage = "unchanged";
    coordinator->selectHotkeyPreset(GlobalHotkeyShortcutPreset::custom);
    EXPECT_EQ(coordinator->published().lastHotkeyDebugMessage.get(), "Global shortcut updated to Custom.");
    // Nothing is stored for the custom shortcut, so nothing is registered; the monitor still counts as running.
    EXPECT_TRUE(desktop.globalHotKeys().registrations().empty());
    EXPECT_EQ(monitorStatus(), "Global shortcut is running.");
}

// A change during a dictation is refused with an error and the selection is kept. The three
// transitions then walk the session to done, and from done the same change is accepted.
TEST_F(DictationSessionCoordinatorHotkeyMonitorControlTest, APresetChangeDuringADictationIsRefusedButNotWhenDone) {
    makeMonitorCoordinator(GlobalHotkeyShortcutPreset::rightOption);
    coordinator->transition(DictationSessionEvent::sessionStarted());
    coordinator->selectHotkeyPreset(GlobalHotkeyShortcutPreset::fn);
    EXPECT_EQ(coordinator->published().lastErrorMessage.get(),
              "Завершите или отмените диктовку перед изменением горячей клавиши.");
    EXPECT_EQ(coordinator->published().selectedHotkeyPreset.get(), GlobalHotkeyShortcutPreset::rightOption);

    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    coordinator->transition(DictationSessionEvent::finalizationSucceeded());
    coordinator->transition(DictationSessionEvent::injectionCompleted());
    ASSERT_EQ(coordinator->published().state.get(), DictationSessionState::done());
    coordinator->selectHotkeyPreset(GlobalHotkeyShortcutPreset::fn);
    EXPECT_EQ(coordinator->published().selectedHotkeyPreset.get(), GlobalHotkeyShortcutPreset::fn);
}

// Looks at the coordinator through its settings interface. The same in-progress check and
// mid-dictation refusal apply there. After done, changing the activation mode is published at
// once.
TEST_F(DictationSessionCoordinatorHotkeyMonitorControlTest, TheSettingsRoleSeesADictationInProgressAndShowsItsMessage) {
    makeMonitorCoordinator(GlobalHotkeyShortcutPreset::rightOption);
    SessionSettingsRole& settings = *coordinator;
    EXPECT_FALSE(settings.isDictationInProgress());
    coordinator->transition(DictationSessionEvent::sessionStarted());
    EXPECT_TRUE(settings.isDictationInProgress());

    settings.showErrorMessage("Сообщение настроек");
    EXPECT_EQ(coordinator->published().lastErrorMessage.get(), "Сообщение настроек");
    settings.selectHotkeyPreset(GlobalHotkeyShortcutPreset::fn); // refused mid-dictation, through the role as well
    EXPECT_EQ(coordinator->published().selectedHotkeyPreset.get(), GlobalHotkeyShortcutPreset::rightOption);

    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    coordinator->transition(DictationSessionEvent::finalizationSucceeded());
    coordinator->transition(DictationSessionEvent::injectionCompleted());
    EXPECT_FALSE(settings.isDictationInProgress());
    settings.setRecordingActivationMode(RecordingActivationMode::holdToTalk);
    EXPECT_EQ(coordinator->published().recordingActivationMode.get(), RecordingActivationMode::holdToTalk);
}

// While activation is blocked, start-up traces one blocked start. A chosen preset is published and
// stored but not registered. Allowing activation afterwards registers that stored preset.
TEST_F(DictationSessionCoordinatorHotkeyMonitorControlTest, APresetChosenDuringOnboardingIsStoredButNotRegistered) {
    makeMonitorCoordinator(std::nullopt, /*activationAllowed=*/false);
    EXPECT_EQ(monitorCount("hotkey_monitor_start_blocked"), 1u);
    coordinator->selectHotkeyPreset(GlobalHotkeyShortcutPreset::controlOptionSpace);
    EXPECT_EQ(coordinator->published().selectedHotkeyPreset.get(), GlobalHotkeyShortcutPreset::controlOptionSpace);
    EXPECT_EQ(storedPreset(), "controlOptionSpace");
    EXPECT_TRUE(desktop.globalHotKeys().registrations().empty());
    EXPECT_EQ(monitorStatus(), "Complete onboarding to enable the global shortcut.");
    EXPECT_EQ(coordinator->published().lastHotkeyDebugMessage.get(),
              "Global shortcut selected. It will become active after onboarding.");

    coordinator->setHotkeyActivationAllowed(true, "onboarding_completed");
    EXPECT_EQ(desktop.globalHotKeys().registrations().size(), 1u);
    EXPECT_EQ(monitorStatus(), "Global shortcut is running.");
}

// Stages an in-flight tap-toggle bring-up by hand: a starting phase, a held key and a recording
// phase. Blocking activation must undo all of it, publish the cancel reason in two places, and
// remove the registration.
TEST_F(DictationSessionCoordinatorHotkeyMonitorControlTest, ShowingOnboardingCancelsABringUpAndStopsTheShortcut) {
    makeMonitorCoordinator(GlobalHotkeyShortcutPreset::controlOptionSpace, true, "tapToggle");
    MonitorAccess::bringUp(*coordinator).phase = TapToggleBringUpState::Phase::starting(kMonitorBringUpSession);
    MonitorAccess::hotkeyIsHeld(*coordinator) = true;
    coordinator->published().progressPhase = DictationProgressPhase::recording;
    const auto unlisted = monitorCount("operational_event");
    coordinator->setHotkeyActivationAllowed(false, "onboarding_presented");
    // The cancel and the stop are outside the telemetry vocabulary, so the trace keeps them as operational events.
    EXPECT_EQ(monitorCount("operational_event"), unlisted + 2);
    EXPECT_TRUE(MonitorAccess::bringUp(*coordinator).isIdle());
    EXPECT_FALSE(MonitorAccess::hotkeyIsHeld(*coordinator));
    EXPECT_EQ(coordinator->published().progressPhase.get(), DictationProgressPhase::idle);
    EXPECT_EQ(coordinator->published().lastInjectionResultDescription.get(),
              "Recording was canceled because onboarding became active.");
    EXPECT_EQ(coordinator->published().lastTranscriptionDebugMessage.get(),
              "Recording was canceled because onboarding became active.");
    EXPECT_TRUE(desktop.globalHotKeys().registrations().empty());
    EXPECT_FALSE(coordinator->isHotkeyActivationAllowed());
    EXPECT_EQ(monitorStatus(), "Complete onboarding to enable the global shortcut.");
}

// With activation already allowed and the monitor running, allowing it again requests no refresh,
// however often it is called.
TEST_F(DictationSessionCoordinatorHotkeyMonitorControlTest,
       AllowingActivationAgainWithTheMonitorRunningChangesNothing) {
    makeMonitorCoordinator(GlobalHotkeyShortcutPreset::controlOptionSpace);
    const auto requested = monitorCount("hotkey_monitor_refresh_requested");
    coordinator->setHotkeyActivationAllowed(true, "status_window_gate_satisfied");
    coordinator->setHotkeyActivationAllowed(true, "status_window_gate_satisfied");
    EXPECT_EQ(monitorCount("hotkey_monitor_refresh_requested"), requested);
}

// A live recording is cancelled, not merely deferred, when onboarding is shown. The session goes
// back to idle with one cancel event, and the shortcut is unregistered.
TEST_F(DictationSessionCoordinatorHotkeyMonitorControlTest, ShowingOnboardingWhileRecordingCancelsTheSession) {
    makeMonitorCoordinator(GlobalHotkeyShortcutPreset::controlOptionSpace);
    coordinator->transition(DictationSessionEvent::sessionStarted());
    coordinator->setHotkeyActivationAllowed(false, "onboarding_presented");
    EXPECT_EQ(coordinator->published().state.get(), DictationSessionState::idle());
    EXPECT_EQ(monitorCount("session_cancelled"), 1u);
    EXPECT_TRUE(desktop.globalHotKeys().registrations().empty());
}

// The no-hotkey preset counts as a started monitor with the running status and one start event,
// while nothing is registered.
TEST_F(DictationSessionCoordinatorHotkeyMonitorControlTest, NoHotkeyIsASuccessWithNothingRegistered) {
    makeMonitorCoordinator(GlobalHotkeyShortcutPreset::noHotkey);
    EXPECT_TRUE(coordinator->isHotkeyMonitorStarted());
    EXPECT_EQ(monitorStatus(), "Global shortcut is running.");
    EXPECT_TRUE(desktop.globalHotKeys().registrations().empty());
    EXPECT_EQ(monitorCount("hotkey_monitor_started"), 1u);
}

} // namespace
} // namespace orvane
