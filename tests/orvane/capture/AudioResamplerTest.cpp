/*
 * Checks the resampler that converts captured audio to the rates the encoders take, and the
 * soxr-backed converter beneath it. Conversions that must sound right run through the real soxr
 * converter. Refusals, pass-through and error mapping use a simulated converter that counts its
 * conversions and can be told to fail. The helpers build a sine tone and measure its level and
 * pitch, so a test can check that a resampled tone keeps both.
 */
#include "orvane/capture/AudioResampler.h"

#include "platform/linux/media/SoxrSampleRateConverter.h"
#include "platform/sim/SimSampleRateConverter.h"
#include "tests/orvane/capture/AudioToolRunner.h"

#include <gtest/gtest.h>
#include <soxr.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

namespace orvane {
namespace {

using platform::SampleRateConverterErrorCode;

// A sine of the given amplitude sampled at rate; with the default 0.5 its RMS is 0.5 / √2 ≈ 0.354.
std::vector<float> tone(std::size_t count, double rate, double frequency, double amplitude = 0.5) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate));
    }
    return samples;
}

// Sums in double for precision over long spans; an empty span gives 0 rather than 0 / 0.
double rms(std::span<const float> samples) {
    double sum = 0;
    for (float s : samples) {
        sum += static_cast<double>(s) * s;
    }
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Upward zero crossings per second: a cheap frequency estimate.
double frequencyOf(std::span<const float> samples, double rate) {
    // For example, 8000 samples at 16000 Hz of a 440 Hz tone hold about 220 upward crossings, and
    // 220 × 16000 / 8000 = 440.
    std::size_t crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        crossings += samples[i - 1] < 0 && samples[i] >= 0;
    }
    return static_cast<double>(crossings) * rate / static_cast<double>(samples.size());
}

// Returns the code of the AudioResamplerError that the call throws. If nothing is thrown, the test
// is marked failed, and any other exception type escapes the helper.
AudioResamplerErrorCode codeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const AudioResamplerError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no AudioResamplerError thrown";
    return AudioResamplerErrorCode::conversionFailed;
}

struct RateCase {
    double from;
    double to;
};

class AudioResamplerRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(AudioResamplerRates, ConvertsHalfASecondToTheTargetLengthKeepingPitchAndLevel) {
    const auto [from, to] = GetParam();
    platform::linux_host::SoxrSampleRateConverter converter;
    const AudioResampler resampler(converter);
    // Half a second of input: at 44100 that is 22050 frames, which should become 24000 at 48000.
    const auto count = static_cast<std::size_t>(from / 2);
    const auto input = tone(count, from, 440);

    const auto output = resampler.resample(input, from, to);

    const double expected = static_cast<double>(count) * to / from;
    EXPECT_NEAR(static_cast<double>(output.size()), expected, 1.0);
    // The output may run past the exact length only by the resampler's margin above the rounded-up
    // target.
    EXPECT_LE(output.size(), static_cast<std::size_t>(std::ceil(expected)) + AudioResampler::kOutputMarginFrames);
    // Away from the edges, where the filter settles, the tone keeps its level and its pitch.
    const auto middle = std::span(output).subspan(output.size() / 4, output.size() / 2);
    EXPECT_NEAR(rms(middle), 0.5 / std::sqrt(2.0), 0.005);
    EXPECT_NEAR(frequencyOf(middle, to), 440, 10);
}

INSTANTIATE_TEST_SUITE_P(CaptureRatesToEncoderRates, AudioResamplerRates,
                         ::testing::Values(RateCase{8000, 48000}, RateCase{11025, 48000}, RateCase{16000, 48000},
                                           RateCase{22050, 48000}, RateCase{24000, 48000}, RateCase{32000, 48000},
                                           RateCase{44100, 48000}, RateCase{88200, 48000}, RateCase{96000, 48000},
                                           RateCase{8000, 16000}, RateCase{22050, 16000}, RateCase{32000, 16000},
                                           RateCase{44100, 16000}, RateCase{48000, 16000}, RateCase{96000, 16000},
                                           RateCase{48000, 48000.5}),
                         [](const auto& info) {
                             // Names each case by the source rate and ten times the target rate as
                             // whole numbers. So 48000 to 48000.5 becomes 48000_to_480005, and no
                             // name carries a decimal point.
                             return std::to_string(static_cast<long>(info.param.from)) + "_to_" +
                                    std::to_string(static_cast<long>(info.param.to * 10));
                         });

TEST(AudioResampler, OneSecondAt44100To16000StaysWithinTheOutputCapacity) {
    platform::linux_host::SoxrSampleRateConverter converter;
    // One second at 44100 ideally gives 16000 output frames; the length must also stay within
    // 16512 frames.
    const auto output = AudioResampler(converter).resample(tone(44100, 44100, 300), 44100, 16000);
    EXPECT_NEAR(static_cast<double>(output.size()), 16000, 2);
    EXPECT_LE(output.size(), 16512u);
}

