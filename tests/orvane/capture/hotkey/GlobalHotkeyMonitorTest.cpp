/*
 * Drives GlobalHotkeyMonitor against a simulated desktop, a simulated Carbon hot-key service and
 * simulated preferences. Virtual time means posted work runs only when a test lets it. The fixture
 * routes every callback into vectors: posted hotkey events, debug lines, diagnostic events and
 * calls to the Escape-cancel arm hook. Hot-key presets go through Carbon registrations, while
 * modifier-only and fn presets go through keyboard monitors. The tests cover both paths plus the
 * fn delay, Escape cancellation, Escape capture, start and stop bookkeeping, and how diagnostics
 * are gathered and capped.
 */
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"

#include "concurrency/VirtualTime.h"
#include "orvane/capture/hotkey/CustomHotkeyStore.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitorError.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimGlobalHotKeys.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Preset = GlobalHotkeyShortcutPreset;
using platform::KeyEvent;
using platform::KeyEventType;
using Registration = platform::sim::SimGlobalHotKeys::Registration;
namespace flag = platform::modifier_flag;

// Every registration the monitor makes carries this signature; the main shortcut takes id 1, and
// Escape-capture combos take ids from 100 up.
constexpr std::uint32_t kMonitorSignature = GlobalHotkeyMonitor::kSignature;

// Builds a modifier-change event; tests pair each modifier flag with the device bit they use for
// the physical key.
KeyEvent monitorFlagsEvent(std::uint16_t keyCode, std::uint64_t flags, double timestamp = 50.0) {
    return KeyEvent{
        .type = KeyEventType::flagsChanged, .keyCode = keyCode, .modifierFlags = flags, .timestamp = timestamp};
}

KeyEvent monitorKeyDown(std::uint16_t keyCode, std::uint64_t flags = 0, double timestamp = 50.0) {
    return KeyEvent{.type = KeyEventType::keyDown, .keyCode = keyCode, .modifierFlags = flags, .timestamp = timestamp};
}

class GlobalHotkeyMonitorTest : public ::testing::Test {
protected:
    GlobalHotkeyMonitorTest() {
        // Another application is put in front by default; one test later brings the monitor's own
        // app forward to reach its local monitor.
        desktop.launchFrontmost(platform::sim::SimAppSpec{.bundleIdentifier = "com.example.editor", .name = "Editor"});
        // The last port reads escapeCancelInFlight, so a test can flip the Escape-cancel switch
        // between starts.
        monitor = std::make_unique<GlobalHotkeyMonitor>(
            GlobalHotkeyMonitor::Ports{time.main(), desktop.keyboard(), hotKeys, defaults, desktop.log(),
                                       "com.varnel.dictation", [this] { return escapeCancelInFlight; }});
        monitor->onEvent = [this](GlobalHotkeyEvent event) {
            // Every event must arrive on the main executor, whichever thread saw the key.
            EXPECT_TRUE(time.main().isCurrent());
            events.push_back(event);
        };
        monitor->onDebugEvent = [this](std::string line) { debugLines.push_back(std::move(line)); };
        monitor->onDiagnosticEvent = [this](HotkeyMonitorDiagnosticEvent event) {
            diagnostics.push_back(std::move(event));
        };
        monitor->isCancelGestureExpected = [this] { return cancelExpected; };
        monitor->onEscapeCancelArm = [this] {
            // Records how many events were already posted when the arm hook ran, so a test can
            // place the arm relative to the cancel event.
            ++escapeArms;
            armsBeforeEvents.push_back(events.size());
        };
    }

    // Running until idle after each key lets the monitor's posted tasks deliver before the next
    // key arrives.
    void type(KeyEvent event) {
        desktop.keyboard().userTypes(event);
        time.runUntilIdle();
    }

    std::vector<GlobalHotkeyEvent::Kind> kinds() const {
        std::vector<GlobalHotkeyEvent::Kind> result;
        for (const auto& event : events)
            result.push_back(event.kind);
        return result;
    }

