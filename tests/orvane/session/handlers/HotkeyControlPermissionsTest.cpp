// The onboarding's two permission requests on the simulated desktop, and the once-a-second poll that follows them.
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "orvane/foundation/AccessibilityPermission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace orvane {

// Lets the tests reach the hotkey control held in the coordinator's handlers. Through it they stop
// the poll, fire its timer by hand, and read whether the last shortcut registration failed.
struct PermissionsTestAccess {
    using C = DictationSessionCoordinator;
    static void stopPermissionPolling(C& c) { c.handlers().hotkeys.stopPermissionPolling(); }
    // The poll's timer block holds the session's hotkey control weakly, as the session hands it out.
    static std::weak_ptr<HotkeyControl> hotkeys(const std::shared_ptr<C>& c) {
        // This uses the aliasing constructor. The returned pointer shares ownership of the whole
        // coordinator but points at its hotkey member, so a weak_ptr made from it expires only
        // when the coordinator's last owner lets go.
        return std::shared_ptr<HotkeyControl>(c, &c->handlers().hotkeys);
    }
    static void fireTimer(const std::weak_ptr<HotkeyControl>& weak, concurrency::Executor& main) {
        // The timer handler takes the control weakly, along with the main executor it posts its
        // tick to. The tests below show that the tick is queued rather than run inline, and that
        // an expired pointer makes the call do nothing.
        HotkeyControl::handlePermissionPollingTimer(weak, main);
    }
    static bool hotkeyRegistrationFailed(C& c) { return c.handlers().hotkeys.hasRegistrationFailed(); }
};

namespace {

using namespace std::chrono_literals;
using PermissionAccess = PermissionsTestAccess;
using Authorization = platform::MicrophoneAuthorization;

// Builds a coordinator with chosen microphone and accessibility states, then inspects the
// simulated desktop's call log, opened URLs and prompts, along with the coordinator's poll state.
class DictationSessionCoordinatorPermissionsTest : public testsupport::SessionCoordinatorFixture {
protected:
    // The shortcut preset is stored before the coordinator is built, so start-up registers a real
    // shortcut. Running until idle lets all start-up work finish, and clearing the launch trace
    // leaves only the lines written by the request under test.
    void makePermissionCoordinator(Authorization microphone, bool accessibilityTrusted) {
        ASSERT_TRUE(defaults().set(kSelectedGlobalHotkeyPresetKey,
                                   std::string(rawValue(GlobalHotkeyShortcutPreset::controlOptionSpace))));
        testsupport::SessionCoordinatorOptions options;
        options.microphone = microphone;
        options.accessibilityTrusted = accessibilityTrusted;
        makeCoordinator(options);
        time.runUntilIdle();
        launchTraceLines.clear();
    }