TEST(AudioResampler, RatesCloserThanHalfAHertzPassTheSamplesThrough) {
    platform::sim::SimSampleRateConverter converter;
    const AudioResampler resampler(converter);
    const auto input = tone(1000, 48000, 440);

    // Rates within half a hertz of each other return the input unchanged without calling the
    // converter; a difference of exactly 0.5 is converted.
    EXPECT_EQ(resampler.resample(input, 48000, 48000), input);
    EXPECT_EQ(resampler.resample(input, 48000, 48000.4), input);
    EXPECT_EQ(resampler.resample(input, 48000.4, 48000), input);
    EXPECT_EQ(converter.conversionCount(), 0u);

    EXPECT_NE(resampler.resample(input, 48000, 48000.5).size(), 0u);
    EXPECT_EQ(converter.conversionCount(), 1u);
}

TEST(AudioResampler, AnEmptyInputGivesAnEmptyOutputWithoutAConverter) {
    platform::sim::SimSampleRateConverter converter;
    // The unchanged conversion count shows that empty input returns before any conversion.
    EXPECT_TRUE(AudioResampler(converter).resample({}, 44100, 16000).empty());
    EXPECT_EQ(converter.conversionCount(), 0u);
}

TEST(AudioResampler, FlushesTheConverterTailSoTheEndOfTheInputSurvives) {
    platform::linux_host::SoxrSampleRateConverter converter;
    // Silence, then a tone in the last 50 ms only.
    std::vector<float> input(44100, 0.0f);
    // 2205 frames are 50 ms at 44100, which become about 800 frames at 16000.
    const auto burst = tone(2205, 44100, 1000);
    std::copy(burst.begin(), burst.end(), input.end() - static_cast<std::ptrdiff_t>(burst.size()));

    const auto output = AudioResampler(converter).resample(input, 44100, 16000);
    ASSERT_GE(output.size(), 800u);
    // The final 700 frames must carry most of the burst's RMS of about 0.354, so frames held back
    // in the converter's filter must have been drained.
    EXPECT_GT(rms(std::span(output).last(700)), 0.3);
}

class AudioResamplerUnusableRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(AudioResamplerUnusableRates, RefusesWithConverterUnavailableBeforeConverting) {
    platform::sim::SimSampleRateConverter converter;
    const AudioResampler resampler(converter);
    const auto input = tone(100, 16000, 440);
    // Each case has a zero, negative, infinite or NaN rate on at least one side, and the call must
    // throw before the converter is used.
    EXPECT_EQ(codeOf([&] { resampler.resample(input, GetParam().from, GetParam().to); }),
              AudioResamplerErrorCode::converterUnavailable);
    EXPECT_EQ(converter.conversionCount(), 0u);
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(Table, AudioResamplerUnusableRates,
                         ::testing::Values(RateCase{0, 48000}, RateCase{-44100, 48000}, RateCase{kInfinity, 48000},
                                           RateCase{kNaN, 48000}, RateCase{44100, 0}, RateCase{44100, kNaN},
                                           RateCase{-48000, -48000}, RateCase{kInfinity, kInfinity}));

TEST(AudioResampler, RefusesAnOutputThatWouldNotFitThirtyTwoBitFrameCounts) {
    platform::sim::SimSampleRateConverter converter;
    const auto input = tone(1000, 1000, 10);
    // 1000 frames from 0.001 Hz to 48000 would need 1000 × 48000 / 0.001 = 4.8e10 frames. That is
    // more than a 32-bit count can hold (about 4.29e9), so the call is refused before conversion.
    EXPECT_EQ(codeOf([&] { AudioResampler(converter).resample(input, 0.001, 48000); }),
              AudioResamplerErrorCode::bufferAllocationFailed);
    EXPECT_EQ(converter.conversionCount(), 0u);
}

TEST(AudioResampler, RefusesNonFiniteSamplesAsAFailedConversion) {
    platform::sim::SimSampleRateConverter converter;
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        auto input = tone(100, 16000, 440);
        // The message names the bad sample's index, 42 here, and none of the three values reaches
        // the converter.
        input[42] = bad;
        try {
            AudioResampler(converter).resample(input, 16000, 48000);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const AudioResamplerError& error) {
            EXPECT_EQ(error.code(), AudioResamplerErrorCode::conversionFailed);
            EXPECT_STREQ(error.what(), "Audio resampling failed: sample 42 is not a finite number");
        }
    }
    EXPECT_EQ(converter.conversionCount(), 0u);
}

TEST(AudioResampler, MapsConverterFailuresToItsOwnErrors) {
    platform::sim::SimSampleRateConverter converter;
    const AudioResampler resampler(converter);
    const auto input = tone(100, 16000, 440);

    // Arms a failure for the next conversion, with a detail text.
    converter.failNext(SampleRateConverterErrorCode::unavailable, "no such ratio");
    EXPECT_EQ(codeOf([&] { resampler.resample(input, 16000, 48000); }), AudioResamplerErrorCode::converterUnavailable);

    converter.failNext(SampleRateConverterErrorCode::conversionFailed, "filter exploded");
    try {
        resampler.resample(input, 16000, 48000);
        ADD_FAILURE() << "conversion failure not reported";
    } catch (const AudioResamplerError& error) {
        EXPECT_EQ(error.code(), AudioResamplerErrorCode::conversionFailed);
        // The converter's own text is kept as the detail and appended to the message.
        EXPECT_EQ(error.detail(), "filter exploded");
        EXPECT_STREQ(error.what(), "Audio resampling failed: filter exploded");
    }
}