    bool debugLineSeen(std::string_view text) const {
        for (const auto& line : debugLines)
            if (line == text)
                return true;
        return false;
    }

    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimGlobalHotKeys hotKeys{desktop};
    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.v2.prod.defaults"};
    // Defaults to on, so Escape is watched unless a test turns the switch off.
    bool escapeCancelInFlight = true;
    bool cancelExpected = false;
    int escapeArms = 0;
    std::vector<std::size_t> armsBeforeEvents;
    std::unique_ptr<GlobalHotkeyMonitor> monitor;
    std::vector<GlobalHotkeyEvent> events;
    std::vector<std::string> debugLines;
    std::vector<HotkeyMonitorDiagnosticEvent> diagnostics;
};

using Kind = GlobalHotkeyEvent::Kind;

TEST_F(GlobalHotkeyMonitorTest, AHotKeyPresetPostsEveryPressAndReleaseInOrderOnTheMainExecutor) {
    // controlOptionSpace registers key 49 with control and option, which is mask 0x1800.
    monitor->start(Preset::controlOptionSpace);
    EXPECT_EQ(hotKeys.registrations(), (std::vector<Registration>{{49, 0x1800, {kMonitorSignature, 1}}}));
    hotKeys.userPressesHotKey(49, 0x1800, 10.5);
    hotKeys.userPressesHotKey(49, 0x1800, 10.6);
    // Two presses come before one release; each press is posted separately rather than collapsed.
    hotKeys.userReleasesHotKey(49, 0x1800, 10.9);
    time.runUntilIdle();
    EXPECT_EQ(events,
              (std::vector<GlobalHotkeyEvent>{GlobalHotkeyEvent::pressed(10.5), GlobalHotkeyEvent::pressed(10.6),
                                              GlobalHotkeyEvent::released(10.9)}));
    EXPECT_TRUE(debugLineSeen("Hotkey pressed: Control + Option + Space"));
    EXPECT_TRUE(debugLineSeen("Hotkey released: Control + Option + Space"));
    EXPECT_TRUE(debugLineSeen("Registered global shortcut: Control + Option + Space via carbon"));
    // One diagnostic per Carbon event: two presses and a release.
    ASSERT_EQ(diagnostics.size(), 3u);
    EXPECT_EQ(diagnostics[0].code, HotkeyMonitorDiagnosticEvent::Code::carbonPressed);
    EXPECT_EQ(diagnostics[2].code, HotkeyMonitorDiagnosticEvent::Code::carbonReleased);
    EXPECT_EQ(diagnostics[2].activeBefore, true);
    EXPECT_EQ(diagnostics[2].activeAfter, false);
    EXPECT_EQ(diagnostics[0].keyCode, 49);
    EXPECT_EQ(diagnostics[0].modifierFlags, 0x1800u);
    EXPECT_EQ(diagnostics[0].shortcut, "controlOptionSpace");
    EXPECT_FALSE(diagnostics[0].wasGuidedCapture);
}

TEST_F(GlobalHotkeyMonitorTest, ForeignUnknownOrUnreadableHotKeyEventsPostNothing) {
    monitor->start(Preset::commandShiftSpace);
    using platform::HotKeyEvent;
    // A foreign signature, an id the monitor never registered, and a different event kind; each is
    // answered with status 0 and posts nothing.
    hotKeys.inject(HotKeyEvent{5, platform::HotKeyId{0x41424344, 1}, 1.0});
    hotKeys.inject(HotKeyEvent{5, platform::HotKeyId{kMonitorSignature, 2}, 1.0});
    hotKeys.inject(HotKeyEvent{7, platform::HotKeyId{kMonitorSignature, 1}, 1.0});
    // An event whose id cannot be read gets parameterError, -50, back from the handler.
    hotKeys.inject(HotKeyEvent{5, std::unexpected(platform::hot_key_status::parameterError), 1.0});
    time.runUntilIdle();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(hotKeys.handlerStatuses(), (std::vector<std::int32_t>{0, 0, 0, -50}));
}

