// The engine's lifetime around the microphone: rebuilds and the suppression of the service's own configuration noise,
// configuration changes, the input route's release after a capture, the default-input and pinned-device listeners, and
// the retired warm-up.

#include "orvane/capture/AudioCaptureService.h"
#include "orvane/capture/CaptureSettings.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace orvane {

namespace {

// Treats an absent transport as not Bluetooth; only the two Bluetooth transport kinds count.
bool isBluetoothTransport(const std::optional<std::uint32_t>& transport) {
    return transport && (*transport == platform::AudioTransportType::bluetooth ||
                         *transport == platform::AudioTransportType::bluetoothLE);
}

} // namespace

// Replaces the current engine with a fresh one. The observer is dropped first so the old engine's
// stop and reset notices reach no handler, and observing is set up again last, on the new engine.
// The warm-up and graced-route flags are cleared because both described the engine that is gone.
void AudioCaptureService::rebuildEngine() {
    configurationObserver_.reset();
    engine_->stop();
    engine_->reset();
    // Releasing the old engine releases the input route it held (a Bluetooth headset returns to its music profile).
    engine_ = deps_.engines.makeEngine();
    // Kept so a later configuration notice can be matched against the engine that posted it.
    engineIdentity_ = engine_->identity();
    hasWarmedUp_ = false;
    engineHoldsGracedRoute_ = false;
    observeEngineConfigurationChanges();
}

// Each raise must be paired with one releaseConfigurationSuppression; while the depth is above
// zero, handleEngineConfigurationChange drops every notice.
void AudioCaptureService::raiseConfigurationSuppression() {
    std::lock_guard lock(stateLock_);
    ++configurationCallbackSuppressionDepth_;
}

void AudioCaptureService::releaseConfigurationSuppression() {
    // Lowered on the main queue, behind the notices the engine posted during our own work, so they are seen as ours.
    deps_.runtime.main().post([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->stateLock_);
            // Clamped so an extra release cannot go below zero: a depth of 1 becomes 0, and a
            // depth of 0 stays 0.
            self->configurationCallbackSuppressionDepth_ =
                std::max(0, self->configurationCallbackSuppressionDepth_ - 1);
        }
    });
}

// Wraps the rebuild in one raise/release pair, so the notices posted while the old engine is
// stopped and replaced are treated as the service's own.
void AudioCaptureService::rebuildEngineSuppressed() {
    raiseConfigurationSuppression();
    rebuildEngine();
    releaseConfigurationSuppression();
}

void AudioCaptureService::observeEngineConfigurationChanges() {
    // Notices arrive on the main queue with the posting engine's identity, when known; the weak
    // capture keeps the observer from holding the service alive.
    configurationObserver_ = engine_->observeConfigurationChanges(
        deps_.runtime.main(), [weak = weak_from_this()](std::optional<platform::AudioEngineIdentity> poster) {
            if (auto self = weak.lock())
                self->handleEngineConfigurationChange(poster);
        });
}

// Sorts a notice by state, in this order: suppressed work is ignored; a raw pinned capture ignores
// it because the engine is idle; outside a scoped lifecycle the client is told directly; inside
// one, recovery moves to the capture queue.
void AudioCaptureService::handleEngineConfigurationChange(std::optional<platform::AudioEngineIdentity> poster) {
    int suppression;
    bool pinnedActive;
    bool scoped;
    {
        std::lock_guard lock(stateLock_);
        suppression = configurationCallbackSuppressionDepth_;
        pinnedActive = pinnedCaptureActive_;
        scoped = scopedLifecycleActive_;
    }
    if (suppression > 0) {
        deps_.logger.debug("Ignored controlled audio engine configuration change");
        return;
    }
    if (pinnedActive) {
        deps_.logger.info("Config-change ignored: raw pinned-mic capture active, engine idle");
        return;
    }
    if (!scoped) {
        if (callbacks_.onConfigurationChange)
            callbacks_.onConfigurationChange(AudioCaptureConfigurationChange::engineConfigurationChanged);
        return;
    }
    // Recovery runs on the serial capture queue, where it is ordered with the stop work that runs
    // there.
    serialQueue_->async([weak = weak_from_this(), poster] {
        if (auto self = weak.lock())
            self->recoverFromConfigurationChange(poster);
    });
}

