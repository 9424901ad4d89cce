#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Executor.h"
#include "concurrency/SerialQueue.h"
#include "orvane/capture/AudioCapturePath.h"
#include "orvane/capture/AudioCaptureStartupDiagnostics.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace orvane {

// Tells a slow engine from a starved process: while the engine starts, one 100 ms timer on the main thread and one on
// a worker queue note how late they actually fire. A lane records at most once, and nothing after finish.
class AudioStartupSchedulerProbe : public std::enable_shared_from_this<AudioStartupSchedulerProbe> {
public:
    enum class Lane { main, worker };

    // The worker lane's queue, one per process (its owner makes it with this label, user-initiated priority).
    static constexpr const char* kQueueLabel = "com.varnel.dictation.audio-startup-probe";
    static constexpr std::chrono::milliseconds kProbeDelay{100};

    // Made just before the engine is configured: arms the main lane when the start runs asynchronously (a
    // synchronous start holds the main thread itself) and the worker lane always. The timers hold the probe weakly.
    static std::shared_ptr<AudioStartupSchedulerProbe> start(AudioCaptureStartupMode mode, concurrency::Executor& main,
                                                             std::shared_ptr<concurrency::SerialQueue> probeQueue,
                                                             concurrency::Clocks& clocks);

    // Arms one lane's timer, 100 ms from now.
    void scheduleProbe(Lane lane);
    // Once, when the engine start returned: stops recording and says what the lanes saw.
    AudioStartupSchedulerSnapshot finish();

private:
    AudioStartupSchedulerProbe(bool scheduleMainProbe, concurrency::Executor& main,
                               std::shared_ptr<concurrency::SerialQueue> probeQueue, concurrency::Clocks& clocks);
    void record(Lane lane);
    std::uint64_t nowNanoseconds() const;

    struct Accumulator {
        std::uint64_t startedAtNanoseconds = 0;
        std::optional<std::uint64_t> mainProbeAtNanoseconds;
        std::optional<std::uint64_t> workerProbeAtNanoseconds;
    };

    concurrency::Executor& main_;
    std::shared_ptr<concurrency::SerialQueue> probeQueue_;
    concurrency::Clocks& clocks_;
    std::mutex lock_;
    Accumulator accumulator_;
    bool stopped_ = false;
    const bool scheduleMainProbe_;
};

} // namespace orvane
