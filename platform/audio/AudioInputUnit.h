#pragma once

#include "platform/audio/AudioHardware.h"

#include <cstdint>
#include <memory>
#include <span>

namespace orvane::platform {

// A stream format: frames per second and samples per frame. The device side reports its own format; the client side
// (what render writes) is always 32-bit float with one buffer per channel.
struct AudioStreamFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    friend bool operator==(const AudioStreamFormat&, const AudioStreamFormat&) = default;
};

// Failure statuses of the input unit both implementations use for the same situations.
namespace AudioUnitStatus {
inline constexpr AudioStatus invalidProperty = -10879;      // the property does not apply in this state
inline constexpr AudioStatus invalidPropertyValue = -10851; // e.g. a device that does not exist or cannot record
inline constexpr AudioStatus formatNotSupported = -10868;   // a client format the unit cannot deliver
inline constexpr AudioStatus uninitialized = -10867;        // started or rendered before initialize
inline constexpr AudioStatus noConnection = -10876;         // render outside an input callback
inline constexpr AudioStatus cannotDoInCurrentContext = -10863;
} // namespace AudioUnitStatus

// Where an input slice sits on the device's time line; handed from the input callback back to render unchanged.
struct AudioRenderContext {
    std::uint64_t sampleTime = 0;          // device frames before this slice
    std::uint64_t hostTimeNanoseconds = 0; // when the slice was captured, on the system's monotonic clock
};

// Told, on the unit's I/O thread, that a slice of input is ready. It may call render (once) to copy the slice out;
// a slice it does not render is dropped. The returned status goes back to the unit. Runs in real time: no blocking,
// no allocation.
class AudioInputUnitHandler {
public:
    virtual AudioStatus inputAvailable(const AudioRenderContext& context, std::uint32_t frameCount) noexcept = 0;

protected:
    ~AudioInputUnitHandler() = default;
};

// One raw, input-only unit bound to one device: the configuration steps, each with its own status, then initialize,
// start and stop. Set-up calls come from one thread at a time. Destroying the unit disposes of it: a running unit is
// stopped first.
class AudioInputUnit {
public:
    virtual ~AudioInputUnit() = default;

    // Switch the input side on and the output side off before binding a device; input-only use needs both.
    virtual AudioStatus enableInput(bool enabled) = 0;
    virtual AudioStatus enableOutput(bool enabled) = 0;
    // Binds the unit to a device of AudioHardware: invalidPropertyValue for a device that does not exist or has no
    // input streams. Before initialize only.
    virtual AudioStatus setCurrentDevice(AudioObjectId device) = 0;
    // The bound device's input format; invalidProperty before a device is bound.
    [[nodiscard]] virtual AudioResult<AudioStreamFormat> deviceInputFormat() = 0;
    // The format render writes. Its rate must be the device's (formatNotSupported otherwise); any channel count of 1
    // or more is accepted and samples of missing channels read as 0. Before initialize only.
    virtual AudioStatus setClientFormat(const AudioStreamFormat& format) = 0;
    // The handler is not owned and must outlive the unit's running; before initialize only.
    virtual AudioStatus setInputHandler(AudioInputUnitHandler* handler) = 0;

    virtual AudioStatus initialize() = 0;
    virtual AudioStatus uninitialize() = 0;
    // Begins calling the handler on the unit's own I/O thread; uninitialized before initialize.
    virtual AudioStatus start() = 0;
    // Once it returns, the handler is neither running nor called again (the I/O thread has been joined or quiesced).
    virtual AudioStatus stop() = 0;

    // From inside inputAvailable only: writes the slice's `frameCount` frames into one buffer per channel of the
    // client format (`channels.size()` must be its channel count). noConnection outside a callback.
    virtual AudioStatus render(const AudioRenderContext& context, std::uint32_t frameCount,
                               std::span<float* const> channels) noexcept = 0;
};

// The component that makes input units.
class AudioInputUnitFactory {
public:
    virtual ~AudioInputUnitFactory() = default;

    // Whether the sound system offers raw input units at all.
    virtual bool componentAvailable() = 0;
    // A new unit, not yet bound to any device.
    [[nodiscard]] virtual AudioResult<std::unique_ptr<AudioInputUnit>> instantiate() = 0;
};

} // namespace orvane::platform
