/*
 * Exercises AACm4aEncoder, which turns captured float samples into the bytes of an M4A file. It
 * validates the input, resamples to 16 kHz when needed, and writes through an AAC file writer into
 * a private per-user temporary folder. It then hands back the bytes and leaves no file behind. The
 * fixture can pair the encoder with simulated writers and converters that record calls and inject
 * failures. It can also use the real libav and soxr back ends, whose output is checked with
 * ffprobe when that tool is installed. The parameterised suites cover writer failures, invalid
 * input and probed output, and each case is named by its name field.
 */
#include "orvane/capture/AACm4aEncoder.h"

#include "platform/linux/media/LibavAacFileWriter.h"
#include "platform/linux/media/SoxrSampleRateConverter.h"
#include "platform/sim/SimAacFileWriter.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimSampleRateConverter.h"
#include "tests/orvane/capture/AudioToolRunner.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvane {
namespace {

using platform::AacFileWriterErrorCode;

class AACm4aEncoderTest : public ::testing::Test {
protected:
    // The temporary directory is created up front, so the tests only observe the encoder creating
    // its private folder inside it.
    AACm4aEncoderTest() { std::filesystem::create_directories(fileSystem_.temporaryDirectory()); }

    // A new encoder is built on each call, but the fixture's file system, crypto, log and doubles
    // are shared. Calls recorded by the simulated writer therefore accumulate across encoders
    // within one test.
    AACm4aEncoder encoder(platform::AacFileWriter& writer, platform::SampleRateConverter& converter) {
        return AACm4aEncoder(AudioResampler(converter), writer, fileSystem_, crypto_,
                             platform::Logger(log_, "com.varnel.dictation", "audio"));
    }

    // The expected private folder is "orvane-" followed by the effective user ID, for example
    // orvane-1000 when the euid is 1000.
    std::filesystem::path privateFolder() const {
        return fileSystem_.temporaryDirectory() / ("orvane-" + std::to_string(::geteuid()));
    }

    // Every file left in the private temporary folder.
    std::vector<std::filesystem::path> leftovers() const {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::exists(privateFolder())) {
            for (const auto& entry : std::filesystem::directory_iterator(privateFolder())) {
                files.push_back(entry.path());
            }
        }
        return files;
    }

    // Declared first because fileSystem_ is built on its path, and members are initialised in
    // declaration order.
    testsupport::TemporaryDirectory scratch_;
    platform::sim::SimFileSystem fileSystem_{scratch_.path()};
    platform::sim::SimCrypto crypto_{11};
    platform::sim::SimLog log_;
    platform::linux_host::SoxrSampleRateConverter soxr_;
    platform::linux_host::LibavAacFileWriter libav_;
    platform::sim::SimAacFileWriter simWriter_;
    platform::sim::SimSampleRateConverter simConverter_;
};

// Accepts bytes whose box type at offsets 4 to 7 reads "ftyp", the first box of an MP4-family
// file. The 12-byte minimum also keeps that slice in range.
bool isM4a(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 12 && std::string(bytes.begin() + 4, bytes.begin() + 8) == "ftyp";
}

TEST_F(AACm4aEncoderTest, NamesTheTemporaryFileAfterAnUpperCaseUuid) {
    const auto uuid = platform::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f").value();
    EXPECT_EQ(AACm4aEncoder::temporaryFileName(uuid), "dictation-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.m4a");
}

