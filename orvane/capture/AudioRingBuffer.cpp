/*
 * Keeps the most recent samples of a capture in a fixed mono ring. The constructor maps
 * page-rounded anonymous memory, or falls back to zeroed heap memory. Append mixes each frame to
 * the mean of its channels and writes it at writeIndex_, and snapshot copies the valid samples out
 * oldest first. writeIndex_ wraps at capacity_ and count_ stops at capacity_, while
 * totalSamplesWritten_ keeps growing past overwrites. The static helpers turn a rate and a
 * duration into a ring size and into the longest recording that fits it.
 */
#include "orvane/capture/AudioRingBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace orvane {

namespace {

// Seconds kept free at the ring's end when maxRecordingSeconds reports the longest recording.
constexpr double kRecordingMarginSeconds = 5;

std::int64_t pageRounded(std::int64_t bytes) {
    // sysconf returns -1 when it cannot answer, which falls back to 4096-byte pages.
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::int64_t pageSize = page > 0 ? page : 4096;
    // Rounds up to a whole page: with 4096-byte pages, 10 samples (40 bytes) become 4096 bytes.
    return (bytes + pageSize - 1) / pageSize * pageSize;
}

} // namespace

// The capacity is kept at least 1, so the wrap in append and the modulo in snapshot never work on
// zero.
AudioRingBuffer::AudioRingBuffer(std::int64_t capacity) : capacity_(std::max<std::int64_t>(1, capacity)) {
    const std::int64_t bytes = pageRounded(capacity_ * static_cast<std::int64_t>(sizeof(float)));
    void* mapped =
        ::mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) {
        storage_ = static_cast<float*>(mapped);
        mappedByteCount_ = bytes;
        return;
    }
    // calloc zero-fills, matching the zeroed pages of an anonymous mapping; mappedByteCount_ stays
    // 0 on this path, which is how the destructor and isMapped tell the two storages apart.
    storage_ = static_cast<float*>(std::calloc(static_cast<std::size_t>(capacity_), sizeof(float)));
    if (!storage_)
        throw std::bad_alloc();
}

AudioRingBuffer::~AudioRingBuffer() {
    if (mappedByteCount_ > 0)
        ::munmap(storage_, static_cast<std::size_t>(mappedByteCount_));
    else
        std::free(storage_);
}

void AudioRingBuffer::append(std::span<const float* const> channels, std::uint32_t frameCount) noexcept {
    if (frameCount == 0 || channels.empty())
        return;
    // Dividing the channel sum by the count gives the mean; 0.5 and -0.1 on two channels store
    // about 0.2.
    const auto channelCount = static_cast<float>(channels.size());
    for (std::uint32_t frame = 0; frame < frameCount; ++frame) {
        float sum = 0;
        for (const float* channel : channels)
            sum += channel[frame];
        storage_[writeIndex_] = sum / channelCount;
        if (++writeIndex_ == capacity_)
            writeIndex_ = 0;
        // Once the ring is full, count_ stays at capacity_ and each write replaces the oldest
        // sample.
        if (count_ < capacity_)
            ++count_;
    }
    // Counts every frame, including overwritten ones, so it exceeds capacity_ after the ring
    // wraps.
    totalSamplesWritten_ += frameCount;
}

AudioRingBuffer::Snapshot AudioRingBuffer::snapshot() const {
    Snapshot result;
    result.totalSamplesWritten = totalSamplesWritten_;
    if (count_ == 0)
        return result;
    result.samples.reserve(static_cast<std::size_t>(count_));
    // Oldest valid slot: with capacity 8, writeIndex_ 3 and count_ 8, start is (3 - 8 + 8) % 8 =
    // 3; adding capacity_ keeps the left side non-negative because count_ never exceeds capacity_.
    const std::int64_t start = (writeIndex_ - count_ + capacity_) % capacity_;
    // A run that does not wrap is copied once; otherwise the tail from start to the end is copied,
    // then the head, which in the example is slots 3-7 followed by 0-2.
    if (start + count_ <= capacity_) {
        result.samples.insert(result.samples.end(), storage_ + start, storage_ + start + count_);
    } else {
        result.samples.insert(result.samples.end(), storage_ + start, storage_ + capacity_);
        result.samples.insert(result.samples.end(), storage_, storage_ + (count_ - (capacity_ - start)));
    }
    return result;
}

std::int64_t AudioRingBuffer::capacityFor(double sampleRate, double ringBufferDurationSeconds) {
    // 48000 Hz for 600 s gives 28,800,000 samples, which is under kMaxCapacity and returned as is.
    const double product = std::trunc(ringBufferDurationSeconds * sampleRate);
    // Written so that NaN falls to the lower bound.
    if (!(product >= 1))
        return 1;
    // The comparison is done in double before converting, so a huge or infinite product never
    // reaches the integer cast.
    if (product >= static_cast<double>(kMaxCapacity))
        return kMaxCapacity;
    return static_cast<std::int64_t>(product);
}

double AudioRingBuffer::maxRecordingSeconds(double sampleRate, double ringBufferDurationSeconds) {
    if (!std::isfinite(sampleRate) || sampleRate <= 0)
        return 0;
    // 48000 Hz for 700 s: 33,600,000 is clamped to 33,554,432, which is 699.05 s, and the margin
    // leaves 694.05 s.
    const double seconds =
        static_cast<double>(capacityFor(sampleRate, ringBufferDurationSeconds)) / sampleRate - kRecordingMarginSeconds;
    return seconds >= 0 ? seconds : 0;
}

} // namespace orvane
