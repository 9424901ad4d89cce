/*
 * Runs the capture service's start path, from the owner's request to a configured engine. A
 * request raises the operation generation under stateLock_ and then runs performStart on the
 * serial capture queue, either asynchronously with a completion or synchronously, rethrowing to
 * the caller. performStart wraps beginCapture in a scheduler probe and reports timings and
 * diagnostics through the callbacks. beginCapture fixes a device snapshot, resets the per-session
 * counters, and calls configureCapture, retrying once after an engine rebuild if the engine failed
 * to start. configureCapture either takes the pinned path or installs an engine tap bound to the
 * current tap epoch and a freshly sized ring buffer. Fields read by other threads are guarded by
 * stateLock_ or by ringCapacityDiagnosticLock_.
 */
#include "orvane/capture/AudioCaptureService.h"

#include "orvane/capture/AudioPcmBuffer.h"
#include "orvane/capture/AudioStartupSchedulerProbe.h"
#include "orvane/capture/CaptureSettings.h"
#include "platform/SystemState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvane {

namespace {

// Absent state and any value outside the four cases both give "unknown".
std::string thermalStateName(std::optional<platform::ThermalState> state) {
    if (!state)
        return "unknown";
    switch (*state) {
    case platform::ThermalState::nominal:
        return "nominal";
    case platform::ThermalState::fair:
        return "fair";
    case platform::ThermalState::serious:
        return "serious";
    case platform::ThermalState::critical:
        return "critical";
    }
    return "unknown";
}

// Fixed notation with precision digits after the point; for example, 48000.0 with precision 0
// gives "48000".
std::string formatFixed(double value, int precision) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", precision, value);
    return text;
}

} // namespace

std::shared_ptr<AudioCaptureService> AudioCaptureService::make(AudioCaptureServiceDependencies dependencies,
                                                               AudioCaptureConfiguration configuration) {
    // install runs only after a shared_ptr owns the service, because weak_from_this is empty
    // inside a constructor.
    std::shared_ptr<AudioCaptureService> service(new AudioCaptureService(std::move(dependencies), configuration));
    service->install();
    return service;
}

AudioCaptureService::AudioCaptureService(AudioCaptureServiceDependencies dependencies,
                                         AudioCaptureConfiguration configuration)
    : deps_(std::move(dependencies)), configuration_(configuration),
      serialQueue_(deps_.runtime.makeSerialQueue(kQueueLabel)),
      probeQueue_(deps_.runtime.makeSerialQueue(AudioStartupSchedulerProbe::kQueueLabel)),
      watchdogQueue_(deps_.runtime.makeSerialQueue(AudioCaptureStopWatchdog::kQueueLabel)),
      engine_(deps_.engines.makeEngine()) {
    // Cached so currentEngine can read the identity without going through the capture queue.
    engineIdentity_ = engine_->identity();
}

void AudioCaptureService::install() {
    observeEngineConfigurationChanges();
    observeDefaultInputChanges();
}

AudioCaptureService::~AudioCaptureService() {
    // Observers are released before the pending route release is cancelled.
    configurationObserver_.reset();
    defaultInputListener_.reset();
    stopObservingPinnedDeviceLiveness();
    if (pendingRouteRelease_)
        pendingRouteRelease_->cancel();
}

// MARK: Requests from the owner's thread.

std::uint64_t AudioCaptureService::beginRequest() {
    // Each request gets a new, higher generation, and a later request supersedes earlier ones.
    std::lock_guard lock(stateLock_);
    desiredRecording_ = true;
    return ++operationGeneration_;
}

void AudioCaptureService::failStartOf(std::uint64_t generation) {
    std::lock_guard lock(stateLock_);
    // Clears the desire only if no newer request has begun since. For example, if request 3 fails
    // after request 4 began, desiredRecording stays true.
    if (operationGeneration_ == generation)
        desiredRecording_ = false;
}

