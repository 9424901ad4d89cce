/*
 * Retries failed privacy erasures of spooled audio on one serial discard queue and reports when
 * none remain. Failed leases sit in failedLeases_ under lock_. retryFailed copies that list, calls
 * attemptErasure on each lease outside the lock, then drops the leases that succeed and runs their
 * recovery callback. Memory-pressure retries are throttled by uptime and by retryQueued_, while a
 * settle request always retries before it answers. Each queued job holds a shared_ptr to this
 * object, keeping it alive until the job runs.
 */
#include "orvane/capture/CaptureRecoveryPrivacyDiscards.h"

#include "concurrency/Runtime.h"
#include "concurrency/SerialQueue.h"
#include "orvane/capture/AudioCaptureRecoveryLease.h"

#include <algorithm>

namespace orvane {

std::shared_ptr<CaptureRecoveryPrivacyDiscards>
CaptureRecoveryPrivacyDiscards::make(const AudioCaptureRecoverySpoolFiles& files, concurrency::Runtime& runtime) {
    // Uses new because the constructor is private, which make_shared cannot reach.
    return std::shared_ptr<CaptureRecoveryPrivacyDiscards>(new CaptureRecoveryPrivacyDiscards(
        files, runtime.makeSerialQueue(std::string(kDiscardQueueLabel)), runtime.clocks()));
}

CaptureRecoveryPrivacyDiscards::CaptureRecoveryPrivacyDiscards(const AudioCaptureRecoverySpoolFiles& files,
                                                               std::shared_ptr<concurrency::SerialQueue> discardQueue,
                                                               concurrency::Clocks& clocks)
    : files_(files), discardQueue_(std::move(discardQueue)), clocks_(clocks) {}

void CaptureRecoveryPrivacyDiscards::retryFailedPrivacyDiscardsAfterMemoryPressure() {
    {
        const std::lock_guard lock(lock_);
        const auto now = clocks_.uptime();
        // Throttle: with the last retry at uptime 10 s, a call at 13 s returns, and a call at 15 s
        // queues a retry.
        if (retryQueued_ || failedLeases_.empty() ||
            (lastMemoryRetryUptime_ && now - *lastMemoryRetryUptime_ < kMemoryRetryInterval))
            return;
        retryQueued_ = true;
        // Stamped when the retry is queued, so the 5 s interval counts from the request, not from
        // its end.
        lastMemoryRetryUptime_ = now;
    }
    discardQueue_->async([self = shared_from_this()] {
        self->retryFailed();
        const std::lock_guard lock(self->lock_);
        // Cleared only after retryFailed returns, so pressure signals during a retry do not queue
        // another.
        self->retryQueued_ = false;
    });
}

void CaptureRecoveryPrivacyDiscards::whenPrivacyDiscardsSettled(std::function<void(bool settled)> completion) {
    discardQueue_->async([self = shared_from_this(), completion = std::move(completion)] {
        // Running on the serial discard queue places the answer after any discard work queued
        // before it.
        self->retryFailed();
        completion(self->isSettledNow());
    });
}

bool CaptureRecoveryPrivacyDiscards::isSettledNow() const {
    const std::lock_guard lock(lock_);
    return pending_ < 1 && failedLeases_.empty();
}

void CaptureRecoveryPrivacyDiscards::retryFailed() {
    std::vector<std::shared_ptr<AudioCaptureRecoveryLease>> failed;
    {
        const std::lock_guard lock(lock_);
        // The copy lets attemptErasure run without holding lock_; leases that fail meanwhile wait
        // for the next retry.
        failed = failedLeases_;
    }
    for (const auto& lease : failed) {
        if (!lease->attemptErasure())
            continue;
        {
            const std::lock_guard lock(lock_);
            std::erase(failedLeases_, lease);
        }
        std::function<void()> recovered;
        {
            // The callback is read under the lease's lock and invoked after that lock is released,
            // so it may take the lock itself.
            const std::lock_guard lock(lease->preservationLock_);
            recovered = lease->privacyDiscardRecovered_;
        }
        if (recovered)
            recovered();
    }
}

} // namespace orvane
