/*
 * Works out which input device a microphone picker shows as in use, and builds the texts around
 * that choice. resolve filters the devices and then walks a fixed order of candidates, each found
 * with withUID. disconnectNotice compares two such resolutions to announce a pinned device that
 * has just gone.
 */
#include "orvane/capture/MicInputPickerResolution.h"

#include <algorithm>

namespace orvane {

namespace {

// Returns the first device whose uid equals `uid`, or null when `uid` is absent or unmatched. The
// pointer points into `devices` and is valid only while that vector stays unchanged.
const AudioInputDevice* withUID(const std::vector<AudioInputDevice>& devices, const std::optional<std::string>& uid) {
    if (!uid)
        return nullptr;
    auto it = std::ranges::find_if(devices, [&](const AudioInputDevice& device) { return device.uid == *uid; });
    return it != devices.end() ? &*it : nullptr;
}

} // namespace

MicInputPickerResolution MicInputPickerResolution::resolve(const std::optional<std::string>& preferredUID,
                                                           const std::vector<AudioInputDevice>& devices,
                                                           const std::optional<std::string>& defaultInputUID) {
    MicInputPickerResolution resolution;
    resolution.preferredUID = preferredUID;
    // A device of unknown transport is kept; only a known refused transport removes it.
    std::ranges::copy_if(devices, std::back_inserter(resolution.options), [](const AudioInputDevice& device) {
        return !device.transportType || !isRefusedInputTransport(*device.transportType);
    });
    const auto& options = resolution.options;
    // Every match is looked up in the filtered options, so a system default on a refused transport
    // is never chosen.
    const AudioInputDevice* preferredMatch = withUID(options, preferredUID);
    const AudioInputDevice* defaultMatch = withUID(options, defaultInputUID);
    auto builtIn = std::ranges::find_if(options, [](const AudioInputDevice& device) {
        return device.transportType == platform::AudioTransportType::builtIn;
    });
    const AudioInputDevice* builtInMatch = builtIn != options.end() ? &*builtIn : nullptr;
    const AudioInputDevice* first = options.empty() ? nullptr : &options.front();

    // The first non-null candidate wins. Example: a missing pinned uid, a built-in device present
    // and an external default gives the built-in one; with no options at all, effectiveDevice
    // stays empty.
    const auto order = preferredUID ? std::vector{preferredMatch, builtInMatch, defaultMatch, first}
                                    : std::vector{defaultMatch, builtInMatch, first};
    for (const AudioInputDevice* candidate : order) {
        if (candidate) {
            resolution.effectiveDevice = *candidate;
            break;
        }
    }
    return resolution;
}

std::string automaticRowTitle(const std::optional<std::string>& defaultDeviceName) {
    // An empty name gets the same bare title as an absent one.
    if (!defaultDeviceName || defaultDeviceName->empty())
        return "Automatic";
    return "Automatic (" + *defaultDeviceName + ")";
}

std::optional<std::string> disconnectNotice(const std::optional<MicInputPickerResolution>& previous,
                                            const MicInputPickerResolution& current,
                                            const std::optional<std::string>& storedName) {
    // No notice when nothing is pinned or when the pinned device is offered now.
    if (!current.preferredUID || withUID(current.options, current.preferredUID))
        return std::nullopt;
    std::string missingName;
    if (previous) {
        // A device that was already missing before gives no second notice.
        const AudioInputDevice* before = withUID(previous->options, current.preferredUID);
        // A changed pin, or a device that was already absent before, gives no notice. The name
        // comes from the earlier options, since the current ones no longer hold the device.
        if (previous->preferredUID != current.preferredUID || !before)
            return std::nullopt;
        missingName = before->name;
    } else {
        if (!storedName || storedName->empty())
            return std::nullopt;
        missingName = *storedName;
    }
    // Example: "Desk Mic" gone with "Built-in Mic" chosen gives "Desk Mic disconnected — using
    // Built-in Mic".
    if (current.effectiveDevice)
        return missingName + " disconnected — using " + current.effectiveDevice->name;
    return missingName + " disconnected — no microphone available";
}

} // namespace orvane
