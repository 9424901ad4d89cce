#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/SerialQueue.h"
#include "orvane/capture/AudioCaptureStopDiagnostics.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace orvane {

// Which stop stage hung, for how long, and how long the whole stop has taken by then.
struct AudioCaptureStopStallEvidence {
    AudioCaptureStopStage stage = AudioCaptureStopStage::waitingForQueue;
    double stageElapsedMilliseconds = 0;
    double stopElapsedMilliseconds = 0;
    friend bool operator==(const AudioCaptureStopStallEvidence&, const AudioCaptureStopStallEvidence&) = default;
};

// Follows one capture stop through its stages and reports a stage that has lasted 500 ms, once per stage, so a hung
// stop leaves a trace instead of a silent wait. Stage entries and the finish come from the capture queue; the checks
// run on the watchdog's own queue and hold the watchdog weakly, and the stall handler runs there, outside the lock.
class AudioCaptureStopWatchdog : public std::enable_shared_from_this<AudioCaptureStopWatchdog> {
public:
    // The checks' queue, one per process (its owner makes it with this label, user-initiated priority).
    static constexpr const char* kQueueLabel = "com.varnel.dictation.audio-stop-watchdog";
    static constexpr std::chrono::milliseconds kStallThreshold{500};

    using StallHandler = std::function<void(const AudioCaptureStopStallEvidence&)>;

    // Made when the stop is requested (`requestedAtNanoseconds`, monotonic uptime); it starts in waitingForQueue.
    static std::shared_ptr<AudioCaptureStopWatchdog> start(std::uint64_t requestedAtNanoseconds,
                                                           std::shared_ptr<concurrency::SerialQueue> queue,
                                                           concurrency::Clocks& clocks, StallHandler onStall);

    // The stop began `stage` at `atNanoseconds`; schedules that stage's check 500 ms from now.
    void enter(AudioCaptureStopStage stage, std::uint64_t atNanoseconds);
    // The stop delivered its result: no pending check reports any more.
    void finish();

private:
    AudioCaptureStopWatchdog(std::uint64_t requestedAtNanoseconds, std::shared_ptr<concurrency::SerialQueue> queue,
                             concurrency::Clocks& clocks, StallHandler onStall);
    void check(std::uint64_t generation);

    struct State {
        std::uint64_t stopStartedAtNanoseconds = 0;
        AudioCaptureStopStage stage = AudioCaptureStopStage::waitingForQueue;
        std::uint64_t stageStartedAtNanoseconds = 0;
        std::uint64_t generation = 0; // advanced at every stage change and at the finish (wrapping)
        bool finished = false;
    };

    std::shared_ptr<concurrency::SerialQueue> queue_;
    concurrency::Clocks& clocks_;
    std::mutex lock_;
    State state_;
    StallHandler onStall_;
};

} // namespace orvane
