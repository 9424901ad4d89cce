/*
 * Gives the permission status its text form and opens the Accessibility settings pane through the
 * workspace.
 */
#include "orvane/foundation/AccessibilityPermission.h"

#include "platform/Workspace.h"

#include <string>

namespace orvane {

std::string_view rawValue(AccessibilityPermissionStatus status) {
    // Any value other than granted reads as denied.
    return status == AccessibilityPermissionStatus::granted ? "granted" : "denied";
}

void openAccessibilitySettings(platform::Workspace& workspace) {
    (void)workspace.openURL(std::string(kAccessibilitySettingsURL));
}

} // namespace orvane