TEST_F(GlobalHotkeyMonitorTest, AnEventWithoutTimeIsStampedWithTheSystemUptime) {
    monitor->start(Preset::commandShiftSpace);
    time.advance(3s);
    // A zero timestamp is replaced by the virtual clock's uptime, three seconds after start here.
    hotKeys.userPressesHotKey(49, 0x0300, 0);
    time.runUntilIdle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_DOUBLE_EQ(events[0].timing.uptime, std::chrono::duration<double>(time.uptime().time_since_epoch()).count());
    EXPECT_GT(events[0].timing.uptime, 0);
}

TEST_F(GlobalHotkeyMonitorTest, RefusedInstallationsThrowTheirErrorAndLeaveNothingRegistered) {
    struct RefusalCase {
        const char* name;
        Preset preset;
        std::function<void()> refuse;
        GlobalHotkeyMonitorError expected;
    };
    // The registration case refuses optionShiftSpace's mask, option 0x0800 plus shift 0x0200,
    // which is 0x0A00.
    const std::vector<RefusalCase> cases = {
        {"handler", Preset::controlShiftSpace, [this] { hotKeys.failHandlerInstallations(-108); },
         GlobalHotkeyMonitorError::eventHandlerInstallationFailed(-108)},
        {"registration", Preset::optionShiftSpace, [this] { hotKeys.failRegistration(49, 0x0A00, -9878); },
         GlobalHotkeyMonitorError::hotkeyRegistrationFailed(Preset::optionShiftSpace, -9878)},
        {"global monitor", Preset::rightShift, [this] { desktop.keyboard().refuseGlobalMonitors(true); },
         GlobalHotkeyMonitorError::modifierMonitorInstallationFailed(Preset::rightShift)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.refuse();
        try {
            monitor->start(c.preset);
            ADD_FAILURE() << "start succeeded";
        } catch (const GlobalHotkeyMonitorError& error) {
            EXPECT_EQ(error, c.expected);
        }
        // A failed start leaves no shortcut, no registration and no local monitor behind.
        EXPECT_EQ(monitor->registeredShortcut(), std::nullopt);
        EXPECT_TRUE(hotKeys.registrations().empty());
        EXPECT_EQ(desktop.keyboard().localMonitorCount(), 0u);
        // The refusals are lifted and the monitor is stopped, so the next case starts clean.
        hotKeys.failHandlerInstallations(0);
        hotKeys.failRegistration(49, 0x0A00, 0);
        desktop.keyboard().refuseGlobalMonitors(false);
        monitor->stop();
    }
}

struct ModifierSequenceCase {
    const char* name;
    Preset preset;
    std::vector<KeyEvent> keys;
    std::vector<Kind> expected;
};

TEST_F(GlobalHotkeyMonitorTest, ModifierOnlyPresetsFollowTheirOwnKeyOnly) {
    // Modifier-only presets react only to their own physical key code, and a repeated flags event
    // while held adds no second press. A release is posted once the flags drop that modifier, even
    // when another key's event reports it. For the two-key preset, the press needs both keys held,
    // and the release follows the first key to go up.
    const std::vector<ModifierSequenceCase> cases = {
        {"right option down and up",
         Preset::rightOption,
         {monitorFlagsEvent(61, flag::option | 0x40), monitorFlagsEvent(61, 0)},
         {Kind::pressed, Kind::released}},
        {"left option does not press right option",
         Preset::rightOption,
         {monitorFlagsEvent(58, flag::option | 0x20), monitorFlagsEvent(58, 0)},
         {}},
        {"right command alone does not press left command",
         Preset::leftCommand,
         {monitorFlagsEvent(54, flag::command | 0x10), monitorFlagsEvent(54, 0)},
         {}},
        {"left command by key code without device bits",
         Preset::leftCommand,
         {monitorFlagsEvent(55, flag::command), monitorFlagsEvent(55, 0)},
         {Kind::pressed, Kind::released}},
        {"left option released by an unrelated key's event",
         Preset::leftOption,
         {monitorFlagsEvent(58, flag::option | 0x20), monitorFlagsEvent(56, flag::shift)},
         {Kind::pressed, Kind::released}},
        {"right control",
         Preset::rightControl,
         {monitorFlagsEvent(62, flag::control | 0x2000), monitorFlagsEvent(62, 0)},
         {Kind::pressed, Kind::released}},
        {"right shift held through a repeated flags event",
         Preset::rightShift,
         {monitorFlagsEvent(60, flag::shift | 0x04), monitorFlagsEvent(60, flag::shift | 0x04),
          monitorFlagsEvent(60, 0)},
         {Kind::pressed, Kind::released}},
        {"right command",
         Preset::rightCommand,
         {monitorFlagsEvent(54, flag::command | 0x10), monitorFlagsEvent(54, 0)},
         {Kind::pressed, Kind::released}},
        {"right command then right option",
         Preset::rightCommandRightOption,
         {monitorFlagsEvent(54, flag::command | 0x10), monitorFlagsEvent(61, flag::command | flag::option | 0x50),
          monitorFlagsEvent(61, flag::command | 0x10)},
         {Kind::pressed, Kind::released}},
        {"right command with left option instead",
         Preset::rightCommandRightOption,
         {monitorFlagsEvent(54, flag::command | 0x10), monitorFlagsEvent(58, flag::command | flag::option | 0x30)},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // Each case starts its own preset and stops it afterwards; events are cleared per case,
        // while diagnostics keep accumulating.
        monitor->start(c.preset);
        for (const auto& key : c.keys)
            type(key);
        EXPECT_EQ(kinds(), c.expected);
        monitor->stop();
    }
}

TEST_F(GlobalHotkeyMonitorTest, TheOwnApplicationsLocalMonitorSeesTheShortcutToo) {
    monitor->start(Preset::rightOption);
    // With the app itself in front, the key reaches the local monitor, and the diagnostic names
    // that source.
    desktop.workspace().bringToFront(desktop.ownPid());
    type(monitorFlagsEvent(61, flag::option | 0x40));
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::pressed}));
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics.back().source, HotkeyMonitorDiagnosticEvent::Source::local);
}

