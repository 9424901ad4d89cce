#pragma once

#include "orvane/injection/targeting/ReleaseAnchorPolicy.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane {

struct AudioCaptureSessionResult;

// The level evidence of one stopped capture that decides whether it is worth transcribing.
struct CaptureSignalEvidence {
    double durationSeconds = 0;
    std::size_t sampleCount = 0;
    float peakBufferRMS = 0;
    std::int64_t nonSilentBufferCount = 0;
    float wholeCaptureRMS = 0;

    static CaptureSignalEvidence of(const AudioCaptureSessionResult& capture, float wholeCaptureRMS);
};

// How a stopped capture sounded, as the "signal_class" trace field names it.
enum class CaptureSignalClass { digitalZero, speechDetected, silenceOrNoise };

// "digital_zero", "speech_detected", "silence_or_noise".
std::string_view wireValue(CaptureSignalClass signalClass);

// What happens to a capture stopped by a release, an unlock or a route change.
enum class ReleasedCaptureOutcome {
    finalize,      // transcribe it
    shortHoldDrop, // enough audio, but the key was let go before the hold threshold
    silentDrop,    // too short, digitally silent, or long and quiet throughout
};

// The admission rules of a released capture. A capture must last at least 0.35 s and carry some energy; past 5 s it
// must also show signal somewhere, so that a latched recording left running in a silent room is not uploaded.
namespace capture_admission {

inline constexpr double kMinimumDurationSeconds = 0.35;
inline constexpr double kLongCaptureLimitSeconds = 5.0;
inline constexpr float kLongCaptureMinimumPeakRMS = 0.005f;
// A long capture needs more than this many non-silent buffers when its peak stays low.
inline constexpr std::int64_t kLongCaptureNonSilentBufferFloor = 2;
inline constexpr double kShortHoldThresholdSeconds = ReleaseAnchorPolicy::kShortHoldThresholdSeconds;

CaptureSignalClass classify(const CaptureSignalEvidence& evidence);

// At least the minimum duration, a positive whole-capture RMS, and short enough or showing signal. NaN levels or
// durations never pass.
bool admits(const CaptureSignalEvidence& evidence);

// The whole decision: an admitted capture is finalized when the stop came from a route change or the hold reached
// the threshold; otherwise it is dropped as a short hold. A capture that is not admitted is dropped as silent.
ReleasedCaptureOutcome decide(const CaptureSignalEvidence& evidence, ReleaseAnchorPolicy::FinalizeSource source,
                              double holdDurationSeconds);

// Whether audio cancelled with Escape is worth keeping for «Вернуть»: at least the minimum duration and either a
// peak at the floor or three non-silent buffers. The whole-capture energy plays no part.
bool isUndoWorthy(const CaptureSignalEvidence& evidence);

// Why a silent drop happened: "too_short" below the minimum duration, else "digital_zero_or_long_silence".
std::string_view silentDropReason(double durationSeconds);

} // namespace capture_admission

} // namespace orvane
