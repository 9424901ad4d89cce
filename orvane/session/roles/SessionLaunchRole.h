#pragma once

#include "orvane/capture/MicrophonePermission.h"

#include <string_view>

namespace orvane {

// The dictation session as launching sees it: the permissions the initial setup decides on, and the onboarding gate on
// the global shortcut. Main thread only.
class SessionLaunchRole {
public:
    virtual MicrophonePermissionStatus microphonePermissionStatus() const = 0;
    virtual bool accessibilityPermissionGranted() const = 0;
    virtual bool isHotkeyActivationAllowed() const = 0;
    virtual bool isHotkeyMonitorStarted() const = 0;
    // Withdrawing stops the hotkey monitor (onboarding not complete); allowing starts it unless it already runs.
    // `source` names the occasion in the trace.
    virtual void setHotkeyActivationAllowed(bool allowed, std::string_view source) = 0;
    // Re-reads the permissions and (re)starts the hotkey monitor with the selected shortcut when activation is allowed.
    virtual void refreshHotkeyMonitor(std::string_view source) = 0;

protected:
    ~SessionLaunchRole() = default;
};

} // namespace orvane
