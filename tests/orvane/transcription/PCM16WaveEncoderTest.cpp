/*
 * Checks encodePCM16WAV, which turns float samples and a sample rate into a mono 16-bit
 * little-endian WAV byte vector: a fixed 44-byte header followed by two bytes per sample in input
 * order. Samples are scaled by 32767, clamped and rounded half away from zero. The rate is rounded
 * to whole hertz and must land between 1 and 2147483647. Bad rates and captures whose data size
 * cannot fit the header throw PCM16WaveEncoderError, and a last test has ffprobe read a written
 * file.
 */
#include "orvane/transcription/PCM16WaveEncoder.h"

#include "tests/orvane/capture/AudioToolRunner.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <sys/mman.h>

namespace orvane {
namespace {

// Reads a little-endian 32-bit header field; the tests use offset 4 for the RIFF size, 24 for the
// rate, 28 for the byte rate and 40 for the data size.
std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Sample i starts at byte 44 + 2i. The two bytes are joined little-endian and then reinterpreted
// as signed, so a stored -1 reads back as -1 rather than 65535.
std::int16_t sampleAt(const std::vector<std::uint8_t>& bytes, std::size_t index) {
    const std::size_t offset = kPCM16WaveHeaderBytes + 2 * index;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8));
}

TEST(PCM16WaveEncoder, WritesTheExactCanonicalHeader) {
    const std::vector<float> samples{0.0f, 0.5f, -0.5f};
    const auto wav = encodePCM16WAV(samples, 16000);

    // Compared byte for byte, so any change to field order, widths or endianness in the header
    // fails here.
    const std::vector<std::uint8_t> expectedHeader{
        'R', 'I', 'F',  'F',  42, 0, 0, 0,    'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,  0,   0, 0, 1, 0,
        1,   0,   0x80, 0x3E, 0,  0, 0, 0x7D, 0,   0,   2,   0,   16,  0,   'd', 'a', 't', 'a', 6, 0, 0, 0};
    ASSERT_EQ(wav.size(), 44u + 6u);
    EXPECT_EQ(std::vector<std::uint8_t>(wav.begin(), wav.begin() + 44), expectedHeader);
}

TEST(PCM16WaveEncoder, AnEmptyCaptureIsExactlyTheHeader) {
    const auto wav = encodePCM16WAV({}, 44100);
    ASSERT_EQ(wav.size(), kPCM16WaveHeaderBytes);
    // With no data, the RIFF size is only the 36 header bytes that follow it and the data size is
    // 0. The byte rate is twice the rate: 88200 for 44100 Hz.
    EXPECT_EQ(u32At(wav, 4), 36u);
    EXPECT_EQ(u32At(wav, 40), 0u);
    EXPECT_EQ(u32At(wav, 24), 44100u);
    EXPECT_EQ(u32At(wav, 28), 88200u);
}

struct SampleCase {
    float input;
    std::int16_t expected;
};

class PCM16WaveSamples : public ::testing::TestWithParam<SampleCase> {};

// One sample per case, so the file is 44 + 2 = 46 bytes.
TEST_P(PCM16WaveSamples, ScalesBy32767ClampsAndRoundsHalvesAway) {
    const std::vector<float> samples{GetParam().input};
    const auto wav = encodePCM16WAV(samples, 16000);
    ASSERT_EQ(wav.size(), 46u);
    EXPECT_EQ(sampleAt(wav, 0), GetParam().expected);
}

// 0.5 * 32767 = 16383.5 rounds away from zero to 16384. Infinities and values beyond ±1 clamp to
// ±32767, never -32768, and NaN encodes as 32767. 0.99999994 * 32767 ≈ 32766.998 rounds to 32767.
INSTANTIATE_TEST_SUITE_P(Table, PCM16WaveSamples,
                         ::testing::Values(SampleCase{1.0f, 32767}, SampleCase{2.0f, 32767},
                                           SampleCase{std::numeric_limits<float>::quiet_NaN(), 32767},
                                           SampleCase{std::numeric_limits<float>::infinity(), 32767},
                                           SampleCase{-std::numeric_limits<float>::infinity(), -32767},
                                           SampleCase{-1.0f, -32767}, SampleCase{-5.0f, -32767},
                                           SampleCase{0.5f, 16384}, SampleCase{-0.5f, -16384}, SampleCase{0.0f, 0},
                                           SampleCase{1.0f / 32767.0f, 1}, SampleCase{0.99999994f, 32767}));

struct RateCase {
    double rate;
    std::uint32_t expected;
};

class PCM16WaveRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(PCM16WaveRates, RoundsTheRateToWholeHertz) {
    const auto wav = encodePCM16WAV(std::vector<float>{0.25f}, GetParam().rate);
    EXPECT_EQ(u32At(wav, 24), GetParam().expected);
    EXPECT_EQ(u32At(wav, 28), GetParam().expected * 2);
}

