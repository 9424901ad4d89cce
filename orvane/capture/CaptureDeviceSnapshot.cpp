/*
 * Gathers the inputs to the capture route at one moment and decides whether the engine records the
 * system default input. current reads the pinned uid, resolves it and the default input through
 * the hardware, and reads the raw-capture flag. engineDefaultInputTransport answers from those
 * values alone.
 */
#include "orvane/capture/CaptureDeviceSnapshot.h"

#include "orvane/capture/CaptureSettings.h"
#include "orvane/capture/MicInputSelectionStore.h"

namespace orvane {

CaptureDeviceSnapshot CaptureDeviceSnapshot::current(platform::AudioHardware& hardware, const ChannelDefaults& defaults,
                                                     const platform::Process& process) {
    CaptureDeviceSnapshot snapshot;
    snapshot.selectedUID = MicInputSelectionStore::selectedDeviceUID(defaults);
    // A uid that no longer resolves leaves selectedDevice empty while selectedUID stays set.
    if (snapshot.selectedUID)
        snapshot.selectedDevice = inputDeviceForUID(hardware, *snapshot.selectedUID);
    if (auto input = hardware.defaultInputDevice())
        snapshot.defaultInput = inputDeviceForID(hardware, *input);
    snapshot.automaticUsesRawCapture = automaticRouteUsesRawCapture(defaults, process);
    return snapshot;
}

std::optional<std::optional<std::uint32_t>>
engineDefaultInputTransport(const std::optional<AudioInputDevice>& selectedDevice, bool selectionActive,
                            const std::optional<AudioInputDevice>& defaultInput, bool automaticUsesRawCapture) {
    using Result = std::optional<std::optional<std::uint32_t>>;
    // An active selection whose transport is allowed or unknown is not recorded through the
    // engine. A selection of a refused transport falls through to the default-input checks.
    if (selectionActive && selectedDevice &&
        (!selectedDevice->transportType || !isRefusedInputTransport(*selectedDevice->transportType)))
        return std::nullopt;
    // No default input still means the engine path, so the result is present but holds no
    // transport.
    if (!defaultInput)
        return Result(std::optional<std::uint32_t>());
    if (defaultInput->transportType && isRefusedInputTransport(*defaultInput->transportType))
        return std::nullopt;
    // Reached only with an acceptable default input; the automatic route may still bypass the
    // engine.
    if (automaticUsesRawCapture)
        return std::nullopt;
    // The transport is itself empty when the default input reports no type.
    return Result(defaultInput->transportType);
}

} // namespace orvane
