/*
 * Validates capture formats and allocates reusable channel buffers. Each buffer is one contiguous
 * block split into per-channel runs, with a fixed capacity and a clamped valid length.
 */
#include "orvane/capture/AudioPcmBuffer.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace orvane {

std::optional<AudioPcmFormat> AudioPcmFormat::float32NonInterleaved(double sampleRate, std::uint32_t channelCount) {
    if (!std::isfinite(sampleRate) || sampleRate <= 0 || channelCount == 0 || channelCount > kMaxChannels)
        return std::nullopt;
    return AudioPcmFormat{sampleRate, channelCount};
}

// An allocation failure in the storage or pointer vectors becomes a null result instead of an
// exception.
std::unique_ptr<AudioPcmBuffer> AudioPcmBuffer::make(const AudioPcmFormat& format, std::uint32_t frameCapacity) {
    try {
        return std::unique_ptr<AudioPcmBuffer>(new AudioPcmBuffer(format, frameCapacity));
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

AudioPcmBuffer::AudioPcmBuffer(const AudioPcmFormat& format, std::uint32_t frameCapacity)
    : format_(format), frameCapacity_(frameCapacity),
      storage_(static_cast<std::size_t>(format.channelCount) * frameCapacity) {
    // Channel c starts at c times the capacity. storage_ is never resized afterwards, so these
    // pointers stay valid.
    for (std::size_t channel = 0; channel < format.channelCount; ++channel) {
        channels_.push_back(storage_.data() + channel * frameCapacity);
        constChannels_.push_back(channels_.back());
    }
}

void AudioPcmBuffer::setFrameLength(std::uint32_t frames) {
    // For example, a capacity of 512 and a request of 600 gives 512.
    frameLength_ = std::min(frames, frameCapacity_);
}

} // namespace orvane
