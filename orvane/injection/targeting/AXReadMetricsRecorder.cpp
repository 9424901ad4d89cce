/*
 * Saturating accumulation of accessibility read time, guarded by one mutex per recorder. A single
 * process-wide task-local slot carries the recorder of the injection in progress. Reads recorded
 * after stopAcceptingReads are dropped.
 */
#include "orvane/injection/targeting/AXReadMetricsRecorder.h"

#include "concurrency/TaskLocal.h"

#include <algorithm>

namespace orvane {

const concurrency::TaskLocal<std::shared_ptr<AXReadMetricsRecorder>>& AXReadMetricsRecorder::current() {
    // A function-local static, so every caller shares one task-local key, created on first use.
    static const concurrency::TaskLocal<std::shared_ptr<AXReadMetricsRecorder>> kCurrent;
    return kCurrent;
}

void AXReadMetricsRecorder::record(std::uint64_t nanoseconds) {
    std::lock_guard lock(mutex_);
    // Once closed, a read changes nothing, not even the count.
    if (!totals_.acceptingReads) {
        return;
    }
    // Example: 119 s accumulated plus a 3 s read leaves 1 s of room, so the total stops at 120 s.
    // The maximum is capped at the same bound, and the count at 4096.
    const auto room = kMaximumNanoseconds - std::min(totals_.cumulativeNanoseconds, kMaximumNanoseconds);
    totals_.cumulativeNanoseconds =
        std::min(totals_.cumulativeNanoseconds, kMaximumNanoseconds) + std::min(nanoseconds, room);
    totals_.maximumNanoseconds = std::min(std::max(totals_.maximumNanoseconds, nanoseconds), kMaximumNanoseconds);
    totals_.count = std::min(totals_.count + 1, kMaximumCount);
}

void AXReadMetricsRecorder::stopAcceptingReads() {
    std::lock_guard lock(mutex_);
    totals_.acceptingReads = false;
}

AXReadMetricsRecorder::Totals AXReadMetricsRecorder::totals() const {
    // The totals are copied under the lock, so callers get one consistent set even while other
    // tasks record.
    std::lock_guard lock(mutex_);
    return totals_;
}

} // namespace orvane
