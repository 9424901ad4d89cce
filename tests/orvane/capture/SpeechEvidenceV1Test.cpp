/*
 * Checks SpeechEvidenceV1::compute, which cuts samples into 20 ms frames and measures each frame's
 * RMS. It counts the frames at or above a weak and a strong threshold, with the longest run of
 * each, and classifies the capture as none, weak or strong. A trailing span is left out of those
 * counts. sineFrames builds synthetic input whose energy sits exactly on frame boundaries, and
 * table rows pin the counting and classification rules. Further tests cover empty input, bad
 * rates, tail clamping, duration splits, short last frames, inclusive thresholds, non-finite
 * samples, the eleven-key JSON form and its decoding failures, and VADSegment equality.
 */
#include "orvane/capture/SpeechEvidenceV1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orvane {
namespace {

using Classification = SpeechEvidenceV1::Classification;

// A sine of the given RMS over `frames` frames of `frameLength` samples starting at frame `startFrame`, silence
// elsewhere, `totalFrames` frames in all.
std::vector<float> sineFrames(std::size_t totalFrames, std::size_t startFrame, std::size_t frames, double rms,
                              std::size_t frameLength = 320) {
    // The default frame length of 320 samples is 20 ms at 16 kHz, the rate every table row uses.
    std::vector<float> samples(totalFrames * frameLength, 0.0f);
    // A sine's RMS is its amplitude divided by the square root of two, so this amplitude yields
    // the requested RMS.
    const double amplitude = rms * std::sqrt(2.0);
    for (std::size_t i = startFrame * frameLength; i < (startFrame + frames) * frameLength; ++i) {
        // 20 full periods per 320-sample frame, so every frame's RMS is exactly the sine's.
        samples[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * static_cast<double>(i) / 16.0));
    }
    return samples;
}

// One table row: the input samples, tail and rate, the four expected frame counts and the expected
// class.
struct EvidenceCase {
    const char* name;
    std::vector<float> samples;
    std::int64_t excludedTailMs;
    double sampleRate;
    // Total active frames and the longest consecutive run, first for the weak threshold and then
    // for the strong one.
    std::int64_t weakActive, weakRun, strongActive, strongRun;
    Classification classification;
};

class SpeechEvidenceCases : public ::testing::TestWithParam<EvidenceCase> {};

TEST_P(SpeechEvidenceCases, CountsActiveFramesAndClassifies) {
    const auto& c = GetParam();
    const auto evidence = SpeechEvidenceV1::compute(c.samples, c.excludedTailMs, c.sampleRate);
    EXPECT_EQ(evidence.version, 1);
    EXPECT_EQ(evidence.frameLengthMs, 20);
    EXPECT_EQ(evidence.weakActiveFrames, c.weakActive);
    EXPECT_EQ(evidence.weakLongestRunFrames, c.weakRun);
    EXPECT_EQ(evidence.strongActiveFrames, c.strongActive);
    EXPECT_EQ(evidence.strongLongestRunFrames, c.strongRun);
    EXPECT_EQ(evidence.classification, c.classification);
}

