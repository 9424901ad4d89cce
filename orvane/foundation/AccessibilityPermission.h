#pragma once

#include <string_view>

namespace orvane {
namespace platform {
class Workspace;
}

// Whether the process is a trusted accessibility client, as the session coordinator publishes it.
enum class AccessibilityPermissionStatus { granted, denied };

std::string_view rawValue(AccessibilityPermissionStatus status);

// The address of the Accessibility privacy pane of the system settings.
inline constexpr std::string_view kAccessibilitySettingsURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

// Asks the workspace to open the Accessibility privacy pane. Never reports failure: the workspace's answer is ignored.
void openAccessibilitySettings(platform::Workspace& workspace);
// The same operation under the name the session coordinator uses.
inline void openAccessibilityPrivacySettings(platform::Workspace& workspace) {
    openAccessibilitySettings(workspace);
}

} // namespace orvane
