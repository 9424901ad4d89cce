/*
 * Measures how late a 100 ms timer fires on the main executor and on a worker serial queue while
 * capture starts. start builds the probe, arms its lanes and returns it. Each timer calls record
 * through a weak pointer, and record stamps that lane's firing time once under lock_. finish sets
 * stopped_ and turns the stamps into delays from the construction time, so stamps that arrive
 * after finish are ignored and a lane that never fired reports no delay.
 */
#include "orvane/capture/AudioStartupSchedulerProbe.h"

namespace orvane {

namespace {

// Nanoseconds to milliseconds: started 1,000,000,000 and fired 1,150,000,000 give 150.0 ms. The
// scheduled 100 ms are included, so a value near 100 means the timer was on time.
std::optional<double> delayMilliseconds(std::uint64_t started, const std::optional<std::uint64_t>& fired) {
    if (!fired)
        return std::nullopt;
    return static_cast<double>(*fired - started) / 1'000'000.0;
}

} // namespace

AudioStartupSchedulerProbe::AudioStartupSchedulerProbe(bool scheduleMainProbe, concurrency::Executor& main,
                                                       std::shared_ptr<concurrency::SerialQueue> probeQueue,
                                                       concurrency::Clocks& clocks)
    : main_(main), probeQueue_(std::move(probeQueue)), clocks_(clocks), scheduleMainProbe_(scheduleMainProbe) {
    // Taken before any timer is armed, so each delay covers the whole wait.
    accumulator_.startedAtNanoseconds = nowNanoseconds();
}

std::shared_ptr<AudioStartupSchedulerProbe>
AudioStartupSchedulerProbe::start(AudioCaptureStartupMode mode, concurrency::Executor& main,
                                  std::shared_ptr<concurrency::SerialQueue> probeQueue, concurrency::Clocks& clocks) {
    // Uses new because the constructor is private. Shared ownership must exist before
    // scheduleProbe calls weak_from_this.
    std::shared_ptr<AudioStartupSchedulerProbe> probe(new AudioStartupSchedulerProbe(
        mode == AudioCaptureStartupMode::asynchronous, main, std::move(probeQueue), clocks));
    if (probe->scheduleMainProbe_)
        probe->scheduleProbe(Lane::main);
    probe->scheduleProbe(Lane::worker);
    return probe;
}

std::uint64_t AudioStartupSchedulerProbe::nowNanoseconds() const {
    return static_cast<std::uint64_t>(clocks_.uptime().time_since_epoch().count());
}

void AudioStartupSchedulerProbe::scheduleProbe(Lane lane) {
    // The job holds the probe weakly, so a pending timer does not keep it alive; once the probe is
    // gone, the job does nothing.
    auto job = [weak = weak_from_this(), lane] {
        if (auto probe = weak.lock())
            probe->record(lane);
    };
    if (lane == Lane::main)
        main_.postAfter(kProbeDelay, std::move(job));
    else
        probeQueue_->asyncAfter(kProbeDelay, std::move(job));
}

void AudioStartupSchedulerProbe::record(Lane lane) {
    const auto now = nowNanoseconds();
    std::lock_guard lock(lock_);
    auto& firedAt = lane == Lane::main ? accumulator_.mainProbeAtNanoseconds : accumulator_.workerProbeAtNanoseconds;
    // Only the first firing counts, and none after finish. A clock reading earlier than the start
    // is dropped, so the unsigned subtraction in delayMilliseconds cannot wrap.
    if (!stopped_ && !firedAt && now >= accumulator_.startedAtNanoseconds)
        firedAt = now;
}

AudioStartupSchedulerSnapshot AudioStartupSchedulerProbe::finish() {
    std::lock_guard lock(lock_);
    // stopped_ is set under the same lock that record takes, so a firing either lands before the
    // snapshot or not at all.
    stopped_ = true;
    return AudioStartupSchedulerSnapshot{
        .mainProbeDelayMilliseconds =
            delayMilliseconds(accumulator_.startedAtNanoseconds, accumulator_.mainProbeAtNanoseconds),
        .workerProbeDelayMilliseconds =
            delayMilliseconds(accumulator_.startedAtNanoseconds, accumulator_.workerProbeAtNanoseconds),
        .mainProbeScheduled = scheduleMainProbe_,
        .workerProbeScheduled = true,
    };
}

} // namespace orvane