// Acts only when the notice came from the current engine and the capture is both wanted and live.
// A capture whose audio has flowed reports the route as lost; otherwise a single
// settle-then-rebuild restart is tried for this generation.
void AudioCaptureService::recoverFromConfigurationChange(std::optional<platform::AudioEngineIdentity> poster) {
    if (pinnedCapture_) {
        deps_.logger.info("Config-change dropped on serialQueue: raw pinned-mic capture active");
        return;
    }
    std::uint64_t generation;
    bool current;
    bool flowing;
    {
        std::lock_guard lock(stateLock_);
        generation = activeCaptureGeneration_;
        // A capture is current only while recording is still desired and no stop or later start
        // has moved operationGeneration_ past the generation it began under.
        current = desiredRecording_ && generation == operationGeneration_;
        // restartedThisGeneration_ counts as flowing, so a second notice in the same generation
        // reports the loss instead of restarting again.
        flowing = firstBufferSeen_ || restartedThisGeneration_;
    }
    // A notice with no poster identity, or one from an engine that has since been replaced, is
    // dropped as stale.
    if (!poster || *poster != engine_->identity() || !current || !recordingActive_) {
        deps_.logger.debug("Config-change dropped (stale or not the current capture)");
        return;
    }
    if (flowing) {
        reportCapturedRouteLost(generation);
        return;
    }
    {
        std::lock_guard lock(stateLock_);
        // Set before the delayed step is scheduled, so a notice arriving during the settle wait
        // cannot start a second restart.
        restartedThisGeneration_ = true;
    }
    deps_.logger.info("Config-change before first buffer → settle+rebuild-restart-once",
                      {{"gen", generation, platform::Privacy::publicValue}});
    // A cold Bluetooth route often settles on its own: give its first buffer a moment before rebuilding. The wait is
    // a delayed step on the capture queue rather than a sleep in it, so a stop asked for meanwhile is not held up;
    // the step then finds the capture no longer current and leaves it alone.
    const double settle = coldStartRestartSettleSeconds(deps_.defaults);
    auto restart = [weak = weak_from_this(), generation] {
        if (auto self = weak.lock())
            self->restartAfterSettle(generation);
    };
    // A settle of zero or less runs the restart at once, still on the capture queue.
    if (settle > 0)
        serialQueue_->asyncAfter(
            std::chrono::duration_cast<concurrency::Duration>(std::chrono::duration<double>(settle)),
            std::move(restart));
    else
        restart();
}

// Everything is checked again under the lock, because buffers or a stop may have arrived during
// the wait.
void AudioCaptureService::restartAfterSettle(std::uint64_t generation) {
    {
        std::lock_guard lock(stateLock_);
        if (firstBufferSeen_ && activeCaptureGeneration_ == generation) {
            deps_.logger.info(
                "A3c: audio flowing after config-change (first buffer during settle) → continue live capture",
                {{"gen", generation, platform::Privacy::publicValue}});
            return;
        }
        // Skips the rebuild if a stop advanced operationGeneration_, if a newer capture replaced
        // this generation, or if recording ended.
        if (!desiredRecording_ || activeCaptureGeneration_ != operationGeneration_ ||
            activeCaptureGeneration_ != generation || !recordingActive_) {
            deps_.logger.debug("A3c settle elapsed but capture no longer current → skip rebuild-restart");
            return;
        }
        // As in performStop, bumping the tap epoch makes the buffer path drop buffers still
        // delivered from the old tap.
        ++captureTapEpoch_;
    }
    // Suppressed so the new engine's own configuration notices do not start another recovery.
    rebuildEngineSuppressed();
    try {
        (void)configureCapture();
        deps_.logger.info("A3c rebuild-restart succeeded on fresh engine",
                          {{"gen", generation, platform::Privacy::publicValue}});
    } catch (const AudioCaptureError& error) {
        deps_.logger.error("A3c rebuild-restart failed → preserve buffered audio", {{"error", error.message()}});
        // On failure the ring's audio is left in place, and the client learns the route was lost;
        // the stop later returns what was captured.
        reportCapturedRouteLost(generation);
    }
}

// Delivery happens on the main queue and is skipped once operationGeneration_ has moved on. For
// example, if a loss is reported under generation 4 and a stop bumps the generation to 5 before
// the main queue runs, no callback is made.
void AudioCaptureService::reportCapturedRouteLost(std::uint64_t generation) {
    deps_.runtime.main().post([weak = weak_from_this(), generation] {
        auto self = weak.lock();
        if (!self)
            return;
        bool current;
        {
            std::lock_guard lock(self->stateLock_);
            current = generation == self->operationGeneration_;
        }
        if (!current) {
            self->deps_.logger.debug("Config-change finalization skipped (generation advanced)");
            return;
        }
        if (self->callbacks_.onConfigurationChange)
            self->callbacks_.onConfigurationChange(AudioCaptureConfigurationChange::capturedRouteLost);
    });
}

