#pragma once

#include "concurrency/Executor.h"
#include "concurrency/Subscription.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

// A device (or other audio object) of the sound system, as the system numbers it. 0 names no object.
using AudioObjectId = std::uint32_t;
inline constexpr AudioObjectId kAudioObjectUnknown = 0;

// The status of an audio call: 0 is success, anything else the sound system's own failure code.
using AudioStatus = std::int32_t;
inline constexpr AudioStatus kAudioNoError = 0;

// Every read of the sound system may fail with a status; nothing here throws.
template <class T>
using AudioResult = std::expected<T, AudioStatus>;

// Four-character codes name transport types and statuses: 'bltn' is 0x62'6c'74'6e.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// How a device is attached. The values are the sound system's own codes, so a stored or logged value means the same
// on every platform.
namespace AudioTransportType {
inline constexpr std::uint32_t unknown = 0;
inline constexpr std::uint32_t builtIn = fourCharCode("bltn");
inline constexpr std::uint32_t usb = fourCharCode("usb ");
inline constexpr std::uint32_t pci = fourCharCode("pci ");
inline constexpr std::uint32_t fireWire = fourCharCode("1394");
inline constexpr std::uint32_t bluetooth = fourCharCode("blue");
inline constexpr std::uint32_t bluetoothLE = fourCharCode("blea");
inline constexpr std::uint32_t hdmi = fourCharCode("hdmi");
inline constexpr std::uint32_t displayPort = fourCharCode("dprt");
inline constexpr std::uint32_t airPlay = fourCharCode("airp");
inline constexpr std::uint32_t thunderbolt = fourCharCode("thun");
inline constexpr std::uint32_t continuityWired = fourCharCode("ccwd");
inline constexpr std::uint32_t continuityWireless = fourCharCode("ccwl");
inline constexpr std::uint32_t aggregate = fourCharCode("grup");
inline constexpr std::uint32_t virtualDevice = fourCharCode("virt");
} // namespace AudioTransportType

// Failure statuses both implementations use for the same situations.
namespace AudioHardwareStatus {
inline constexpr AudioStatus notRunning = static_cast<AudioStatus>(fourCharCode("stop"));      // no sound server
inline constexpr AudioStatus unspecified = static_cast<AudioStatus>(fourCharCode("what"));     // the server failed
inline constexpr AudioStatus badObject = static_cast<AudioStatus>(fourCharCode("!obj"));       // no such object
inline constexpr AudioStatus badDevice = static_cast<AudioStatus>(fourCharCode("!dev"));       // no such device
inline constexpr AudioStatus unknownProperty = static_cast<AudioStatus>(fourCharCode("who?")); // cannot be read
} // namespace AudioHardwareStatus

// What a listener watches. The system-wide properties take kAudioObjectUnknown as their object.
enum class AudioHardwareProperty {
    devices,             // the device list changed (a device came or went)
    defaultInputDevice,  // another device became the system default input
    defaultOutputDevice, // another device became the system default output
    deviceIsAlive,       // the device (the listener's object) died or was unplugged
};

// The sound system's devices: the device list, the system defaults, a device's identity, transport, input streams and
// liveness, and listeners for their changes. Every call asks the system afresh and may run on any thread; reads of a
// device that has gone fail with badObject or badDevice.
class AudioHardware {
public:
    using Listener = std::function<void()>;

    virtual ~AudioHardware() = default;

    // Every device, input and output alike, in the system's order. With no sound server there are none.
    [[nodiscard]] virtual AudioResult<std::vector<AudioObjectId>> devices() = 0;
    // The system default input and output device; kAudioObjectUnknown when there is none.
    [[nodiscard]] virtual AudioResult<AudioObjectId> defaultInputDevice() = 0;
    [[nodiscard]] virtual AudioResult<AudioObjectId> defaultOutputDevice() = 0;
    // The device whose persistent identifier is `uid`; kAudioObjectUnknown when no device has it.
    [[nodiscard]] virtual AudioResult<AudioObjectId> deviceForUid(std::string_view uid) = 0;

    // The persistent identifier (stable across restarts and reconnection) and the display name.
    [[nodiscard]] virtual AudioResult<std::string> deviceUid(AudioObjectId device) = 0;
    [[nodiscard]] virtual AudioResult<std::string> deviceName(AudioObjectId device) = 0;
    // One of AudioTransportType (or another code of the system's).
    [[nodiscard]] virtual AudioResult<std::uint32_t> transportType(AudioObjectId device) = 0;
    // How many input streams the device has; 0 for a device that only plays.
    [[nodiscard]] virtual AudioResult<std::uint32_t> inputStreamCount(AudioObjectId device) = 0;
    [[nodiscard]] virtual AudioResult<bool> isAlive(AudioObjectId device) = 0;

    // Calls `listener` on `deliverOn` after each change of `property` (of `device` for deviceIsAlive), until the
    // token goes. Several quick changes may be heard as one; listeners read the new state themselves. Fails with
    // badObject when the device of a deviceIsAlive listener does not exist.
    [[nodiscard]] virtual AudioResult<concurrency::Subscription> addListener(AudioHardwareProperty property,
                                                                             AudioObjectId device,
                                                                             concurrency::Executor& deliverOn,
                                                                             Listener listener) = 0;
};

} // namespace orvane::platform