void AudioCaptureService::startCapture(std::optional<AudioCaptureRecoveryIdentity> recoveryIdentity,
                                       StartCompletion completion) {
    // The generation and the request time are taken on the caller's thread, so dispatch latency is
    // measured from the request and not from when the queue runs the job.
    const auto generation = beginRequest();
    const auto requestDate = deps_.runtime.clocks().wallNow();
    serialQueue_->async([weak = weak_from_this(), generation, requestDate,
                         recoveryIdentity = std::move(recoveryIdentity), completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        // If the service is gone by the time the job runs, the job does nothing and the completion
        // is never called.
        if (!self)
            return;
        // The identity is stored before the start is attempted, and it is kept even if the start
        // fails.
        self->keepRecoveryIdentity(std::move(recoveryIdentity));
        try {
            self->performStart(generation, AudioCaptureStartupMode::asynchronous, requestDate);
        } catch (const AudioCaptureError& error) {
            self->failStartOf(generation);
            if (completion)
                completion(std::unexpected(error));
            return;
        }
        if (completion)
            completion({});
    });
}

void AudioCaptureService::startCaptureSynchronously(std::optional<AudioCaptureRecoveryIdentity> recoveryIdentity) {
    const auto generation = beginRequest();
    const auto requestDate = deps_.runtime.clocks().wallNow();
    try {
        // Capturing by reference is sound because sync blocks until the lambda has run. An
        // AudioCaptureError from the start reaches the catch below, which clears the desire for
        // this generation and rethrows to the caller.
        serialQueue_->sync([&] {
            keepRecoveryIdentity(std::move(recoveryIdentity));
            performStart(generation, AudioCaptureStartupMode::synchronous, requestDate);
        });
    } catch (const AudioCaptureError&) {
        failStartOf(generation);
        throw;
    }
}

void AudioCaptureService::scheduleWarmUp() {
    // Skipped if the service has been destroyed by the time the queue runs the job.
    serialQueue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->attemptWarmUp();
    });
}

AudioCaptureDeadlineStatistics AudioCaptureService::deadlineStatistics() const {
    // The three values are read under one hold of the lock, so they come from the same moment.
    std::lock_guard lock(stateLock_);
    return {.framesWritten = sessionFramesWritten_,
            .lastAcceptedBufferUptime = sessionLastAcceptedBufferUptime_,
            .maxRecordingSeconds = sessionMaxRecordingSeconds_};
}

std::int64_t AudioCaptureService::ringCapacityDiagnosticBytes() const {
    // A separate lock, so reading this diagnostic does not contend with stateLock_.
    std::lock_guard lock(ringCapacityDiagnosticLock_);
    return ringCapacityDiagnosticBytes_;
}

void AudioCaptureService::keepRecoveryIdentity(std::optional<AudioCaptureRecoveryIdentity> identity) {
    std::lock_guard lock(stateLock_);
    activeRecoveryIdentity_ = std::move(identity);
}

std::optional<AudioCaptureRecoveryIdentity> AudioCaptureService::activeRecoveryIdentity() const {
    std::lock_guard lock(stateLock_);
    return activeRecoveryIdentity_;
}

bool AudioCaptureService::desiredRecording() const {
    std::lock_guard lock(stateLock_);
    return desiredRecording_;
}

platform::AudioEngineIdentity AudioCaptureService::currentEngine() const {
    return engineIdentity_.load();
}

// MARK: Start, on the capture queue.

void AudioCaptureService::performStart(std::uint64_t generation, AudioCaptureStartupMode mode,
                                       concurrency::WallInstant requestDate) {
    auto& clocks = deps_.runtime.clocks();
    const auto dispatchStart = clocks.wallNow();
    if (callbacks_.onDispatchStarted)
        callbacks_.onDispatchStarted(requestDate, dispatchStart);
    // The probe is finished on the failure path too, before the rethrow, and on success below.
    auto probe = AudioStartupSchedulerProbe::start(mode, deps_.runtime.main(), probeQueue_, clocks);
    AudioCaptureStartupStageTimings stages;
    try {
        stages = beginCapture(generation);
    } catch (...) {
        (void)probe->finish();
        throw;
    }
    const auto engineStarted = clocks.wallNow();
    AudioCaptureStartupDiagnostics diagnostics{.stages = stages,
                                               .scheduler = probe->finish(),
                                               .thermalState = thermalStateName(deps_.systemState.thermalState()),
                                               .lowPowerModeEnabled = deps_.systemState.isLowPowerModeEnabled(),
                                               .mode = mode};
    if (callbacks_.onEngineStarted)
        callbacks_.onEngineStarted(dispatchStart, engineStarted, diagnostics);
}

