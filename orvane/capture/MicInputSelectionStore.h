#pragma once

#include "orvane/foundation/ChannelDefaults.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class NotificationCenter;
}

// The microphone the user pinned, kept in the channel defaults. An empty stored uid counts as no selection.
struct MicInputSelectionStore {
    static constexpr const char* kSelectedDeviceUIDKey = "selectedMicrophoneDeviceUID";
    static constexpr const char* kSelectedDeviceNameKey = "selectedMicrophoneDeviceName";
    // Posted after every store or removal; its user info names the suite under "suite".
    static constexpr const char* kDidChangeNotification = "MicInputSelectionStore.didChange";

    static std::optional<std::string> selectedDeviceUID(const ChannelDefaults& defaults);
    // With a non-empty uid stores it and the name (an empty one when absent); otherwise removes both keys. Announces
    // the change either way. A write that cannot be made durable still holds for this process and is announced; its
    // error comes back to the caller.
    [[nodiscard]] static std::expected<void, platform::PreferencesError>
    storeSelection(const std::optional<std::string>& uid, const std::optional<std::string>& name,
                   ChannelDefaults& defaults, platform::NotificationCenter& notifications);
};

} // namespace orvane
