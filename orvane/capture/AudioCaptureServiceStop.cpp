// The stop of a capture and its result.

#include "orvane/capture/AudioCaptureService.h"
#include "orvane/capture/CaptureSettings.h"

#include <algorithm>
#include <cstdio>

namespace orvane {

namespace {

// Two decimals: 3.456 becomes "3.46".
std::string formatDuration(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// Bluetooth test for a transport value that is known to be present.
bool isBluetoothTransport(std::uint32_t transport) {
    return transport == platform::AudioTransportType::bluetooth ||
           transport == platform::AudioTransportType::bluetoothLE;
}

} // namespace

// operationGeneration_ and desiredRecording_ change together under the lock, so recovery, settle
// restarts and route-lost notices see the capture as no longer current before this stop reaches
// the queue. The watchdog starts now, so time spent waiting on the queue counts toward a stall.
void AudioCaptureService::stopCapture(StallHandler onStall, ResultReady onResultReady, StopCompletion completion) {
    {
        std::lock_guard lock(stateLock_);
        ++operationGeneration_;
        desiredRecording_ = false;
    }
    const auto requestTime = uptimeNanoseconds();
    auto watchdog =
        AudioCaptureStopWatchdog::start(requestTime, watchdogQueue_, deps_.runtime.clocks(), std::move(onStall));
    // The work holds the queue, so a stop still answers when the service (the queue's owner) is gone before it runs.
    serialQueue_->async([weak = weak_from_this(), queue = serialQueue_, watchdog, requestTime,
                         onResultReady = std::move(onResultReady), completion = std::move(completion)] {
        auto self = weak.lock();
        // With the service gone, the completion still receives notRecording, and the watchdog is
        // finished.
        if (!self) {
            watchdog->finish();
            if (completion)
                completion(std::unexpected(AudioCaptureError::notRecording()));
            return;
        }
        // onResultReady may already have fired inside performStop. The watchdog finishes only
        // after the completion has run.
        auto result = self->performStop(requestTime, *watchdog, onResultReady);
        if (completion)
            completion(std::move(result));
        watchdog->finish();
    });
}

// Runs on the capture queue and returns notRecording when no capture is live. It silences the tap,
// tears down the path that captured, snapshots the ring and counters, then defers or performs the
// route release, timing each stage for the diagnostics.
std::expected<AudioCaptureSessionResult, AudioCaptureError>
AudioCaptureService::performStop(std::uint64_t requestTime, AudioCaptureStopWatchdog& watchdog,
                                 const ResultReady& onResultReady) {
    const auto enter = uptimeNanoseconds();
    if (!recordingActive_)
        return std::unexpected(AudioCaptureError::notRecording());

    AudioCaptureStopStageTimings stages;
    stages.queueWaitMilliseconds = millisecondsBetween(requestTime, enter);
    watchdog.enter(AudioCaptureStopStage::invalidateTap, uptimeNanoseconds());
    // From here on the buffer path drops every buffer, before any device call.
    auto mark = uptimeNanoseconds();
    {
        std::lock_guard lock(stateLock_);
        ++captureTapEpoch_;
    }
    stages.epochInvalidateMilliseconds = millisecondsBetween(mark, uptimeNanoseconds());
    const double stopUptime = uptimeSeconds();

    const bool pinned = pinnedCapture_ != nullptr;
    if (pinned) {
        stages.capturePath = AudioCaptureStartupPath::pinnedAUHAL;
        // The liveness listener is removed before the device stops, so the teardown is not
        // reported as a disconnect.
        stopObservingPinnedDeviceLiveness();
        // Each teardown step the pinned capture reports is mapped to a watchdog stage; steps with
        // no matching stage are not reported.
        stages.pinnedAUHAL = pinnedCapture_->stop([&](int step) {
            if (auto stage = pinnedTeardownStage(step))
                watchdog.enter(*stage, uptimeNanoseconds());
        });
        // An empty timing result is replaced with zeroed timings, so the diagnostics still carry a
        // pinned entry.
        if (!stages.pinnedAUHAL)
            stages.pinnedAUHAL = PinnedMicCapture::StopStageTimings{};
        pinnedCapture_.reset();
        std::lock_guard lock(stateLock_);
        pinnedCaptureActive_ = false;
    } else {
        stages.capturePath = AudioCaptureStartupPath::avAudioEngine;
        stages.engineRunningBeforeStop = engine_->isRunning();
        // Suppression covers removing the tap, stopping and resetting, so the notices these steps
        // cause are ignored.
        raiseConfigurationSuppression();
        watchdog.enter(AudioCaptureStopStage::engineRemoveTap, mark = uptimeNanoseconds());
        engine_->removeTap();
        stages.engineRemoveTapMilliseconds = millisecondsBetween(mark, uptimeNanoseconds());
        watchdog.enter(AudioCaptureStopStage::engineStop, mark = uptimeNanoseconds());
        engine_->stop();
        stages.engineStopMilliseconds = millisecondsBetween(mark, uptimeNanoseconds());
        watchdog.enter(AudioCaptureStopStage::engineReset, mark = uptimeNanoseconds());
        engine_->reset();
        stages.engineResetMilliseconds = millisecondsBetween(mark, uptimeNanoseconds());
        releaseConfigurationSuppression();
    }
    recordingActive_ = false;

    watchdog.enter(AudioCaptureStopStage::snapshot, mark = uptimeNanoseconds());
    AudioRingBuffer::Snapshot ring;
    AudioCaptureSessionResult result;
    std::optional<double> lastAccepted;
    std::optional<bool> scopedOverride;
    {
        std::lock_guard lock(stateLock_);
        // With no ring, the snapshot stays empty and the result has no samples.
        if (ringBuffer_)
            ring = ringBuffer_->snapshot();
        result.peakBufferRMS = sessionPeakBufferRMS_;
        result.nonSilentBufferCount = sessionNonSilentBufferCount_;
        result.bufferCount = sessionBufferCount_;
        result.lastNonSilentBufferUptime = sessionLastNonSilentBufferUptime_;
        lastAccepted = sessionLastAcceptedBufferUptime_;
        scopedOverride = scopedLifecycleOverride_;
    }
    // For example, a stop at 100.0 s with the last accepted buffer at 99.75 s gives 250 ms; the
    // value is clamped at zero.
    if (lastAccepted)
        stages.lastBufferAgeMilliseconds = std::max(0.0, (stopUptime - *lastAccepted) * 1000);
    stages.snapshotMilliseconds = millisecondsBetween(mark, uptimeNanoseconds());

    dropRing();
    const double rate = sampleRate_;
    result.sampleRate = rate;
    // Truncated when the ring holds fewer samples than were written in total: 48000 held out of
    // 60000 written gives true.
    result.wasTruncated = static_cast<std::int64_t>(ring.samples.size()) < ring.totalSamplesWritten;
    // 32000 samples at 16000 Hz gives 2.0 s; a rate of zero gives a duration of zero.
    result.duration = rate > 0 ? static_cast<double>(ring.samples.size()) / rate : 0;
    result.samples = std::move(ring.samples);

    // Engine captures release the route after the stop unless the scoped override is explicitly
    // false; an unset override counts as true.
    const bool rebuildAfterStop = !pinned && scopedOverride.value_or(true);
    bool bluetooth = false;
    if (activeCaptureDeviceSnapshot_) {
        const auto& snapshot = *activeCaptureDeviceSnapshot_;
        const auto route = engineDefaultInputTransport(snapshot.selectedDevice, snapshot.selectedUID.has_value(),
                                                       snapshot.defaultInput, snapshot.automaticUsesRawCapture);
        // The outer value is empty for the raw pinned path and the inner value is empty when the
        // transport is unknown; both count as not Bluetooth.
        bluetooth = route && *route && isBluetoothTransport(**route);
    }
    // The engine held a graced route that this pinned capture never used, so the route would stay
    // held without a rebuild.
    if (pinned && engineHoldsGracedRoute_) {
        if (pendingRouteRelease_) {
            pendingRouteRelease_->cancel();
            pendingRouteRelease_.reset();
        }
        deps_.logger.info("Releasing a graced route stranded by a raw pinned capture");
        rebuildEngineSuppressed();
    }
    {
        std::lock_guard lock(stateLock_);
        // Cleared under the lock, so later configuration notices go to the client directly.
        scopedLifecycleActive_ = false;
        scopedLifecycleOverride_.reset();
    }
    activeCaptureDeviceSnapshot_.reset();
    activeCaptureFellBackToEngine_ = false;

    bool resultDelivered = false;
    if (rebuildAfterStop) {
        // The grace length depends on whether the route was Bluetooth. A positive grace keeps the
        // route, and the result is then delivered at the end.
        const double grace = routeReleaseGraceSeconds(deps_.defaults, bluetooth);
        if (grace > 0) {
            deferRouteRelease(grace);
        } else {
            deps_.logger.info("Audio rebuild-after-stop firing (scoped lifecycle) — releasing input route",
                              {{"bluetooth", bluetooth, platform::Privacy::publicValue}});
            if (onResultReady) {
                // Transcription can begin while the engine is torn down and made again.
                onResultReady(result);
                resultDelivered = true;
            }
            watchdog.enter(AudioCaptureStopStage::rebuildAfterStop, mark = uptimeNanoseconds());
            rebuildEngineSuppressed();
            stages.rebuildAfterStopMilliseconds = millisecondsBetween(mark, uptimeNanoseconds());
        }
    }

    // The teardown time is measured from entry on the queue; the request total also includes the
    // queue wait.
    stages.teardownMilliseconds = millisecondsBetween(enter, uptimeNanoseconds());
    deps_.logger.info("Audio capture stopped after " + formatDuration(result.duration) + " seconds");
    stages.requestTotalMilliseconds = millisecondsBetween(requestTime, uptimeNanoseconds());
    result.stopDiagnostics = AudioCaptureStopDiagnostics{.stages = stages};
    // The result is delivered exactly once: either before the rebuild or here.
    if (onResultReady && !resultDelivered)
        onResultReady(result);
    return result;
}

} // namespace orvane