AudioCaptureStartupStageTimings AudioCaptureService::beginCapture(std::uint64_t generation) {
    // Checked on the capture queue: a second start without a stop in between throws
    // alreadyRecording.
    if (recordingActive_)
        throw AudioCaptureError::alreadyRecording();

    auto snapshot = currentSnapshot();
    // Stored so configureCapture, and its retry, use the same device choice instead of taking a
    // fresh snapshot.
    activeCaptureDeviceSnapshot_ = snapshot;
    // The route is reported before configuration, so a start that fails still reports its route.
    if (callbacks_.onRouteResolved)
        callbacks_.onRouteResolved(AudioCaptureRouteDiagnostics::from(snapshot));
    activeCaptureFellBackToEngine_ = false;
    if (pendingRouteRelease_)
        handleGracedRouteAtStart(snapshot);

    const auto scopedOverride = micScopedLifecycleOverride(deps_.defaults);
    const auto route = engineDefaultInputTransport(snapshot.selectedDevice, snapshot.selectedUID.has_value(),
                                                   snapshot.defaultInput, snapshot.automaticUsesRawCapture);
    const double sessionMaximum = sessionMaximumSeconds();
    {
        // Resets every per-session counter together. The epoch bump gives the tap installed for
        // this session an epoch different from every earlier tap.
        std::lock_guard lock(stateLock_);
        firstBufferDispatched_ = false;
        firstNonSilentFrameDispatched_ = false;
        sessionPeakBufferRMS_ = 0;
        sessionNonSilentBufferCount_ = 0;
        sessionBufferCount_ = 0;
        sessionLastNonSilentBufferUptime_.reset();
        sessionFramesWritten_ = 0;
        maxRecordingDurationDispatched_ = false;
        sessionLastAcceptedBufferUptime_.reset();
        sessionMaxRecordingSeconds_ = sessionMaximum;
        activeCaptureGeneration_ = generation;
        firstBufferSeen_ = false;
        restartedThisGeneration_ = false;
        // The scoped lifecycle follows the override when one is set, otherwise whether the engine
        // route has a transport.
        scopedLifecycleActive_ = scopedOverride.value_or(route.has_value());
        scopedLifecycleOverride_ = scopedOverride;
        ++captureTapEpoch_;
    }

    AudioCaptureStartupStageTimings timings;
    try {
        try {
            timings = configureCapture();
        } catch (const AudioCaptureError& error) {
            // Only engineStartFailed is retried, and only once; any other error is rethrown
            // without a rebuild.
            if (error.code() != AudioCaptureErrorCode::engineStartFailed)
                throw;
            deps_.logger.error("Audio engine start failed, rebuilding engine and retrying",
                               {{"error", error.reason()}});
            {
                std::lock_guard lock(stateLock_);
                // Bumped again so the retried tap carries an epoch different from the failed
                // attempt's tap.
                ++captureTapEpoch_;
            }
            const auto rebuildBegin = uptimeNanoseconds();
            rebuildEngineSuppressed();
            const auto rebuildEnd = uptimeNanoseconds();
            timings = configureCapture();
            timings.retryCount = 1;
            // The report records one retry and the time the rebuild took.
            timings.rebuildMilliseconds = millisecondsBetween(rebuildBegin, rebuildEnd);
        }
    } catch (const AudioCaptureError&) {
        // A failed start leaves a fresh engine behind, so the next start does not inherit a half-configured one.
        rebuildEngineSuppressed();
        throw;
    }

    // Set only once configuration has succeeded, so a failed start leaves recordingActive_ false.
    recordingActive_ = true;
    deps_.logger.info("Audio capture started at " + formatFixed(sampleRate_, 0) + " Hz");
    return timings;
}

