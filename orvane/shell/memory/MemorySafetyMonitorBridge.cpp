/*
 * Merges samples from the sampling queue into at most one delivery for the main thread. The queue
 * calls recordSample and acts on its outcome. The main thread calls takePending, applies the
 * result, then calls finishDelivery, and repeats while that returns true. Every call carries its
 * generation and does nothing once advanceGeneration has moved on.
 */
#include "orvane/shell/memory/MemorySafetyMonitorBridge.h"

#include <algorithm>

namespace orvane {

MemorySafetyMonitorBridge::MemorySafetyMonitorBridge(double nowSeconds) : lastMainAcknowledgement_(nowSeconds) {}

void MemorySafetyMonitorBridge::reset(double nowSeconds) {
    // Runs with the lock held by the caller; authoritativePressure_ is left untouched, so a new
    // generation still falls back to the system's last level.
    pendingSample_ = false;
    livenessFailureQueued_ = false;
    lastMainAcknowledgement_ = nowSeconds;
    pendingPeakFootprint_.reset();
    latestFootprint_.reset();
    pendingMissingFootprint_ = false;
    pendingPressure_.reset();
    deferredPressure_.reset();
}

std::uint64_t MemorySafetyMonitorBridge::advanceGeneration(double nowSeconds) {
    std::lock_guard lock(mutex_);
    ++generation_; // unsigned: wraps at the top
    reset(nowSeconds);
    return generation_;
}

bool MemorySafetyMonitorBridge::isGeneration(std::uint64_t generation) const {
    std::lock_guard lock(mutex_);
    return generation_ == generation;
}

// A higher level replaces a pending lower one and drops any deferred level; a lower level waits behind a higher one
// so that it is applied after it, not lost; an equal level makes a deferred lower one stale.
void MemorySafetyMonitorBridge::mergePressure(AppMemoryPressureLevel trigger) {
    authoritativePressure_ = trigger;
    if (!pendingPressure_) {
        pendingPressure_ = trigger;
    } else if (*pendingPressure_ < trigger) {
        pendingPressure_ = trigger;
        deferredPressure_.reset();
    } else if (trigger < *pendingPressure_) {
        deferredPressure_ = trigger;
    } else {
        deferredPressure_.reset();
    }
}

MemorySafetyMonitorBridge::SampleOutcome
MemorySafetyMonitorBridge::recordSample(std::uint64_t generation, std::optional<std::uint64_t> footprint,
                                        std::optional<AppMemoryPressureLevel> trigger, double nowSeconds) {
    std::lock_guard lock(mutex_);
    if (generation != generation_)
        return SampleOutcome::stale;
    latestFootprint_ = footprint;
    if (!footprint) {
        pendingMissingFootprint_ = true;
        pendingPeakFootprint_.reset();
    } else {
        // After a failed measurement the later footprints still build a peak, but the delivery
        // reports none until it is taken.
        pendingPeakFootprint_ = pendingPeakFootprint_ ? std::max(*pendingPeakFootprint_, *footprint) : *footprint;
    }
    if (trigger)
        mergePressure(*trigger);
    if (pendingSample_) {
        // Example: with the last acknowledgement at 100 s and a delivery outstanding, a sample at
        // 116 s queues one liveness report; later samples only merge until it is taken or reset.
        if (livenessFailureQueued_ || nowSeconds - lastMainAcknowledgement_ < kMainAcknowledgementDeadlineSeconds)
            return SampleOutcome::merged;
        livenessFailureQueued_ = true;
        return SampleOutcome::reportLiveness;
    }
    pendingSample_ = true;
    return SampleOutcome::deliver;
}

std::optional<MemorySafetyMonitorBridge::Delivery> MemorySafetyMonitorBridge::takePending(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || !pendingSample_)
        return std::nullopt;
    Delivery delivery;
    if (!pendingMissingFootprint_)
        delivery.footprint = pendingPeakFootprint_ ? pendingPeakFootprint_ : latestFootprint_;
    delivery.systemLevel = pendingPressure_.value_or(authoritativePressure_);
    pendingPeakFootprint_.reset();
    pendingMissingFootprint_ = false;
    pendingPressure_ = deferredPressure_;
    deferredPressure_.reset();
    return delivery;
}

bool MemorySafetyMonitorBridge::finishDelivery(std::uint64_t generation, double nowSeconds) {
    std::lock_guard lock(mutex_);
    if (generation != generation_)
        return false;
    lastMainAcknowledgement_ = nowSeconds;
    if (pendingPeakFootprint_ || pendingMissingFootprint_)
        return true; // pendingSample_ stays set: the next delivery is this one's continuation
    pendingSample_ = pendingPressure_.has_value();
    return pendingSample_;
}

bool MemorySafetyMonitorBridge::takeLivenessFailure(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || !livenessFailureQueued_)
        return false;
    livenessFailureQueued_ = false;
    return true;
}

} // namespace orvane