// Together the rows fix the rules: three or more weak frames give weak, and four or more strong
// frames give strong. So three strong frames, which also count as weak, classify only as weak, and
// two weak frames give none. A 100 ms tail on 20 frames of 20 ms removes frames 15 to 19, exactly
// where the sine sits. A negative tail counts as no tail at all.
INSTANTIATE_TEST_SUITE_P(
    Table, SpeechEvidenceCases,
    ::testing::Values(
        EvidenceCase{"silence", std::vector<float>(16000, 0.0f), 0, 16000, 0, 0, 0, 0, Classification::none},
        EvidenceCase{"five_strong_frames", sineFrames(20, 3, 5, 0.01), 0, 16000, 5, 5, 5, 5, Classification::strong},
        EvidenceCase{"five_weak_frames", sineFrames(20, 3, 5, 0.006), 0, 16000, 5, 5, 0, 0, Classification::weak},
        EvidenceCase{"two_weak_frames", sineFrames(20, 3, 2, 0.006), 0, 16000, 2, 2, 0, 0, Classification::none},
        EvidenceCase{"three_strong_frames_are_only_weak", sineFrames(20, 3, 3, 0.01), 0, 16000, 3, 3, 3, 3,
                     Classification::weak},
        EvidenceCase{"four_strong_frames", sineFrames(20, 0, 4, 0.01), 0, 16000, 4, 4, 4, 4, Classification::strong},
        EvidenceCase{"speech_in_the_excluded_tail_is_not_counted", sineFrames(20, 15, 5, 0.01), 100, 16000, 0, 0, 0, 0,
                     Classification::none},
        EvidenceCase{"negative_tail_counts_as_none", sineFrames(20, 15, 5, 0.01), -500, 16000, 5, 5, 5, 5,
                     Classification::strong}),
    [](const auto& info) { return std::string(info.param.name); });

// 48000 samples at 48 kHz make 1000 ms, with nothing excluded.
TEST(SpeechEvidenceV1, SilenceHasZeroPeaksAndTheFullDuration) {
    const auto evidence = SpeechEvidenceV1::compute(std::vector<float>(48000, 0.0f), 0, 48000);
    EXPECT_EQ(evidence.peakFrameRMS, 0.0f);
    EXPECT_EQ(evidence.excludedTailPeakFrameRMS, 0.0f);
    EXPECT_EQ(evidence.analyzedDurationMs, 1000);
    EXPECT_EQ(evidence.excludedTailMs, 0);
}

// Each call must equal a default-constructed value: no samples, or a rate that is zero, negative,
// NaN or infinite.
TEST(SpeechEvidenceV1, NoSamplesOrAnUnusableRateGiveTheEmptyEvidence) {
    const SpeechEvidenceV1 empty;
    const std::vector<float> loud(1600, 0.5f);
    EXPECT_EQ(SpeechEvidenceV1::compute({}, 0, 16000), empty);
    EXPECT_EQ(SpeechEvidenceV1::compute(loud, 0, 0), empty);
    EXPECT_EQ(SpeechEvidenceV1::compute(loud, 0, -16000), empty);
    EXPECT_EQ(SpeechEvidenceV1::compute(loud, 0, std::numeric_limits<double>::quiet_NaN()), empty);
    EXPECT_EQ(SpeechEvidenceV1::compute(loud, 0, std::numeric_limits<double>::infinity()), empty);
}

// Ten frames last 200 ms, so the 5000 ms tail is clamped to 200 and nothing is analysed. The
// sine's 0.01 RMS then appears only as the tail peak, while the analysed peak stays zero.
TEST(SpeechEvidenceV1, ATailLongerThanTheCaptureTakesEverything) {
    const auto samples = sineFrames(10, 2, 5, 0.01);
    const auto evidence = SpeechEvidenceV1::compute(samples, 5000, 16000);
    EXPECT_EQ(evidence.weakActiveFrames, 0);
    EXPECT_EQ(evidence.strongActiveFrames, 0);
    EXPECT_EQ(evidence.analyzedDurationMs, 0);
    EXPECT_EQ(evidence.excludedTailMs, 200);
    EXPECT_NEAR(evidence.excludedTailPeakFrameRMS, 0.01f, 1e-5);
    EXPECT_EQ(evidence.peakFrameRMS, 0.0f);
    EXPECT_EQ(evidence.classification, Classification::none);
}

TEST(SpeechEvidenceV1, SplitsDurationsBetweenTheAnalysedPartAndTheTail) {
    // 1.0 s at 44100 Hz with a 300 ms tail: T = 13230 samples.
    const auto evidence = SpeechEvidenceV1::compute(std::vector<float>(44100, 0.0f), 300, 44100);
    // 44100 samples minus the 13230 tail samples leave 30870, which is 700 ms.
    EXPECT_EQ(evidence.analyzedDurationMs, 700);
    EXPECT_EQ(evidence.excludedTailMs, 300);
}