// MARK: Route release after a capture.

void AudioCaptureService::deferRouteRelease(double graceSeconds) {
    // Only one release is pending at a time: a new call cancels the earlier one, so the grace
    // window restarts from this call.
    if (pendingRouteRelease_) {
        pendingRouteRelease_->cancel();
        pendingRouteRelease_.reset();
    }
    deps_.logger.info("Route release deferred — holding the input route through the grace window");
    // The handle is kept so a new capture, a default-input change or a pinned stop can cancel the
    // release.
    pendingRouteRelease_ = serialQueue_->asyncAfter(
        std::chrono::duration_cast<concurrency::Duration>(std::chrono::duration<double>(graceSeconds)),
        [weak = weak_from_this(), graceSeconds] {
            if (auto self = weak.lock())
                self->fireDeferredRouteRelease(graceSeconds);
        });
}

// The handle is cleared first because its work is already running. If a capture is live, the
// release waits another full window instead of pulling the route from under it; otherwise the
// rebuild drops the old engine and, with it, the held route.
void AudioCaptureService::fireDeferredRouteRelease(double graceSeconds) {
    pendingRouteRelease_.reset();
    if (recordingActive_) {
        deps_.logger.info("Deferred route release re-armed — a capture is live");
        deferRouteRelease(graceSeconds);
        return;
    }
    deps_.logger.info("Deferred route release firing — returning the headset to A2DP");
    rebuildEngineSuppressed();
}

// Called when a capture starts while a release is pending. It cancels that release and decides
// whether the held route can be reused.
void AudioCaptureService::handleGracedRouteAtStart(const CaptureDeviceSnapshot& snapshot) {
    pendingRouteRelease_->cancel();
    pendingRouteRelease_.reset();
    const auto route = engineDefaultInputTransport(snapshot.selectedDevice, snapshot.selectedUID.has_value(),
                                                   snapshot.defaultInput, snapshot.automaticUsesRawCapture);
    // An empty route means the capture bypasses the engine for the raw pinned device, so the
    // engine's held route is of no use and is released now.
    if (!route) {
        deps_.logger.info("Releasing the graced route — this capture runs on the raw pinned AUHAL");
        rebuildEngineSuppressed();
        return;
    }
    deps_.logger.info("Reusing the route held by the release grace — skipping the cold Bluetooth switch");
    // performStop reads this flag after a pinned capture to release a route the engine still
    // holds.
    engineHoldsGracedRoute_ = true;
}

// MARK: Listeners.

void AudioCaptureService::observeDefaultInputChanges() {
    // The listener runs on the capture queue. Installation can fail, so the flag records whether a
    // listener exists.
    auto listener = deps_.hardware.addListener(platform::AudioHardwareProperty::defaultInputDevice,
                                               platform::kAudioObjectUnknown, *serialQueue_, [weak = weak_from_this()] {
                                                   if (auto self = weak.lock())
                                                       self->handleDefaultInputChange();
                                               });
    defaultInputListenerInstalled_ = listener.has_value();
    if (listener)
        defaultInputListener_ = std::move(*listener);
}

// Acts only on a real change of default input: the same ID as last time, or no device both times,
// is ignored. While idle, it releases the route only if something holds it (a pending grace
// release or a warmed engine), then runs warm-up again.
void AudioCaptureService::handleDefaultInputChange() {
    std::optional<AudioInputDevice> device;
    if (auto id = deps_.hardware.defaultInputDevice(); id && *id != platform::kAudioObjectUnknown)
        device = inputDeviceForID(deps_.hardware, *id);
    if (device) {
        // The new ID is recorded and the old one returned for comparison. For example, a last ID
        // of 7 and a new ID of 7 returns; a last ID of 7 and a new ID of 9 goes on.
        const auto previous = std::exchange(lastKnownDefaultInputDeviceID_, device->id);
        if (previous && *previous == device->id)
            return;
    } else {
        // Losing a default input that was already unknown counts as no change.
        if (!lastKnownDefaultInputDeviceID_)
            return;
        lastKnownDefaultInputDeviceID_.reset();
    }
    // A live capture keeps its route, though the last-known ID above is already updated.
    if (recordingActive_)
        return;
    if (pendingRouteRelease_) {
        pendingRouteRelease_->cancel();
        pendingRouteRelease_.reset();
        deps_.logger.info("Default input changed during the release grace — releasing the route now");
    } else if (hasWarmedUp_) {
        deps_.logger.info("Default input changed while idle — releasing the warmed engine route");
    } else {
        return;
    }
    rebuildEngineSuppressed();
    // Records the new default input and logs why the engine stays idle.
    attemptWarmUp();
}

