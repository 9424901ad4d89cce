#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// The samples of one capture, mixed down to mono, in a fixed ring of 32-bit float slots: when it is full the oldest
// sample gives way to the newest without a report. It is made afresh at every capture start and holds at most 2^25
// samples (128 MiB); the storage is an anonymous memory mapping, so pages cost nothing until a recording reaches them.
//
// The ring has no lock of its own: the capture service appends (on the audio thread) and takes snapshots (on its
// queue) under its own state lock. Append allocates nothing.
class AudioRingBuffer {
public:
    // The most samples a capture's ring may hold.
    static constexpr std::int64_t kMaxCapacity = 33'554'432;

    struct Snapshot {
        std::vector<float> samples; // the valid samples, oldest first
        std::int64_t totalSamplesWritten = 0;
    };

    // A ring of max(1, capacity) samples (at most 2^61 - 1). If the mapping fails, zero-filled heap memory serves
    // instead; both behave alike.
    explicit AudioRingBuffer(std::int64_t capacity);
    ~AudioRingBuffer();
    AudioRingBuffer(const AudioRingBuffer&) = delete;
    AudioRingBuffer& operator=(const AudioRingBuffer&) = delete;

    // Appends `frameCount` frames of `channels` (one buffer per channel), each frame the mean of its channels summed
    // in channel order in single precision. No channels or no frames change nothing.
    void append(std::span<const float* const> channels, std::uint32_t frameCount) noexcept;
    Snapshot snapshot() const;

    std::int64_t capacity() const { return capacity_; }
    std::int64_t count() const { return count_; }
    std::int64_t writeIndex() const { return writeIndex_; }
    std::int64_t totalSamplesWritten() const { return totalSamplesWritten_; }
    // Whether the storage is a memory mapping (false: the heap fallback).
    bool isMapped() const { return mappedByteCount_ > 0; }

    // The ring a capture at `sampleRate` gets for `ringBufferDurationSeconds`: the product truncated toward zero and
    // kept within [1, kMaxCapacity]. The bounds are applied before converting, so no rate (not a number, infinite,
    // negative) can overflow the conversion.
    static std::int64_t capacityFor(double sampleRate, double ringBufferDurationSeconds);
    // The longest recording that fits that ring with a 5-second margin, in seconds; 0 for a rate that is not a positive
    // finite number, or when the ring holds less than the margin.
    static double maxRecordingSeconds(double sampleRate, double ringBufferDurationSeconds);

private:
    std::int64_t capacity_;
    float* storage_ = nullptr;
    std::int64_t mappedByteCount_ = 0;
    std::int64_t writeIndex_ = 0;
    std::int64_t count_ = 0;
    std::int64_t totalSamplesWritten_ = 0;
};

} // namespace orvane
