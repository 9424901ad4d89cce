#pragma once

#include "orvane/capture/AudioCapturePath.h"
#include "orvane/capture/PinnedMicCapture.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// What the scheduler probe saw during an engine start: how late each lane's 100 ms timer fired, absent when it was not
// scheduled or had not fired by the end of the start.
struct AudioStartupSchedulerSnapshot {
    std::optional<double> mainProbeDelayMilliseconds;
    std::optional<double> workerProbeDelayMilliseconds;
    bool mainProbeScheduled = false;
    bool workerProbeScheduled = false;
    friend bool operator==(const AudioStartupSchedulerSnapshot&, const AudioStartupSchedulerSnapshot&) = default;
};

// Milliseconds of each step of one capture start on the monotonic clock; a step the chosen path did not take is absent.
struct AudioCaptureStartupStageTimings {
    AudioCaptureStartupPath capturePath = AudioCaptureStartupPath::avAudioEngine;
    double pathSetupMilliseconds = 0;
    std::optional<double> inputNodeMilliseconds;
    std::optional<double> inputFormatMilliseconds;
    std::optional<double> tapSetupMilliseconds;
    std::optional<double> prepareMilliseconds;
    std::optional<double> engineStartMilliseconds;
    double configureTotalMilliseconds = 0;
    int retryCount = 0;
    std::optional<double> rebuildMilliseconds;
    std::optional<PinnedMicCapture::StartupStageTimings> pinnedAUHAL;
    friend bool operator==(const AudioCaptureStartupStageTimings&, const AudioCaptureStartupStageTimings&) = default;
};

// How one capture start went, passed with the capture service's engine-started callback.
struct AudioCaptureStartupDiagnostics {
    // The threshold of a slow start, and the target of each probe lane.
    static constexpr double kAnomalyThresholdMilliseconds = 500;
    static constexpr double kSchedulerProbeTargetMilliseconds = 100;

    AudioCaptureStartupStageTimings stages;
    AudioStartupSchedulerSnapshot scheduler;
    std::string thermalState = "unknown"; // "nominal", "fair", "serious", "critical" or "unknown"
    bool lowPowerModeEnabled = false;
    AudioCaptureStartupMode mode = AudioCaptureStartupMode::asynchronous;

    // For an engine start of 500 ms or more (the caller's own measure), one line of space-separated key=value fields
    // describing this start; none for a quicker start or a duration that is not a number. A thermal state outside
    // its five values is written as "unknown".
    std::optional<std::string> anomalyLine(double engineStartMilliseconds) const;

    friend bool operator==(const AudioCaptureStartupDiagnostics&, const AudioCaptureStartupDiagnostics&) = default;
};

// One probe lane's field: key=%.0f of the delay when the lane was scheduled and fired, key=missed when it was
// scheduled but did not fire in time, key=not_scheduled otherwise.
std::string schedulerProbeField(std::string_view key, std::optional<double> delay, bool scheduled);

} // namespace orvane
