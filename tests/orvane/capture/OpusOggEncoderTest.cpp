/*
 * Tests OpusOggEncoder, which turns a float capture at any sample rate into an Ogg Opus file: an
 * OpusHead page, an OpusTags page, then one page per 960-sample packet. Expected values are
 * derived independently of the class. The pre-skip comes from a separately configured libopus
 * encoder, page structure from the test reader, and audio from a libopus decoder that applies
 * pre-skip and the final granule as a player would. The fixture builds a new encoder per call from
 * a seeded sim crypto (for serial numbers) and a soxr resampler. Other tests use sim or real
 * doubles to check the resampling threshold, error propagation, serial uniqueness, codec-state
 * reset and input refusals. Optional opusinfo and ffmpeg runs check that outside tools accept the
 * files.
 */
#include "orvane/capture/OpusOggEncoder.h"

#include "orvane/capture/OggPageWriter.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/media/SoxrSampleRateConverter.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimSampleRateConverter.h"
#include "tests/orvane/capture/AudioToolRunner.h"
#include "tests/orvane/capture/OggTestReader.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace orvane {
namespace {

using testsupport::OggTestPage;

// The lookahead of an encoder configured like ours, asked independently of the class under test.
int referenceLookahead() {
    // 48 kHz mono VoIP, 32 kbit/s constant bitrate, voice signal, complexity 5; the lookahead
    // depends on this setup, so it is queried rather than hard-coded.
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(32000));
    opus_encoder_ctl(encoder, OPUS_SET_VBR(0));
    opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(5));
    opus_int32 lookahead = 0;
    // The lookahead is in samples at 48 kHz and becomes the expected OpusHead pre-skip.
    opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&lookahead));
    opus_encoder_destroy(encoder);
    return lookahead;
}

// A parse failure is recorded as a test failure and yields no pages, so callers' size assertions
// fail instead of indexing garbage.
std::vector<OggTestPage> pagesOf(const std::vector<std::uint8_t>& file) {
    auto pages = testsupport::readOggPages(file);
    EXPECT_TRUE(pages.has_value());
    return pages.value_or(std::vector<OggTestPage>{});
}

// What a standard decoder plays: every packet decoded at 48 kHz, the pre-skip dropped at the start and the stream cut
// at the last granule position.
std::vector<float> decodeLikeAPlayer(const std::vector<OggTestPage>& pages) {
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
    std::vector<float> pcm;
    // 5760 samples is 120 ms at 48 kHz, the longest frame one Opus packet can decode to.
    std::vector<float> frame(5760);
    // Pages 0 and 1 are the OpusHead and OpusTags headers, and every later page holds exactly one
    // packet, so each body is fed to the decoder whole.
    for (std::size_t i = 2; i < pages.size(); ++i) {
        const int decoded =
            opus_decode_float(decoder, pages[i].body.data(), static_cast<opus_int32>(pages[i].body.size()),
                              frame.data(), static_cast<int>(frame.size()), 0);
        EXPECT_GT(decoded, 0) << "page " << i;
        pcm.insert(pcm.end(), frame.begin(), frame.begin() + std::max(decoded, 0));
    }
    opus_decoder_destroy(decoder);
    // Pre-skip is the little-endian 16-bit field at bytes 10–11 of OpusHead.
    const int preSkip = pages[0].body[10] | pages[0].body[11] << 8;
    // The final granule counts the pre-skip samples too, so playable output is end − preSkip
    // samples; for an empty capture end equals the pre-skip and nothing is returned.
    const std::uint64_t end = pages.back().granulePosition;
    if (end < static_cast<std::uint64_t>(preSkip) || end > pcm.size()) {
        ADD_FAILURE() << "end granule " << end << " outside the decoded " << pcm.size() << " samples";
        return {};
    }
    return {pcm.begin() + preSkip, pcm.begin() + static_cast<std::ptrdiff_t>(end)};
}

// Normalised correlation over the shorter length; returns 0 when either side is silent rather than
// dividing by zero.
double correlation(std::span<const float> a, std::span<const float> b) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return aa == 0 || bb == 0 ? 0 : ab / std::sqrt(aa * bb);
}

class OpusOggEncoderTest : public ::testing::Test {
protected:
    std::vector<std::uint8_t> encode(std::span<const float> samples, double rate) {
        // A fresh encoder per call, so each file gets its own serial and codec state.
        OpusOggEncoder encoder(crypto_, AudioResampler(soxr_));
        return encoder.encode(samples, rate);
    }

