/*
 * Implements the simulated sound system as a device list, default-device ids and a table of
 * scripted read failures, all under one mutex, plus a separately locked map of listeners. Every
 * read first checks the failure table and then looks the device up among those still present, so a
 * scripted failure wins even for an unplugged device. Script calls change state under the device
 * lock, record the change on the desktop's log, and only then post notifications. Listener
 * registrations live in a shared block that subscription tokens hold only weakly, so a token
 * released after the hardware is gone finds nothing to erase.
 */
#include "platform/sim/SimAudioHardware.h"

#include "platform/sim/SimDesktop.h"

#include <algorithm>

namespace orvane::platform::sim {

namespace {

// Returned for any id that was never plugged in or has since been unplugged.
constexpr AudioStatus kMissingDevice = AudioHardwareStatus::badObject;

} // namespace

SimAudioHardware::SimAudioHardware(SimDesktop& desktop) : desktop_(desktop) {}

// Unplugged devices stay in devices_ with present false, so their ids are found here but reported
// as missing. The caller must hold mutex_.
const SimAudioHardware::Device* SimAudioHardware::findLocked(AudioObjectId device) const {
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const Device& d) { return d.id == device; });
    return it != devices_.end() && it->present ? &*it : nullptr;
}

// Failures are keyed by (read, device); system-wide reads look up kAudioObjectUnknown, which is
// the id failRead expects for them.
std::optional<AudioStatus> SimAudioHardware::failureLocked(SimAudioRead read, AudioObjectId device) const {
    auto it = failures_.find({read, device});
    if (it == failures_.end())
        return std::nullopt;
    return it->second;
}

// Common shape of per-device reads: scripted failure first, then presence, then `value`. `value`
// may return its own AudioResult error, as transportType does. Example: device 100 unplugged with
// no scripted failure, so deviceName(100) yields badObject.
template <class T, class Read>
AudioResult<T> SimAudioHardware::readDevice(SimAudioRead read, AudioObjectId device, Read&& value) {
    std::lock_guard lock(mutex_);
    if (auto failure = failureLocked(read, device))
        return std::unexpected(*failure);
    const Device* found = findLocked(device);
    if (!found)
        return std::unexpected(kMissingDevice);
    return value(*found);
}

// Lists only present devices, in plug-in order, because devices_ is only ever appended to.
AudioResult<std::vector<AudioObjectId>> SimAudioHardware::devices() {
    std::lock_guard lock(mutex_);
    if (auto failure = failureLocked(SimAudioRead::devices, kAudioObjectUnknown))
        return std::unexpected(*failure);
    std::vector<AudioObjectId> ids;
    for (const auto& device : devices_)
        if (device.present)
            ids.push_back(device.id);
    return ids;
}

// The stored id is returned as is: setDefaultInput does not check the device, and only unplug
// resets it to kAudioObjectUnknown.
AudioResult<AudioObjectId> SimAudioHardware::defaultInputDevice() {
    std::lock_guard lock(mutex_);
    if (auto failure = failureLocked(SimAudioRead::defaultInput, kAudioObjectUnknown))
        return std::unexpected(*failure);
    return defaultInput_;
}

AudioResult<AudioObjectId> SimAudioHardware::defaultOutputDevice() {
    std::lock_guard lock(mutex_);
    if (auto failure = failureLocked(SimAudioRead::defaultOutput, kAudioObjectUnknown))
        return std::unexpected(*failure);
    return defaultOutput_;
}

// An unknown uid is not an error and yields kAudioObjectUnknown. With duplicate uids, the earliest
// plugged present device wins.
AudioResult<AudioObjectId> SimAudioHardware::deviceForUid(std::string_view uid) {
    std::lock_guard lock(mutex_);
    if (auto failure = failureLocked(SimAudioRead::deviceForUid, kAudioObjectUnknown))
        return std::unexpected(*failure);
    for (const auto& device : devices_)
        if (device.present && device.spec.uid == uid)
            return device.id;
    return kAudioObjectUnknown;
}

AudioResult<std::string> SimAudioHardware::deviceUid(AudioObjectId device) {
    return readDevice<std::string>(SimAudioRead::uid, device, [](const Device& d) { return d.spec.uid; });
}

