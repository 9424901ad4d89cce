/*
 * Caches the default input device's name, read at construction and on each refresh, for the pill
 * title, which falls back to the unavailable title.
 */
#include "orvane/shell/SettingsMicrophonePickerLeast.h"

#include "platform/audio/AudioHardware.h"

namespace orvane {

SettingsMicrophonePickerLeast::SettingsMicrophonePickerLeast(platform::AudioHardware& hardware) : hardware_(hardware) {
    refresh();
}

void SettingsMicrophonePickerLeast::refresh() {
    // Cleared first, so a missing, unknown or unnamed device leaves no stale name.
    defaultInputName_.reset();
    const auto device = hardware_.defaultInputDevice();
    if (!device || *device == platform::kAudioObjectUnknown)
        return;
    if (auto name = hardware_.deviceName(*device); name && !name->empty())
        defaultInputName_ = std::move(*name);
}

std::string SettingsMicrophonePickerLeast::pillTitle() const {
    return defaultInputName_.value_or(std::string(kUnavailableTitle));
}

} // namespace orvane