TEST(SpeechEvidenceV1, TheLastFrameMayBeShorter) {
    // 330 samples at 16 kHz: one frame of 320 silent samples and a 10-sample frame at RMS 0.5.
    std::vector<float> samples(330, 0.0f);
    // Alternating between 0.5 and -0.5 gives every sample a magnitude of 0.5, so this 10-sample
    // frame's RMS is exactly 0.5.
    for (std::size_t i = 320; i < 330; ++i) {
        samples[i] = (i % 2 == 0) ? 0.5f : -0.5f;
    }
    const auto evidence = SpeechEvidenceV1::compute(samples, 0, 16000);
    // The short frame is measured over its own 10 samples; spread over 320 samples its RMS would
    // be only about 0.088.
    EXPECT_EQ(evidence.weakActiveFrames, 1);
    EXPECT_FLOAT_EQ(evidence.peakFrameRMS, 0.5f);
    // 20.625 ms is reported as 21, not truncated to 20.
    EXPECT_EQ(evidence.analyzedDurationMs, 21); // 20.625 ms
}

TEST(SpeechEvidenceV1, ThresholdsAreInclusive) {
    // A constant signal's RMS is its absolute value.
    const auto atWeak = SpeechEvidenceV1::compute(std::vector<float>(320 * 3, 0.005f), 0, 16000);
    EXPECT_EQ(atWeak.weakActiveFrames, 3);
    EXPECT_EQ(atWeak.classification, Classification::weak);
    // 0.008 sits exactly on the strong threshold, and four frames at it classify as strong.
    const auto atStrong = SpeechEvidenceV1::compute(std::vector<float>(320 * 4, 0.008f), 0, 16000);
    EXPECT_EQ(atStrong.strongActiveFrames, 4);
    EXPECT_EQ(atStrong.classification, Classification::strong);
}

TEST(SpeechEvidenceV1, NonFiniteSamplesCountAsSilenceSoTheResultStaysFinite) {
    auto samples = sineFrames(10, 0, 10, 0.01);
    // Sample 5 lies in frame 0 and sample 700 in frame 2. Each counts as zero, and one silent
    // sample out of 320 keeps its frame above the strong threshold, so all ten frames still count.
    samples[5] = std::numeric_limits<float>::infinity();
    samples[700] = std::numeric_limits<float>::quiet_NaN();
    const auto evidence = SpeechEvidenceV1::compute(samples, 0, 16000);
    EXPECT_TRUE(std::isfinite(evidence.peakFrameRMS));
    EXPECT_EQ(evidence.strongActiveFrames, 10);
}

// Floats are written in their shortest float form, so 0.01f appears as 0.01 rather than the longer
// digits of its widening to double.
TEST(SpeechEvidenceV1, EncodesAllElevenKeysInOrderWithShortestFloats) {
    SpeechEvidenceV1 evidence;
    evidence.analyzedDurationMs = 1500;
    evidence.excludedTailMs = 250;
    evidence.weakActiveFrames = 40;
    evidence.weakLongestRunFrames = 12;
    evidence.strongActiveFrames = 30;
    evidence.strongLongestRunFrames = 9;
    evidence.peakFrameRMS = 0.01f;
    evidence.excludedTailPeakFrameRMS = 0.25f;
    evidence.classification = Classification::strong;

    EXPECT_EQ(evidence.toJson().dump(),
              R"({"version":1,"frame_length_ms":20,"analyzed_duration_ms":1500,"excluded_tail_ms":250,)"
              R"("weak_active_frames":40,"weak_longest_run_frames":12,"strong_active_frames":30,)"
              R"("strong_longest_run_frames":9,"peak_frame_rms":0.01,"excluded_tail_peak_frame_rms":0.25,)"
              R"("classification":"strong"})");
}

