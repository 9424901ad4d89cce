/*
 * Tests the capture admission rules: whether a capture is admitted, how its signal is classed,
 * what a released capture turns into, whether it is worth keeping for undo, and why a silent
 * capture was dropped. Each test is a table of evidence rows whose edges sit just on either side
 * of the thresholds. These are a 0.35 s duration, a 0.005 peak, three non-silent buffers, five
 * seconds and a 0.45 s hold.
 */
#include "orvane/session/rules/CaptureAdmission.h"

#include "orvane/capture/AudioCaptureSessionResult.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace orvane {
namespace {

using Source = ReleaseAnchorPolicy::FinalizeSource;

// Takes its arguments in a different order from CaptureSignalEvidence's fields and reorders them.
// The 1000-sample default keeps the no-samples rule out of play except where a row passes 0.
CaptureSignalEvidence admissionEvidence(double duration, float peak, std::int64_t nonSilent, float rms,
                                        std::size_t samples = 1000) {
    return {duration, samples, peak, nonSilent, rms};
}

struct AdmissionCase {
    std::string name;
    CaptureSignalEvidence evidence;
    bool admitted;
};

// From the rows: a capture needs at least 0.35 s and whole-capture energy that is positive and a
// number. Up to five seconds nothing more is asked; beyond that, the peak must reach 0.005 or at
// least three buffers must be non-silent. For example, 30 s with a 0.001 peak and two buffers is
// refused, while three buffers are admitted.
TEST(CaptureAdmission, AdmitsOnlyCapturesLongEnoughWithEnergyAndSignalWhenLong) {
    const AdmissionCase cases[] = {
        {"exactly the minimum duration", admissionEvidence(0.35, 0.001f, 0, 0.0001f), true},
        {"just below the minimum duration", admissionEvidence(0.349, 0.5f, 40, 0.2f), false},
        {"five seconds without signal", admissionEvidence(5.0, 0.001f, 0, 0.0001f), true},
        {"just past five seconds without signal", admissionEvidence(5.01, 0.001f, 0, 0.0001f), false},
        {"long with a peak of exactly the floor", admissionEvidence(30.0, 0.005f, 0, 0.0001f), true},
        {"long with a peak just below the floor", admissionEvidence(30.0, 0.0049f, 0, 0.0001f), false},
        {"long and quiet with three non-silent buffers", admissionEvidence(30.0, 0.001f, 3, 0.0001f), true},
        {"long and quiet with two non-silent buffers", admissionEvidence(30.0, 0.001f, 2, 0.0001f), false},
        {"zero whole-capture energy however long and loud", admissionEvidence(12.0, 0.3f, 50, 0.0f), false},
        {"zero whole-capture energy and short", admissionEvidence(1.0, 0.3f, 50, 0.0f), false},
        {"energy that is not a number", admissionEvidence(1.0, 0.3f, 50, std::numeric_limits<float>::quiet_NaN()),
         false},
        {"duration that is not a number", admissionEvidence(std::numeric_limits<double>::quiet_NaN(), 0.3f, 50, 0.1f),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(capture_admission::admits(c.evidence), c.admitted) << c.name;
}

struct ClassCase {
    std::string name;
    CaptureSignalEvidence evidence;
    std::string expected;
};

// The rules apply in order. No samples, or both levels zero, gives digital_zero even with four
// non-silent buffers. Next, a peak at 0.005 or any non-silent buffer gives speech_detected.
// Anything else is silence_or_noise, including zero energy beside a 0.004 peak.
TEST(CaptureAdmission, ClassifiesTheSignalInTheOrderOfItsRules) {
    const ClassCase cases[] = {
        {"no samples even with levels", admissionEvidence(1.0, 0.2f, 9, 0.1f, 0), "digital_zero"},
        {"both levels exactly zero", admissionEvidence(1.0, 0.0f, 4, 0.0f), "digital_zero"},
        {"peak exactly at the floor", admissionEvidence(1.0, 0.005f, 0, 0.001f), "speech_detected"},
        {"low peak with a non-silent buffer", admissionEvidence(1.0, 0.001f, 1, 0.001f), "speech_detected"},
        {"whole energy zero but a peak", admissionEvidence(1.0, 0.004f, 0, 0.0f), "silence_or_noise"},
        {"low levels throughout", admissionEvidence(1.0, 0.004f, 0, 0.001f), "silence_or_noise"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wireValue(capture_admission::classify(c.evidence)), c.expected) << c.name;
}

struct OutcomeCase {
    std::string name;
    CaptureSignalEvidence evidence;
    Source source;
    double hold;
    ReleasedCaptureOutcome expected;
};

// Admission comes first, so failing evidence is a silent drop whatever the hold or source. Release
// and unlock need a hold of 0.45 s, and 0.449 drops, while a route change finalizes whatever the
// hold.
TEST(CaptureAdmission, DecidesBetweenFinalizingAShortHoldDropAndASilentDrop) {
    const auto speech = admissionEvidence(2.0, 0.2f, 30, 0.05f);
    const OutcomeCase cases[] = {
        {"release held long enough", speech, Source::release, 0.45, ReleasedCaptureOutcome::finalize},
        {"release held just too briefly", speech, Source::release, 0.44, ReleasedCaptureOutcome::shortHoldDrop},
        {"unlock held just too briefly", speech, Source::lockOff, 0.449, ReleasedCaptureOutcome::shortHoldDrop},
        {"route change whatever the hold", speech, Source::audioRouteChange, 0.44, ReleasedCaptureOutcome::finalize},
        {"silent capture held long", admissionEvidence(2.0, 0.2f, 30, 0.0f), Source::release, 3.0,
         ReleasedCaptureOutcome::silentDrop},
        {"too short and too briefly held", admissionEvidence(0.2, 0.2f, 3, 0.05f), Source::release, 0.2,
         ReleasedCaptureOutcome::silentDrop},
        {"route change does not rescue silence", admissionEvidence(2.0, 0.2f, 30, 0.0f), Source::audioRouteChange, 3.0,
         ReleasedCaptureOutcome::silentDrop},
    };
    for (const auto& c : cases)
        EXPECT_EQ(capture_admission::decide(c.evidence, c.source, c.hold), c.expected) << c.name;
}

// Unlike admits, keeping for undo asks for 0.35 s and a peak at the floor or three non-silent
// buffers, but not for whole-capture energy.
TEST(CaptureAdmission, KeepsForUndoOnlyAudioLongEnoughWithSignal) {
    const AdmissionCase cases[] = {
        {"loud but too short", admissionEvidence(0.34, 0.3f, 20, 0.1f), false},
        {"minimum duration with a peak at the floor", admissionEvidence(0.35, 0.005f, 0, 0.001f), true},
        {"quiet with exactly two non-silent buffers", admissionEvidence(2.0, 0.001f, 2, 0.001f), false},
        {"quiet with three non-silent buffers", admissionEvidence(2.0, 0.001f, 3, 0.001f), true},
        {"signal without whole-capture energy", admissionEvidence(2.0, 0.2f, 0, 0.0f), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(capture_admission::isUndoWorthy(c.evidence), c.admitted) << c.name;
}

// Only the duration picks the reason: under 0.35 s is too_short, and anything longer gets the
// combined reason, even past five seconds.
TEST(CaptureAdmission, NamesTheReasonOfASilentDropByDuration) {
    EXPECT_EQ(capture_admission::silentDropReason(0.349), "too_short");
    EXPECT_EQ(capture_admission::silentDropReason(0.35), "digital_zero_or_long_silence");
    EXPECT_EQ(capture_admission::silentDropReason(5.01), "digital_zero_or_long_silence");
}

TEST(CaptureAdmission, TakesTheEvidenceFromTheCaptureResult) {
    AudioCaptureSessionResult capture;
    capture.samples.assign(16'800, 0.01f);
    capture.sampleRate = 48'000;
    // 16'800 / 48'000 = 0.35 s, exactly the minimum duration.
    capture.duration = 16'800.0 / 48'000.0;
    capture.peakBufferRMS = 0.01f;
    capture.nonSilentBufferCount = 7;
    // The sample count and the non-silent buffer count are taken from the capture.
    const auto evidence = CaptureSignalEvidence::of(capture, 0.01f);
    EXPECT_EQ(evidence.sampleCount, 16'800u);
    EXPECT_EQ(evidence.nonSilentBufferCount, 7);
    EXPECT_TRUE(capture_admission::admits(evidence)) << "16800 samples at 48 kHz are exactly the minimum";
}

} // namespace
} // namespace orvane
