#pragma once

#include "concurrency/Error.h"
#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"

#include <cstdint>
#include <optional>

namespace orvane {

enum class GlobalHotkeyMonitorErrorCode {
    eventHandlerInstallationFailed,
    modifierMonitorInstallationFailed,
    hotkeyRegistrationFailed,
};

// A shortcut that could not be registered. The message is the description the user reads.
class GlobalHotkeyMonitorError : public CodedError<GlobalHotkeyMonitorErrorCode> {
public:
    static GlobalHotkeyMonitorError eventHandlerInstallationFailed(std::int32_t status);
    static GlobalHotkeyMonitorError modifierMonitorInstallationFailed(GlobalHotkeyShortcutPreset preset);
    static GlobalHotkeyMonitorError hotkeyRegistrationFailed(GlobalHotkeyShortcutPreset preset, std::int32_t status);

    // The preset of the two cases that name one.
    std::optional<GlobalHotkeyShortcutPreset> preset() const { return preset_; }
    // The platform status of the two cases that carry one; 0 otherwise.
    std::int32_t status() const { return status_; }

    friend bool operator==(const GlobalHotkeyMonitorError& a, const GlobalHotkeyMonitorError& b) {
        return a.code() == b.code() && a.preset_ == b.preset_ && a.status_ == b.status_;
    }

private:
    GlobalHotkeyMonitorError(GlobalHotkeyMonitorErrorCode code, std::string message,
                             std::optional<GlobalHotkeyShortcutPreset> preset, std::int32_t status);

    std::optional<GlobalHotkeyShortcutPreset> preset_;
    std::int32_t status_;
};

} // namespace orvane