TEST(AudioResampler, DescribesEachErrorInTheUsersWords) {
    // The two fixed errors have set messages; conversionFailed prefixes its detail.
    EXPECT_STREQ(AudioResamplerError::converterUnavailable().what(),
                 "Unable to configure audio resampling for transcription.");
    EXPECT_STREQ(AudioResamplerError::bufferAllocationFailed().what(),
                 "Unable to allocate audio buffers for transcription.");
    EXPECT_STREQ(AudioResamplerError::conversionFailed("x").what(), "Audio resampling failed: x");
}

TEST(SoxrSampleRateConverter, RefusesUnusableRatesAsUnavailable) {
    platform::linux_host::SoxrSampleRateConverter converter;
    std::vector<float> input(10, 0.1f);
    std::vector<float> output(100);
    try {
        // The soxr converter checks rates on its own, apart from the resampler's check.
        converter.convert(input, kNaN, 48000, output);
        ADD_FAILURE() << "accepted a NaN rate";
    } catch (const platform::SampleRateConverterError& error) {
        EXPECT_EQ(error.code(), SampleRateConverterErrorCode::unavailable);
    }
}

TEST(SoxrSampleRateConverter, ReportsAnOutputTooSmallInsteadOfCuttingTheSignal) {
    platform::linux_host::SoxrSampleRateConverter converter;
    const auto input = tone(16000, 16000, 440);
    // Sixteen guard frames past the 1000 handed to the converter, filled with 7.0, reveal any
    // write beyond the span. One second from 16000 to 48000 needs about 48000 frames, far more
    // than 1000.
    std::vector<float> output(1000 + 16, 7.0f);
    try {
        converter.convert(input, 16000, 48000, std::span(output).first(1000));
        ADD_FAILURE() << "a cut conversion was reported as complete";
    } catch (const platform::SampleRateConverterError& error) {
        EXPECT_EQ(error.code(), SampleRateConverterErrorCode::conversionFailed);
    }
    // Every guard frame must still hold 7.0, so the converter stopped at its span's end.
    for (std::size_t i = 1000; i < output.size(); ++i) {
        EXPECT_EQ(output[i], 7.0f) << "written past the end at " << i;
    }
}

// The converter feeds soxr its input in blocks; the samples must be exactly those of soxr's own one-shot conversion
// of the whole input, for inputs shorter than a block, on a block's edge and spanning several blocks.
TEST(SoxrSampleRateConverter, GivesExactlyTheSamplesOfSoxrsOneShotConversion) {
    // Both an upward ratio (16000 to 48000) and a downward one (48000 to 16000) are covered beside
    // the three 44100 to 48000 lengths.
    for (const auto& [from, to, count] : std::vector<std::tuple<double, double, std::size_t>>{{44100, 48000, 100},
                                                                                              {44100, 48000, 8192},
                                                                                              {44100, 48000, 154'351},
                                                                                              {16000, 48000, 40'000},
                                                                                              {48000, 16000, 96'001}}) {
        SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to) + ", " + std::to_string(count) + " frames");
        std::vector<float> input = tone(count, from, 440);
        for (std::size_t i = 0; i < input.size(); i += 7) {
            input[i] += 0.25f * std::sin(static_cast<float>(i) * 1.3f); // something for every filter band
        }
        // Gives 512 frames of slack above the exact length: for example, 100 × 48000 / 44100 =
        // 108.8, truncated to 108, plus 512 gives 620.
        const std::size_t capacity = static_cast<std::size_t>(static_cast<double>(count) * to / from) + 512;
        std::vector<float> expected(capacity);
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        std::size_t consumed = 0;
        std::size_t produced = 0;
        // Uses a high-quality filter, one mono float channel and a single thread; soxr reports
        // success with a null error.
        ASSERT_EQ(soxr_oneshot(from, to, 1, input.data(), input.size(), &consumed, expected.data(), expected.size(),
                               &produced, &io, &quality, &runtime),
                  nullptr);
        expected.resize(produced);

        platform::linux_host::SoxrSampleRateConverter converter;
        std::vector<float> output(capacity);
        // convert returns the number of frames it wrote, which trims the buffer to the real
        // output.
        output.resize(converter.convert(input, from, to, output));
        ASSERT_EQ(output.size(), expected.size());
        // A bitwise comparison, so even a last-bit rounding difference from block-by-block feeding
        // fails the test.
        EXPECT_EQ(std::memcmp(output.data(), expected.data(), output.size() * sizeof(float)), 0);
    }
}

} // namespace
} // namespace orvane
