#pragma once

#include "orvane/capture/AudioCapturePath.h"
#include "orvane/capture/PinnedMicCapture.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The stages a capture stop passes, in their order. The three pinned stages are the pinned unit's teardown steps
// 0, 1 and 2, plus 2.
enum class AudioCaptureStopStage : std::uint8_t {
    waitingForQueue,
    invalidateTap,
    pinnedOutputUnitStop,
    pinnedUninitialize,
    pinnedDispose,
    engineRemoveTap,
    engineStop,
    engineReset,
    snapshot,
    rebuildAfterStop,
};

std::string_view wireValue(AudioCaptureStopStage stage);
// Exact, case-sensitive; anything else is none.
std::optional<AudioCaptureStopStage> audioCaptureStopStageFromWireValue(std::string_view value);
// The stop stage of the pinned unit's teardown step 0, 1 or 2; none for any other step.
std::optional<AudioCaptureStopStage> pinnedTeardownStage(int step);

// Milliseconds of each step of one capture stop; a step the capture's path did not take is absent.
struct AudioCaptureStopStageTimings {
    AudioCaptureStartupPath capturePath = AudioCaptureStartupPath::avAudioEngine;
    std::optional<bool> engineRunningBeforeStop;
    std::optional<double> lastBufferAgeMilliseconds; // absent when no buffer came
    double queueWaitMilliseconds = 0;
    double epochInvalidateMilliseconds = 0;
    std::optional<PinnedMicCapture::StopStageTimings> pinnedAUHAL;
    std::optional<double> engineRemoveTapMilliseconds;
    std::optional<double> engineStopMilliseconds;
    std::optional<double> engineResetMilliseconds;
    double snapshotMilliseconds = 0;
    std::optional<double> rebuildAfterStopMilliseconds;
    double teardownMilliseconds = 0;
    double requestTotalMilliseconds = 0;

    // The one-line summary the session writes to its trace: the path, the five stage totals, the pinned teardown's
    // four steps when present and the engine's steps that ran, each as key=%.0f.
    std::string logFields() const;

    friend bool operator==(const AudioCaptureStopStageTimings&, const AudioCaptureStopStageTimings&) = default;
};

// How one capture stop went; it travels inside the capture result.
struct AudioCaptureStopDiagnostics {
    AudioCaptureStopStageTimings stages;
    friend bool operator==(const AudioCaptureStopDiagnostics&, const AudioCaptureStopDiagnostics&) = default;
};

} // namespace orvane