// The simulated writer's bytes begin with its SIMAAC marker, so the returned bytes came from the
// written file. The recorded call shows 1600 mono samples at 16 kHz and 32 kbit/s.
TEST_F(AACm4aEncoderTest, WritesThroughAPrivateFileThatIsGoneAfterwards) {
    const auto bytes = encoder(simWriter_, simConverter_).encode(std::vector<float>(1600, 0.1f), 16000);

    ASSERT_EQ(simWriter_.calls().size(), 1u);
    const auto call = simWriter_.calls().front();
    EXPECT_EQ(call.path.parent_path(), privateFolder());
    // The pattern requires an upper-case version-4 UUID: the third group starts with 4, and the
    // fourth starts with 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(call.path.filename().string(),
                                 std::regex("dictation-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                            "[0-9A-F]{12}\\.m4a")))
        << call.path;
    EXPECT_EQ(call.sampleCount, 1600u);
    EXPECT_EQ(call.settings.sampleRate, 16000.0);
    EXPECT_EQ(call.settings.channelCount, 1);
    EXPECT_EQ(call.settings.bitRate, 32000);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "SIMAAC");
    EXPECT_TRUE(leftovers().empty());

    // The private folder stays behind with mode 0700, owner-only access, even though its file is
    // deleted.
    struct stat folder {};
    ASSERT_EQ(::stat(privateFolder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// 16000.3 Hz lies within half a hertz of 16 kHz, so 1600 samples go straight through. At 44100 Hz
// the converter runs once, and 4410 samples (0.1 s) become 1600 at 16 kHz.
TEST_F(AACm4aEncoderTest, RatesWithinHalfAHertzOf16kAreNotResampled) {
    auto aac = encoder(simWriter_, simConverter_);
    aac.encode(std::vector<float>(1600, 0.1f), 16000.3);
    EXPECT_EQ(simConverter_.conversionCount(), 0u);
    EXPECT_EQ(simWriter_.calls().back().sampleCount, 1600u);

    aac.encode(std::vector<float>(4410, 0.1f), 44100);
    EXPECT_EQ(simConverter_.conversionCount(), 1u);
    EXPECT_EQ(simWriter_.calls().back().sampleCount, 1600u);
}

// Resampling comes before writing. A converter failure therefore surfaces as AudioResamplerError,
// and the writer is never called.
TEST_F(AACm4aEncoderTest, AResamplingFailureCreatesNoFile) {
    simConverter_.failNext(platform::SampleRateConverterErrorCode::conversionFailed, "broken");
    EXPECT_THROW(encoder(simWriter_, simConverter_).encode(std::vector<float>(4410, 0.1f), 44100), AudioResamplerError);
    EXPECT_TRUE(simWriter_.calls().empty());
    EXPECT_TRUE(leftovers().empty());
}

struct WriterFailureCase {
    const char* name;
    AacFileWriterErrorCode writerCode;
    AACm4aEncoderErrorCode expected;
    const char* description;
};

class AACm4aWriterFailures : public AACm4aEncoderTest, public ::testing::WithParamInterface<WriterFailureCase> {};

// Each writer error code maps to the matching encoder code, and the message puts the encoder's
// prefix before the writer's text. Even after a failure, the path the writer used must no longer
// exist.
TEST_P(AACm4aWriterFailures, MapsTheFailureAndRemovesTheFile) {
    const auto& c = GetParam();
    simWriter_.failNext(c.writerCode, "disk on fire");
    try {
        encoder(simWriter_, simConverter_).encode(std::vector<float>(1600, 0.1f), 16000);
        FAIL() << "no error";
    } catch (const AACm4aEncoderError& error) {
        EXPECT_EQ(error.code(), c.expected);
        EXPECT_STREQ(error.what(), c.description);
    }
    ASSERT_EQ(simWriter_.calls().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(simWriter_.calls().front().path));
    EXPECT_TRUE(leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, AACm4aWriterFailures,
                         ::testing::Values(WriterFailureCase{"open", AacFileWriterErrorCode::writerUnavailable,
                                                             AACm4aEncoderErrorCode::writerUnavailable,
                                                             "Failed to create AAC/M4A writer: disk on fire"},
                                           WriterFailureCase{"write", AacFileWriterErrorCode::writeFailed,
                                                             AACm4aEncoderErrorCode::writeFailed,
                                                             "AAC encoding failed: disk on fire"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pre-existing folder with mode 0777 makes the encoder refuse with writerUnavailable before any
// writer call.
TEST_F(AACm4aEncoderTest, RefusesAPrivateFolderThatOthersCanEnter) {
    std::filesystem::create_directories(privateFolder());
    ::chmod(privateFolder().c_str(), 0777);
    try {
        encoder(simWriter_, simConverter_).encode(std::vector<float>(1600, 0.1f), 16000);
        FAIL() << "wrote into a folder open to everyone";
    } catch (const AACm4aEncoderError& error) {
        EXPECT_EQ(error.code(), AACm4aEncoderErrorCode::writerUnavailable);
    }
    EXPECT_TRUE(simWriter_.calls().empty());
}

// A symbolic link in place of the folder is refused even when its target is owner-only. Nothing
// may be written through the link into the target.
TEST_F(AACm4aEncoderTest, RefusesASymbolicLinkInPlaceOfThePrivateFolder) {
    const auto elsewhere = scratch_.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);
    std::filesystem::create_directory_symlink(elsewhere, privateFolder());
    EXPECT_THROW(encoder(simWriter_, simConverter_).encode(std::vector<float>(1600, 0.1f), 16000), AACm4aEncoderError);
    EXPECT_TRUE(simWriter_.calls().empty());
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// Two threads on one encoder must get distinct file names; otherwise one call's write or removal
// would hit the other call's file.
TEST_F(AACm4aEncoderTest, TwoConcurrentCallsUseDifferentFiles) {
    auto aac = encoder(simWriter_, simConverter_);
    std::thread other([&] { aac.encode(std::vector<float>(800, 0.1f), 16000); });
    aac.encode(std::vector<float>(800, 0.1f), 16000);
    other.join();

    const auto calls = simWriter_.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].path, calls[1].path);
    EXPECT_TRUE(leftovers().empty());
}

struct RefusalCase {
    const char* name;
    std::size_t count;
    double rate;
    std::size_t badIndex;
    float badValue;
};

class AACm4aRefusals : public AACm4aEncoderTest, public ::testing::WithParamInterface<RefusalCase> {};

// Validation runs before resampling and before any file exists, so neither double records
// anything. The message must begin with the fixed prefix, which rfind at position 0 checks.
TEST_P(AACm4aRefusals, RefusesWithInvalidInputBeforeAnyFileExists) {
    const auto& c = GetParam();
    std::vector<float> samples(c.count, 0.1f);
    if (c.badIndex < samples.size()) {
        samples[c.badIndex] = c.badValue;
    }
    try {
        encoder(simWriter_, simConverter_).encode(samples, c.rate);
        FAIL() << "accepted";
    } catch (const AACm4aEncoderError& error) {
        EXPECT_EQ(error.code(), AACm4aEncoderErrorCode::invalidInput);
        EXPECT_EQ(std::string(error.what()).rfind("Unable to encode the captured audio as AAC: ", 0), 0u);
    }
    EXPECT_TRUE(simWriter_.calls().empty());
    EXPECT_EQ(simConverter_.conversionCount(), 0u);
}

// A sentinel for cases without a bad sample: it exceeds every vector size, so the refusal test
// leaves all samples at 0.1.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// 660 * 100 + 1 samples at 100 Hz is one sample over 660 seconds of audio. The NaN-rate case has
// no samples, so the rate alone must cause the refusal. The infinite sample sits at the last index
// of a 44.1 kHz buffer and must be caught before resampling.
INSTANTIATE_TEST_SUITE_P(
    Table, AACm4aRefusals,
    ::testing::Values(RefusalCase{"zero_rate", 1600, 0, kNone, 0}, RefusalCase{"negative_rate", 1600, -1, kNone, 0},
                      RefusalCase{"nan_rate", 0, std::numeric_limits<double>::quiet_NaN(), kNone, 0},
                      RefusalCase{"infinite_rate", 1600, std::numeric_limits<double>::infinity(), kNone, 0},
                      RefusalCase{"longer_than_a_recording", 660 * 100 + 1, 100, kNone, 0},
                      RefusalCase{"nan_sample", 1600, 16000, 3, std::numeric_limits<float>::quiet_NaN()},
                      RefusalCase{"infinite_sample", 4410, 44100, 4409, std::numeric_limits<float>::infinity()}),
    [](const auto& info) { return std::string(info.param.name); });

// Each factory adds its own fixed prefix to the detail text. bufferAllocationFailed takes no
// detail and gives a complete sentence.
TEST(AACm4aEncoderError, DescribesEachCase) {
    EXPECT_STREQ(AACm4aEncoderError::writerUnavailable("m").what(), "Failed to create AAC/M4A writer: m");
    EXPECT_STREQ(AACm4aEncoderError::writeFailed("m").what(), "AAC encoding failed: m");
    EXPECT_STREQ(AACm4aEncoderError::fileReadFailed("m").what(), "Failed to read the encoded AAC/M4A file: m");
    EXPECT_STREQ(AACm4aEncoderError::bufferAllocationFailed().what(),
                 "Failed to allocate PCM buffer for AAC encoding.");
}

// Through the real back ends, an empty capture at 48 kHz still yields an M4A container. ffprobe
// may print nothing or a zero frame count for its stream.
TEST_F(AACm4aEncoderTest, AnEmptyCaptureGivesAnM4aFileWithoutFrames) {
    const auto bytes = encoder(libav_, soxr_).encode({}, 48000);
    EXPECT_TRUE(isM4a(bytes));
    EXPECT_TRUE(leftovers().empty());

    // When ffprobe is missing, only the probe is skipped; the container check above has already
    // run.
    const auto ffprobe = testsupport::findTool("ffprobe");
    if (!ffprobe) {
        GTEST_SKIP() << "ffprobe is not installed";
    }
    const auto path = scratch_.path() / "empty.m4a";
    testsupport::writeFile(path, bytes);
    const auto result = testsupport::runTool(
        *ffprobe,
        {"-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path.string()},
        scratch_.path());
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_TRUE(result.output.empty() || result.output == "0\n") << result.output;
}

struct ProbeCase {
    const char* name;
    std::size_t count;
    double rate;
    double seconds;
};

class AACm4aProbed : public AACm4aEncoderTest, public ::testing::WithParamInterface<ProbeCase> {};

// Real output must decode as AAC-LC at 16 kHz mono and keep the capture's duration to within a
// millisecond. For example, 66150 samples at 44.1 kHz must probe as 1.5 s.
TEST_P(AACm4aProbed, FfprobeReadsAacLcAt16kMonoWithTheCapturesDuration) {
    const auto ffprobe = testsupport::findTool("ffprobe");
    if (!ffprobe) {
        GTEST_SKIP() << "ffprobe is not installed";
    }
    const auto& c = GetParam();
    const auto bytes = encoder(libav_, soxr_).encode(testsupport::speechLikeSignal(c.count, c.rate), c.rate);
    ASSERT_TRUE(isM4a(bytes));
    EXPECT_TRUE(leftovers().empty());

    const auto path = scratch_.path() / "capture.m4a";
    testsupport::writeFile(path, bytes);
    const auto result =
        testsupport::runTool(*ffprobe,
                             {"-v", "error", "-show_entries", "stream=codec_name,profile,sample_rate,channels,duration",
                              "-of", "default=noprint_wrappers=1", path.string()},
                             scratch_.path());
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(result.output.find("codec_name=aac\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("profile=LC\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("sample_rate=16000\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("channels=1\n"), std::string::npos) << result.output;
    // The container states durations in whole milliseconds.
    const auto at = result.output.find("duration=");
    ASSERT_NE(at, std::string::npos) << result.output;
    // Adding 9 skips the characters of "duration=", and stod stops reading at the following
    // newline.
    EXPECT_NEAR(std::stod(result.output.substr(at + 9)), c.seconds, 0.001) << result.output;
}

// The odd-length case, 48123 samples at 48 kHz or about 1.0026 s, checks that the duration is kept
// to within the millisecond tolerance.
INSTANTIATE_TEST_SUITE_P(Table, AACm4aProbed,
                         ::testing::Values(ProbeCase{"one_second_at_16k", 16000, 16000, 1.0},
                                           ProbeCase{"slightly_off_16k", 8000, 16000.3, 0.5},
                                           ProbeCase{"one_and_a_half_seconds_at_44k1", 66150, 44100, 1.5},
                                           ProbeCase{"two_seconds_at_48k", 96000, 48000, 2.0},
                                           ProbeCase{"odd_length_at_48k", 48123, 48000, 48123.0 / 48000}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane
