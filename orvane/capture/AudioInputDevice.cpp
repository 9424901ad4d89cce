/*
 * Answers device questions by asking the sound system afresh through AudioHardware. It covers the
 * device list, the devices a picker may offer, lookups by number or uid, the first built-in input
 * and the default output's transport. Small helpers turn each failed or empty read into an absent
 * value, so the public functions skip devices instead of failing.
 */
#include "orvane/capture/AudioInputDevice.h"

namespace orvane {

namespace {

using platform::AudioHardware;
using platform::AudioObjectId;
namespace Transport = platform::AudioTransportType;

bool hasInputStreams(AudioHardware& hardware, AudioObjectId id) {
    auto streams = hardware.inputStreamCount(id);
    // A failed read counts the same as zero streams.
    return streams && *streams > 0;
}

// An empty uid or name is treated like an unreadable one.
std::optional<std::string> nonEmpty(platform::AudioResult<std::string> text) {
    if (!text || text->empty())
        return std::nullopt;
    return std::move(*text);
}

std::optional<std::uint32_t> readTransport(AudioHardware& hardware, AudioObjectId id) {
    auto transport = hardware.transportType(id);
    return transport ? std::optional<std::uint32_t>(*transport) : std::nullopt;
}

} // namespace

bool isRefusedInputTransport(std::uint32_t transportType) {
    return transportType == Transport::continuityWired || transportType == Transport::continuityWireless ||
           transportType == Transport::aggregate || transportType == Transport::virtualDevice;
}

std::vector<AudioObjectId> allDeviceIDs(AudioHardware& hardware) {
    auto devices = hardware.devices();
    return devices ? std::move(*devices) : std::vector<AudioObjectId>{};
}

std::vector<AudioInputDevice> availableInputDevices(AudioHardware& hardware) {
    std::vector<AudioInputDevice> devices;
    for (auto id : allDeviceIDs(hardware)) {
        const auto transport = readTransport(hardware, id);
        // The transport is read before the stream check. A device whose transport read fails is
        // still offered, with no transport type.
        if (!hasInputStreams(hardware, id))
            continue;
        if (transport && isRefusedInputTransport(*transport))
            continue;
        auto uid = nonEmpty(hardware.deviceUid(id));
        if (!uid)
            continue;
        auto name = nonEmpty(hardware.deviceName(id));
        if (!name)
            continue;
        devices.push_back(AudioInputDevice{id, std::move(*uid), std::move(*name), transport});
    }
    return devices;
}

std::optional<AudioInputDevice> inputDeviceForID(AudioHardware& hardware, AudioObjectId id) {
    // The unknown number is refused before any hardware read.
    if (id == platform::kAudioObjectUnknown || !hasInputStreams(hardware, id))
        return std::nullopt;
    auto uid = nonEmpty(hardware.deviceUid(id));
    auto name = nonEmpty(hardware.deviceName(id));
    if (!uid || !name)
        return std::nullopt;
    return AudioInputDevice{id, std::move(*uid), std::move(*name), readTransport(hardware, id)};
}

std::optional<AudioInputDevice> inputDeviceForUID(AudioHardware& hardware, std::string_view uid) {
    auto id = hardware.deviceForUid(uid);
    // The uid is taken from the argument as given. The name is not checked for emptiness here,
    // unlike the other lookups.
    if (!id || *id == platform::kAudioObjectUnknown || !hasInputStreams(hardware, *id))
        return std::nullopt;
    auto name = hardware.deviceName(*id);
    if (!name)
        return std::nullopt;
    return AudioInputDevice{*id, std::string(uid), std::move(*name), readTransport(hardware, *id)};
}

std::optional<AudioInputDevice> firstBuiltInInputDevice(AudioHardware& hardware) {
    for (auto id : allDeviceIDs(hardware)) {
        // A failed transport read compares unequal to builtIn. The first built-in match decides
        // the result: if its uid or name cannot be read, the result is none and later devices are
        // not tried.
        if (hasInputStreams(hardware, id) && readTransport(hardware, id) == Transport::builtIn)
            return inputDeviceForID(hardware, id);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> defaultOutputTransportType(AudioHardware& hardware) {
    auto output = hardware.defaultOutputDevice();
    // No default output, or the unknown number, gives none before the transport is read.
    if (!output || *output == platform::kAudioObjectUnknown)
        return std::nullopt;
    return readTransport(hardware, *output);
}

} // namespace orvane
