/*
 * Derives the route diagnostics a capture start reports from a device snapshot, and converts their
 * values to and from wire strings. from sets the selection mode, the availability of the requested
 * device and of the default input, and the transport class of the device in use. It chooses the
 * capture path by the same engineDefaultInputTransport decision the capture service makes at
 * start. Transport classes and their strings come from a single table, so wireValue and
 * transportClassFromWireValue map in opposite directions over the same pairs.
 */
#include "orvane/capture/AudioCaptureRouteDiagnostics.h"

#include "orvane/capture/CaptureDeviceSnapshot.h"

#include <array>
#include <utility>

namespace orvane {

namespace {

using TransportClass = AudioCaptureRouteDiagnostics::TransportClass;
namespace Transport = platform::AudioTransportType;

// One table serves both directions. Each class and each string appears once, so converting a class
// to its string and back returns the same class. A new class also needs the array size raised from
// 6.
constexpr std::array<std::pair<TransportClass, std::string_view>, 6> kTransportClassWireValues{{
    {TransportClass::builtIn, "built_in"},
    {TransportClass::bluetooth, "bluetooth"},
    {TransportClass::continuity, "continuity"},
    {TransportClass::virtualDevice, "virtual"},
    {TransportClass::other, "other"},
    {TransportClass::unknown, "unknown"},
}};

} // namespace

// "unknown" is reserved for an absent transport type. A present but unrecognized value becomes
// other, and aggregate devices report as virtualDevice.
TransportClass transportClass(std::optional<std::uint32_t> transportType) {
    if (!transportType)
        return TransportClass::unknown;
    switch (*transportType) {
    case Transport::bluetooth:
    case Transport::bluetoothLE:
        return TransportClass::bluetooth;
    case Transport::builtIn:
        return TransportClass::builtIn;
    case Transport::continuityWired:
    case Transport::continuityWireless:
        return TransportClass::continuity;
    case Transport::aggregate:
    case Transport::virtualDevice:
        return TransportClass::virtualDevice;
    default:
        return TransportClass::other;
    }
}

AudioCaptureRouteDiagnostics AudioCaptureRouteDiagnostics::from(const CaptureDeviceSnapshot& snapshot) {
    AudioCaptureRouteDiagnostics route;
    route.selectionMode = snapshot.selectedUID ? SelectionMode::selected : SelectionMode::automatic;
    // notApplicable when no UID is selected. A selected UID whose device did not resolve is
    // missing.
    route.requestedDeviceAvailability = !snapshot.selectedUID     ? Availability::notApplicable
                                        : snapshot.selectedDevice ? Availability::available
                                                                  : Availability::missing;
    route.defaultInputAvailability = snapshot.defaultInput ? Availability::available : Availability::missing;
    // The class follows the selected device, else the default input. So a selected UID whose
    // device is missing reports the default input's class.
    if (snapshot.selectedDevice)
        route.transportClass = orvane::transportClass(snapshot.selectedDevice->transportType);
    else if (snapshot.defaultInput)
        route.transportClass = orvane::transportClass(snapshot.defaultInput->transportType);
    else
        route.transportClass = TransportClass::unknown;
    const auto engine = engineDefaultInputTransport(snapshot.selectedDevice, snapshot.selectedUID.has_value(),
                                                    snapshot.defaultInput, snapshot.automaticUsesRawCapture);
    // avAudioEngine when engineDefaultInputTransport yields a transport, otherwise pinnedAUHAL.
    route.capturePath = engine ? AudioCaptureStartupPath::avAudioEngine : AudioCaptureStartupPath::pinnedAUHAL;
    return route;
}

std::string_view wireValue(AudioCaptureRouteDiagnostics::SelectionMode mode) {
    return mode == AudioCaptureRouteDiagnostics::SelectionMode::selected ? "selected" : "automatic";
}

std::string_view wireValue(AudioCaptureRouteDiagnostics::Availability availability) {
    switch (availability) {
    case AudioCaptureRouteDiagnostics::Availability::available:
        return "available";
    case AudioCaptureRouteDiagnostics::Availability::missing:
        return "missing";
    case AudioCaptureRouteDiagnostics::Availability::notApplicable:
        break;
    }
    // notApplicable breaks out to this shared return, which also answers any value outside the
    // three enumerators.
    return "not_applicable";
}

std::string_view wireValue(TransportClass transport) {
    for (const auto& [value, wire] : kTransportClassWireValues)
        if (value == transport)
            return wire;
    // Reached only for a value that is not in the table.
    return "unknown";
}

// Exact match only: "Bluetooth" or " bluetooth" gives nullopt.
std::optional<TransportClass> transportClassFromWireValue(std::string_view value) {
    for (const auto& [transport, wire] : kTransportClassWireValues)
        if (wire == value)
            return transport;
    return std::nullopt;
}

} // namespace orvane
