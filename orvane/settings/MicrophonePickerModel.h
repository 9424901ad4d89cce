#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Clocks.h"
#include "concurrency/Published.h"
#include "concurrency/Signal.h"
#include "concurrency/Subscription.h"
#include "orvane/capture/AudioInputDevice.h"
#include "orvane/capture/MicInputPickerResolution.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/settings/SettingsMicrophonePicker.h"
#include "platform/Log.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace concurrency {
class Executor;
}
namespace platform {
class AudioHardware;
class NotificationCenter;
} // namespace platform

// The name the microphone choice on its own (its pill and popover) is drawn under; its view model is a
// std::shared_ptr<MicrophonePickerModel>.
inline constexpr std::string_view kMicrophonePickerViewName = "settings.microphonePicker";

// The microphone choice of the settings window: the devices a user may pin, the pinned uid as stored, the device
// capture uses now, the one the automatic choice would take, and a short-lived notice when a pinned device went away.
// It keeps itself current from the sound system's device-list and default-input listeners and from every announced
// change of the stored selection (its own included, so its own writes refresh it twice). The pinned choice lives only
// in the two selection keys of the channel defaults: the model never drops a pin by itself. Its callbacks are port
// registrations delivered on the main executor; destroying the model removes exactly those that were installed and
// cancels a pending dismissal of the notice. Main thread.
class MicrophonePickerModel final : public SettingsMicrophonePicker {
public:
    static constexpr concurrency::Duration kNoticeLifetime = std::chrono::seconds(5);

    struct Dependencies {
        platform::AudioHardware& hardware;
        ChannelDefaults& defaults;
        platform::NotificationCenter& notifications;
        concurrency::Executor& main;
        platform::Logger logger;
    };

    // Registers for the selection's announcements, reads everything once (a pinned device missing already gives a
    // notice from its stored name), then installs the two sound-system listeners; one that cannot be added is left
    // out, and the model then refreshes on the other occasions only.
    explicit MicrophonePickerModel(Dependencies dependencies);
    ~MicrophonePickerModel();
    MicrophonePickerModel(const MicrophonePickerModel&) = delete;
    MicrophonePickerModel& operator=(const MicrophonePickerModel&) = delete;

    // ---- Published state (each assignment notifies).
    const concurrency::Published<std::vector<AudioInputDevice>>& devices() const { return devices_; }
    const concurrency::Published<std::optional<std::string>>& selectedUID() const { return selectedUID_; }
    const concurrency::Published<std::optional<AudioInputDevice>>& effectiveDevice() const { return effectiveDevice_; }
    const concurrency::Published<std::optional<std::string>>& automaticDeviceName() const {
        return automaticDeviceName_;
    }
    const concurrency::Published<std::optional<std::string>>& notice() const override { return notice_; }

    // Fires after any published property changed.
    concurrency::Subscription onChange(std::function<void()> callback) const { return changed_.connect(callback); }

    // ---- SettingsMicrophonePicker.
    // Reads the stored selection, the devices and the system default input again and publishes them; may show a
    // notice. A refresh without a notice leaves one already shown until its own dismissal.
    void refresh() override;
    bool hasEffectiveDevice() const override { return effectiveDevice_->has_value(); }
    // The effective device's name, or "Микрофон недоступен".
    std::string pillTitle() const override;

    // ---- Actions.
    // Pins `device` (one of `devices`), unless it is the device already in effect for a pin (the fallback of a
    // missing pinned device included: picking it keeps the old pin); `completion` runs last either way.
    void select(const AudioInputDevice& device, const std::function<void()>& completion);
    // Removes the pin and announces it; nothing at all when nothing is pinned.
    void useSystemDefault();
    // Shows `text` and clears it kNoticeLifetime after the last notice.
    void showNotice(std::string text);

    // Which sound-system listeners were installed.
    bool devicesListenerInstalled() const { return devicesListener_.has_value(); }
    bool defaultInputListenerInstalled() const { return defaultInputListener_.has_value(); }

private:
    std::optional<concurrency::Subscription> installListener(platform::AudioHardwareProperty property);
    void announceStoreFailure(const char* what, const std::string& reason) const;

    Dependencies deps_;
    concurrency::Published<std::vector<AudioInputDevice>> devices_;
    concurrency::Published<std::optional<std::string>> selectedUID_;
    concurrency::Published<std::optional<AudioInputDevice>> effectiveDevice_;
    concurrency::Published<std::optional<std::string>> automaticDeviceName_;
    concurrency::Published<std::optional<std::string>> notice_;
    mutable concurrency::Signal<> changed_;

    // The last resolution: the "previous" one when the next refresh decides on a notice.
    std::optional<MicInputPickerResolution> resolution_;
    concurrency::ScopedCancellable noticeDismissal_;
    concurrency::Subscription selectionObserver_;
    std::optional<concurrency::Subscription> devicesListener_;
    std::optional<concurrency::Subscription> defaultInputListener_;
};

} // namespace orvane