TEST(SpeechEvidenceV1, DecodesWhatItEncodes) {
    // A 60 ms tail over 30 frames of 20 ms leaves frames 0 to 26. The sine occupies frames 4 to
    // 12, so the round trip carries non-zero counts and peaks.
    const auto evidence = SpeechEvidenceV1::compute(sineFrames(30, 4, 9, 0.0123), 60, 16000);
    const auto decoded = SpeechEvidenceV1::fromJson(nlohmann::json::parse(evidence.toJson().dump()));
    EXPECT_EQ(decoded, evidence);
}

struct DecodingFailure {
    const char* name;
    const char* json;
};

class SpeechEvidenceDecoding : public ::testing::TestWithParam<DecodingFailure> {};

// Each malformed document must throw SpeechEvidenceDecodingError rather than yield a partly filled
// value.
TEST_P(SpeechEvidenceDecoding, RefusesIncompleteOrUnknownValues) {
    EXPECT_THROW(SpeechEvidenceV1::fromJson(nlohmann::json::parse(GetParam().json)), SpeechEvidenceDecodingError);
}

// The first nine keys, all valid; each failing case appends its own ending, so only the appended
// part is wrong.
#define EVIDENCE_PREFIX                                                                                                \
    R"({"version":1,"frame_length_ms":20,"analyzed_duration_ms":10,"excluded_tail_ms":0,"weak_active_frames":0,)"      \
    R"("weak_longest_run_frames":0,"strong_active_frames":0,"strong_longest_run_frames":0,"peak_frame_rms":0,)"

// Each case breaks one rule: a missing tail peak, an unknown or non-string class, a string where a
// number belongs, or a version of 1.5 where an integer is required. The last case is a top-level
// array.
INSTANTIATE_TEST_SUITE_P(
    Table, SpeechEvidenceDecoding,
    ::testing::Values(DecodingFailure{"missing_tail_peak", EVIDENCE_PREFIX R"("classification":"none"})"},
                      DecodingFailure{"unknown_classification",
                                      EVIDENCE_PREFIX R"("excluded_tail_peak_frame_rms":0,"classification":"loud"})"},
                      DecodingFailure{"classification_not_a_string",
                                      EVIDENCE_PREFIX R"("excluded_tail_peak_frame_rms":0,"classification":1})"},
                      DecodingFailure{"peak_not_a_number",
                                      EVIDENCE_PREFIX R"("excluded_tail_peak_frame_rms":"0","classification":"none"})"},
                      DecodingFailure{
                          "count_not_an_integer",
                          R"({"version":1.5,"frame_length_ms":20,"analyzed_duration_ms":10,"excluded_tail_ms":0,)"
                          R"("weak_active_frames":0,"weak_longest_run_frames":0,"strong_active_frames":0,)"
                          R"("strong_longest_run_frames":0,"peak_frame_rms":0,"excluded_tail_peak_frame_rms":0,)"
                          R"("classification":"none"})"},
                      DecodingFailure{"not_an_object", "[1,2,3]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeechEvidenceV1, DecodesEveryClassificationText) {
    // Each class's text must decode back to the same enumerator.
    for (auto classification : {Classification::none, Classification::weak, Classification::strong}) {
        SpeechEvidenceV1 evidence;
        evidence.classification = classification;
        EXPECT_EQ(SpeechEvidenceV1::fromJson(nlohmann::json::parse(evidence.toJson().dump())).classification,
                  classification);
    }
}

TEST(VADSegment, EqualWhenAllFourFieldsAreEqual) {
    const auto id = platform::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value();
    const VADSegment segment{id, 100, 900, 16000};
    EXPECT_EQ(segment, (VADSegment{id, 100, 900, 16000}));
    // Changing only the third, fourth or first value is enough to make two segments unequal.
    EXPECT_NE(segment, (VADSegment{id, 100, 901, 16000}));
    EXPECT_NE(segment, (VADSegment{id, 100, 900, 48000}));
    EXPECT_NE(segment, (VADSegment{platform::Uuid{}, 100, 900, 16000}));
}

} // namespace
} // namespace orvane
