// The capture buffer path: every buffer of a capture, from the engine tap or the pinned unit, on the audio I/O thread.

#include "orvane/capture/AudioCaptureService.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// The RMS of the first channel. The squares are summed in double precision: a single-precision running sum drifts
// upward over a buffer (1024 frames of a constant 0.008 would measure 0.00800002), and the silence test is strict.
float firstChannelLevel(const float* samples, std::uint32_t frames) {
    double sum = 0;
    for (std::uint32_t frame = 0; frame < frames; ++frame)
        sum += static_cast<double>(samples[frame]) * samples[frame];
    return sum > 0 ? static_cast<float>(std::sqrt(sum / frames)) : 0.0f;
}

} // namespace

void AudioCaptureService::handleOnAudioThread(const std::weak_ptr<AudioCaptureService>& weak,
                                              const platform::AudioTapBuffer& buffer, std::uint64_t epoch,
                                              AudioRingBuffer& ring) {
    auto self = weak.lock();
    if (!self)
        return;
    self->handleCapturedBuffer(buffer, epoch, ring);
    if (self.use_count() == 1) {
        // The owner let go while this buffer was in hand. Ending here would tear the engine or the pinned unit down
        // on its own I/O thread, which cannot stop itself; the last reference ends on the main thread instead.
        auto& main = self->deps_.runtime.main();
        main.post([last = std::move(self)] {});
    }
}

void AudioCaptureService::handleCapturedBuffer(const platform::AudioTapBuffer& buffer, std::uint64_t epoch,
                                               AudioRingBuffer& ring) {
    if (!buffer.hasFloatData())
        return;
    const std::uint32_t frames = buffer.frameLength;
    {
        std::lock_guard lock(stateLock_);
        if (captureTapEpoch_ != epoch)
            return;
    }

    // The level is the first channel's alone.
    const float rms = frames > 0 ? firstChannelLevel(buffer.channels[0], frames) : 0.0f;
    const double now = uptimeSeconds();
    // A format may claim more channels than the buffer carries; only the ones present are read.
    const auto channels = std::min<std::size_t>(buffer.format.channelCount, buffer.channels.size());
    const double rate = buffer.format.sampleRate;

    bool fireFirstBuffer = false;
    bool fireFirstNonSilent = false;
    bool fireMaxDuration = false;
    double maxSeconds = 0;
    {
        std::lock_guard lock(stateLock_);
        if (captureTapEpoch_ != epoch)
            return;
        sessionLastAcceptedBufferUptime_ = now;
        ++sessionBufferCount_;
        if (!firstBufferDispatched_) {
            firstBufferDispatched_ = true;
            firstBufferSeen_ = true;
            fireFirstBuffer = true;
        }
        if (frames > 0) {
            sessionPeakBufferRMS_ = std::max(sessionPeakBufferRMS_, rms);
            if (rms > kNonSilentThreshold) {
                ++sessionNonSilentBufferCount_;
                sessionLastNonSilentBufferUptime_ = now;
                if (!firstNonSilentFrameDispatched_) {
                    firstNonSilentFrameDispatched_ = true;
                    fireFirstNonSilent = true;
                }
            }
        }
        if (frames > 0 && channels > 0)
            ring.append(buffer.channels.first(channels), frames);
        sessionFramesWritten_ += frames;
        if (!maxRecordingDurationDispatched_) {
            maxSeconds = sessionMaxRecordingSeconds_;
            if (maxSeconds > 0 && rate > 0 && rate * maxSeconds <= static_cast<double>(sessionFramesWritten_)) {
                maxRecordingDurationDispatched_ = true;
                fireMaxDuration = true;
            }
        }
    }

    if (frames > 0 && callbacks_.onAudioSamples) {
        // The only allocation of the path: the owner keeps the samples it is handed.
        std::vector<float> mono(frames, 0.0f);
        if (channels > 1) {
            const auto divisor = static_cast<float>(channels);
            for (std::size_t channel = 0; channel < channels; ++channel) {
                const float* samples = buffer.channels[channel];
                for (std::uint32_t frame = 0; frame < frames; ++frame)
                    mono[frame] += samples[frame] / divisor;
            }
        } else {
            std::copy_n(buffer.channels[0], frames, mono.begin());
        }
        callbacks_.onAudioSamples(std::move(mono), rate);
    }
    if (fireFirstBuffer && callbacks_.onFirstBuffer)
        callbacks_.onFirstBuffer();
    if (frames > 0) {
        if (callbacks_.onAudioLevel)
            callbacks_.onAudioLevel(rms);
        if (fireFirstNonSilent && callbacks_.onFirstNonSilentFrame)
            callbacks_.onFirstNonSilentFrame(rms);
    }
    if (fireMaxDuration && callbacks_.onMaxRecordingDurationReached)
        callbacks_.onMaxRecordingDurationReached(maxSeconds);
}

} // namespace orvane
