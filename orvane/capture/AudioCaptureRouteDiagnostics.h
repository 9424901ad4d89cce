#pragma once

#include "orvane/capture/AudioCapturePath.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

struct CaptureDeviceSnapshot;

// The route a capture start chose, passed with the capture service's route-resolved callback.
struct AudioCaptureRouteDiagnostics {
    enum class SelectionMode : std::uint8_t { automatic, selected };
    enum class Availability : std::uint8_t { available, missing, notApplicable };
    enum class TransportClass : std::uint8_t { builtIn, bluetooth, continuity, virtualDevice, other, unknown };

    SelectionMode selectionMode = SelectionMode::automatic;
    Availability requestedDeviceAvailability = Availability::notApplicable;
    Availability defaultInputAvailability = Availability::missing;
    TransportClass transportClass = TransportClass::unknown;
    AudioCaptureStartupPath capturePath = AudioCaptureStartupPath::avAudioEngine;

    // The route the capture service takes for this snapshot: the pinned device's class (else the default input's),
    // and the raw input unit whenever the engine would not record the default input.
    static AudioCaptureRouteDiagnostics from(const CaptureDeviceSnapshot& snapshot);

    friend bool operator==(const AudioCaptureRouteDiagnostics&, const AudioCaptureRouteDiagnostics&) = default;
};

// The class of a transport type: absent is unknown; Bluetooth and Bluetooth LE, built-in, both Continuity Capture
// kinds, aggregate and virtual each have their class; anything else is other.
AudioCaptureRouteDiagnostics::TransportClass transportClass(std::optional<std::uint32_t> transportType);

std::string_view wireValue(AudioCaptureRouteDiagnostics::SelectionMode mode);
std::string_view wireValue(AudioCaptureRouteDiagnostics::Availability availability);
std::string_view wireValue(AudioCaptureRouteDiagnostics::TransportClass transport);
// Exact, case-sensitive; anything else is none.
std::optional<AudioCaptureRouteDiagnostics::TransportClass> transportClassFromWireValue(std::string_view value);

} // namespace orvane