    // A fixed seed makes the serial numbers drawn through this crypto repeatable.
    platform::sim::SimCrypto crypto_{7};
    platform::linux_host::SoxrSampleRateConverter soxr_;
    const int lookahead_ = referenceLookahead();
};

TEST_F(OpusOggEncoderTest, PreSkipIsTheEncodersRealLookahead) {
    OpusOggEncoder encoder(crypto_, AudioResampler(soxr_));
    EXPECT_EQ(encoder.preSkip(), lookahead_);
    EXPECT_GT(lookahead_, 0);
    // The pre-skip must fit within one frame, which the packet-count formula below relies on.
    EXPECT_LT(lookahead_, OpusOggEncoder::kFrameSize);
}

TEST_F(OpusOggEncoderTest, WritesTheIdentificationAndCommentHeadersByteForByte) {
    const auto pages = pagesOf(encode(std::vector<float>(960, 0.0f), 48000));
    ASSERT_GE(pages.size(), 3u);

    // OpusHead: magic, version 1, one channel, pre-skip little-endian, input rate 48000 (0xBB80)
    // little-endian, zero output gain and mapping family 0.
    std::vector<std::uint8_t> head{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1};
    head.push_back(static_cast<std::uint8_t>(lookahead_ & 0xFF));
    head.push_back(static_cast<std::uint8_t>(lookahead_ >> 8));
    head.insert(head.end(), {0x80, 0xBB, 0x00, 0x00, 0, 0, 0});
    EXPECT_EQ(pages[0].body, head);
    EXPECT_EQ(pages[0].headerType, OggPageWriter::kBeginningOfStream);
    EXPECT_EQ(pages[0].granulePosition, 0u);
    EXPECT_EQ(pages[0].sequenceNumber, 0u);

    // OpusTags: magic, a vendor length of 6 as a little-endian 32-bit value, the six-byte vendor
    // string, then a user comment count of 0.
    const std::vector<std::uint8_t> tags{'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 6, 0, 0,
                                         0,   'O', 'r', 'v', 'a', 'n', 'e', 0,   0, 0, 0};
    EXPECT_EQ(pages[1].body, tags);
    EXPECT_EQ(pages[1].headerType, 0);
    EXPECT_EQ(pages[1].granulePosition, 0u);
    EXPECT_EQ(pages[1].sequenceNumber, 1u);
}

// A capture, its rate, and how many samples it spans once at 48 kHz.
struct PageLayoutCase {
    const char* name;
    std::size_t sampleCount;
    double rate;
    std::size_t capturedAt48k; // samples the capture has at 48 kHz
};

class OpusOggPageLayout : public OpusOggEncoderTest, public ::testing::WithParamInterface<PageLayoutCase> {};

TEST_P(OpusOggPageLayout, OnePacketPerPageWithGranulesThatCountThePreSkip) {
    const auto& c = GetParam();
    const auto file = encode(testsupport::speechLikeSignal(c.sampleCount, c.rate), c.rate);
    const auto pages = pagesOf(file);

    // The encoder must also push the lookahead through the codec, so packets = ceil((captured +
    // lookahead) / 960); an empty capture still needs one packet since 0 < lookahead < 960.
    const std::size_t expectedPackets = (c.capturedAt48k + lookahead_ + 959) / 960;
    ASSERT_EQ(pages.size(), 2 + expectedPackets);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto& page = pages[i];
        EXPECT_EQ(page.version, 0);
        EXPECT_EQ(page.sequenceNumber, i);
        EXPECT_EQ(page.serialNumber, pages[0].serialNumber);
        EXPECT_EQ(page.storedChecksum, page.computedChecksum) << "page " << i;
        // A last lacing value below 255 means each page closes its packet instead of continuing it
        // on the next page.
        EXPECT_LT(page.lacing.back(), 255) << "page " << i << " must end its packet";
        if (i < 2) {
            continue;
        }
        const bool last = i + 1 == pages.size();
        EXPECT_EQ(page.headerType, last ? OggPageWriter::kEndOfStream : 0) << "page " << i;
        // Audio page i ends 960·(i − 1) samples in, so page 2 is at 960; the last page is cut to
        // the lookahead plus the captured length.
        const std::uint64_t granule = last ? lookahead_ + c.capturedAt48k : 960 * (i - 1);
        EXPECT_EQ(page.granulePosition, granule) << "page " << i;
        // Constant 32 kbit/s in 20 ms packets.
        EXPECT_EQ(page.body.size(), 80u) << "page " << i;
    }
}