// Replaces any earlier liveness listener, then watches the given device. Returns false when the
// listener cannot be installed; the device ID is still kept, but handlePinnedDeviceAliveChange
// then returns early.
bool AudioCaptureService::observePinnedDeviceLiveness(platform::AudioObjectId device) {
    stopObservingPinnedDeviceLiveness();
    activePinnedDeviceID_ = device;
    auto listener = deps_.hardware.addListener(platform::AudioHardwareProperty::deviceIsAlive, device, *serialQueue_,
                                               [weak = weak_from_this()] {
                                                   if (auto self = weak.lock())
                                                       self->handlePinnedDeviceAliveChange();
                                               });
    pinnedDeviceAliveListenerInstalled_ = listener.has_value();
    if (listener)
        pinnedDeviceAliveListener_ = std::move(*listener);
    else
        deps_.logger.error("Unable to observe pinned microphone liveness");
    return pinnedDeviceAliveListenerInstalled_;
}

// Resetting the handle removes the listener; clearing the flag and the ID makes any callback
// already queued return early.
void AudioCaptureService::stopObservingPinnedDeviceLiveness() {
    pinnedDeviceAliveListener_.reset();
    pinnedDeviceAliveListenerInstalled_ = false;
    activePinnedDeviceID_.reset();
}

void AudioCaptureService::handlePinnedDeviceAliveChange() {
    if (!pinnedDeviceAliveListenerInstalled_ || !activePinnedDeviceID_)
        return;
    const auto alive = deps_.hardware.isAlive(*activePinnedDeviceID_);
    // A failed liveness query yields no value and counts as dead; only a confirmed live device is
    // left alone.
    if (!pinnedCapture_ || !recordingActive_ || (alive && *alive))
        return;
    // Listening stops first, so further liveness notices for the same device report nothing more.
    stopObservingPinnedDeviceLiveness();
    std::uint64_t generation;
    {
        std::lock_guard lock(stateLock_);
        generation = activeCaptureGeneration_;
    }
    // The capture keeps running until its owner stops it; the stop returns what the ring holds.
    deps_.logger.error("Pinned microphone disconnected during capture — preserving buffered audio");
    reportCapturedRouteLost(generation);
}

// MARK: Warm-up, retired: it records the default input and says why it left the engine idle.

void AudioCaptureService::attemptWarmUp() {
    // Skipped during a capture or once the engine is marked warmed.
    if (hasWarmedUp_ || recordingActive_)
        return;
    const auto snapshot = currentSnapshot();
    // The default-input ID is recorded even though the engine stays idle, so
    // handleDefaultInputChange can tell a real change from a repeat.
    lastKnownDefaultInputDeviceID_ =
        snapshot.defaultInput ? std::optional(snapshot.defaultInput->id) : std::optional<platform::AudioObjectId>();
    const auto route = engineDefaultInputTransport(snapshot.selectedDevice, snapshot.selectedUID.has_value(),
                                                   snapshot.defaultInput, snapshot.automaticUsesRawCapture);
    // The branches only choose the logged reason, checked in order; none of them starts the
    // engine.
    if (micScopedLifecycleOverride(deps_.defaults) == true) {
        deps_.logger.info("Audio warm-up skipped: scoped lifecycle forced on — input route left idle");
    } else if (!route) {
        if (snapshot.defaultInput && snapshot.defaultInput->transportType &&
            isRefusedInputTransport(*snapshot.defaultInput->transportType))
            deps_.logger.info("Audio warm-up skipped: unsafe System Default input");
        else
            deps_.logger.info("Audio warm-up skipped: capture will use the raw pinned AUHAL — engine left idle");
    } else if (snapshot.defaultInput && isBluetoothTransport(snapshot.defaultInput->transportType)) {
        deps_.logger.info("Audio warm-up skipped: Bluetooth System Default — leaving the headset in A2DP");
    } else if (isBluetoothTransport(defaultOutputTransportType(deps_.hardware))) {
        deps_.logger.info("Audio warm-up skipped: Bluetooth output route — a warm engine binds to the headset");
    } else {
        deps_.logger.info("Audio warm-up skipped: warm-up retired — a headset can connect at any time");
    }
}

} // namespace orvane
