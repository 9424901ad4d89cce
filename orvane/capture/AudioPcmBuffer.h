#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orvane {

// A stream format of 32-bit float samples, one buffer per channel.
struct AudioPcmFormat {
    // The most channels a capture buffer carries.
    static constexpr std::uint32_t kMaxChannels = 64;

    double sampleRate = 0;
    std::uint32_t channelCount = 0;

    // None unless the rate is a positive finite number and the channel count lies in [1, kMaxChannels].
    static std::optional<AudioPcmFormat> float32NonInterleaved(double sampleRate, std::uint32_t channelCount);

    friend bool operator==(const AudioPcmFormat&, const AudioPcmFormat&) = default;
};

// A buffer of captured audio: a fixed capacity of frames in one float buffer per channel, of which the first
// frameLength are valid. Allocated once and reused for every slice, so filling it allocates nothing.
class AudioPcmBuffer {
public:
    // None when the memory cannot be had.
    static std::unique_ptr<AudioPcmBuffer> make(const AudioPcmFormat& format, std::uint32_t frameCapacity);

    const AudioPcmFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return frameCapacity_; }
    std::uint32_t frameLength() const { return frameLength_; }
    // At most the capacity.
    void setFrameLength(std::uint32_t frames);
    std::span<float* const> mutableChannels() { return channels_; }
    std::span<const float* const> channels() const { return {constChannels_.data(), constChannels_.size()}; }

private:
    AudioPcmBuffer(const AudioPcmFormat& format, std::uint32_t frameCapacity);

    AudioPcmFormat format_;
    std::uint32_t frameCapacity_;
    std::uint32_t frameLength_ = 0;
    std::vector<float> storage_;
    std::vector<float*> channels_;
    std::vector<const float*> constChannels_;
};

} // namespace orvane