// 47999.6 Hz is within half a hertz of 48 kHz and is not resampled, so 4800 samples stay 4800. One
// second at 16 kHz becomes 48000 samples.
INSTANTIATE_TEST_SUITE_P(Table, OpusOggPageLayout,
                         ::testing::Values(PageLayoutCase{"empty", 0, 48000, 0},
                                           PageLayoutCase{"one_sample", 1, 48000, 1},
                                           PageLayoutCase{"exactly_two_packets", 1920, 48000, 1920},
                                           PageLayoutCase{"one_second_at_16k", 16000, 16000, 48000},
                                           PageLayoutCase{"just_under_48k_is_48k", 4800, 47999.6, 4800},
                                           PageLayoutCase{"packet_minus_lookahead", 648, 48000, 648}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpusOggEncoderTest, DecodesToExactlyTheCapturedSamplesInPlace) {
    // A 48 kHz capture ending in a loud tone: the decoded audio has the capture's length, lines up with it sample
    // for sample, and still holds the tone at its very end.
    auto input = testsupport::speechLikeSignal(48000 + 123, 48000);
    // Replaces the last 960 samples (20 ms) with a 600 Hz tone at amplitude 0.6, so losing the
    // tail would be visible.
    for (std::size_t i = input.size() - 960; i < input.size(); ++i) {
        input[i] = static_cast<float>(0.6 * std::sin(2 * M_PI * 600 * static_cast<double>(i) / 48000));
    }
    const auto decoded = decodeLikeAPlayer(pagesOf(encode(input, 48000)));

    // Equal length shows the pre-skip and the end granule trim exactly the padding the encoder
    // added.
    ASSERT_EQ(decoded.size(), input.size());
    // Compares 0.8 s starting 0.1 s in, away from the codec's start-up and the end trim.
    const auto middle = [](std::span<const float> s) { return s.subspan(4800, 38400); };
    EXPECT_GT(correlation(middle(decoded), middle(input)), 0.8);
    const auto shifted = std::span(decoded).subspan(4800 + 24, 38400);
    // The unshifted decode must match better than one shifted by 24 samples (0.5 ms), so a
    // pre-skip that is off by that much would fail.
    EXPECT_GT(correlation(middle(decoded), middle(input)), correlation(shifted, middle(input)));
    // The last 10 ms must still correlate, so the tone survived the cut at the final granule.
    EXPECT_GT(correlation(std::span(decoded).last(480), std::span(input).last(480)), 0.8);
}

TEST_F(OpusOggEncoderTest, AnEmptyCaptureIsAValidStreamThatDecodesToNothing) {
    const auto pages = pagesOf(encode({}, 48000));
    // Two header pages plus the one packet that carries the lookahead.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[2].headerType, OggPageWriter::kEndOfStream);
    EXPECT_EQ(pages[2].sequenceNumber, 2u);
    EXPECT_EQ(pages[2].granulePosition, static_cast<std::uint64_t>(lookahead_));
    EXPECT_FALSE(pages[2].body.empty()) << "a zero-byte Opus packet is malformed";
    EXPECT_TRUE(decodeLikeAPlayer(pages).empty());
}

// 47999.6 Hz is 0.4 Hz away and is passed through; 47999.4 Hz is 0.6 Hz away and goes through the
// converter once.
TEST_F(OpusOggEncoderTest, ResamplesOnlyRatesHalfAHertzOrMoreAwayFrom48k) {
    platform::sim::SimSampleRateConverter converter;
    OpusOggEncoder encoder(crypto_, AudioResampler(converter));
    encoder.encode(std::vector<float>(960, 0.1f), 47999.6);
    EXPECT_EQ(converter.conversionCount(), 0u);
    encoder.encode(std::vector<float>(960, 0.1f), 47999.4);
    EXPECT_EQ(converter.conversionCount(), 1u);
}

TEST_F(OpusOggEncoderTest, PassesResamplerErrorsOnUnchanged) {
    platform::sim::SimSampleRateConverter converter;
    // The converter's code and message must come back as an AudioResamplerError carrying the same
    // code and the converter's text after a fixed prefix.
    converter.failNext(platform::SampleRateConverterErrorCode::conversionFailed, "converter broke");
    OpusOggEncoder encoder(crypto_, AudioResampler(converter));
    try {
        encoder.encode(std::vector<float>(1600, 0.1f), 16000);
        FAIL() << "no error";
    } catch (const AudioResamplerError& error) {
        EXPECT_EQ(error.code(), AudioResamplerErrorCode::conversionFailed);
        EXPECT_STREQ(error.what(), "Audio resampling failed: converter broke");
    }
}

// Uses the real random source; four files must carry four distinct serials, and each file one
// serial on all its pages.
TEST_F(OpusOggEncoderTest, EachFileHasItsOwnSerialOnEveryPage) {
    platform::linux_host::LinuxCrypto random;
    std::set<std::uint32_t> serials;
    for (int i = 0; i < 4; ++i) {
        OpusOggEncoder encoder(random, AudioResampler(soxr_));
        const auto pages = pagesOf(encoder.encode(std::vector<float>(4000, 0.0f), 48000));
        for (const auto& page : pages) {
            EXPECT_EQ(page.serialNumber, pages[0].serialNumber);
        }
        serials.insert(pages[0].serialNumber);
    }
    EXPECT_EQ(serials.size(), 4u);
}

TEST_F(OpusOggEncoderTest, ASecondEncodeStartsFromAFreshCodecState) {
    const auto input = testsupport::speechLikeSignal(9600, 48000);
    OpusOggEncoder reused(crypto_, AudioResampler(soxr_));
    // Primes the reused encoder with a different signal (seed 99) so leftover codec state would
    // change the next file's packets.
    reused.encode(testsupport::speechLikeSignal(9600, 48000, 99), 48000);
    const auto second = pagesOf(reused.encode(input, 48000));
    OpusOggEncoder fresh(crypto_, AudioResampler(soxr_));
    const auto first = pagesOf(fresh.encode(input, 48000));

    ASSERT_EQ(second.size(), first.size());
    // Only packets are compared, because the header pages hold a different serial for each file.
    for (std::size_t i = 2; i < first.size(); ++i) {
        EXPECT_EQ(second[i].body, first[i].body) << "packet " << i - 2;
    }
}

TEST_F(OpusOggEncoderTest, ReportsARefusingRandomSourceInsteadOfWritingAFixedSerial) {
    // With the random source failing, encoding must throw CryptoError rather than produce a file.
    crypto_.setRandomFails(true);
    OpusOggEncoder encoder(crypto_, AudioResampler(soxr_));
    EXPECT_THROW(encoder.encode(std::vector<float>(960, 0.0f), 48000), platform::CryptoError);
}

struct OpusRefusalCase {
    const char* name;
    std::size_t count;
    double rate;
    // The index of the sample to replace with badValue.
    std::size_t badIndex; // SIZE_MAX: no bad sample
    float badValue;
};

class OpusOggEncoderRefusals : public OpusOggEncoderTest, public ::testing::WithParamInterface<OpusRefusalCase> {};

TEST_P(OpusOggEncoderRefusals, RefusesWithInvalidInputAndNoOutput) {
    const auto& c = GetParam();
    std::vector<float> samples(c.count, 0.1f);
    // kOpusNone is larger than any sample count, so those cases keep every sample valid.
    if (c.badIndex < samples.size()) {
        samples[c.badIndex] = c.badValue;
    }
    try {
        encode(samples, c.rate);
        FAIL() << "accepted";
    } catch (const OpusOggEncoderError& error) {
        EXPECT_EQ(error.code(), OpusOggEncoderErrorCode::invalidInput);
        // rfind with position 0 only matches at the start, so this checks that the message begins
        // with the prefix.
        EXPECT_EQ(std::string(error.what()).rfind("Unable to encode the captured audio as Opus: ", 0), 0u)
            << error.what();
    }
}

constexpr std::size_t kOpusNone = std::numeric_limits<std::size_t>::max();
constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kFloatInfinity = std::numeric_limits<float>::infinity();

// Rates that are zero, negative or not finite are refused even for an empty capture. 660·1000 + 1
// samples at 1 kHz is one sample over 660 seconds. A single NaN or infinite sample anywhere is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, OpusOggEncoderRefusals,
    ::testing::Values(OpusRefusalCase{"zero_rate", 960, 0, kOpusNone, 0},
                      OpusRefusalCase{"negative_rate", 960, -48000, kOpusNone, 0},
                      OpusRefusalCase{"infinite_rate", 960, std::numeric_limits<double>::infinity(), kOpusNone, 0},
                      OpusRefusalCase{"nan_rate", 960, std::numeric_limits<double>::quiet_NaN(), kOpusNone, 0},
                      OpusRefusalCase{"empty_at_nan_rate", 0, std::numeric_limits<double>::quiet_NaN(), kOpusNone, 0},
                      OpusRefusalCase{"longer_than_a_recording", 660 * 1000 + 1, 1000, kOpusNone, 0},
                      OpusRefusalCase{"nan_sample", 4800, 48000, 17, kFloatNaN},
                      OpusRefusalCase{"infinite_sample", 4800, 16000, 4799, kFloatInfinity},
                      OpusRefusalCase{"negative_infinite_sample", 4800, 44100, 0, -kFloatInfinity}),
    [](const auto& info) { return std::string(info.param.name); });

