#pragma once

#include "platform/audio/AudioHardware.h"
#include "platform/audio/AudioInputUnit.h"
#include "platform/sim/SimMicrophoneSource.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform::sim {

class SimDesktop;

// One simulated device as the test plugs it in.
struct SimAudioDeviceSpec {
    std::string uid;
    std::string name;
    // None: reading the transport type fails.
    std::optional<std::uint32_t> transportType = AudioTransportType::builtIn;
    std::uint32_t inputStreams = 1; // 0 for a device that only plays
    // The device side of its input (what an input unit bound to it reports), and what it hears.
    double sampleRate = 48000;
    std::uint32_t channelCount = 1;
    SimMicrophoneSource source = SimMicrophoneSource::silence();
};

// A read of the simulated sound system that a test can make fail.
enum class SimAudioRead {
    devices,
    defaultInput,
    defaultOutput,
    deviceForUid,
    uid,
    name,
    transportType,
    inputStreams,
    isAlive,
    inputFormat, // an input unit's read of the bound device's format
};

// The sound system's devices on the simulated desktop. Devices are numbered from 100 in the order they are plugged
// in; numbers are never reused. Changes notify listeners on their executors. Thread-safe.
class SimAudioHardware final : public AudioHardware {
public:
    explicit SimAudioHardware(SimDesktop& desktop);

    [[nodiscard]] AudioResult<std::vector<AudioObjectId>> devices() override;
    [[nodiscard]] AudioResult<AudioObjectId> defaultInputDevice() override;
    [[nodiscard]] AudioResult<AudioObjectId> defaultOutputDevice() override;
    [[nodiscard]] AudioResult<AudioObjectId> deviceForUid(std::string_view uid) override;
    [[nodiscard]] AudioResult<std::string> deviceUid(AudioObjectId device) override;
    [[nodiscard]] AudioResult<std::string> deviceName(AudioObjectId device) override;
    [[nodiscard]] AudioResult<std::uint32_t> transportType(AudioObjectId device) override;
    [[nodiscard]] AudioResult<std::uint32_t> inputStreamCount(AudioObjectId device) override;
    [[nodiscard]] AudioResult<bool> isAlive(AudioObjectId device) override;
    [[nodiscard]] AudioResult<concurrency::Subscription> addListener(AudioHardwareProperty property,
                                                                     AudioObjectId device,
                                                                     concurrency::Executor& deliverOn,
                                                                     Listener listener) override;

    // Script. Plugging in appends the device to the list; it does not become a default by itself.
    AudioObjectId plugIn(SimAudioDeviceSpec spec);
    // The device leaves the list and dies; a default it was stops being one (the system then has none of that kind
    // until the test names another).
    void unplug(AudioObjectId device);
    // The device stays listed but reports itself dead (or alive again); a dead device delivers no input.
    void setAlive(AudioObjectId device, bool alive);
    void setDefaultInput(AudioObjectId device);
    void setDefaultOutput(AudioObjectId device);
    // What the device hears from now on.
    void setSource(AudioObjectId device, SimMicrophoneSource source);
    // Reads of `read` fail with `status` (for system-wide reads, pass kAudioObjectUnknown) until cleared with 0.
    void failRead(SimAudioRead read, AudioObjectId device, AudioStatus status);

    // For the simulated input unit: the device's input format, or the failure of that read.
    [[nodiscard]] AudioResult<AudioStreamFormat> inputFormat(AudioObjectId device);
    // Fills one slice of the device's input; false when the device is gone or dead (it delivers nothing).
    bool hear(AudioObjectId device, std::uint64_t firstFrame, std::span<float* const> channels, std::uint32_t frames);
    std::size_t listenerCount() const;

private:
    struct Device {
        AudioObjectId id;
        SimAudioDeviceSpec spec;
        bool alive = true;
        bool present = true;
    };
    struct Registration {
        AudioHardwareProperty property;
        AudioObjectId device;
        concurrency::Executor* deliverOn;
        Listener listener;
        // Cleared when the token goes, so a notification already posted does not reach a removed listener.
        std::shared_ptr<std::atomic<bool>> active;
    };
    // Shared with the tokens, which may outlive the hardware.
    struct Listeners {
        std::mutex mutex;
        std::map<std::uint64_t, Registration> entries;
        std::uint64_t next = 0;
    };

    const Device* findLocked(AudioObjectId device) const;
    std::optional<AudioStatus> failureLocked(SimAudioRead read, AudioObjectId device) const;
    template <class T, class Read>
    [[nodiscard]] AudioResult<T> readDevice(SimAudioRead read, AudioObjectId device, Read&& value);
    // Posts every listener of `property` (and `device`) to its executor.
    void notify(AudioHardwareProperty property, AudioObjectId device = kAudioObjectUnknown);

    SimDesktop& desktop_;
    mutable std::mutex mutex_;
    std::vector<Device> devices_;
    AudioObjectId nextId_ = 100;
    AudioObjectId defaultInput_ = kAudioObjectUnknown;
    AudioObjectId defaultOutput_ = kAudioObjectUnknown;
    std::map<std::pair<SimAudioRead, AudioObjectId>, AudioStatus> failures_;
    std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
};

} // namespace orvane::platform::sim