AudioResult<std::string> SimAudioHardware::deviceName(AudioObjectId device) {
    return readDevice<std::string>(SimAudioRead::name, device, [](const Device& d) { return d.spec.name; });
}

AudioResult<std::uint32_t> SimAudioHardware::transportType(AudioObjectId device) {
    return readDevice<std::uint32_t>(SimAudioRead::transportType, device,
                                     [](const Device& d) -> AudioResult<std::uint32_t> {
                                         // Reached only after the failure and presence checks
                                         // pass; a spec with no transport type fails this one read
                                         // with unknownProperty.
                                         if (!d.spec.transportType)
                                             return std::unexpected(AudioHardwareStatus::unknownProperty);
                                         return *d.spec.transportType;
                                     });
}

AudioResult<std::uint32_t> SimAudioHardware::inputStreamCount(AudioObjectId device) {
    return readDevice<std::uint32_t>(SimAudioRead::inputStreams, device,
                                     [](const Device& d) { return d.spec.inputStreams; });
}

// A present but dead device reads as false, not as an error; an unplugged one reads as badObject.
AudioResult<bool> SimAudioHardware::isAlive(AudioObjectId device) {
    return readDevice<bool>(SimAudioRead::isAlive, device, [](const Device& d) { return d.alive; });
}

// The format comes from the spec alone, so setSource never changes it.
AudioResult<AudioStreamFormat> SimAudioHardware::inputFormat(AudioObjectId device) {
    return readDevice<AudioStreamFormat>(SimAudioRead::inputFormat, device, [](const Device& d) {
        return AudioStreamFormat{.sampleRate = d.spec.sampleRate, .channelCount = d.spec.channelCount};
    });
}

// Ignores scripted read failures. Each channel index is filled from the source at sample time
// `firstFrame`. The lock is held across the fill, so setSource cannot swap the source mid-slice.
bool SimAudioHardware::hear(AudioObjectId device, std::uint64_t firstFrame, std::span<float* const> channels,
                            std::uint32_t frames) {
    std::lock_guard lock(mutex_);
    const Device* found = findLocked(device);
    if (!found || !found->alive)
        return false;
    for (std::uint32_t channel = 0; channel < channels.size(); ++channel)
        found->spec.source.fill(firstFrame, found->spec.sampleRate, channel, {channels[channel], frames});
    return true;
}

AudioResult<concurrency::Subscription> SimAudioHardware::addListener(AudioHardwareProperty property,
                                                                     AudioObjectId device,
                                                                     concurrency::Executor& deliverOn,
                                                                     Listener listener) {
    // Only liveness listeners are tied to one device, so only they require it to exist; other
    // properties accept any id.
    if (property == AudioHardwareProperty::deviceIsAlive) {
        std::lock_guard lock(mutex_);
        if (!findLocked(device))
            return std::unexpected(AudioHardwareStatus::badObject);
    }
    // One flag is shared by the registration, the token and every closure posted for it.
    auto active = std::make_shared<std::atomic<bool>>(true);
    std::uint64_t key;
    {
        std::lock_guard lock(listeners_->mutex);
        key = listeners_->next++;
        listeners_->entries.emplace(key, Registration{property, device, &deliverOn, std::move(listener), active});
    }
    // The token clears the flag first, so a notification already queued on the executor is
    // skipped, and then erases the entry if the shared block still exists.
    return concurrency::Subscription([weak = std::weak_ptr<Listeners>(listeners_), key, active] {
        active->store(false);
        if (auto listeners = weak.lock()) {
            std::lock_guard lock(listeners->mutex);
            listeners->entries.erase(key);
        }
    });
}

std::size_t SimAudioHardware::listenerCount() const {
    std::lock_guard lock(listeners_->mutex);
    return listeners_->entries.size();
}

void SimAudioHardware::notify(AudioHardwareProperty property, AudioObjectId device) {
    // Matching entries are copied under the listener lock and posted after it is released, so
    // posting never holds that lock. Non-liveness properties match whatever device a listener
    // named.
    std::vector<std::pair<concurrency::Executor*, std::pair<Listener, std::shared_ptr<std::atomic<bool>>>>> targets;
    {
        std::lock_guard lock(listeners_->mutex);
        for (const auto& [key, entry] : listeners_->entries)
            if (entry.property == property &&
                (property != AudioHardwareProperty::deviceIsAlive || entry.device == device))
                targets.push_back({entry.deliverOn, {entry.listener, entry.active}});
    }
    for (auto& [executor, target] : targets)
        executor->post([listener = std::move(target.first), active = std::move(target.second)] {
            if (active->load())
                listener();
        });
}

