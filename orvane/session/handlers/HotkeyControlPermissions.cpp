// The onboarding's two permission requests and the poll that follows each: once a second for half a minute both
// permissions are read again and the shortcut registered, so a permission granted in the system settings takes effect
// without a restart.

#include "orvane/session/handlers/CaptureHandler.h"
#include "orvane/session/handlers/HotkeyControl.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Runtime.h"
#include "orvane/capture/MicrophonePermission.h"
#include "orvane/foundation/AccessibilityPermission.h"
#include "orvane/session/rules/SessionPermissionStatus.h"
#include "platform/Permissions.h"
#include "platform/Workspace.h"

namespace orvane {
namespace {

constexpr std::string_view kPollingBeginSource = "permission_polling_begin";
constexpr std::string_view kPollingTickSource = "permission_polling_tick";
constexpr std::string_view kOpeningAccessibilitySettingsLine = "coordinator: opening Accessibility System Settings";

std::string permissionLaunchTraceLine(std::string_view prefix, bool present) {
    return std::string(prefix) + (present ? "true" : "false");
}

} // namespace

void HotkeyControl::requestAccessibilityPermission() {
    assertOnMain();
    const auto granted = [this] {
        return published_.accessibilityPermissionStatus.get() == AccessibilityPermissionStatus::granted;
    };
    appendLaunchTraceLine(
        permissionLaunchTraceLine("coordinator: requestAccessibilityPermission enter, current=", granted()));
    // An untrusted process makes the system show its own prompt; the answer is the state as it is now.
    published_.accessibilityPermissionStatus =
        sessionAccessibilityPermissionStatus(dependencies_.permissions.isAccessibilityTrusted(/*prompt=*/true));
    appendLaunchTraceLine(permissionLaunchTraceLine(
        "coordinator: requestAccessibilityPermission after requestIfNeeded, granted=", granted()));
    if (!granted()) {
        appendLaunchTraceLine(kOpeningAccessibilitySettingsLine);
        openAccessibilityPrivacySettings(dependencies_.workspace);
    }
    startPermissionPolling(PermissionPolling::kRequestWindowSeconds);
}

void HotkeyControl::requestMicrophonePermission() {
    assertOnMain();
    appendLaunchTraceLine(permissionLaunchTraceLine("coordinator: requestMicrophonePermission enter, current=",
                                                    published_.microphonePermissionStatus.get() ==
                                                        MicrophonePermissionStatus::authorized));
    // Each request is a task of its own; nobody waits for it, and a second request runs beside the first.
    static_cast<void>(runtime_.scope().spawnWeak(weakThis(), runtime_.main(), &runMicrophonePermissionRequest));
}

concurrency::Task<void> HotkeyControl::runMicrophonePermissionRequest(std::shared_ptr<HotkeyControl> self) {
    // The task runs on the main executor, so it resumes there however the platform answers.
    const MicrophonePermissionStatus status =
        co_await MicrophonePermission::requestIfNeeded(self->dependencies_.permissions);
    // A quit while the user was asked: no pane opens, no poll starts.
    if (concurrency::isCancelled()) {
        co_return;
    }
    self->assertOnMain();
    self->published_.microphonePermissionStatus = status;
    self->appendLaunchTraceLine(
        permissionLaunchTraceLine("coordinator: requestMicrophonePermission after requestIfNeeded, authorized=",
                                  status == MicrophonePermissionStatus::authorized));
    // Unlike the accessibility request, the pane opens whatever the answer: the user asked to see the setting.
    self->openMicrophonePrivacySettings();
    self->startPermissionPolling(PermissionPolling::kRequestWindowSeconds);
}

void HotkeyControl::openMicrophonePrivacySettings() {
    assertOnMain();
    static_cast<void>(
        dependencies_.workspace.openURL(std::string(kMicrophonePrivacySettingsURL))); // its answer changes nothing
}

void HotkeyControl::startPermissionPolling(double windowSeconds) {
    assertOnMain();
    permissionPolling_.start(
        windowSeconds, [weak = weakThis(), &main = runtime_.main()] { handlePermissionPollingTimer(weak, main); });
    refreshHotkeyMonitor(kPollingBeginSource);
}

void HotkeyControl::handlePermissionPollingTimer(const std::weak_ptr<HotkeyControl>& weak,
                                                 concurrency::Executor& main) {
    main.post([weak] {
        if (const auto coordinator = weak.lock()) {
            coordinator->handlePermissionPollingTick();
        }
    });
}

void HotkeyControl::handlePermissionPollingTick() {
    assertOnMain();
    refreshHotkeyMonitor(kPollingTickSource);
    const bool permissionsPresent =
        published_.accessibilityPermissionStatus.get() == AccessibilityPermissionStatus::granted &&
        published_.microphonePermissionStatus.get() == MicrophonePermissionStatus::authorized;
    if (PermissionPolling::shouldStopAfterTick(permissionPolling_.isExpired(), permissionsPresent,
                                               registrationFailed_)) {
        stopPermissionPolling();
    }
}

void HotkeyControl::stopPermissionPolling() {
    assertOnMain();
    permissionPolling_.stop();
}

bool HotkeyControl::isMicrophoneAuthorizedNow() const {
    return dependencies_.microphonePermissionStatusProvider &&
           dependencies_.microphonePermissionStatusProvider() == MicrophonePermissionStatus::authorized;
}

void HotkeyControl::refreshPermissionStatuses() {
    assertOnMain();
    published_.microphonePermissionStatus =
        dependencies_.microphonePermissionStatusProvider
            ? dependencies_.microphonePermissionStatusProvider()
            : sessionMicrophonePermissionStatus(dependencies_.permissions.microphoneAuthorization());
    published_.accessibilityPermissionStatus =
        sessionAccessibilityPermissionStatus(dependencies_.permissions.isAccessibilityTrusted(false));
    if (published_.microphonePermissionStatus.get() == MicrophonePermissionStatus::authorized) {
        handlers_.capture.scheduleWarmUp(); // the capture service decides whether a warm-up is due
    }
}

} // namespace orvane
