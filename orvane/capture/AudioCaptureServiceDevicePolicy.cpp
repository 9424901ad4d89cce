// The input device policy of every capture configuration: which device to record, and whether through the pinned
// unit or the engine.

#include "orvane/capture/AudioCaptureService.h"
#include "orvane/capture/MicInputPickerResolution.h"
#include "orvane/capture/MicInputSelectionStore.h"

#include <cstdio>

namespace orvane {

namespace {

// Reported when a refused System Default is rejected and either the built-in capture fails or no
// physical input remains; a failed physical fallback on the first refused-default path reports
// fallbackMessage instead.
constexpr const char* kProtectedMessage = "System Default points to an unsupported iPhone, virtual, or aggregate audio "
                                          "input. Choose a physical microphone in Tavrin Settings.";
// Thrown by startPinnedCapture when the device's liveness listener cannot be installed or the
// device does not report itself alive.
constexpr const char* kLivenessMessage = "Unable to monitor the selected microphone for disconnection.";

std::string selectedMessage(const std::string& name) {
    return "The selected microphone " + name + " could not be opened.";
}

std::string fallbackMessage(const std::string& name) {
    return "The fallback microphone " + name + " could not be opened.";
}

// An unknown transport (nullopt) never counts as refused; only a known transport that
// isRefusedInputTransport rejects does.
bool isRefused(const std::optional<std::uint32_t>& transport) {
    return transport && isRefusedInputTransport(*transport);
}

// Rounds to whole hertz for the log line, e.g. 48000.4 gives "48000".
std::string formatRate(double rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", rate);
    return text;
}

} // namespace

// Returns pinned timings when a pinned unit is running, an empty outcome when the engine is to
// record, and throws engineStartFailed when it refuses to record. The order of checks is: an
// attached saved pick; a saved pick that is absent, replaced by a live fallback; a refused System
// Default, replaced by the built-in or a physical input; then automatic raw capture of the
// default, falling back to the engine on the same device.
AudioCaptureService::PolicyOutcome
AudioCaptureService::resolveInputDevicePolicy(const CaptureDeviceSnapshot& snapshot) {
    using platform::LogField;
    auto& logger = deps_.logger;
    // Each call site catches the failure itself, so every path chooses its own log line and user
    // message.
    const auto pinnedOn = [&](const AudioInputDevice& device) { return PolicyOutcome{startPinnedCapture(device)}; };

    // Both fields present means the saved pick is attached right now.
    if (snapshot.selectedUID && snapshot.selectedDevice) {
        const auto& selected = *snapshot.selectedDevice;
        // After forgetting the pick, control falls through to the System Default policy below.
        if (isRefused(selected.transportType)) {
            // A device of a refused kind is never recorded, even when the user picked it: forget the pick.
            if (auto stored = MicInputSelectionStore::storeSelection(std::nullopt, std::nullopt, deps_.defaults,
                                                                     deps_.notifications);
                !stored)
                logger.error("Could not forget the unsupported saved microphone");
            logger.error("Rejected unsupported saved microphone selection — applying protected System Default policy");
        } else {
            // A failure on an attached pick is thrown, not replaced by another device, so the
            // input never switches without the user seeing it.
            try {
                return pinnedOn(selected);
            } catch (const Error& error) {
                logger.error("Pinned-mic capture failed — refusing a silent input switch",
                             {{"error", error.message()}});
                throw AudioCaptureError::engineStartFailed(selectedMessage(selected.name));
            }
        }
    } else if (snapshot.selectedUID) {
        // The picker resolution is given the saved uid, the live inputs and the default's uid;
        // when it yields no device, control falls through to System Default.
        const auto fallback = MicInputPickerResolution::resolve(
                                  snapshot.selectedUID, availableInputDevices(deps_.hardware),
                                  snapshot.defaultInput ? std::optional(snapshot.defaultInput->uid) : std::nullopt)
                                  .effectiveDevice;
        if (fallback) {
            logger.error("Selected mic not attached — using live fallback",
                         {{"uid", *snapshot.selectedUID}, {"fallback_uid", fallback->uid}});
            try {
                return pinnedOn(*fallback);
            } catch (const Error& error) {
                logger.error("Missing-selection fallback capture failed — refusing a silent input switch",
                             {{"error", error.message()}});
                throw AudioCaptureError::engineStartFailed(fallbackMessage(fallback->name));
            }
        }
        logger.error("Selected mic not attached and no supported live fallback exists",
                     {{"uid", *snapshot.selectedUID}});
    }

    // System Default.
    if (!snapshot.defaultInput)
        return {};
    const auto& defaultInput = *snapshot.defaultInput;
    if (isRefused(defaultInput.transportType)) {
        const LogField transport("transport", *defaultInput.transportType, platform::Privacy::publicValue);
        if (auto builtIn = firstBuiltInInputDevice(deps_.hardware)) {
            logger.error("Unsafe System Default input — using built-in microphone", {transport});
            try {
                return pinnedOn(*builtIn);
            } catch (const Error&) {
                logger.error("Built-in fallback capture failed after rejecting unsafe System Default");
                throw AudioCaptureError::engineStartFailed(kProtectedMessage);
            }
        }
        // Given no saved uid and the refused default's uid, the resolution picks another live
        // input.
        const auto fallback =
            MicInputPickerResolution::resolve(std::nullopt, availableInputDevices(deps_.hardware), defaultInput.uid)
                .effectiveDevice;
        if (fallback) {
            logger.error("Unsafe System Default input with no built-in input — using physical fallback",
                         {transport, {"fallback_uid", fallback->uid}});
            try {
                return pinnedOn(*fallback);
            } catch (const Error&) {
                logger.error("Physical fallback capture failed after rejecting unsafe System Default");
                throw AudioCaptureError::engineStartFailed(fallbackMessage(fallback->name));
            }
        }
        logger.error("Blocked unsafe System Default input: no built-in microphone available", {transport});
        throw AudioCaptureError::engineStartFailed(kProtectedMessage);
    }

    // Once an earlier automatic attempt has fallen back to the engine, this flag keeps later
    // starts off raw capture; nothing in this function clears it.
    if (!snapshot.automaticUsesRawCapture || activeCaptureFellBackToEngine_)
        return {};

    // Automatic raw capture of the default input, with the engine on the same device behind it.
    try {
        auto outcome = pinnedOn(defaultInput);
        std::lock_guard lock(stateLock_);
        // On the raw path the scoped lifecycle is on only when the override is explicitly true;
        // the engine paths below treat a missing override as true.
        scopedLifecycleActive_ = scopedLifecycleOverride_ == true;
        return outcome;
    } catch (const Error& error) {
        logger.error("Automatic raw capture failed — falling back to the engine on the same device",
                     {{"error", error.message()}});
    }
    {
        std::lock_guard lock(stateLock_);
        // Set before the device re-check, so it also holds if the checks below throw.
        scopedLifecycleActive_ = scopedLifecycleOverride_.value_or(true);
    }
    // The default is read again from the hardware rather than from the snapshot, because it may
    // have changed while the raw attempt was failing.
    std::optional<AudioInputDevice> current;
    if (auto id = deps_.hardware.defaultInputDevice(); id && *id != platform::kAudioObjectUnknown)
        current = inputDeviceForID(deps_.hardware, *id);
    if (current && isRefused(current->transportType)) {
        const LogField transport("transport", *current->transportType, platform::Privacy::publicValue);
        // Counters are reset before opening the replacement, so buffers and counts from the failed
        // raw attempt carry an old epoch and are dropped.
        const auto pinnedAfterReset = [&](const AudioInputDevice& device) {
            {
                std::lock_guard lock(stateLock_);
                resetSessionCountersLocked();
            }
            auto outcome = pinnedOn(device);
            std::lock_guard lock(stateLock_);
            scopedLifecycleActive_ = scopedLifecycleOverride_ == true;
            return outcome;
        };
        if (auto builtIn = firstBuiltInInputDevice(deps_.hardware)) {
            logger.error("Unsafe System Default input appeared during the automatic raw fallback — using built-in "
                         "microphone",
                         {transport});
            try {
                return pinnedAfterReset(*builtIn);
            } catch (const Error&) {
                logger.error("Built-in capture failed during the automatic raw fallback");
                throw AudioCaptureError::engineStartFailed(kProtectedMessage);
            }
        }
        const auto fallback =
            MicInputPickerResolution::resolve(std::nullopt, availableInputDevices(deps_.hardware), current->uid)
                .effectiveDevice;
        if (fallback) {
            logger.error("Unsafe System Default input during the automatic raw fallback — using physical fallback",
                         {transport, {"fallback_uid", fallback->uid}});
            try {
                return pinnedAfterReset(*fallback);
            } catch (const Error&) {
                // Control falls through, so this failure reports kProtectedMessage rather than the
                // fallback device's name.
                logger.error("Physical fallback capture failed during the automatic raw fallback");
            }
        }
        logger.error("Blocked unsafe System Default input during the automatic raw fallback: no usable physical input",
                     {transport});
        throw AudioCaptureError::engineStartFailed(kProtectedMessage);
    }

    // The engine path also resets the session counters, so nothing the failed raw attempt
    // delivered is counted in the engine capture.
    activeCaptureFellBackToEngine_ = true;
    std::lock_guard lock(stateLock_);
    resetSessionCountersLocked();
    scopedLifecycleActive_ = scopedLifecycleOverride_.value_or(true);
    return {};
}

// The caller must hold stateLock_. Bumping the epoch makes handleCapturedBuffer reject every
// buffer tagged with the old value.
void AudioCaptureService::resetSessionCountersLocked() {
    // Buffers an abandoned pinned attempt delivered no longer count.
    ++captureTapEpoch_;
    firstBufferDispatched_ = false;
    firstNonSilentFrameDispatched_ = false;
    firstBufferSeen_ = false;
    maxRecordingDurationDispatched_ = false;
    sessionPeakBufferRMS_ = 0;
    sessionNonSilentBufferCount_ = 0;
    sessionBufferCount_ = 0;
    sessionFramesWritten_ = 0;
    sessionLastNonSilentBufferUptime_.reset();
    sessionLastAcceptedBufferUptime_.reset();
}

// Runs prepare, clamps the maximum duration to the ring, builds the ring, reads the current epoch
// and then starts the unit with a handler that tags buffers with that epoch. It succeeds only when
// the liveness listener is installed and the device reports alive; otherwise it abandons the unit
// and throws.
PinnedMicCapture::StartupStageTimings AudioCaptureService::startPinnedCapture(const AudioInputDevice& device) {
    auto capture = std::make_unique<PinnedMicCapture>(deps_.inputUnits, deps_.runtime.clocks(), deps_.logger);
    {
        std::lock_guard lock(stateLock_);
        pinnedCaptureActive_ = true;
        // Configuration-change callbacks stay suppressed while the device opens; the release below
        // runs both after success and after a PinnedCaptureError.
        ++configurationCallbackSuppressionDepth_;
    }
    PinnedMicCapture::StartupStageTimings timings;
    std::optional<PinnedMicCapture::PinnedCaptureError> failure;
    try {
        const auto prepared = capture->prepare(device.id);
        timings = prepared.timings;
        sampleRate_ = prepared.sampleRate;
        clampMaxRecordingToRing(sampleRate_);
        auto ring = makeRing(sampleRate_);
        std::uint64_t epoch;
        {
            std::lock_guard lock(stateLock_);
            // Read after the ring is built; a later resetSessionCountersLocked bumps the epoch, so
            // this unit's buffers are then dropped.
            epoch = captureTapEpoch_;
        }
        // The handler holds the ring by shared pointer, so the ring it appends to stays valid even
        // after dropRing lets the service's own pointer go.
        timings.startMilliseconds = capture->start([weak = weak_from_this(), epoch, ring](const AudioPcmBuffer& pcm) {
            handleOnAudioThread(
                weak,
                {.format = {.sampleRate = pcm.format().sampleRate, .channelCount = pcm.format().channelCount},
                 .frameLength = pcm.frameLength(),
                 .channels = pcm.channels()},
                epoch, *ring);
        });
    } catch (const PinnedMicCapture::PinnedCaptureError& error) {
        failure = error;
    }
    releaseConfigurationSuppression();

    // Clears the pinned flag, stops the unit while ignoring its result, and drops the ring.
    const auto abandon = [&] {
        {
            std::lock_guard lock(stateLock_);
            pinnedCaptureActive_ = false;
        }
        (void)capture->stop();
        dropRing();
    };
    if (failure) {
        abandon();
        throw *failure;
    }
    if (observePinnedDeviceLiveness(device.id)) {
        // An aliveness the hardware cannot report (nullopt) counts the same as not alive.
        if (auto alive = deps_.hardware.isAlive(device.id); alive && *alive) {
            // Only a started, live unit is kept; on every failure path the local pointer destroys
            // the unit after abandon has stopped it.
            pinnedCapture_ = std::move(capture);
            deps_.logger.info("Pinned-mic capture started: raw input-only AUHAL rate=" + formatRate(sampleRate_) +
                                  " Hz",
                              {{"uid", device.uid}});
            return timings;
        }
    }
    deps_.logger.error("Pinned microphone liveness was unavailable at capture start");
    // Stops any listener installed before the aliveness check failed.
    stopObservingPinnedDeviceLiveness();
    abandon();
    throw AudioCaptureError::engineStartFailed(kLivenessMessage);
}

} // namespace orvane
