#pragma once

#include "orvane/capture/AudioCaptureRecoveryRecord.h"
#include "orvane/foundation/FileHandle.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orvane {
class AudioCaptureRecoverySpoolFiles;
namespace concurrency {
class SerialQueue;
}

// Writes one capture's spool file while the capture runs. The audio thread hands over each buffer without blocking
// (append copies it and queues a job); a serial writer queue appends the samples at positioned offsets, reserves file
// space in chunks ahead of them, and rewrites the header's frame count (with fsync) whenever half a second of audio
// has accumulated, so a crash loses at most that much. finish completes the file for a lease; abandon marks it
// cancelled and deletes it. More than half a second of audio waiting for the writer, or any write failure, refuses
// further samples: the caller treats a refusal as lost durability. While the spool lives its file is registered as
// active, so no listing offers it and no guarded removal takes it.
class AudioCaptureRecoverySpool : public std::enable_shared_from_this<AudioCaptureRecoverySpool> {
public:
    using Path = std::filesystem::path;
    // Reserves space: (descriptor, bytes reserved so far, bytes wanted). Throws when it cannot.
    using AllocationHandler = std::function<void(int descriptor, std::int64_t current, std::int64_t wanted)>;

    static constexpr std::int64_t kDefaultAllocationChunkBytes = 1 << 20;

    struct Options {
        std::int64_t allocationChunkBytes = kDefaultAllocationChunkBytes;
        // Defaults to posix_fallocate, so a full disk shows at reservation rather than in the middle of a write.
        AllocationHandler allocationHandler = {};
    };

    // Creates the identity's file exclusively in `directory` (the confinement root of every later file operation)
    // with its header (the packed context, or header word 2 without one) and frame count 0, and registers it as
    // active. A rate that is not finite and positive is refused with recoveryUnavailable; errors of the confined file
    // operations pass through.
    static std::shared_ptr<AudioCaptureRecoverySpool> create(const AudioCaptureRecoverySpoolFiles& files,
                                                             std::shared_ptr<concurrency::SerialQueue> writerQueue,
                                                             const Path& directory, double sampleRate,
                                                             AudioCaptureRecoveryIdentity identity, Options options);

    ~AudioCaptureRecoverySpool();
    AudioCaptureRecoverySpool(const AudioCaptureRecoverySpool&) = delete;
    AudioCaptureRecoverySpool& operator=(const AudioCaptureRecoverySpool&) = delete;

    // Audio thread. True when the samples were taken (or there were none); false when refused. `onFailure` runs on
    // the writer queue if the write of these samples fails.
    bool append(const float* samples, std::size_t count, std::function<void()> onFailure);
    // Stops intake, waits for every queued write, writes the final frame count, cuts the reserved tail and returns
    // the record read back; the file moves from the active to the leased set. Throws recoveryUnavailable after any
    // write failure.
    AudioCaptureRecoveryRecord finish();
    // Stops intake, closes the file, marks it cancelled and deletes it. Never fails.
    void abandon();

    const Path& recordURL() const { return recordURL_; }
    double sampleRate() const { return sampleRate_; }

private:
    AudioCaptureRecoverySpool(const AudioCaptureRecoverySpoolFiles& files,
                              std::shared_ptr<concurrency::SerialQueue> writerQueue, Path recordURL, Path privateRoot,
                              double sampleRate, std::optional<AudioCaptureRecoveryIdentity> identity, Options options,
                              FileHandle handle, std::int64_t allocatedBytes);

    // Writer queue. False on a failure.
    bool writeSamples(const std::vector<std::uint8_t>& bytes, std::uint64_t frames);
    bool writeFrameCount();
    void closeHandle();
    void unregisterActive();

    const AudioCaptureRecoverySpoolFiles& files_;
    std::shared_ptr<concurrency::SerialQueue> writerQueue_;
    Path recordURL_;
    Path privateRoot_;
    double sampleRate_;
    std::optional<AudioCaptureRecoveryIdentity> identity_;
    AllocationHandler allocationHandler_;
    std::int64_t allocationChunkBytes_;

    // Writer queue only.
    std::optional<FileHandle> handle_;
    std::uint64_t acceptedFrames_ = 0;
    std::uint64_t framesSinceSync_ = 0;
    std::int64_t allocatedBytes_;

    // Guards the three fields below; taken on the audio thread, so held only for a few instructions.
    std::mutex lock_;
    std::uint64_t queuedFrames_ = 0;
    bool writerFailed_ = false;
    bool acceptingWrites_ = true;
};

} // namespace orvane