double AudioCaptureService::sessionMaximumSeconds() const {
    const auto override = maxRecordingDurationSecondsOverride(deps_.defaults);
    double maximum = override ? static_cast<double>(*override) : configuration_.maxRecordingDurationSeconds;
    // The maximum is raised to at least 5 seconds, then limited to the ring duration minus 5. For
    // example, an override of 2 becomes 5, and a maximum of 900 with a 600-second ring becomes
    // 595.
    maximum = std::max(maximum, 5.0);
    return std::min(maximum, configuration_.ringBufferDurationSeconds - 5);
}

AudioCaptureStartupStageTimings AudioCaptureService::configureCapture() {
    const auto begin = uptimeNanoseconds();
    // Uses the snapshot fixed in beginCapture, and takes a live one only when none is stored.
    const auto snapshot = activeCaptureDeviceSnapshot_ ? *activeCaptureDeviceSnapshot_ : currentSnapshot();
    const auto outcome = resolveInputDevicePolicy(snapshot);
    AudioCaptureStartupStageTimings timings;
    // The pinned path installs no engine tap and sets neither the rate nor the ring here; it only
    // records the time spent on path setup.
    if (outcome.pinned) {
        const auto end = uptimeNanoseconds();
        timings.capturePath = AudioCaptureStartupPath::pinnedAUHAL;
        timings.pathSetupMilliseconds = millisecondsBetween(begin, end);
        timings.pinnedAUHAL = *outcome.pinned;
        timings.configureTotalMilliseconds = millisecondsBetween(begin, end);
        return timings;
    }

    timings.capturePath = AudioCaptureStartupPath::avAudioEngine;
    auto mark = uptimeNanoseconds();
    timings.pathSetupMilliseconds = millisecondsBetween(begin, mark);
    // The input node belongs to the engine from its creation; taking it costs nothing separate here.
    auto next = uptimeNanoseconds();
    // Kept in the report even though no separate step is timed between the two marks.
    timings.inputNodeMilliseconds = millisecondsBetween(mark, next);
    mark = next;
    const auto inputFormat = engine_->inputFormat();
    next = uptimeNanoseconds();
    timings.inputFormatMilliseconds = millisecondsBetween(mark, next);

    // A device rate that is not a positive finite number cannot size a ring or a recording limit.
    if (inputFormat.channelCount == 0 || !std::isfinite(inputFormat.sampleRate) || inputFormat.sampleRate <= 0)
        throw AudioCaptureError::microphoneUnavailable();

    const auto tapBegin = uptimeNanoseconds();
    const auto tapFormat = AudioPcmFormat::float32NonInterleaved(inputFormat.sampleRate, inputFormat.channelCount);
    const platform::AudioStreamFormat engineTapFormat{.sampleRate = inputFormat.sampleRate,
                                                      .channelCount = inputFormat.channelCount};
    // Both the PCM format and the engine's ability to deliver floats must accept the device
    // format.
    if (!tapFormat || !engine_->canDeliverFloat(engineTapFormat))
        throw AudioCaptureError::invalidAudioFormat();

    sampleRate_ = tapFormat->sampleRate;
    // The recording limit is cut to what the ring can hold at this rate before the ring is
    // created.
    clampMaxRecordingToRing(sampleRate_);
    auto ring = makeRing(sampleRate_);
    std::uint64_t epoch;
    {
        std::lock_guard lock(stateLock_);
        // Read under the lock, after beginCapture's bumps, so the tap below binds to the newest
        // epoch.
        epoch = captureTapEpoch_;
    }
    // Suppression is raised before the tap changes and released on the install-failure,
    // start-failure and success paths below.
    raiseConfigurationSuppression();

    // Removes any earlier tap, so at most one tap is installed on the engine.
    engine_->removeTap();
    const bool installed =
        engine_->installTap(configuration_.tapBufferSize, engineTapFormat,
                            [weak = weak_from_this(), epoch, ring](const platform::AudioTapBuffer& buffer) {
                                handleOnAudioThread(weak, buffer, epoch, *ring);
                            });
    if (!installed) {
        dropRing();
        releaseConfigurationSuppression();
        throw AudioCaptureError::invalidAudioFormat();
    }
    mark = uptimeNanoseconds();
    timings.tapSetupMilliseconds = millisecondsBetween(tapBegin, mark);

    engine_->prepare();
    next = uptimeNanoseconds();
    timings.prepareMilliseconds = millisecondsBetween(mark, next);
    mark = next;

    auto started = engine_->start();
    next = uptimeNanoseconds();
    timings.engineStartMilliseconds = millisecondsBetween(mark, next);
    // A failed start undoes the tap and the ring before throwing.
    if (!started) {
        engine_->removeTap();
        dropRing();
        releaseConfigurationSuppression();
        throw AudioCaptureError::engineStartFailed(started.error().localizedDescription);
    }

    releaseConfigurationSuppression();
    timings.configureTotalMilliseconds = millisecondsBetween(begin, uptimeNanoseconds());
    return timings;
}

