#pragma once

#include "orvane/capture/AudioInputDevice.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Which microphone a picker shows as the one capture would use, for a pinned uid (or the automatic route) among the
// devices of the moment.
struct MicInputPickerResolution {
    std::vector<AudioInputDevice> options; // the devices a picker may offer, in the system's order
    std::optional<std::string> preferredUID;
    std::optional<AudioInputDevice> effectiveDevice;

    // Options are the devices of no refused transport. A pinned uid is effective when offered; a missing pinned
    // device falls back to the built-in microphone before the system default, then the first option. The automatic
    // route takes the system default, then the built-in microphone, then the first option.
    static MicInputPickerResolution resolve(const std::optional<std::string>& preferredUID,
                                            const std::vector<AudioInputDevice>& devices,
                                            const std::optional<std::string>& defaultInputUID);

    friend bool operator==(const MicInputPickerResolution&, const MicInputPickerResolution&) = default;
};

// The title of the picker's automatic row: "Automatic", or "Automatic (" + the default device's name + ")".
std::string automaticRowTitle(const std::optional<std::string>& defaultDeviceName);

// The notice when the pinned microphone has gone: once, when it leaves between two resolutions (or, without an
// earlier resolution, when a stored name says which device is missing). It names the device capture uses instead.
std::optional<std::string> disconnectNotice(const std::optional<MicInputPickerResolution>& previous,
                                            const MicInputPickerResolution& current,
                                            const std::optional<std::string>& storedName);

} // namespace orvane