TEST_F(GlobalHotkeyMonitorTest, FnTransitionsWaitSixtyMillisecondsAndOnlyTheNewestApplies) {
    monitor->start(Preset::fn);
    // A press, then a release 30 ms later: the release replaces the pending press, so nothing has
    // been posted even after 200 ms.
    desktop.keyboard().userTypes(monitorFlagsEvent(63, flag::function, 1.0));
    time.advance(30ms);
    desktop.keyboard().userTypes(monitorFlagsEvent(63, 0, 1.03));
    time.advance(200ms);
    EXPECT_TRUE(events.empty());

    // A lone transition posts only after a full 60 ms; 59 ms is not enough.
    desktop.keyboard().userTypes(monitorFlagsEvent(63, flag::function, 2.0));
    time.advance(59ms);
    EXPECT_TRUE(events.empty());
    time.advance(1ms);
    EXPECT_EQ(events, (std::vector<GlobalHotkeyEvent>{GlobalHotkeyEvent::pressed(2.0)}));
    time.advance(500ms);
    // The release is held back by the same 60 ms and keeps its own event timestamp.
    desktop.keyboard().userTypes(monitorFlagsEvent(63, 0, 2.56));
    time.advance(59ms);
    EXPECT_EQ(events.size(), 1u);
    time.advance(1ms);
    EXPECT_EQ(events.back(), GlobalHotkeyEvent::released(2.56));

    // Fn diagnostics carry an fn observation, built as in the FnDiagnostics tests.
    auto withFn = std::ranges::find_if(diagnostics, [](const auto& e) { return e.fnObservation.has_value(); });
    ASSERT_NE(withFn, diagnostics.end());
    EXPECT_EQ(withFn->shortcut, "fn");
}

