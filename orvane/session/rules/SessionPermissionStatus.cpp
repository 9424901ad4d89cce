/*
 * Translates platform permission values into the session's own status enums, with one function per
 * permission.
 */
#include "orvane/session/rules/SessionPermissionStatus.h"

namespace orvane {

MicrophonePermissionStatus sessionMicrophonePermissionStatus(platform::MicrophoneAuthorization authorization) {
    switch (authorization) {
    case platform::MicrophoneAuthorization::notDetermined:
        return MicrophonePermissionStatus::notDetermined;
    case platform::MicrophoneAuthorization::restricted:
        return MicrophonePermissionStatus::restricted;
    case platform::MicrophoneAuthorization::denied:
        return MicrophonePermissionStatus::denied;
    case platform::MicrophoneAuthorization::authorized:
        return MicrophonePermissionStatus::authorized;
    }
    // Reached only for a value outside the four named cases, such as one cast from an unlisted raw
    // value. It is reported as denied rather than guessed.
    return MicrophonePermissionStatus::denied;
}

// Untrusted maps to denied, so accessibility has no notDetermined outcome here.
AccessibilityPermissionStatus sessionAccessibilityPermissionStatus(bool trusted) {
    return trusted ? AccessibilityPermissionStatus::granted : AccessibilityPermissionStatus::denied;
}

} // namespace orvane
