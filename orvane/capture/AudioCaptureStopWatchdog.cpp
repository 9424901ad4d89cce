/*
 * Each stage entry bumps a generation number and schedules a check 500 ms later. That check
 * reports only if its generation is still current and the stage has really lasted the threshold.
 * finish bumps the generation too, so every pending check goes quiet. The mutex guards the state
 * shared between the capture queue's calls and the checks.
 */
#include "orvane/capture/AudioCaptureStopWatchdog.h"

#include <optional>

namespace orvane {

AudioCaptureStopWatchdog::AudioCaptureStopWatchdog(std::uint64_t requestedAtNanoseconds,
                                                   std::shared_ptr<concurrency::SerialQueue> queue,
                                                   concurrency::Clocks& clocks, StallHandler onStall)
    : queue_(std::move(queue)), clocks_(clocks), onStall_(std::move(onStall)) {
    state_.stopStartedAtNanoseconds = requestedAtNanoseconds;
    state_.stageStartedAtNanoseconds = requestedAtNanoseconds;
}

// The constructor is private, so the object is made with new and owned here. enter runs only
// afterwards, because weak_from_this needs that owner.
std::shared_ptr<AudioCaptureStopWatchdog>
AudioCaptureStopWatchdog::start(std::uint64_t requestedAtNanoseconds, std::shared_ptr<concurrency::SerialQueue> queue,
                                concurrency::Clocks& clocks, StallHandler onStall) {
    std::shared_ptr<AudioCaptureStopWatchdog> watchdog(
        new AudioCaptureStopWatchdog(requestedAtNanoseconds, std::move(queue), clocks, std::move(onStall)));
    watchdog->enter(AudioCaptureStopStage::waitingForQueue, requestedAtNanoseconds);
    return watchdog;
}

void AudioCaptureStopWatchdog::enter(AudioCaptureStopStage stage, std::uint64_t atNanoseconds) {
    // After finish the stage is left unchanged, but a check is still scheduled. That check carries
    // the finished generation and returns at once.
    std::uint64_t generation;
    {
        std::lock_guard lock(lock_);
        if (!state_.finished) {
            state_.stage = stage;
            state_.stageStartedAtNanoseconds = atNanoseconds;
            ++state_.generation;
        }
        generation = state_.generation;
    }
    // The check holds the watchdog weakly, so a watchdog released before 500 ms simply drops its
    // check.
    queue_->asyncAfter(kStallThreshold, [weak = weak_from_this(), generation] {
        if (auto watchdog = weak.lock())
            watchdog->check(generation);
    });
}

void AudioCaptureStopWatchdog::finish() {
    std::lock_guard lock(lock_);
    state_.finished = true;
    ++state_.generation;
}

void AudioCaptureStopWatchdog::check(std::uint64_t generation) {
    const auto now = static_cast<std::uint64_t>(clocks_.uptime().time_since_epoch().count());
    std::optional<AudioCaptureStopStallEvidence> evidence;
    {
        std::lock_guard lock(lock_);
        // A clock reading earlier than either stamp would underflow the unsigned subtraction, so
        // such a check returns without reporting.
        if (state_.finished || state_.generation != generation || now < state_.stageStartedAtNanoseconds ||
            now < state_.stopStartedAtNanoseconds)
            return;
        const double stageElapsed = static_cast<double>(now - state_.stageStartedAtNanoseconds) / 1'000'000.0;
        // A stage stamped later than its enter call can fall short here, and no further check is
        // scheduled for it.
        if (stageElapsed < static_cast<double>(kStallThreshold.count()))
            return;
        evidence = AudioCaptureStopStallEvidence{
            state_.stage, stageElapsed, static_cast<double>(now - state_.stopStartedAtNanoseconds) / 1'000'000.0};
    }
    // The handler runs after the lock is released, so it may call enter or finish without
    // deadlocking on the mutex.
    if (onStall_)
        onStall_(*evidence);
}

} // namespace orvane
