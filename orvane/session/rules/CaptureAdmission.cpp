/*
 * Implements the admission rules for a stopped capture. Evidence is gathered from the capture
 * result plus a whole-capture RMS computed elsewhere. It is then classified for the trace, tested
 * for admission and turned into a finalize-or-drop decision. The functions are stateless and share
 * only the header's constants. decide builds on admits, while classify and isUndoWorthy apply
 * their own thresholds.
 */
#include "orvane/session/rules/CaptureAdmission.h"

#include "orvane/capture/AudioCaptureSessionResult.h"

namespace orvane {

CaptureSignalEvidence CaptureSignalEvidence::of(const AudioCaptureSessionResult& capture, float wholeCaptureRMS) {
    return {capture.duration, capture.samples.size(), capture.peakBufferRMS, capture.nonSilentBufferCount,
            wholeCaptureRMS};
}

std::string_view wireValue(CaptureSignalClass signalClass) {
    switch (signalClass) {
    case CaptureSignalClass::digitalZero:
        return "digital_zero";
    case CaptureSignalClass::speechDetected:
        return "speech_detected";
    case CaptureSignalClass::silenceOrNoise:
        return "silence_or_noise";
    }
    // This is reached only for a value outside the enumerators, and it falls back to the quietest
    // non-zero class.
    return "silence_or_noise";
}

namespace capture_admission {

CaptureSignalClass classify(const CaptureSignalEvidence& evidence) {
    // Zero samples, or both RMS figures exactly zero, count as digital silence whatever the buffer
    // count says. For example, a peak of 0.001 with one non-silent buffer is speech, and the same
    // peak with none is silence or noise.
    if (evidence.sampleCount == 0 || (evidence.wholeCaptureRMS == 0 && evidence.peakBufferRMS == 0))
        return CaptureSignalClass::digitalZero;
    if (evidence.peakBufferRMS >= kLongCaptureMinimumPeakRMS || evidence.nonSilentBufferCount != 0)
        return CaptureSignalClass::speechDetected;
    return CaptureSignalClass::silenceOrNoise;
}

bool admits(const CaptureSignalEvidence& evidence) {
    const bool longEnough = evidence.durationSeconds >= kMinimumDurationSeconds;
    const bool carriesEnergy = evidence.wholeCaptureRMS > 0;
    // A capture of 5 s or less skips this test. An 8 s capture with peak 0.003 and 2 non-silent
    // buffers fails, while 3 buffers pass. Because classify counts any single non-silent buffer as
    // speech, a capture can be traced as speech_detected yet still not be admitted.
    const bool showsSignal = evidence.durationSeconds <= kLongCaptureLimitSeconds ||
                             evidence.peakBufferRMS >= kLongCaptureMinimumPeakRMS ||
                             evidence.nonSilentBufferCount > kLongCaptureNonSilentBufferFloor;
    return longEnough && carriesEnergy && showsSignal;
}

ReleasedCaptureOutcome decide(const CaptureSignalEvidence& evidence, ReleaseAnchorPolicy::FinalizeSource source,
                              double holdDurationSeconds) {
    if (!admits(evidence))
        return ReleasedCaptureOutcome::silentDrop;
    // A route change finalizes an admitted capture however briefly the key was held.
    if (source == ReleaseAnchorPolicy::FinalizeSource::audioRouteChange ||
        holdDurationSeconds >= kShortHoldThresholdSeconds)
        return ReleasedCaptureOutcome::finalize;
    return ReleasedCaptureOutcome::shortHoldDrop;
}

bool isUndoWorthy(const CaptureSignalEvidence& evidence) {
    return evidence.durationSeconds >= kMinimumDurationSeconds &&
           (evidence.peakBufferRMS >= kLongCaptureMinimumPeakRMS ||
            evidence.nonSilentBufferCount > kLongCaptureNonSilentBufferFloor);
}

std::string_view silentDropReason(double durationSeconds) {
    return durationSeconds >= kMinimumDurationSeconds ? "digital_zero_or_long_silence" : "too_short";
}

} // namespace capture_admission

} // namespace orvane
