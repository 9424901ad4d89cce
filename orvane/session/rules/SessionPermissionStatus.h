#pragma once

#include "orvane/capture/MicrophonePermission.h"
#include "orvane/foundation/AccessibilityPermission.h"
#include "platform/Permissions.h"

namespace orvane {

// The platform's microphone authorization as the session publishes it. A value the platform may add later counts as
// denied: dictation must not assume a permission it cannot name.
MicrophonePermissionStatus sessionMicrophonePermissionStatus(platform::MicrophoneAuthorization authorization);

// Granted only while the process is trusted for accessibility.
AccessibilityPermissionStatus sessionAccessibilityPermissionStatus(bool trusted);

} // namespace orvane
