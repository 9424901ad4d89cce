#pragma once

#include "platform/audio/AudioHardware.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// An input device as the program sees it: the sound system's number, persistent uid and display name (neither empty
// in a listed device) and the transport type when it could be read.
struct AudioInputDevice {
    platform::AudioObjectId id = platform::kAudioObjectUnknown;
    std::string uid;
    std::string name;
    std::optional<std::uint32_t> transportType;

    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

// Aggregate, virtual and Continuity Capture devices are never offered or chosen as a microphone, and a system default
// input of one of these kinds is not recorded through the engine.
bool isRefusedInputTransport(std::uint32_t transportType);

// Lookups that ask the sound system afresh at every call. A failed read never throws: it gives an absent value or
// skips the device.

// Every device number, in the system's order; empty when the list cannot be read.
std::vector<platform::AudioObjectId> allDeviceIDs(platform::AudioHardware& hardware);
// The devices a microphone picker may offer: those with input streams, a uid and a name, and a transport type that is
// not refused (a device whose transport cannot be read is kept, without one).
std::vector<AudioInputDevice> availableInputDevices(platform::AudioHardware& hardware);
// The device with input streams, uid and name behind a number; no refused-type check.
std::optional<AudioInputDevice> inputDeviceForID(platform::AudioHardware& hardware, platform::AudioObjectId id);
// The device with input streams and a readable name (an empty one is accepted) behind a uid; no refused-type check.
std::optional<AudioInputDevice> inputDeviceForUID(platform::AudioHardware& hardware, std::string_view uid);
// The first built-in device with input streams, in the system's order.
std::optional<AudioInputDevice> firstBuiltInInputDevice(platform::AudioHardware& hardware);
// The transport type of the system default output device.
std::optional<std::uint32_t> defaultOutputTransportType(platform::AudioHardware& hardware);

} // namespace orvane
