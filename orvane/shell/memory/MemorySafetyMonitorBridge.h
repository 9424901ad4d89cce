#pragma once

#include "orvane/diagnostics/evidence/AppMemoryPressureLevel.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace orvane {

// The hand-off between the memory watch's sampling queue and the main thread. Measurements and system pressure
// levels merge here while the main thread is busy (the peak footprint is kept, a failed measurement is remembered and
// wins, pressure levels are ordered), so a stalled main thread never piles up deliveries: at most one delivery and one
// liveness report are outstanding. Every start and stop of the watch moves it to a new generation, and work keyed to
// an older generation finds nothing. All members are guarded by one lock, held only for these short updates.
class MemorySafetyMonitorBridge {
public:
    // What the sampling queue does after recording a measurement.
    enum class SampleOutcome {
        stale,          // the generation moved on: nothing to do
        merged,         // a delivery is already outstanding and the main thread is not late
        deliver,        // post a delivery to the main thread
        reportLiveness, // post a liveness failure to the main thread
    };

    // One merged sample for the main thread; a footprint of none means a measurement failed.
    struct Delivery {
        std::optional<std::uint64_t> footprint;
        AppMemoryPressureLevel systemLevel = AppMemoryPressureLevel::normal;
    };

    // How long the main thread may leave a delivery untaken before it counts as late.
    static constexpr double kMainAcknowledgementDeadlineSeconds = 15.0;

    explicit MemorySafetyMonitorBridge(double nowSeconds);

    // A new generation (wrapping at the top) with every pending item dropped; the system's last level is kept.
    std::uint64_t advanceGeneration(double nowSeconds);
    bool isGeneration(std::uint64_t generation) const;

    // Records one measurement, and the system level when an operating-system event triggered it.
    SampleOutcome recordSample(std::uint64_t generation, std::optional<std::uint64_t> footprint,
                               std::optional<AppMemoryPressureLevel> trigger, double nowSeconds);
    // The merged sample waiting for the main thread; none when there is none or the generation moved on.
    std::optional<Delivery> takePending(std::uint64_t generation);
    // After the main thread applied a delivery: true when another one is waiting and should be taken at once.
    bool finishDelivery(std::uint64_t generation, double nowSeconds);
    // True when the liveness failure of this generation is still due (and clears it).
    bool takeLivenessFailure(std::uint64_t generation);

private:
    void reset(double nowSeconds);
    void mergePressure(AppMemoryPressureLevel trigger);

    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0;
    bool pendingSample_ = false;
    bool livenessFailureQueued_ = false;
    double lastMainAcknowledgement_;
    std::optional<std::uint64_t> pendingPeakFootprint_;
    std::optional<std::uint64_t> latestFootprint_;
    bool pendingMissingFootprint_ = false;
    AppMemoryPressureLevel authoritativePressure_ = AppMemoryPressureLevel::normal;
    std::optional<AppMemoryPressureLevel> pendingPressure_;
    std::optional<AppMemoryPressureLevel> deferredPressure_;
};

} // namespace orvane
