#pragma once

#include "concurrency/Executor.h"
#include "concurrency/Subscription.h"
#include "platform/audio/AudioInputUnit.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace orvane::platform {

// One buffer of captured input as a tap receives it: `frameLength` frames of 32-bit float samples, one buffer per
// channel of `format`. A buffer without float data has no channels at all (`channels` empty) whatever its format says.
// The memory belongs to the engine and is valid only during the tap call.
struct AudioTapBuffer {
    AudioStreamFormat format;
    std::uint32_t frameLength = 0;
    std::span<const float* const> channels;

    bool hasFloatData() const { return !channels.empty(); }
};

// Why an engine did not start: the sound system's status and its own description of the failure, as a user could
// read it.
struct AudioEngineStartError {
    AudioStatus status = AudioHardwareStatus::unspecified;
    std::string localizedDescription;
    friend bool operator==(const AudioEngineStartError&, const AudioEngineStartError&) = default;
};

// Which engine a configuration-change notice came from. Engines are numbered from 1 in the order their factory made
// them; numbers are never reused, so a notice of an engine that has since been replaced is recognised as old.
using AudioEngineIdentity = std::uint64_t;

// The system's audio engine as a capture uses it: the input node on the system default input, one tap on its bus 0,
// prepare, start, stop, reset. Every call but the tap block comes from one thread at a time (the capture queue). The
// tap block runs on the engine's I/O thread, in real time: it must not block or allocate.
class AudioEngine {
public:
    using TapBlock = std::function<void(const AudioTapBuffer&)>;
    // Told on its executor that the engine's configuration changed (the input device, its format or the route);
    // `poster` names the engine that posted the notice, none when it was not an engine.
    using ConfigurationChangeHandler = std::function<void(std::optional<AudioEngineIdentity> poster)>;

    virtual ~AudioEngine() = default;

    virtual AudioEngineIdentity identity() const = 0;

    // The hardware format of the input node's bus 0: the system default input's rate and channel count. With no input
    // device it reports 0 channels and a rate of 0; a format may carry any value the device reports.
    virtual AudioStreamFormat inputFormat() = 0;
    // Whether the engine can deliver the input as 32-bit float, one buffer per channel, at `format` (the conversion of
    // the device's samples to the tap format).
    virtual bool canDeliverFloat(const AudioStreamFormat& format) = 0;

    // Installs the one tap of bus 0: `block` receives buffers of about `bufferFrames` frames in `format` while the
    // engine runs. Installing over an existing tap replaces it. False when the format cannot be delivered.
    virtual bool installTap(std::uint32_t bufferFrames, const AudioStreamFormat& format, TapBlock block) = 0;
    // Removes the tap of bus 0 (none is fine). Once it returns, the removed block is not called again.
    virtual void removeTap() = 0;

    // Allocates what a start needs; starting without it prepares implicitly.
    virtual void prepare() = 0;
    // Starts pulling input: the tap begins to receive buffers on the I/O thread.
    [[nodiscard]] virtual std::expected<void, AudioEngineStartError> start() = 0;
    // Stops pulling input; the tap stays installed.
    virtual void stop() = 0;
    // Drops everything prepare allocated, ready for a new configuration.
    virtual void reset() = 0;
    virtual bool isRunning() = 0;

    // Notices of this engine's configuration changes, delivered on `deliverOn` until the token goes.
    [[nodiscard]] virtual concurrency::Subscription observeConfigurationChanges(concurrency::Executor& deliverOn,
                                                                                ConfigurationChangeHandler handler) = 0;
};

// Makes engines. Each engine holds the input route (and, for a Bluetooth headset, its microphone profile) only while it
// runs or stays prepared; releasing an engine releases its route.
class AudioEngineFactory {
public:
    virtual ~AudioEngineFactory() = default;
    [[nodiscard]] virtual std::unique_ptr<AudioEngine> makeEngine() = 0;
};

} // namespace orvane::platform
