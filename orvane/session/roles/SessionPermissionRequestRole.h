#pragma once

namespace orvane {

// The dictation session as the onboarding's permission step sees it: the two request buttons. What the requests
// achieve shows only in the session's published permission statuses, which the step observes.
class SessionPermissionRequestRole {
public:
    // Asks the system for accessibility trust (it shows its own prompt), opens the privacy pane when it is missing,
    // and re-reads both permissions every second for half a minute.
    virtual void requestAccessibilityPermission() = 0;
    // Asks for the microphone when undecided, opens its privacy pane, and re-reads both permissions every second for
    // half a minute. Returns at once; the rest happens once the user has answered.
    virtual void requestMicrophonePermission() = 0;

protected:
    ~SessionPermissionRequestRole() = default;
};

} // namespace orvane
