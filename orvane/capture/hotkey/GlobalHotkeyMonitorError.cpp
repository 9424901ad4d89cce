/*
 * Builds each of the three kinds of GlobalHotkeyMonitorError through a named factory, since the
 * constructor is private; each factory fixes the code, writes the message the user reads, and
 * fills the preset and platform status only where that case has them.
 */
#include "orvane/capture/hotkey/GlobalHotkeyMonitorError.h"

#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"

#include <string>

namespace orvane {

GlobalHotkeyMonitorError::GlobalHotkeyMonitorError(GlobalHotkeyMonitorErrorCode code, std::string message,
                                                   std::optional<GlobalHotkeyShortcutPreset> preset,
                                                   std::int32_t status)
    : CodedError(code, std::move(message)), preset_(preset), status_(status) {}

// No preset applies, so preset() stays empty; the status appears both in the message, as
// "(OSStatus 5)." for a status of 5, and in status().
GlobalHotkeyMonitorError GlobalHotkeyMonitorError::eventHandlerInstallationFailed(std::int32_t status) {
    return {GlobalHotkeyMonitorErrorCode::eventHandlerInstallationFailed,
            "Unable to install the global hotkey event handler (OSStatus " + std::to_string(status) + ").",
            std::nullopt, status};
}

GlobalHotkeyMonitorError
GlobalHotkeyMonitorError::modifierMonitorInstallationFailed(GlobalHotkeyShortcutPreset preset) {
    // This case has no platform status, so 0 is stored; the message names the preset through
    // displayName, as in "Right Option".
    return {GlobalHotkeyMonitorErrorCode::modifierMonitorInstallationFailed,
            "Unable to start the global modifier monitor for " + std::string(displayName(preset)) + ".", preset, 0};
}

GlobalHotkeyMonitorError GlobalHotkeyMonitorError::hotkeyRegistrationFailed(GlobalHotkeyShortcutPreset preset,
                                                                            std::int32_t status) {
    return {GlobalHotkeyMonitorErrorCode::hotkeyRegistrationFailed,
            "Unable to register " + std::string(displayName(preset)) + " as the global hotkey (OSStatus " +
                std::to_string(status) + ").",
            preset, status};
}

} // namespace orvane
