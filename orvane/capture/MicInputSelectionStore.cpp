/*
 * Reads and writes the pinned microphone's uid and name in the channel defaults, and announces
 * every write so readers of the suite can refresh.
 */
#include "orvane/capture/MicInputSelectionStore.h"

#include "platform/NotificationCenter.h"

namespace orvane {

std::optional<std::string> MicInputSelectionStore::selectedDeviceUID(const ChannelDefaults& defaults) {
    auto uid = defaults.string(kSelectedDeviceUIDKey);
    // An empty stored uid reads as no selection, which matches storeSelection removing both keys
    // for an empty uid.
    if (!uid || uid->empty())
        return std::nullopt;
    return uid;
}

std::expected<void, platform::PreferencesError>
MicInputSelectionStore::storeSelection(const std::optional<std::string>& uid, const std::optional<std::string>& name,
                                       ChannelDefaults& defaults, platform::NotificationCenter& notifications) {
    // Both writes run even when the first fails, and the notice is posted either way; the first
    // error is returned before the second.
    std::expected<void, platform::PreferencesError> first, second;
    if (uid && !uid->empty()) {
        first = defaults.set(kSelectedDeviceUIDKey, *uid);
        second = defaults.set(kSelectedDeviceNameKey, name.value_or(""));
    } else {
        first = defaults.remove(kSelectedDeviceUIDKey);
        second = defaults.remove(kSelectedDeviceNameKey);
    }
    notifications.post(platform::Notification{kDidChangeNotification, {{"suite", defaults.name()}}});
    if (!first)
        return first;
    return second;
}

} // namespace orvane
