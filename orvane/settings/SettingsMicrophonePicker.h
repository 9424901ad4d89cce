#pragma once

#include "concurrency/Published.h"

#include <optional>
#include <string>

namespace orvane {

// What the settings view needs of the microphone picker: the device list refreshed on demand, the notice shown under
// the row, whether a device is in use, and the pill's title. The picker itself (devices, the pinned choice, its
// popover) is its own model's; this interface keeps the settings view independent of it.
class SettingsMicrophonePicker {
public:
    static constexpr std::string_view kUnavailableTitle = "Микрофон недоступен";

    // Reads the devices and the selection again.
    virtual void refresh() = 0;
    virtual const concurrency::Published<std::optional<std::string>>& notice() const = 0;
    // A device is in use: the pinned one when present, else the system's default input.
    virtual bool hasEffectiveDevice() const = 0;
    // The effective device's name, or kUnavailableTitle without one.
    virtual std::string pillTitle() const = 0;

protected:
    ~SettingsMicrophonePicker() = default;
};

} // namespace orvane
