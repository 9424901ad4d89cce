#pragma once

#include "orvane/settings/SettingsMicrophonePicker.h"

#include <optional>
#include <string>

namespace orvane {
namespace platform {
class AudioHardware;
}

// The least form of the settings window's microphone picker until the picker's own model joins the graph: the device
// in use is always the system's default input (a pinned choice is not read), there is no notice and nothing to pick.
// Refreshing asks the sound system again. Main thread.
class SettingsMicrophonePickerLeast final : public SettingsMicrophonePicker {
public:
    explicit SettingsMicrophonePickerLeast(platform::AudioHardware& hardware);

    void refresh() override;
    const concurrency::Published<std::optional<std::string>>& notice() const override { return notice_; }
    bool hasEffectiveDevice() const override { return defaultInputName_.has_value(); }
    std::string pillTitle() const override;

private:
    platform::AudioHardware& hardware_;
    concurrency::Published<std::optional<std::string>> notice_;
    std::optional<std::string> defaultInputName_;
};

} // namespace orvane