std::shared_ptr<AudioRingBuffer> AudioCaptureService::makeRing(double sampleRate) {
    // Capacity follows from the sample rate and the ring duration.
    const auto capacity = AudioRingBuffer::capacityFor(sampleRate, configuration_.ringBufferDurationSeconds);
    auto ring = std::make_shared<AudioRingBuffer>(capacity);
    {
        std::lock_guard lock(stateLock_);
        ringBuffer_ = ring;
    }
    std::lock_guard lock(ringCapacityDiagnosticLock_);
    // Bytes at 4 per float sample: a capacity of 48000 samples reports 192000.
    ringCapacityDiagnosticBytes_ = 4 * ring->capacity();
    return ring;
}

void AudioCaptureService::dropRing() {
    {
        std::lock_guard lock(ringCapacityDiagnosticLock_);
        ringCapacityDiagnosticBytes_ = 0;
    }
    std::shared_ptr<AudioRingBuffer> released;
    {
        std::lock_guard lock(stateLock_);
        // The ring is moved out under the lock and released after it. Taps that still hold a copy
        // keep the buffer alive.
        released = std::move(ringBuffer_);
    }
    // The storage is unmapped here, outside the lock.
}

void AudioCaptureService::clampMaxRecordingToRing(double sampleRate) {
    const double limit = AudioRingBuffer::maxRecordingSeconds(sampleRate, configuration_.ringBufferDurationSeconds);
    std::lock_guard lock(stateLock_);
    // Can only lower the session limit, never raise it.
    sessionMaxRecordingSeconds_ = std::min(sessionMaxRecordingSeconds_, limit);
}

// MARK: Helpers.

std::uint64_t AudioCaptureService::uptimeNanoseconds() const {
    return static_cast<std::uint64_t>(deps_.runtime.clocks().uptime().time_since_epoch().count());
}

double AudioCaptureService::uptimeSeconds() const {
    return static_cast<double>(uptimeNanoseconds()) / 1e9;
}

double AudioCaptureService::millisecondsBetween(std::uint64_t begin, std::uint64_t end) const {
    // Reversed bounds give 0; otherwise nanoseconds become milliseconds, for example 1,500,000 ns
    // gives 1.5.
    return end < begin ? 0 : static_cast<double>(end - begin) / 1'000'000.0;
}

CaptureDeviceSnapshot AudioCaptureService::currentSnapshot() const {
    // Taken from the hardware, the defaults and the process state each time it is called.
    return CaptureDeviceSnapshot::current(deps_.hardware, deps_.defaults, deps_.process);
}

} // namespace orvane