TEST_F(GlobalHotkeyMonitorTest, EscapeCancelsOnlyWhileADictationMayBeCancelledOrTheShortcutIsDown) {
    monitor->start(Preset::rightOption);
    // With the shortcut up and no cancellable state, Escape is ignored and the arm hook is not
    // called.
    type(monitorKeyDown(53));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(escapeArms, 0);

    type(monitorFlagsEvent(61, flag::option | 0x40, 5.0));
    // Escape while right option is held posts cancelRequested, and the later release posts no
    // released event.
    type(monitorKeyDown(53, 0, 5.5));
    type(monitorFlagsEvent(61, 0, 6.0));
    EXPECT_EQ(events, (std::vector<GlobalHotkeyEvent>{GlobalHotkeyEvent::pressed(5.0),
                                                      GlobalHotkeyEvent::cancelRequested(5.5)}));
    // One event had been posted when the arm hook ran, so the hook ran after pressed and before
    // cancelRequested.
    EXPECT_EQ(armsBeforeEvents, (std::vector<std::size_t>{1}));
    EXPECT_TRUE(debugLineSeen("Recording canceled with Escape while Right Option was held."));

    // When a cancellable state is expected, Escape alone cancels even with the shortcut up.
    cancelExpected = true;
    type(monitorKeyDown(53, 0, 7.0));
    EXPECT_EQ(events.back(), GlobalHotkeyEvent::cancelRequested(7.0));
    EXPECT_TRUE(debugLineSeen("Recording canceled with Escape (hands-free/deferred state, Right Option)."));
}

TEST_F(GlobalHotkeyMonitorTest, HotKeyPresetsWatchEscapeOnlyWhenTheSwitchIsOn) {
    cancelExpected = true;
    // With the switch off, hot-key presets ignore Escape even though cancelExpected is set.
    escapeCancelInFlight = false;
    monitor->start(Preset::controlOptionSpace);
    type(monitorKeyDown(53));
    EXPECT_TRUE(events.empty());
    escapeCancelInFlight = true;
    // The restart is forced because starting the same preset again otherwise keeps the existing
    // installation; with the switch now on, Escape gets through.
    monitor->start(Preset::controlOptionSpace, true);
    type(monitorKeyDown(53, 0, 8.0));
    EXPECT_EQ(events, (std::vector<GlobalHotkeyEvent>{GlobalHotkeyEvent::cancelRequested(8.0)}));
}

