/*
 * Exercises AudioRingBuffer, a fixed-capacity mono ring that mixes each appended multichannel
 * frame to the mean of its channels and keeps only the newest samples. Tests feed it through
 * append with arrays of channel pointers, then read it back with snapshot, which returns the
 * retained samples oldest first together with the running totalSamplesWritten. count, writeIndex
 * and capacity expose the ring's position, and the static capacityFor and maxRecordingSeconds size
 * a ring from a sample rate and a duration. The last test drives append and snapshot from two
 * threads under one mutex, the locking the ring's owner supplies.
 */
#include "orvane/capture/AudioRingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace orvane {
namespace {

// Appends `samples` as one mono buffer.
void appendMono(AudioRingBuffer& ring, const std::vector<float>& samples) {
    // A one-element pointer array forms a single-channel frame set, and the vector size is
    // narrowed to the 32-bit frame count that append takes.
    const float* channels[] = {samples.data()};
    ring.append(channels, static_cast<std::uint32_t>(samples.size()));
}

// Builds count consecutive values starting at first, so ringRamp(4, 3) gives {4, 5, 6}, and a
// snapshot's contents show exactly which samples survived.
std::vector<float> ringRamp(int first, int count) {
    std::vector<float> values(static_cast<std::size_t>(count));
    std::iota(values.begin(), values.end(), static_cast<float>(first));
    return values;
}

// Capacities of zero or below are raised to one slot, so appending 1, 2, 3 leaves only the newest
// sample, 3.
TEST(AudioRingBuffer, ARequestedCapacityBelowOneGivesOneSlot) {
    for (std::int64_t requested : {0, -1, -1'000'000}) {
        AudioRingBuffer ring(requested);
        EXPECT_EQ(ring.capacity(), 1) << requested;
        appendMono(ring, {1, 2, 3});
        EXPECT_EQ(ring.snapshot().samples, std::vector<float>{3});
    }
}

TEST(AudioRingBuffer, AFreshRingIsEmptyAndMapped) {
    AudioRingBuffer ring(48000);
    EXPECT_TRUE(ring.isMapped());
    auto snapshot = ring.snapshot();
    EXPECT_TRUE(snapshot.samples.empty());
    EXPECT_EQ(snapshot.totalSamplesWritten, 0);
}

// Each output sample is the mean across channels for its frame: (0.5 + -0.25) / 2 = 0.125 and
// (-1.0 + 0.5) / 2 = -0.25.
TEST(AudioRingBuffer, FramesAreMixedToTheMeanOfTheirChannels) {
    AudioRingBuffer ring(8);
    const std::vector<float> left{0.5f, 1.0f, -1.0f};
    const std::vector<float> right{-0.25f, 1.0f, 0.5f};
    const float* channels[] = {left.data(), right.data()};
    ring.append(channels, 3);
    EXPECT_EQ(ring.snapshot().samples, (std::vector<float>{0.125f, 1.0f, -0.25f}));

    const std::vector<float> a{0.3f}, b{0.3f}, c{0.3f};
    const float* three[] = {a.data(), b.data(), c.data()};
    ring.append(three, 1);
    // Summed in channel order in single precision, then divided once.
    EXPECT_EQ(ring.snapshot().samples.back(), ((0.3f + 0.3f) + 0.3f) / 3.0f);
}

// An append of zero frames and an append with an empty channel span are both no-ops, so count,
// total and contents stay at the two earlier samples.
TEST(AudioRingBuffer, NoFramesOrNoChannelsChangeNothing) {
    AudioRingBuffer ring(8);
    appendMono(ring, {1, 2});
    const std::vector<float> samples{5};
    const float* channels[] = {samples.data()};
    ring.append(channels, 0);
    ring.append(std::span<const float* const>(), 1);
    EXPECT_EQ(ring.count(), 2);
    EXPECT_EQ(ring.totalSamplesWritten(), 2);
    EXPECT_EQ(ring.snapshot().samples, (std::vector<float>{1, 2}));
}

TEST(AudioRingBuffer, AFullRingKeepsTheNewestSamplesOldestFirst) {
    struct Case {
        int capacity;
        std::vector<int> appends; // sizes of successive buffers of a running count from 1
        std::int64_t writeIndex;
        std::vector<float> expected;
    };
    // writeIndex is the total written modulo capacity. Capacity 4 fed 2+2+2+2+1 = 9 samples ends
    // at slot 1, holding the newest four, 6 to 9. Exactly filling capacity 5 wraps the index to 0.
    const Case cases[] = {
        {5, {3}, 3, {1, 2, 3}},
        {5, {5}, 0, {1, 2, 3, 4, 5}},
        {5, {8}, 3, {4, 5, 6, 7, 8}},    // capacity + 3: the snapshot starts with the fourth sample
        {5, {3, 4}, 2, {3, 4, 5, 6, 7}}, // wraps inside the second buffer: older part first, then slot 0
        {4, {2, 2, 2, 2, 1}, 1, {6, 7, 8, 9}},
        {3, {10}, 1, {8, 9, 10}},
    };
    for (const auto& c : cases) {
        AudioRingBuffer ring(c.capacity);
        int next = 1, total = 0;
        for (int size : c.appends) {
            appendMono(ring, ringRamp(next, size));
            next += size;
            total += size;
        }
        auto snapshot = ring.snapshot();
        EXPECT_EQ(snapshot.samples, c.expected) << "capacity " << c.capacity << ", " << total << " samples";
        EXPECT_EQ(snapshot.totalSamplesWritten, total);
        EXPECT_EQ(ring.writeIndex(), c.writeIndex);
        EXPECT_EQ(ring.count(), static_cast<std::int64_t>(c.expected.size()));
    }
}

// snapshot copies without consuming, so two in a row agree. After 1..6 in a four-slot ring, which
// holds 3..6, one more sample pushes out 3.
TEST(AudioRingBuffer, ASnapshotLeavesTheRingAsItWas) {
    AudioRingBuffer ring(4);
    appendMono(ring, ringRamp(1, 6));
    auto first = ring.snapshot();
    auto second = ring.snapshot();
    EXPECT_EQ(first.samples, second.samples);
    appendMono(ring, {7});
    EXPECT_EQ(ring.snapshot().samples, (std::vector<float>{4, 5, 6, 7}));
}

TEST(AudioRingBuffer, CapacityAndRecordingLimitHoldForAnyRate) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double rate;
        double duration;
        std::int64_t capacity;
        double maxSeconds;
    };
    // capacityFor truncates rate times duration and clamps it between 1 and kMaxCapacity; NaN,
    // zero or negative input gives 1. maxRecordingSeconds is capacity divided by rate minus 5,
    // floored at 0. For 48000 Hz and 660 s that is 31,680,000 slots and 660 - 5 = 655 s. At 96000
    // Hz the product 63,360,000 is clamped to kMaxCapacity, 33,554,432.
    const Case cases[] = {
        {nan, 660, 1, 0},
        {inf, 660, AudioRingBuffer::kMaxCapacity, 0},
        {-inf, 660, 1, 0},
        {-1, 660, 1, 0},
        {0, 660, 1, 0},
        {1e300, 660, AudioRingBuffer::kMaxCapacity, 0},
        {48000, 660, 31'680'000, 655},
        {96000, 660, AudioRingBuffer::kMaxCapacity, 33'554'432.0 / 96000 - 5},
        {16000, 4.9, 78'400, 0}, // a ring shorter than the margin leaves nothing
        {16000, 5.5, 88'000, 0.5},
        {44100.7, 10, 441'007, 441'007 / 44100.7 - 5}, // the product is truncated toward zero
        {48000, nan, 1, 0},
        {48000, -10, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AudioRingBuffer::capacityFor(c.rate, c.duration), c.capacity)
            << c.rate << " Hz, " << c.duration << " s";
        EXPECT_DOUBLE_EQ(AudioRingBuffer::maxRecordingSeconds(c.rate, c.duration), c.maxSeconds)
            << c.rate << " Hz, " << c.duration << " s";
    }
}

// The capture service appends on the audio thread and snapshots on its queue, both under its state lock. Under that
// protocol every snapshot is the unbroken run of the newest samples.
TEST(AudioRingBuffer, SnapshotsUnderTheOwnersLockSeeAnUnbrokenRunOfTheNewestSamples) {
    constexpr int kBuffers = 4000;
    constexpr int kFrames = 64;
    AudioRingBuffer ring(1000);
    std::mutex stateLock;
    std::atomic<bool> writing{true};
    std::thread audio([&] {
        // Left and right sit one below and one above the running index, so each mixed sample
        // equals its index. The values 0 to 255,999 stay below 2^24 and are therefore exact in
        // float.
        std::vector<float> left(kFrames), right(kFrames);
        const float* channels[] = {left.data(), right.data()};
        for (int buffer = 0; buffer < kBuffers; ++buffer) {
            for (int i = 0; i < kFrames; ++i) {
                const float value = static_cast<float>(buffer * kFrames + i);
                left[static_cast<std::size_t>(i)] = value - 1; // the mean is the running count
                right[static_cast<std::size_t>(i)] = value + 1;
            }
            std::lock_guard lock(stateLock);
            ring.append(channels, kFrames);
        }
        writing.store(false);
    });
    int snapshots = 0;
    bool unbroken = true;
    // Loops while the writer runs and at least once, so a writer that finishes before this loop
    // starts still leaves one snapshot checked.
    while (writing.load() || snapshots == 0) {
        AudioRingBuffer::Snapshot snapshot;
        {
            std::lock_guard lock(stateLock);
            snapshot = ring.snapshot();
        }
        ++snapshots;
        if (snapshot.samples.empty())
            continue;
        // The newest value must be totalSamplesWritten - 1 and each earlier one exactly one less,
        // so any torn or reordered copy fails the check.
        const auto last = static_cast<float>(snapshot.totalSamplesWritten - 1);
        for (std::size_t i = 0; i < snapshot.samples.size(); ++i)
            unbroken = unbroken && snapshot.samples[i] == last - static_cast<float>(snapshot.samples.size() - 1 - i);
    }
    audio.join();
    EXPECT_TRUE(unbroken);
    EXPECT_EQ(ring.totalSamplesWritten(), kBuffers * kFrames);
    // 4000 × 64 = 256,000 samples through a 1000-slot ring leave 255,000 as the oldest retained
    // value.
    EXPECT_EQ(ring.snapshot().samples.front(), static_cast<float>(kBuffers * kFrames - 1000));
}

} // namespace
} // namespace orvane
