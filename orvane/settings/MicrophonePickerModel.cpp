/*
 * Keeps the microphone picker's view state in step with the stored pin and the audio hardware. A
 * selection-change notification and two hardware listeners all call refresh on the main executor.
 * refresh resolves the stored pin against the devices present and republishes the options and the
 * effective device. It may also raise a short-lived notice when comparing the previous resolution
 * with the new one calls for it. select and useSystemDefault write the pin through the store, then
 * refresh.
 */
#include "orvane/settings/MicrophonePickerModel.h"

#include "concurrency/Executor.h"
#include "orvane/capture/MicInputSelectionStore.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioHardware.h"

namespace orvane {

MicrophonePickerModel::MicrophonePickerModel(Dependencies dependencies) : deps_(std::move(dependencies)) {
    selectionObserver_ = deps_.notifications.addObserver(
        MicInputSelectionStore::kDidChangeNotification, [this](const platform::Notification&) { refresh(); },
        &deps_.main);
    refresh();
    // A listener that cannot be installed is kept as empty, so the model simply does not follow
    // that property.
    devicesListener_ = installListener(platform::AudioHardwareProperty::devices);
    defaultInputListener_ = installListener(platform::AudioHardwareProperty::defaultInputDevice);
}

MicrophonePickerModel::~MicrophonePickerModel() {
    // The pending dismissal and every registration whose callback captures this are released
    // explicitly, here.
    noticeDismissal_.cancel();
    selectionObserver_.reset();
    devicesListener_.reset();
    defaultInputListener_.reset();
}

std::optional<concurrency::Subscription>
MicrophonePickerModel::installListener(platform::AudioHardwareProperty property) {
    // The registration is removed before the model goes, and a delivery already queued for it is dropped by the port.
    auto added = deps_.hardware.addListener(property, platform::kAudioObjectUnknown, deps_.main, [this] { refresh(); });
    if (!added)
        return std::nullopt;
    return std::move(*added);
}

void MicrophonePickerModel::refresh() {
    const auto storedUID = MicInputSelectionStore::selectedDeviceUID(deps_.defaults);
    std::optional<std::string> storedName;
    if (storedUID)
        storedName = deps_.defaults.string(MicInputSelectionStore::kSelectedDeviceNameKey);
    const auto available = availableInputDevices(deps_.hardware);
    std::optional<std::string> defaultUID;
    if (const auto defaultID = deps_.hardware.defaultInputDevice()) {
        if (const auto device = inputDeviceForID(deps_.hardware, *defaultID))
            defaultUID = device->uid;
    }

    // Resolving twice, once with the pin and once without, gives both the device in use and the
    // name the system default would provide if the pin were dropped.
    auto current = MicInputPickerResolution::resolve(storedUID, available, defaultUID);
    const auto automatic = MicInputPickerResolution::resolve(std::nullopt, available, defaultUID);
    // The notice compares the previous resolution with the new one, so it must be computed before
    // resolution_ is overwritten.
    auto noticeText = disconnectNotice(resolution_, current, storedName);
    resolution_ = current;

    devices_ = std::move(current.options);
    selectedUID_ = storedUID;
    effectiveDevice_ = std::move(current.effectiveDevice);
    automaticDeviceName_ =
        automatic.effectiveDevice ? std::optional<std::string>(automatic.effectiveDevice->name) : std::nullopt;
    changed_.emit();
    if (noticeText)
        showNotice(std::move(*noticeText));
}

std::string MicrophonePickerModel::pillTitle() const {
    return *effectiveDevice_ ? (*effectiveDevice_)->name : std::string(kUnavailableTitle);
}

void MicrophonePickerModel::select(const AudioInputDevice& device, const std::function<void()>& completion) {
    // Choosing the device that is already pinned and in effect stores nothing; the completion
    // still runs in every case.
    const bool alreadyInEffect = resolution_ && resolution_->preferredUID && resolution_->effectiveDevice &&
                                 resolution_->effectiveDevice->uid == device.uid;
    if (resolution_ && !alreadyInEffect) {
        if (auto stored =
                MicInputSelectionStore::storeSelection(device.uid, device.name, deps_.defaults, deps_.notifications);
            !stored)
            announceStoreFailure("pin", stored.error().what());
        refresh();
    }
    if (completion)
        completion();
}

void MicrophonePickerModel::useSystemDefault() {
    // Without a pin, there is nothing to remove.
    if (!*selectedUID_)
        return;
    if (auto removed =
            MicInputSelectionStore::storeSelection(std::nullopt, std::nullopt, deps_.defaults, deps_.notifications);
        !removed)
        announceStoreFailure("unpin", removed.error().what());
    refresh();
}

void MicrophonePickerModel::showNotice(std::string text) {
    // Cancelling the earlier dismissal gives each new notice a full kNoticeLifetime. For example,
    // a second notice shortly after the first replaces it, and is cleared one lifetime after the
    // second one appears.
    noticeDismissal_.cancel();
    notice_ = std::move(text);
    changed_.emit();
    noticeDismissal_ = deps_.main.postAfter(kNoticeLifetime, [this] {
        notice_ = std::nullopt;
        changed_.emit();
    });
}

void MicrophonePickerModel::announceStoreFailure(const char* what, const std::string& reason) const {
    // The choice still holds for this run (the suite keeps it in memory); it is only not on disk.
    deps_.logger.error("microphone_selection_not_saved", {{"action", what, platform::Privacy::publicValue},
                                                          {"reason", reason, platform::Privacy::publicValue}});
}

} // namespace orvane