TEST_F(GlobalHotkeyMonitorTest, EscapeCaptureRegistersPlainEscapeAndThePresetsModifiersButNeverForceQuit) {
    // The saved custom shortcut holds command and option, mask 0x0900. Escape with that pair is
    // never registered, so custom gets plain Escape only.
    ASSERT_TRUE(CustomHotkeyStore::save({40, 0x0900, "K"}, defaults));
    // Plain Escape (mask 0) always comes first, then each preset modifier on its own. The two-key
    // preset gets command 0x0100 and option 0x0800 separately, while controlOptionSpace gets the
    // combined 0x1800.
    const std::vector<std::pair<Preset, std::vector<std::uint32_t>>> cases = {
        {Preset::rightCommandRightOption, {0, 0x0100, 0x0800}},
        {Preset::controlOptionSpace, {0, 0x1800}},
        {Preset::rightShift, {0, 0x0200}},
        {Preset::fn, {0}},
        {Preset::noHotkey, {0}},
        {Preset::custom, {0}},
    };
    for (const auto& [preset, masks] : cases) {
        SCOPED_TRACE(rawValue(preset));
        monitor->start(preset);
        auto before = hotKeys.registrations().size();
        monitor->armEscapeCapture();
        // Arming a second time must add nothing; new registrations are counted from the total
        // taken before arming.
        monitor->armEscapeCapture();
        auto all = hotKeys.registrations();
        std::vector<Registration> escapes(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        ASSERT_EQ(escapes.size(), masks.size());
        // Ids run 100, 101 and so on, in mask order.
        for (std::size_t i = 0; i < masks.size(); ++i)
            EXPECT_EQ(escapes[i],
                      (Registration{53, masks[i], {kMonitorSignature, 100 + static_cast<std::uint32_t>(i)}}));
        monitor->disarmEscapeCapture();
        // Disarming removes only the Escape combos and leaves the preset's own registration in
        // place.
        EXPECT_EQ(hotKeys.registrations().size(), before);
        monitor->stop();
    }
}

TEST_F(GlobalHotkeyMonitorTest, AnEscapeHotKeyCancelsAndAFailedComboIsSkipped) {
    monitor->start(Preset::rightCommand);
    // The command combo fails, so only plain Escape is registered, still at id 100, and the debug
    // line names mask 256 with its status.
    hotKeys.failRegistration(53, 0x0100, -9878);
    monitor->armEscapeCapture();
    EXPECT_EQ(hotKeys.registrations(), (std::vector<Registration>{{53, 0, {kMonitorSignature, 100}}}));
    hotKeys.userPressesHotKey(53, 0, 9.0);
    // Releasing the Escape hot key posts nothing; only the press cancels.
    hotKeys.userReleasesHotKey(53, 0, 9.1);
    time.runUntilIdle();
    EXPECT_EQ(events, (std::vector<GlobalHotkeyEvent>{GlobalHotkeyEvent::cancelRequested(9.0)}));
    EXPECT_EQ(escapeArms, 1);
    EXPECT_TRUE(debugLineSeen("Escape-capture: RegisterEventHotKey failed mask=256 status=-9878"));
    EXPECT_TRUE(debugLineSeen("Escape-capture armed (1 combo(s)) — Escape swallowed while in-flight"));

    // Once handler installation fails, arming after stop cannot install its handler, so it
    // registers nothing and logs that Escape will not be swallowed.
    hotKeys.failHandlerInstallations(-1);
    monitor->stop();
    monitor->armEscapeCapture();
    EXPECT_TRUE(hotKeys.registrations().empty());
    EXPECT_TRUE(
        desktop.log().contains("Escape-capture: Carbon event handler install failed — Escape will NOT be swallowed"));
}

TEST_F(GlobalHotkeyMonitorTest, StartingTheSamePresetAgainKeepsTheRegistrationUnlessForced) {
    // Counts register calls made on the simulated service, so a kept registration shows up as no
    // new call.
    auto registrationCalls = [this] { return desktop.callLog().count("hotKeys.register"); };
    monitor->start(Preset::controlOptionSpace);
    auto first = registrationCalls();
    monitor->start(Preset::controlOptionSpace);
    EXPECT_EQ(registrationCalls(), first);
    monitor->start(Preset::controlOptionSpace, true);
    // A forced restart registers once more but still ends with a single registration.
    EXPECT_EQ(registrationCalls(), first + 1);
    EXPECT_EQ(hotKeys.registrations().size(), 1u);
}

TEST_F(GlobalHotkeyMonitorTest, AnUnconfiguredCustomShortcutIsIdleAndAConfiguredOneIsRegistered) {
    monitor->start(Preset::custom);
    // An unconfigured custom preset counts as the registered shortcut yet holds no Carbon
    // registration.
    EXPECT_EQ(monitor->registeredShortcut(), Preset::custom);
    EXPECT_TRUE(hotKeys.registrations().empty());
    EXPECT_TRUE(desktop.log().contains("Global hotkey monitor idle — custom shortcut not configured"));

    ASSERT_TRUE(CustomHotkeyStore::save({40, 0x1000, "K"}, defaults));
    // After the save, restarting custom registers the saved key and mask under id 1.
    monitor->start(Preset::custom);
    EXPECT_EQ(hotKeys.registrations(), (std::vector<Registration>{{40, 0x1000, {kMonitorSignature, 1}}}));
    EXPECT_EQ(monitor->registeredCarbonShortcut(), (CarbonShortcut{40, 0x1000}));
}

TEST_F(GlobalHotkeyMonitorTest, StopRemovesEveryRegistrationAndMonitor) {
    monitor->start(Preset::controlOptionSpace);
    monitor->armEscapeCapture();
    // A global key monitor is installed by this point, and stop must remove it along with
    // everything else.
    EXPECT_GT(desktop.keyboard().globalMonitorCount(), 0u);
    monitor->stop();
    EXPECT_TRUE(hotKeys.registrations().empty());
    EXPECT_EQ(hotKeys.handlerCount(), 0u);
    EXPECT_EQ(desktop.keyboard().globalMonitorCount(), 0u);
    EXPECT_EQ(desktop.keyboard().localMonitorCount(), 0u);
    EXPECT_EQ(monitor->registeredShortcut(), std::nullopt);
    monitor->start(Preset::leftOption);
    // Destroying a running monitor removes its global monitors just as stop does.
    monitor.reset();
    EXPECT_EQ(desktop.keyboard().globalMonitorCount(), 0u);
}

TEST_F(GlobalHotkeyMonitorTest, ObservationsRecordSecureInputAndReachAGuidedCaptureOneByOne) {
    monitor->start(Preset::controlOptionSpace);
    desktop.keyboard().setSecureEventInput(true);
    // Guided capture delivers observations one at a time as keys arrive.
    monitor->setDiagnosticCaptureActive(true);
    type(monitorKeyDown(49, flag::control | flag::option));
    type(monitorFlagsEvent(59, flag::control));
    type(monitorKeyDown(0, flag::control));
    // A repeated key-down is typed as well and adds no diagnostic.
    type(KeyEvent{.type = KeyEventType::keyDown, .keyCode = 49, .modifierFlags = flag::control, .isRepeat = true});
    ASSERT_EQ(diagnostics.size(), 1u) << "secure input hides key-downs, not modifier changes, from global monitors";
    EXPECT_TRUE(diagnostics[0].secureInputEnabled);
    EXPECT_EQ(diagnostics[0].keyCode, 59);
    diagnostics.clear();
    desktop.keyboard().setSecureEventInput(false);
    // Without secure input, the control-option-space key-down is seen and marks the shortcut
    // active. The left control flags change, with option dropped, ends it, and key 0 with control
    // alone adds nothing.
    type(monitorKeyDown(49, flag::control | flag::option));
    type(monitorFlagsEvent(59, flag::control));
    type(monitorKeyDown(0, flag::control));
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(diagnostics[0].expectedMainKeyCode, 49);
    EXPECT_EQ(diagnostics[0].activeAfter, true);
    EXPECT_EQ(diagnostics[1].keyCode, 59);
    EXPECT_EQ(diagnostics[1].activeAfter, false);
    EXPECT_TRUE(diagnostics[1].wasGuidedCapture);

    diagnostics.clear();
    desktop.keyboard().setSecureEventInput(true);
    // A Carbon press under secure input is still observed and marked, and its event is posted as
    // usual.
    hotKeys.userPressesHotKey(49, 0x1800, 3.0);
    time.runUntilIdle();
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_TRUE(diagnostics[0].secureInputEnabled);
    EXPECT_EQ(events.size(), 1u) << "secure input changes nothing the monitor posts";
}

TEST_F(GlobalHotkeyMonitorTest, OutsideAGuidedCaptureObservationsArriveInOneDrainAndCountWhatWasLost) {
    monitor->start(Preset::rightShift);
    // Seventy flags events alternate right shift down and up without the executor running, so
    // observations pile up beyond the buffer.
    for (int i = 0; i < 70; ++i)
        desktop.keyboard().userTypes(monitorFlagsEvent(60, (i % 2) ? 0 : (flag::shift | 0x04), 1.0 + i));
    time.runUntilIdle();
    ASSERT_EQ(diagnostics.size(), BoundedHotkeyDiagnosticBuffer::kCapacity);
    // Of the 70 observations, the buffer keeps kCapacity, and the first one delivered counts the 6
    // that were lost.
    EXPECT_EQ(diagnostics.front().droppedBefore, 6);
    EXPECT_FALSE(diagnostics.front().wasGuidedCapture);
    // Posted events are not capped: all 35 presses and 35 releases arrive.
    EXPECT_EQ(events.size(), 70u);
}

} // namespace
} // namespace orvane
