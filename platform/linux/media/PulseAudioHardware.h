#pragma once

#include "platform/audio/AudioHardware.h"
#include "platform/linux/media/PulseConnection.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvane::platform::linux_host {

// The sound server's sources and sinks as audio devices, over the PulseAudio client library (PipeWire serves the same
// protocol). A source's uid is its server name, its display name the description; monitors of outputs and devices
// without hardware behind them are virtual. Where no server runs there are no devices and no defaults. Listeners hear
// devices come and go, the defaults change and the server go away (every device then dies); they are delivered while
// a connection is up, which the first read after the server came back makes again.
class PulseAudioHardware final : public AudioHardware {
public:
    struct Options {
        std::optional<std::string> server;
    };

    PulseAudioHardware();
    explicit PulseAudioHardware(Options options);
    ~PulseAudioHardware() override;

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

private:
    struct Registration {
        AudioHardwareProperty property;
        AudioObjectId device;
        concurrency::Executor* deliverOn;
        Listener listener;
        std::shared_ptr<std::atomic<bool>> active;
    };
    struct Listeners {
        std::mutex mutex;
        std::map<std::uint64_t, Registration> entries;
        std::uint64_t next = 0;
    };

    void connected(struct pa_context* context);
    void lost();
    void serverChanged();
    void deviceEvent(unsigned facility, unsigned type, std::uint32_t index);
    void notify(AudioHardwareProperty property, std::optional<AudioObjectId> device = std::nullopt);

    std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
    // The defaults last seen, on the loop's thread, to tell which of them a server change moved.
    std::optional<std::string> defaultSource_;
    std::optional<std::string> defaultSink_;
    PulseConnection connection_;
};

} // namespace orvane::platform::linux_host