// Each factory builds its message around the libopus status, and encodeFailed also keeps the
// status for callers.
TEST(OpusOggEncoderError, DescribesEachCaseWithTheLibopusCode) {
    EXPECT_STREQ(OpusOggEncoderError::encoderCreateFailed(-3).what(),
                 "Failed to create Opus encoder (libopus error -3).");
    EXPECT_STREQ(OpusOggEncoderError::encoderCtlFailed(-1).what(),
                 "Failed to configure Opus encoder (libopus error -1).");
    EXPECT_STREQ(OpusOggEncoderError::encodeFailed(-2).what(), "Opus frame encoding failed (libopus error -2).");
    EXPECT_EQ(OpusOggEncoderError::encodeFailed(-2).libopusError(), -2);
}

// The independent tools: opusinfo must accept every file, ffmpeg must decode the full duration.
struct ToolCase {
    const char* name;
    std::size_t count;
    double rate;
    std::size_t expectedAt48k;
};

class OpusOggIndependentDecoders : public OpusOggEncoderTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(OpusOggIndependentDecoders, OpusinfoAcceptsTheFileAndFfmpegDecodesTheFullDuration) {
    const auto opusinfo = testsupport::findTool("opusinfo");
    const auto ffmpeg = testsupport::findTool("ffmpeg");
    // Both tools are optional on the host; without them the test is skipped, not failed.
    if (!opusinfo || !ffmpeg) {
        GTEST_SKIP() << "opusinfo or ffmpeg is not installed";
    }
    const auto& c = GetParam();
    testsupport::TemporaryDirectory scratch;
    const auto path = scratch.path() / "capture.opus";
    testsupport::writeFile(path, encode(testsupport::speechLikeSignal(c.count, c.rate), c.rate));