// 0.5 and 44099.5 round half away from zero to 1 and 44100, 47999.4 drops to 47999, and 2147483647
// is the largest rate accepted.
INSTANTIATE_TEST_SUITE_P(Table, PCM16WaveRates,
                         ::testing::Values(RateCase{0.5, 1}, RateCase{44099.5, 44100}, RateCase{16000, 16000},
                                           RateCase{47999.4, 47999}, RateCase{2147483647.0, 2147483647u}));

class PCM16WaveInvalidRates : public ::testing::TestWithParam<double> {};

TEST_P(PCM16WaveInvalidRates, RefusesRatesThatRoundBelowOneOrDoNotFit) {
    try {
        encodePCM16WAV(std::vector<float>{0.1f}, GetParam());
        FAIL() << "accepted " << GetParam();
    } catch (const PCM16WaveEncoderError& error) {
        EXPECT_EQ(error, PCM16WaveEncoderError::invalidSampleRate());
        EXPECT_STREQ(error.what(), "Unable to encode the captured audio because the sample rate is invalid.");
    }
}

// 0.4 rounds to 0, and 2147483647.5 rounds to 2147483648, one past the largest accepted rate.
// Infinities and NaN have no whole-hertz value.
INSTANTIATE_TEST_SUITE_P(Table, PCM16WaveInvalidRates,
                         ::testing::Values(0.4, 0.0, -16000.0, 2147483647.5, 1e300,
                                           std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity(),
                                           std::numeric_limits<double>::quiet_NaN()));

TEST(PCM16WaveEncoder, IsFortyFourBytesPlusTwoPerSampleInInputOrder) {
    std::vector<float> samples(1001);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Sample i is i/1000 - 0.5, so index 0 is -0.5 → -16384, index 500 is 0 and index 1000 is
        // 0.5 → 16384. The data size is 1001 * 2 = 2002 and the RIFF size is 2002 + 36 = 2038.
        samples[i] = static_cast<float>(i) / 1000.0f - 0.5f;
    }
    const auto wav = encodePCM16WAV(samples, 22050);
    ASSERT_EQ(wav.size(), 44u + 2u * samples.size());
    EXPECT_EQ(u32At(wav, 40), 2002u);
    EXPECT_EQ(u32At(wav, 4), 2038u);
    EXPECT_EQ(sampleAt(wav, 0), -16384);
    EXPECT_EQ(sampleAt(wav, 500), 0);
    EXPECT_EQ(sampleAt(wav, 1000), 16384);
}

TEST(PCM16WaveEncoder, RefusesACaptureWhoseDataSizeDoesNotFitTheHeader) {
    // Reserved but never touched: the size alone must be refused before any sample is read.
    const std::size_t count = kPCM16WaveMaximumSamples + 1;
    // PROT_NONE with MAP_NORESERVE reserves address space for one sample past the maximum without
    // committing memory, and any read of it would fault the test.
    void* memory =
        ::mmap(nullptr, count * sizeof(float), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    try {
        encodePCM16WAV(std::span(static_cast<const float*>(memory), count), 16000);
        ADD_FAILURE() << "accepted an oversized capture";
    } catch (const PCM16WaveEncoderError& error) {
        EXPECT_EQ(error.code(), PCM16WaveEncoderErrorCode::recordingTooLong);
    }
    ::munmap(memory, count * sizeof(float));
}

// Errors compare by their case, so two separately made invalidSampleRate errors are equal.
TEST(PCM16WaveEncoder, ErrorsCompareByCase) {
    EXPECT_EQ(PCM16WaveEncoderError::invalidSampleRate(), PCM16WaveEncoderError::invalidSampleRate());
    EXPECT_FALSE(PCM16WaveEncoderError::invalidSampleRate() == PCM16WaveEncoderError::recordingTooLong());
}

// Skipped when ffprobe cannot be found. Otherwise a 0.5 s duration at 44100 Hz means 22050 mono
// 16-bit samples, which ffprobe must report as pcm_s16le, one channel, at that rate.
TEST(PCM16WaveEncoder, FfprobeReadsTheFileWithItsRateChannelsAndDuration) {
    const auto ffprobe = testsupport::findTool("ffprobe");
    if (!ffprobe) {
        GTEST_SKIP() << "ffprobe is not installed";
    }
    testsupport::TemporaryDirectory scratch;
    const auto path = scratch.path() / "capture.wav";
    testsupport::writeFile(path, encodePCM16WAV(testsupport::speechLikeSignal(22050, 44100), 44100));

    // ffprobe runs in the scratch directory and prints each field as a key=value line without
    // section wrappers, so the checks search the output for plain substrings.
    const auto result =
        testsupport::runTool(*ffprobe,
                             {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels,duration", "-of",
                              "default=noprint_wrappers=1", path.string()},
                             scratch.path());
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(result.output.find("codec_name=pcm_s16le"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("sample_rate=44100"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("channels=1"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("duration=0.500000"), std::string::npos) << result.output;
}

} // namespace
} // namespace orvane