    // This is read straight from the hotkey control, so a test sees the poll's running flag and
    // optional deadline as they are, with no published copy in between.
    const PermissionPolling& polling() const { return coordinator->handlers().hotkeys.permissionPolling(); }
    const std::vector<std::string>& openedURLs() { return desktop.workspace().openedURLs(); }
    // Every refresh re-reads the accessibility trust without a prompt (the request itself asks with one).
    std::size_t pollRefreshes() { return desktop.callLog().count("permissions.accessibilityTrusted", ""); }
    std::size_t traceCount(std::string_view name) const {
        const auto names = traceEventNames();
        // Counts exact name matches. A name that never occurred gives 0.
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
    }
    bool launchTraceHas(std::string_view line) const {
        return std::ranges::find(launchTraceLines, line) != launchTraceLines.end();
    }
};

// Both permissions are present and the shortcut is registered. The request opens no settings and
// shows no prompt, but it still starts the poll, and the very first tick finds nothing missing and
// stops it.
TEST_F(DictationSessionCoordinatorPermissionsTest, AGrantedAccessibilityOpensNothingAndTheFirstTickEndsThePoll) {
    makePermissionCoordinator(Authorization::authorized, true);
    const int promptsBefore = desktop.permissions().accessibilityPromptsShown();
    coordinator->requestAccessibilityPermission();

    EXPECT_EQ(
        launchTraceLines,
        (std::vector<std::string>{"coordinator: requestAccessibilityPermission enter, current=true",
                                  "coordinator: requestAccessibilityPermission after requestIfNeeded, granted=true"}));
    EXPECT_TRUE(openedURLs().empty());
    EXPECT_EQ(desktop.permissions().accessibilityPromptsShown(), promptsBefore) << "a trusted process sees no prompt";
    ASSERT_TRUE(polling().isRunning());
    // The window is 30 s of wall time counted from the request. For example, a request at T gives
    // a deadline of T + 30 s.
    EXPECT_EQ(polling().deadline(), time.wallNow() + 30s);

    time.advance(1s);
    EXPECT_FALSE(polling().isRunning()) << "both permissions present and the shortcut registered";
    // Ending the poll also clears the deadline, so the optional is empty, not merely past.
    EXPECT_FALSE(polling().deadline());
}

// Missing trust produces exactly one system prompt and opens the Accessibility pane. The denied
// status is published before any tick runs.
TEST_F(DictationSessionCoordinatorPermissionsTest, AMissingAccessibilityOpensItsPaneAndAGrantIsPickedUpByTheNextTick) {
    makePermissionCoordinator(Authorization::authorized, false);
    const int promptsBefore = desktop.permissions().accessibilityPromptsShown();
    coordinator->requestAccessibilityPermission();

    EXPECT_EQ(launchTraceLines, (std::vector<std::string>{
                                    "coordinator: requestAccessibilityPermission enter, current=false",
                                    "coordinator: requestAccessibilityPermission after requestIfNeeded, granted=false",
                                    "coordinator: opening Accessibility System Settings"}));
    EXPECT_EQ(openedURLs(), std::vector<std::string>{std::string(kAccessibilitySettingsURL)});
    EXPECT_EQ(desktop.permissions().accessibilityPromptsShown(), promptsBefore + 1);
    EXPECT_EQ(coordinator->published().accessibilityPermissionStatus.get(), AccessibilityPermissionStatus::denied);

    // Five ticks pass while trust is still missing. Once trust is set, the next tick publishes
    // "granted", and because nothing else is missing, it ends the poll.
    time.advance(5s);
    EXPECT_TRUE(polling().isRunning()) << "still missing: the poll waits";
    desktop.permissions().setAccessibilityTrusted(true); // granted in the system settings
    time.advance(1s);
    EXPECT_EQ(coordinator->published().accessibilityPermissionStatus.get(), AccessibilityPermissionStatus::granted);
    EXPECT_FALSE(polling().isRunning());
}

TEST_F(DictationSessionCoordinatorPermissionsTest, AnAuthorizedMicrophoneStillOpensItsPaneAndPolls) {
    makePermissionCoordinator(Authorization::authorized, true);
    // Only the entry line is written synchronously. The check, the pane and the poll start run in
    // a task queued on the executor.
    coordinator->requestMicrophonePermission();
    EXPECT_EQ(launchTraceLines,
              std::vector<std::string>{"coordinator: requestMicrophonePermission enter, current=true"})
        << "the rest happens in the request's own task";
    time.runUntilIdle();

    EXPECT_EQ(launchTraceLines.back(),
              "coordinator: requestMicrophonePermission after requestIfNeeded, authorized=true");
    EXPECT_EQ(openedURLs(),
              std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"});
    // The pane still opens and the poll still starts, even though the microphone was already
    // authorized. No system request is left pending.
    EXPECT_EQ(desktop.permissions().pendingMicrophoneRequests(), 0u) << "a decided permission asks no one";
    EXPECT_TRUE(polling().isRunning());
}

// With an undecided microphone, the request waits on the system prompt. For 10 s there is no poll
// and no pane. Answering "no" publishes "denied", opens the pane once and starts the 30 s window.
TEST_F(DictationSessionCoordinatorPermissionsTest, ARefusedMicrophoneIsPublishedAndPolledUntilTheDeadline) {
    makePermissionCoordinator(Authorization::notDetermined, true);
    coordinator->requestMicrophonePermission();
    time.advance(10s);
    EXPECT_EQ(desktop.permissions().pendingMicrophoneRequests(), 1u);
    EXPECT_FALSE(polling().isRunning()) << "the poll starts once the user has answered";
    EXPECT_TRUE(openedURLs().empty());

    desktop.permissions().answerMicrophonePrompt(false);
    time.runUntilIdle();
    EXPECT_EQ(coordinator->published().microphonePermissionStatus.get(), MicrophonePermissionStatus::denied);
    EXPECT_TRUE(launchTraceHas("coordinator: requestMicrophonePermission after requestIfNeeded, authorized=false"));
    EXPECT_EQ(openedURLs().size(), 1u);
    ASSERT_TRUE(polling().isRunning());

    // Ticks at 1 s through 29 s keep the poll alive. The tick landing exactly on the deadline ends
    // it, whatever is still missing.
    time.advance(29s);
    EXPECT_TRUE(polling().isRunning());
    time.advance(1s);
    EXPECT_FALSE(polling().isRunning()) << "the tick at the deadline ends it";
}

// Every registration fails, so the shortcut is never registered and no tick can end the poll
// early. Each tick re-reads trust once, which gives the expected counts: 1 at the start, 1 + 29
// after 29 s, 1 + 30 at the deadline, and no more afterwards.
TEST_F(DictationSessionCoordinatorPermissionsTest, AFailingRegistrationKeepsThePollGoingUntilTheDeadlineEverySecond) {
    desktop.globalHotKeys().failAllRegistrations(-9878); // from the start: every attempt fails
    makePermissionCoordinator(Authorization::authorized, true);
    const auto before = pollRefreshes();
    coordinator->requestAccessibilityPermission();
    EXPECT_EQ(pollRefreshes(), before + 1) << "the poll refreshes once as it begins";
    ASSERT_TRUE(PermissionAccess::hotkeyRegistrationFailed(*coordinator));

    time.advance(29s);
    EXPECT_TRUE(polling().isRunning());
    EXPECT_EQ(pollRefreshes(), before + 1 + 29);
    time.advance(1s);
    EXPECT_FALSE(polling().isRunning());
    EXPECT_EQ(pollRefreshes(), before + 1 + 30);
    time.advance(5s);
    EXPECT_EQ(pollRefreshes(), before + 1 + 30) << "no tick after the end";
}

// A second request at 20 s resets the deadline to its own time plus 30 s. The first window alone
// would have ended at 30 s; here the poll runs until 50 s.
TEST_F(DictationSessionCoordinatorPermissionsTest, ASecondRequestRestartsTheWindow) {
    desktop.globalHotKeys().failAllRegistrations(-9878); // from the start: every attempt fails
    makePermissionCoordinator(Authorization::authorized, true);
    coordinator->requestAccessibilityPermission();
    time.advance(20s);
    coordinator->requestMicrophonePermission();
    time.runUntilIdle();
    const auto restartedAt = time.wallNow();
    EXPECT_EQ(polling().deadline(), restartedAt + 30s);

    time.advance(29s);
    EXPECT_TRUE(polling().isRunning()) << "49 s after the first request, 29 s after the second";
    time.advance(1s);
    EXPECT_FALSE(polling().isRunning());
}

// Stopping clears the running flag, but a tick already queued still runs. That tick does one
// refresh, sees the poll stopped, and leaves it stopped with no deadline instead of restarting it.
TEST_F(DictationSessionCoordinatorPermissionsTest, ATickAlreadyQueuedWhenThePollStopsTreatsItAsOver) {
    desktop.globalHotKeys().failAllRegistrations(-9878); // from the start: every attempt fails
    makePermissionCoordinator(Authorization::authorized, true);
    coordinator->requestAccessibilityPermission();
    // The timer fires and queues its tick; the poll is stopped before the tick runs.
    PermissionAccess::fireTimer(PermissionAccess::hotkeys(coordinator), time.main());
    PermissionAccess::stopPermissionPolling(*coordinator);
    const auto before = pollRefreshes();
    time.runUntilIdle();
    EXPECT_EQ(pollRefreshes(), before + 1) << "the queued tick still runs";
    EXPECT_FALSE(polling().isRunning());
    EXPECT_FALSE(polling().deadline());

    // Stopping an idle poll is a no-op.
    PermissionAccess::stopPermissionPolling(*coordinator); // nothing running: nothing happens
    EXPECT_FALSE(polling().isRunning());
}

// The coordinator is released before any queued work runs. The weak handle has expired, so the
// fired timer does nothing, the queued microphone task never reaches the system request, and no
// trace events appear within 2 s.
TEST_F(DictationSessionCoordinatorPermissionsTest, TheTimerAndTheMicrophoneRequestDoNothingOnceTheCoordinatorIsGone) {
    makePermissionCoordinator(Authorization::notDetermined, true);
    const std::weak_ptr<HotkeyControl> weak = PermissionAccess::hotkeys(coordinator);
    coordinator->requestMicrophonePermission();
    coordinator.reset();
    PermissionAccess::fireTimer(weak, time.main());
    const auto before = traceEventNames().size();
    time.advance(2s);
    EXPECT_EQ(traceEventNames().size(), before);
    EXPECT_EQ(desktop.permissions().pendingMicrophoneRequests(), 0u) << "the request never started";
    EXPECT_TRUE(openedURLs().empty());
}

} // namespace
} // namespace orvane