    const auto info = testsupport::runTool(*opusinfo, {path.string()}, scratch.path());
    EXPECT_EQ(info.exitStatus, 0) << info.output;
    // opusinfo can exit with status 0 yet still report problems, so its output is also scanned for
    // warnings and errors.
    EXPECT_EQ(info.output.find("WARNING"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("ERROR"), std::string::npos) << info.output;

    const auto raw = scratch.path() / "decoded.f32";
    const auto decoded = testsupport::runTool(
        *ffmpeg,
        {"-nostdin", "-v", "error", "-i", path.string(), "-f", "f32le", "-ac", "1", "-ar", "48000", raw.string()},
        scratch.path());
    EXPECT_EQ(decoded.exitStatus, 0) << decoded.output;
    // With -v error, ffmpeg prints only errors, so any output at all is a failure.
    EXPECT_TRUE(decoded.output.empty()) << decoded.output;
    EXPECT_EQ(std::filesystem::file_size(raw), c.expectedAt48k * sizeof(float));
}

INSTANTIATE_TEST_SUITE_P(Table, OpusOggIndependentDecoders,
                         ::testing::Values(ToolCase{"empty", 0, 48000, 0}, ToolCase{"one_sample", 1, 48000, 1},
                                           ToolCase{"eighty_ms", 3840, 48000, 3840},
                                           ToolCase{"a_second_and_a_bit", 48123, 48000, 48123},
                                           ToolCase{"one_second_at_16k", 16000, 16000, 48000},
                                           ToolCase{"two_seconds_at_44k1", 88200, 44100, 96000}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane
