/*
 * Records one named source through its own PulseConnection. The device, client format and handler
 * can be set only before initialize, which adopts the source's own format when no client format
 * was set. start opens a float32 record stream pinned with DONT_MOVE and waits until the server
 * settles it. Each fragment the server delivers is cut by deliver into slices of at most
 * kMaxSliceFrames, and for each slice the handler's inputAvailable is called on the loop thread.
 * render, called from inside that, copies the current slice out channel by channel. stop releases
 * the stream under the lock, after which no callback runs.
 */
#include "platform/linux/media/PulseAudioInputUnit.h"

#include "platform/linux/media/PulseConnection.h"
#include "platform/linux/media/PulseDevices.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <time.h>

namespace orvane::platform::linux_host {

namespace {

using PulseDevices::Kind;

// This bounds each handler call. For example, 10000 frames arrive as slices of 4096, 4096 and
// 1808.
constexpr std::uint32_t kMaxSliceFrames = 4096;
// This is the fragment size asked of the server. At 48000 Hz stereo float it is 960 frames, or
// 7680 bytes.
constexpr pa_usec_t kFragmentMicroseconds = 20'000;

// Monotonic time in nanoseconds. For example, tv_sec 2 and tv_nsec 5 give 2000000005.
std::uint64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

class PulseAudioInputUnit final : public AudioInputUnit {
public:
    explicit PulseAudioInputUnit(std::unique_ptr<PulseConnection> connection) : connection_(std::move(connection)) {}

    // Stopping here releases the stream, so no loop callback reaches a destroyed unit.
    ~PulseAudioInputUnit() override { (void)stop(); }

    // initialize requires input to be enabled.
    AudioStatus enableInput(bool enabled) override {
        inputEnabled_ = enabled;
        return kAudioNoError;
    }

    AudioStatus enableOutput(bool enabled) override {
        outputEnabled_ = enabled;
        return kAudioNoError;
    }

    // Only source ids are accepted. The name is stored rather than the index, because the stream
    // connects by name.
    AudioStatus setCurrentDevice(AudioObjectId device) override {
        if (initialized_)
            return AudioUnitStatus::cannotDoInCurrentContext;
        auto decoded = PulseDevices::decode(device);
        if (!decoded || decoded->first != Kind::source)
            return AudioUnitStatus::invalidPropertyValue;
        PulseConnection::Lock lock(*connection_);
        auto info = PulseDevices::byIndex(*connection_, Kind::source, decoded->second);
        if (!info)
            return info.error();
        if (!*info)
            return AudioUnitStatus::invalidPropertyValue;
        sourceName_ = (*info)->name;
        return kAudioNoError;
    }

    // Looks the source up by name on every call, so a removed source gives badDevice.
    AudioResult<AudioStreamFormat> deviceInputFormat() override {
        if (!sourceName_)
            return std::unexpected(AudioUnitStatus::invalidProperty);
        PulseConnection::Lock lock(*connection_);
        auto info = PulseDevices::byName(*connection_, Kind::source, *sourceName_);
        if (!info)
            return std::unexpected(info.error());
        if (!*info)
            return std::unexpected(AudioHardwareStatus::badDevice);
        return (*info)->format;
    }

    // The rate must equal the source's rate exactly, and the channel count must be between 1 and
    // PA_CHANNELS_MAX. For example, a 48000 Hz source with a 44100 Hz format gives
    // formatNotSupported.
    AudioStatus setClientFormat(const AudioStreamFormat& format) override {
        if (initialized_)
            return AudioUnitStatus::cannotDoInCurrentContext;
        auto device = deviceInputFormat();
        if (!device)
            return device.error();
        if (format.channelCount == 0 || format.channelCount > PA_CHANNELS_MAX ||
            format.sampleRate != device->sampleRate)
            return AudioUnitStatus::formatNotSupported;
        clientFormat_ = format;
        return kAudioNoError;
    }

    AudioStatus setInputHandler(AudioInputUnitHandler* handler) override {
        if (initialized_)
            return AudioUnitStatus::cannotDoInCurrentContext;
        handler_ = handler;
        return kAudioNoError;
    }

    AudioStatus initialize() override {
        if (!sourceName_ || !inputEnabled_)
            return AudioUnitStatus::invalidProperty;
        // Without a client format, the source's own format is used, subject to the same channel
        // limits.
        if (!clientFormat_) {
            auto device = deviceInputFormat();
            if (!device)
                return device.error();
            if (device->channelCount == 0 || device->channelCount > PA_CHANNELS_MAX)
                return AudioUnitStatus::formatNotSupported;
            clientFormat_ = *device;
        }
        initialized_ = true;
        return kAudioNoError;
    }

    AudioStatus uninitialize() override {
        (void)stop();
        initialized_ = false;
        return kAudioNoError;
    }

    // While a stream exists, starting again does nothing.
    AudioStatus start() override {
        if (!initialized_)
            return AudioUnitStatus::uninitialized;
        // The lock is held through setup, so no stream callback can run against a half-built
        // stream.
        PulseConnection::Lock lock(*connection_);
        if (stream_)
            return kAudioNoError;
        if (!connection_->ensureConnected())
            return AudioHardwareStatus::notRunning;
        pa_sample_spec spec{.format = PA_SAMPLE_FLOAT32NE,
                            .rate = static_cast<std::uint32_t>(clientFormat_->sampleRate),
                            .channels = static_cast<std::uint8_t>(clientFormat_->channelCount)};
        pa_channel_map map;
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        stream_ = pa_stream_new(connection_->context(), "Orvane pinned input", &spec, &map);
        if (!stream_)
            return AudioUnitStatus::formatNotSupported;
        // Float32 samples: a stereo frame is 8 bytes.
        frameBytes_ = pa_frame_size(&spec);
        // State changes only wake the waiter below.
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* self) { static_cast<PulseAudioInputUnit*>(self)->connection_->signal(); },
            this);
        pa_stream_set_read_callback(
            stream_,
            [](pa_stream* stream, size_t, void* self) { static_cast<PulseAudioInputUnit*>(self)->read(stream); }, this);
        // -1 leaves everything to the server except the fragment size.
        pa_buffer_attr attributes{.maxlength = static_cast<std::uint32_t>(-1),
                                  .tlength = static_cast<std::uint32_t>(-1),
                                  .prebuf = static_cast<std::uint32_t>(-1),
                                  .minreq = static_cast<std::uint32_t>(-1),
                                  .fragsize =
                                      static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMicroseconds, &spec))};
        // Pinned: the server must not move the stream to another source when this one goes or the default changes.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, sourceName_->c_str(), &attributes, flags) < 0)
            return failStart();
        const bool settled = connection_->waitUntil([&] {
            const auto state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
        });
        // A stream that failed, terminated or did not settle is released, and its error is mapped
        // by failStart.
        if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY)
            return failStart();
        return kAudioNoError;
    }

    AudioStatus stop() override {
        // Callbacks run on the loop's thread with its lock held: once this holds the lock and the stream is gone,
        // the handler is neither running nor called again.
        PulseConnection::Lock lock(*connection_);
        releaseStream();
        return kAudioNoError;
    }

    // Valid only inside inputAvailable on the loop thread, for the current slice's sampleTime and
    // at most its frame count; any other call gets noConnection. For example, with a slice at
    // sampleTime 8192 holding 4096 frames, a render of 1024 frames copies the first 1024.
    AudioStatus render(const AudioRenderContext& context, std::uint32_t frameCount,
                       std::span<float* const> channels) noexcept override {
        if (!slice_.active || !connection_->onLoopThread() || context.sampleTime != slice_.sampleTime ||
            frameCount > slice_.frames)
            return AudioUnitStatus::noConnection;
        // Exactly one buffer per client channel is required.
        if (channels.size() != clientFormat_->channelCount)
            return AudioUnitStatus::formatNotSupported;
        const std::size_t channelCount = channels.size();
        for (std::size_t channel = 0; channel < channelCount; ++channel) {
            float* out = channels[channel];
            if (!slice_.interleaved) {
                std::fill(out, out + frameCount, 0.0f);
                continue;
            }
            // Interleaved index: frame 3 of the second channel in stereo is element 7.
            for (std::uint32_t frame = 0; frame < frameCount; ++frame)
                out[frame] = slice_.interleaved[frame * channelCount + channel];
        }
        return kAudioNoError;
    }

private:
    struct Slice {
        bool active = false;
        const float* interleaved = nullptr; // null for a hole in the stream: silence
        std::uint32_t frames = 0;
        std::uint64_t sampleTime = 0;
    };

    AudioStatus failStart() {
        // The error is read before the stream is released.
        const int error = pa_context_errno(connection_->context() ? connection_->context() : nullptr);
        releaseStream();
        // PA_ERR_NOENTITY means the server has no source by that name, which is reported as
        // badDevice.
        return error == PA_ERR_NOENTITY ? AudioHardwareStatus::badDevice : AudioHardwareStatus::unspecified;
    }

    void releaseStream() {
        if (!stream_)
            return;
        // Callbacks are cleared first, so disconnecting cannot call back into the unit.
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        if (pa_stream_get_state(stream_) == PA_STREAM_READY || pa_stream_get_state(stream_) == PA_STREAM_CREATING)
            pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    // On the loop's thread: hands every readable fragment to the handler in slices.
    void read(pa_stream* stream) {
        // A null pointer with a nonzero size is a hole in the stream and is delivered as silence;
        // a size of zero ends the loop.
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            // For example, 7680 bytes of stereo float is 960 frames.
            deliver(static_cast<const float*>(data), bytes / frameBytes_);
            pa_stream_drop(stream);
        }
    }

    void deliver(const float* interleaved, std::size_t frames) {
        const std::size_t channels = clientFormat_->channelCount;
        while (frames > 0) {
            const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(frames, kMaxSliceFrames));
            // slice_ is set only while the handler runs, so render is refused outside that window.
            slice_ = Slice{true, interleaved, count, sampleTime_};
            if (handler_)
                (void)handler_->inputAvailable(
                    AudioRenderContext{.sampleTime = sampleTime_, .hostTimeNanoseconds = monotonicNanoseconds()},
                    count);
            slice_ = Slice{};
            sampleTime_ += count;
            frames -= count;
            // A hole has no data, so only the frame count advances.
            if (interleaved)
                interleaved += static_cast<std::size_t>(count) * channels;
        }
    }

    std::unique_ptr<PulseConnection> connection_;
    bool inputEnabled_ = false;
    bool outputEnabled_ = true;
    bool initialized_ = false;
    std::optional<std::string> sourceName_;
    std::optional<AudioStreamFormat> clientFormat_;
    AudioInputUnitHandler* handler_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::size_t frameBytes_ = 0;
    // Counts every frame delivered. Neither start nor stop resets it, so it keeps counting across
    // restarts.
    std::uint64_t sampleTime_ = 0;
    Slice slice_;
};

} // namespace

// Each unit gets its own connection. Connecting here makes a missing server fail at once with
// notRunning.
AudioResult<std::unique_ptr<AudioInputUnit>> PulseAudioInputUnitFactory::instantiate() {
    auto connection = std::make_unique<PulseConnection>(
        PulseConnection::Options{.server = options_.server, .clientName = "Orvane input"});
    {
        PulseConnection::Lock lock(*connection);
        if (!connection->ensureConnected())
            return std::unexpected(AudioHardwareStatus::notRunning);
    }
    return std::unique_ptr<AudioInputUnit>(std::make_unique<PulseAudioInputUnit>(std::move(connection)));
}

} // namespace orvane::platform::linux_host
