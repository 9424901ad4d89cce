/*
 * Tests the texts and metadata written when a capture stops: the signal description with its stop
 * stages, the pipeline metadata, the drop and truncation details, and the silent-drop status.
 * Durations are printed in milliseconds and levels to fixed decimals, except in the status
 * message, which uses shortest decimals.
 */
#include "orvane/session/rules/CaptureStopTexts.h"

#include "orvane/capture/AudioCaptureSessionResult.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// 24'000 samples at 48'000 Hz match the 0.5 s duration, and the 0.031 peak is above the floor, so
// the signal classes as speech.
AudioCaptureSessionResult stopTextsCapture() {
    AudioCaptureSessionResult capture;
    capture.samples.assign(24'000, 0.02f);
    capture.sampleRate = 48'000;
    capture.duration = 0.5;
    capture.peakBufferRMS = 0.031234f;
    capture.nonSilentBufferCount = 12;
    capture.bufferCount = 24;
    return capture;
}

TEST(CaptureStopTexts, DescribesTheStoppedCaptureSignal) {
    // A peak of 0.031234 and a whole-capture rms of 0.011 print to five decimals, as 0.03123 and
    // 0.01100.
    EXPECT_EQ(capture_stop_text::captureSignalDetails(stopTextsCapture(), 0, 0.011f),
              "duration_ms=500 sample_rate=48000 sample_count=24000 buffer_count=24 peak_rms=0.03123 "
              "non_silent_buffer_count=12 whole_capture_rms=0.01100 signal_class=speech_detected tail_ms=0");
}

TEST(CaptureStopTexts, AppendsTheStopStagesAndTheirOptionalFacts) {
    auto capture = stopTextsCapture();
    // Even default diagnostics append their stage fields after tail_ms. The two optional facts
    // appear only once set, with 41.6ms printing as 42.
    capture.stopDiagnostics = AudioCaptureStopDiagnostics{};
    const std::string stages = capture.stopDiagnostics->stages.logFields();
    const std::string plain = capture_stop_text::captureSignalDetails(capture, 0, 0.011f);
    EXPECT_TRUE(plain.ends_with("tail_ms=0 " + stages)) << plain;

    capture.stopDiagnostics->stages.engineRunningBeforeStop = false;
    capture.stopDiagnostics->stages.lastBufferAgeMilliseconds = 41.6;
    const std::string full = capture_stop_text::captureSignalDetails(capture, 0, 0.011f);
    EXPECT_TRUE(full.ends_with(" engine_running_before_stop=false last_buffer_age_ms=42")) << full;
}

TEST(CaptureStopTexts, ACaptureWhoseSamplesWereLetGoIsDescribedByItsCount) {
    auto capture = stopTextsCapture();
    const std::string full = capture_stop_text::captureSignalDetails(capture, 0, 0.011f);
    capture.samples.clear();
    // The four-argument form takes the sample count explicitly, so a capture whose samples were
    // cleared reads the same as before.
    EXPECT_EQ(capture_stop_text::captureSignalDetails(capture, 24'000, 0, 0.011f), full);
}

TEST(CaptureStopTexts, ClassifiesAnEmptyCaptureAsDigitalZero) {
    AudioCaptureSessionResult capture;
    // A default capture has no samples, which classes it as digital_zero.
    EXPECT_TRUE(capture_stop_text::captureSignalDetails(capture, 0, 0).find("signal_class=digital_zero") !=
                std::string::npos);
}

TEST(CaptureStopTexts, PipelineMetadataNeverReportsANegativeStopDelay) {
    // A stop delay of -3 is written as 0, and a 1.2349 s duration becomes 1234 ms, cut rather than
    // rounded.
    const auto metadata = capture_stop_text::pipelineCaptureDoneMetadata(120, -3, 1.2349, 59'275, 0);
    const DiagnosticFields expected = {
        {"release_to_capture_done_ms", "120"},
        {"release_to_stop_requested_ms", "0"},
        {"capture_duration_ms", "1234"},
        {"samples", "59275"},
        {"tail_ms", "0"},
    };
    EXPECT_EQ(metadata, expected);
    EXPECT_EQ(capture_stop_text::pipelineCaptureDoneMetadata(120, 7, 0, 0, 0).at("release_to_stop_requested_ms"), "7");
}

TEST(CaptureStopTexts, WordsTheDropsAndTheTruncation) {
    // 660.0 s prints as 660000 ms, and a 0.4404 s hold as 440.
    EXPECT_EQ(capture_stop_text::captureTruncatedDetails(31'680'000, 660.0, true),
              "samples=31680000 duration_ms=660000 autostop_enabled=true");
    EXPECT_EQ(capture_stop_text::shortHoldDropDetails(0.4404, 0), "hold_ms=440 tail_ms=0");

    // The reason comes from duration alone: 0.2 s is too short, while 5.01 s gets the combined
    // reason.
    const CaptureSignalEvidence tooShort{0.2, 9'600, 0.2f, 3, 0.05f};
    EXPECT_EQ(capture_stop_text::captureSkippedSilentDetails(tooShort),
              "peakRMS=0.20000 nonSilentBuffers=3 wholeCaptureRMS=0.05000 dur_ms=200 reason=too_short");
    const CaptureSignalEvidence longSilence{5.01, 240'480, 0.001f, 0, 0.0001f};
    EXPECT_EQ(capture_stop_text::captureSkippedSilentDetails(longSilence),
              "peakRMS=0.00100 nonSilentBuffers=0 wholeCaptureRMS=0.00010 dur_ms=5010 "
              "reason=digital_zero_or_long_silence");
}

TEST(CaptureStopTexts, WritesTheSilentDropStatusInShortestDecimals) {
    // The same kind of values print in shortest form here, 0.005 instead of 0.00500, and the
    // duration as 0.35s.
    const CaptureSignalEvidence evidence{0.35, 16'800, 0.005f, 2, 0};
    EXPECT_EQ(capture_stop_text::silentDropDebugMessage(evidence),
              "Audio too short or digital zero (peakRMS=0.005, nonSilentBuffers=2, dur=0.35s) — skipped");
}

} // namespace
} // namespace orvane