// Ids come from a counter that only grows: the first device gets 100 and the next 101.
AudioObjectId SimAudioHardware::plugIn(SimAudioDeviceSpec spec) {
    AudioObjectId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        devices_.push_back(Device{id, std::move(spec)});
    }
    desktop_.record("audio.plugIn", std::to_string(id));
    notify(AudioHardwareProperty::devices);
    return id;
}

// An unknown or already unplugged id returns with no record and no notices. Example: with
// defaultInput_ 101, unplug(101) sets it to kAudioObjectUnknown, and the exchange's old value 101
// sets wasInput.
void SimAudioHardware::unplug(AudioObjectId device) {
    bool wasInput = false, wasOutput = false;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(devices_.begin(), devices_.end(), [&](const Device& d) { return d.id == device; });
        if (it == devices_.end() || !it->present)
            return;
        it->present = false;
        it->alive = false;
        wasInput =
            std::exchange(defaultInput_, defaultInput_ == device ? kAudioObjectUnknown : defaultInput_) == device;
        wasOutput =
            std::exchange(defaultOutput_, defaultOutput_ == device ? kAudioObjectUnknown : defaultOutput_) == device;
    }
    desktop_.record("audio.unplug", std::to_string(device));
    // The liveness notice is posted before those listeners are erased below, so they still receive
    // it.
    notify(AudioHardwareProperty::deviceIsAlive, device);
    notify(AudioHardwareProperty::devices);
    if (wasInput)
        notify(AudioHardwareProperty::defaultInputDevice);
    if (wasOutput)
        notify(AudioHardwareProperty::defaultOutputDevice);
    // Each posted closure holds its own copy of the listener and flag, and erasing does not clear
    // the flag, so notices already posted still run.
    std::lock_guard lock(listeners_->mutex);
    // A gone device's liveness listeners have nothing more to hear.
    std::erase_if(listeners_->entries, [&](const auto& entry) {
        return entry.second.property == AudioHardwareProperty::deviceIsAlive && entry.second.device == device;
    });
}

// Setting the state a device already has is a no-op, with no record and no notice.
void SimAudioHardware::setAlive(AudioObjectId device, bool alive) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(devices_.begin(), devices_.end(), [&](const Device& d) { return d.id == device; });
        if (it == devices_.end() || !it->present || it->alive == alive)
            return;
        it->alive = alive;
    }
    desktop_.record("audio.setAlive", std::to_string(device) + (alive ? " true" : " false"));
    notify(AudioHardwareProperty::deviceIsAlive, device);
}

// Naming the current default again does nothing; any id is accepted, including
// kAudioObjectUnknown.
void SimAudioHardware::setDefaultInput(AudioObjectId device) {
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(defaultInput_, device) == device)
            return;
    }
    desktop_.record("audio.setDefaultInput", std::to_string(device));
    notify(AudioHardwareProperty::defaultInputDevice);
}

void SimAudioHardware::setDefaultOutput(AudioObjectId device) {
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(defaultOutput_, device) == device)
            return;
    }
    desktop_.record("audio.setDefaultOutput", std::to_string(device));
    notify(AudioHardwareProperty::defaultOutputDevice);
}

// Changes even an unplugged device's spec, ignores unknown ids, and neither records nor notifies.
void SimAudioHardware::setSource(AudioObjectId device, SimMicrophoneSource source) {
    std::lock_guard lock(mutex_);
    for (auto& d : devices_)
        if (d.id == device)
            d.spec.source = std::move(source);
}

// kAudioNoError clears the scripted failure instead of storing it.
void SimAudioHardware::failRead(SimAudioRead read, AudioObjectId device, AudioStatus status) {
    std::lock_guard lock(mutex_);
    if (status == kAudioNoError)
        failures_.erase({read, device});
    else
        failures_[{read, device}] = status;
}

} // namespace orvane::platform::sim
