/*
 * Drives the hotkey monitor from two flags, activation allowed and monitor started: allowing
 * starts the monitor through a refresh, disallowing stops it, and a failed start is logged and
 * leaves it marked not started.
 */
#include "orvane/shell/LaunchSessionRoleLeast.h"

#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitorError.h"
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "platform/Permissions.h"

namespace orvane {

using platform::Privacy;

MicrophonePermissionStatus LaunchSessionRoleLeast::microphonePermissionStatus() const {
    return MicrophonePermission::status(permissions_.microphoneAuthorization());
}

bool LaunchSessionRoleLeast::accessibilityPermissionGranted() const {
    return permissions_.isAccessibilityTrusted(false);
}

void LaunchSessionRoleLeast::setHotkeyActivationAllowed(bool allowed, std::string_view source) {
    if (allowed) {
        // A refresh runs when activation was just allowed or the monitor is not running, so
        // allowing twice leaves a running monitor alone.
        const bool wasAllowed = std::exchange(activationAllowed_, true);
        if (!wasAllowed || !monitorStarted_)
            refreshHotkeyMonitor(source);
        return;
    }
    activationAllowed_ = false;
    // Stopped on every disallow, whether or not it had started.
    monitor_.stop();
    monitorStarted_ = false;
    logger_.info("hotkey_monitor_stopped",
                 {{"source", source, Privacy::publicValue}, {"reason", "onboarding", Privacy::publicValue}});
}

void LaunchSessionRoleLeast::refreshHotkeyMonitor(std::string_view source) {
    logger_.info("hotkey_monitor_refresh_requested", {{"source", source, Privacy::publicValue}});
    // Only a "manual" source forces a reinstall; a refresh while activation is disallowed is
    // logged but starts nothing.
    if (activationAllowed_)
        startMonitor(source == "manual");
}

void LaunchSessionRoleLeast::startMonitor(bool forceReinstall) {
    // The shortcut is read from the defaults on each start, so a changed preset applies at the
    // next refresh.
    const auto selected = loadSelectedGlobalHotkeyPreset(defaults_);
    try {
        monitor_.start(selected.preset, forceReinstall);
        monitorStarted_ = true;
        logger_.info("hotkey_monitor_started", {{"shortcut", rawValue(selected.preset), Privacy::publicValue}});
    } catch (const GlobalHotkeyMonitorError& error) {
        monitorStarted_ = false;
        logger_.error("hotkey_monitor_failed", {{"shortcut", rawValue(selected.preset), Privacy::publicValue},
                                                {"error", error.message(), Privacy::publicValue}});
    }
}

} // namespace orvane
