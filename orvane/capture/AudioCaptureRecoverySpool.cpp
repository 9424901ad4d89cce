/*
 * Writes a capture's float samples to a private spool file. create writes a header with zero
 * frames and registers the path as active. append copies samples and queues them on the writer
 * queue, with at most half a second of audio outstanding. The writer grows the file in chunks,
 * writes the samples after the header, and about every half second rewrites the frame count and
 * fsyncs. finish stops intake, writes the final count, trims the file, reads it back as a record
 * and moves the path from active to leased. abandon marks the file cancelled and removes it.
 */
#include "orvane/capture/AudioCaptureRecoverySpool.h"

#include "concurrency/SerialQueue.h"
#include "orvane/capture/AudioCaptureError.h"
#include "orvane/capture/AudioCaptureRecoverySpoolFiles.h"
#include "orvane/foundation/PrivateFileBoundary.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {
namespace {

// The header's frame count may lag the written samples by at most this much audio.
constexpr double kSpoolSyncIntervalSeconds = 0.5;

void reserveWithFallocate(int descriptor, std::int64_t current, std::int64_t wanted) {
    // posix_fallocate returns its error number instead of setting errno, so result is passed on
    // directly.
    const int result = ::posix_fallocate(descriptor, static_cast<off_t>(current), static_cast<off_t>(wanted - current));
    if (result != 0)
        throw PrivateFileBoundaryError::ioFailure(result);
}

bool pwriteAllSpoolBytes(int descriptor, const std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
    while (count > 0) {
        const ::ssize_t written = ::pwrite(descriptor, bytes, count, static_cast<off_t>(offset));
        // pwrite may write only part of the bytes, so the loop continues from where it stopped.
        // EINTR retries, and a zero return counts as failure so the loop cannot spin.
        if (written < 1) {
            if (written < 0 && errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

} // namespace

std::shared_ptr<AudioCaptureRecoverySpool>
AudioCaptureRecoverySpool::create(const AudioCaptureRecoverySpoolFiles& files,
                                  std::shared_ptr<concurrency::SerialQueue> writerQueue, const Path& directory,
                                  double sampleRate, AudioCaptureRecoveryIdentity identity, Options options) {
    // The rate sizes the append limit and converts frames to seconds, and the chunk size is a
    // divisor when the file grows, so both must be positive.
    if (!std::isfinite(sampleRate) || sampleRate <= 0 || options.allocationChunkBytes <= 0)
        throw AudioCaptureError::recoveryUnavailable();
    const Path url = PrivateFileBoundary::standardized(directory / identity.fileName());
    FileHandle handle = files.privateFiles().createFileForWriting(url, directory);
    const auto header = files.makeHeader(sampleRate, identity, 0);
    if (!pwriteAllSpoolBytes(handle.descriptor(), header.data(), header.size(), 0)) {
        // errno is saved before close and remove, which may overwrite it. The half-made file is
        // removed before the throw.
        const int error = errno;
        handle.close();
        files.privateFiles().removeFile(url, directory);
        throw PrivateFileBoundaryError::ioFailure(error);
    }
    {
        const std::lock_guard lock(files.registry().registryLock);
        // The path is registered as active only after the header is on disk.
        files.registry().activeSpoolURLs.insert(url);
    }
    if (!options.allocationHandler)
        options.allocationHandler = reserveWithFallocate;
    // allocatedBytes starts at the header size, so the first write always grows the file.
    return std::shared_ptr<AudioCaptureRecoverySpool>(new AudioCaptureRecoverySpool(
        files, std::move(writerQueue), url, PrivateFileBoundary::standardized(directory), sampleRate,
        std::move(identity), std::move(options), std::move(handle), static_cast<std::int64_t>(header.size())));
}

AudioCaptureRecoverySpool::AudioCaptureRecoverySpool(const AudioCaptureRecoverySpoolFiles& files,
                                                     std::shared_ptr<concurrency::SerialQueue> writerQueue,
                                                     Path recordURL, Path privateRoot, double sampleRate,
                                                     std::optional<AudioCaptureRecoveryIdentity> identity,
                                                     Options options, FileHandle handle, std::int64_t allocatedBytes)
    : files_(files), writerQueue_(std::move(writerQueue)), recordURL_(std::move(recordURL)),
      privateRoot_(std::move(privateRoot)), sampleRate_(sampleRate), identity_(std::move(identity)),
      allocationHandler_(std::move(options.allocationHandler)), allocationChunkBytes_(options.allocationChunkBytes),
      handle_(std::move(handle)), allocatedBytes_(allocatedBytes) {}

AudioCaptureRecoverySpool::~AudioCaptureRecoverySpool() {
    // A spool dropped without finish or abandon leaves its file for the next launch's sweep.
    writerQueue_->sync([this] { closeHandle(); });
    unregisterActive();
}

bool AudioCaptureRecoverySpool::append(const float* samples, std::size_t count, std::function<void()> onFailure) {
    // An empty append succeeds without queueing anything.
    if (count < 1)
        return true;
    // At 48000 Hz the limit is 24000 frames, so with 20000 queued a 4096-frame buffer is refused
    // (24096 > 24000). count is checked alone first so a huge count cannot wrap the sum.
    const auto limit = static_cast<std::uint64_t>(std::ceil(sampleRate_ * kSpoolSyncIntervalSeconds));
    {
        const std::lock_guard lock(lock_);
        if (!acceptingWrites_ || count > limit || queuedFrames_ + count > limit)
            return false;
        queuedFrames_ += count;
    }
    // The samples are copied because the caller's buffer is not held after return.
    std::vector<std::uint8_t> bytes(count * sizeof(float));
    std::memcpy(bytes.data(), samples, bytes.size());
    // The task holds the spool weakly, so a queued write does not keep it alive and is dropped
    // once it is destroyed.
    writerQueue_->async([weak = weak_from_this(), bytes = std::move(bytes), count, onFailure = std::move(onFailure)] {
        const auto self = weak.lock();
        if (!self)
            return;
        bool failed;
        {
            const std::lock_guard lock(self->lock_);
            failed = self->writerFailed_;
        }
        // A write skipped after an earlier failure or a closed handle counts as ok, so onFailure
        // fires only for the write that failed.
        const bool ok = failed || !self->handle_ || self->writeSamples(bytes, count);
        {
            const std::lock_guard lock(self->lock_);
            // Queued frames are released either way, which frees room for later appends.
            self->queuedFrames_ -= count;
            if (!ok) {
                self->writerFailed_ = true;
                self->acceptingWrites_ = false;
            }
        }
        if (!ok && onFailure)
            onFailure();
    });
    return true;
}

bool AudioCaptureRecoverySpool::writeSamples(const std::vector<std::uint8_t>& bytes, std::uint64_t frames) {
    // There are four bytes per frame after the header: after 1000 frames the next write starts at
    // kHeaderSize + 4000.
    const std::uint64_t offset = AudioCaptureRecoverySpoolFiles::kHeaderSize + 4 * acceptedFrames_;
    const auto end = static_cast<std::int64_t>(offset + bytes.size());
    if (end > allocatedBytes_) {
        // The size is rounded up to a whole chunk: an end of 5000 with 4096-byte chunks reserves
        // 8192.
        const std::int64_t wanted = (end + allocationChunkBytes_ - 1) / allocationChunkBytes_ * allocationChunkBytes_;
        try {
            allocationHandler_(handle_->descriptor(), allocatedBytes_, wanted);
        } catch (const std::exception&) {
            return false;
        }
        // The allocation is recorded only after the reservation succeeded.
        allocatedBytes_ = wanted;
    }
    if (!pwriteAllSpoolBytes(handle_->descriptor(), bytes.data(), bytes.size(), offset))
        return false;
    acceptedFrames_ += frames;
    framesSinceSync_ += frames;
    // At 48000 Hz the count is synced once 24000 frames have gathered since the last sync.
    if (static_cast<double>(framesSinceSync_) / sampleRate_ >= kSpoolSyncIntervalSeconds) {
        if (!writeFrameCount())
            return false;
        framesSinceSync_ = 0;
    }
    return true;
}

bool AudioCaptureRecoverySpool::writeFrameCount() {
    std::uint8_t count[8];
    for (int i = 0; i < 8; ++i)
        count[i] = static_cast<std::uint8_t>(acceptedFrames_ >> (8 * i));
    // The count is written after its samples and then fsynced, so the durable header never claims
    // more frames than were written.
    return pwriteAllSpoolBytes(handle_->descriptor(), count, sizeof count,
                               AudioCaptureRecoverySpoolFiles::kFrameCountOffset) &&
           ::fsync(handle_->descriptor()) == 0;
}

AudioCaptureRecoveryRecord AudioCaptureRecoverySpool::finish() {
    {
        const std::lock_guard lock(lock_);
        acceptingWrites_ = false;
    }
    writerQueue_->sync([this] {
        bool failed;
        {
            const std::lock_guard lock(lock_);
            failed = writerFailed_;
        }
        // The final count is written even when less than half a second has passed since the last
        // sync.
        if (!handle_ || failed || !writeFrameCount())
            throw AudioCaptureError::recoveryUnavailable();
        try {
            // Truncating drops the preallocated bytes past the last sample, so the file size
            // matches the frame count.
            handle_->truncate(AudioCaptureRecoverySpoolFiles::kHeaderSize + 4 * acceptedFrames_);
        } catch (const PrivateFileBoundaryError&) {
            throw AudioCaptureError::recoveryUnavailable();
        }
        handle_->synchronize();
        // Closing here leaves the destructor's later closeHandle with nothing to close.
        handle_.reset();
    });
    // The record is read back from disk, so the caller gets what a later recovery would read.
    AudioCaptureRecoveryRecord record = files_.readRecord(recordURL_, privateRoot_);
    const std::lock_guard lock(files_.registry().registryLock);
    files_.registry().activeSpoolURLs.erase(recordURL_);
    // The path moves from active to leased under one lock hold, so it is never in neither set.
    files_.registry().leasedRecordURLs.insert(recordURL_);
    return record;
}

void AudioCaptureRecoverySpool::abandon() {
    {
        const std::lock_guard lock(lock_);
        acceptingWrites_ = false;
    }
    // The handle is closed only after the pending writes have drained.
    writerQueue_->sync([this] { closeHandle(); });
    try {
        const auto record = files_.readRecord(recordURL_, privateRoot_);
        // The phase is written first so that a reader racing the removal sees cancelled.
        files_.setRecordPhase(record, CaptureRecoveryContext::Phase::cancelled, privateRoot_);
    } catch (const Error&) {
        // The file goes next anyway; the phase only warns a reader that races the removal.
    }
    try {
        files_.privateFiles().removeFile(recordURL_, privateRoot_);
    } catch (const Error&) {
        // Left for the next launch's sweep.
    }
    // The path is unregistered even when the removal failed.
    unregisterActive();
}

void AudioCaptureRecoverySpool::closeHandle() {
    handle_.reset();
}

void AudioCaptureRecoverySpool::unregisterActive() {
    const std::lock_guard lock(files_.registry().registryLock);
    files_.registry().activeSpoolURLs.erase(recordURL_);
}

} // namespace orvane
