#pragma once

#include "orvane/capture/AudioInputDevice.h"
#include "orvane/foundation/ChannelDefaults.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {
namespace platform {
class Process;
}

// What the capture service decides its route from at a start: the pinned uid and its device (absent when it no
// longer resolves), the system default input, and whether the automatic route records through the raw input unit.
struct CaptureDeviceSnapshot {
    std::optional<std::string> selectedUID;
    std::optional<AudioInputDevice> selectedDevice;
    std::optional<AudioInputDevice> defaultInput;
    bool automaticUsesRawCapture = false;

    // The snapshot of the moment; every read goes to the sound system and the defaults afresh.
    static CaptureDeviceSnapshot current(platform::AudioHardware& hardware, const ChannelDefaults& defaults,
                                         const platform::Process& process);

    friend bool operator==(const CaptureDeviceSnapshot&, const CaptureDeviceSnapshot&) = default;
};

// Whether capture would run through the engine on the system default input, and on which transport. None: the engine
// does not record the default input (the pinned device is recorded through the raw unit, or the default is refused).
// A present none: the engine path with no default input known. A present value: the default input's transport type.
// A selected device of a refused kind is passed over as if nothing were selected.
std::optional<std::optional<std::uint32_t>>
engineDefaultInputTransport(const std::optional<AudioInputDevice>& selectedDevice, bool selectionActive,
                            const std::optional<AudioInputDevice>& defaultInput, bool automaticUsesRawCapture);

} // namespace orvane
