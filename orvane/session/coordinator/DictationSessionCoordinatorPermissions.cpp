// The onboarding's two permission requests and the poll that follows each: once a second for half a minute both
// permissions are read again and the shortcut registered, so a permission granted in the system settings takes effect
// without a restart.

#include "orvane/session/coordinator/DictationSessionCoordinator.h"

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

void DictationSessionCoordinator::requestAccessibilityPermission() {
    assertOnMain();
    const auto granted = [this] {
        return published_.accessibilityPermissionStatus.get() == AccessibilityPermissionStatus::granted;
    };
    appendPermissionLaunchTrace(
        permissionLaunchTraceLine("coordinator: requestAccessibilityPermission enter, current=", granted()));
    // An untrusted process makes the system show its own prompt; the answer is the state as it is now.
    published_.accessibilityPermissionStatus =
        sessionAccessibilityPermissionStatus(permissions_.isAccessibilityTrusted(/*prompt=*/true));
    appendPermissionLaunchTrace(permissionLaunchTraceLine(
        "coordinator: requestAccessibilityPermission after requestIfNeeded, granted=", granted()));
    if (!granted()) {
        appendPermissionLaunchTrace(kOpeningAccessibilitySettingsLine);
        openAccessibilityPrivacySettings(workspace_);
    }
    startPermissionPolling(PermissionPolling::kRequestWindowSeconds);
}

void DictationSessionCoordinator::requestMicrophonePermission() {
    assertOnMain();
    appendPermissionLaunchTrace(permissionLaunchTraceLine("coordinator: requestMicrophonePermission enter, current=",
                                                          published_.microphonePermissionStatus.get() ==
                                                              MicrophonePermissionStatus::authorized));
    // Each request is a task of its own; nobody waits for it, and a second request runs beside the first.
    static_cast<void>(runtime_.scope().spawnWeak(weak_from_this(), runtime_.main(), &runMicrophonePermissionRequest));
}

concurrency::Task<void>
DictationSessionCoordinator::runMicrophonePermissionRequest(std::shared_ptr<DictationSessionCoordinator> self) {
    // The task runs on the main executor, so it resumes there however the platform answers.
    const MicrophonePermissionStatus status = co_await MicrophonePermission::requestIfNeeded(self->permissions_);
    // A quit while the user was asked: no pane opens, no poll starts.
    if (concurrency::isCancelled()) {
        co_return;
    }
    self->assertOnMain();
    self->published_.microphonePermissionStatus = status;
    self->appendPermissionLaunchTrace(
        permissionLaunchTraceLine("coordinator: requestMicrophonePermission after requestIfNeeded, authorized=",
                                  status == MicrophonePermissionStatus::authorized));
    // Unlike the accessibility request, the pane opens whatever the answer: the user asked to see the setting.
    self->openMicrophonePrivacySettings();
    self->startPermissionPolling(PermissionPolling::kRequestWindowSeconds);
}

void DictationSessionCoordinator::openMicrophonePrivacySettings() {
    assertOnMain();
    static_cast<void>(workspace_.openURL(std::string(kMicrophonePrivacySettingsURL))); // its answer changes nothing
}

void DictationSessionCoordinator::startPermissionPolling(double windowSeconds) {
    assertOnMain();
    permissionPolling_.start(windowSeconds, [weak = weak_from_this(), &main = runtime_.main()] {
        handlePermissionPollingTimer(weak, main);
    });
    refreshHotkeyMonitor(kPollingBeginSource);
}

void DictationSessionCoordinator::handlePermissionPollingTimer(const std::weak_ptr<DictationSessionCoordinator>& weak,
                                                               concurrency::Executor& main) {
    main.post([weak] {
        if (const auto coordinator = weak.lock()) {
            coordinator->handlePermissionPollingTick();
        }
    });
}

void DictationSessionCoordinator::handlePermissionPollingTick() {
    assertOnMain();
    refreshHotkeyMonitor(kPollingTickSource);
    const bool permissionsPresent =
        published_.accessibilityPermissionStatus.get() == AccessibilityPermissionStatus::granted &&
        published_.microphonePermissionStatus.get() == MicrophonePermissionStatus::authorized;
    if (PermissionPolling::shouldStopAfterTick(permissionPolling_.isExpired(), permissionsPresent,
                                               hotkeyRegistrationFailed_)) {
        stopPermissionPolling();
    }
}

void DictationSessionCoordinator::stopPermissionPolling() {
    assertOnMain();
    permissionPolling_.stop();
}

void DictationSessionCoordinator::appendPermissionLaunchTrace(std::string_view line) const {
    if (appendLaunchTrace_) {
        appendLaunchTrace_(line);
    }
}

} // namespace orvane
