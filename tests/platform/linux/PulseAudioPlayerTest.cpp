#include "platform/linux/media/PulseAudioPlayer.h"

#include "platform/linux/media/LibavAacFileWriter.h"
#include "platform/sim/SimLog.h"
#include "tests/support/PlaybackRecording.h"
#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestAudioFiles.h"
#include "tests/support/TestThreadExecutor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

using namespace std::chrono_literals;
using testsupport::TemporaryDirectory;

constexpr int kDictationRate = 16000;
constexpr double kChirpSeconds = 1.2;
constexpr auto kPlaybackLimit = 10s;

// A private sound server whose default output is a null sink at 48 kHz, as a desktop's speaker usually runs, and a
// player factory on it whose main executor is the test's thread.
class PulseAudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = testsupport::PulseAudioDaemon::start({
            "load-module module-null-sink sink_name=speaker rate=48000 channels=2",
            "set-default-sink speaker",
        });
        if (!started)
            GTEST_SKIP() << "no PulseAudio daemon: " << started.error();
        daemon_ = std::move(*started);
        factory_.emplace(main_, Logger(log_, "com.varnel.dictation.dev", "audio"),
                         PulseAudioPlayerFactory::Options{.server = daemon_->server()});
    }

    int openFile(const std::filesystem::path& path) {
        descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return descriptor_;
    }
    ~PulseAudioPlayerTest() override {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }

    // The chirp as a dictation's file in the given form.
    std::filesystem::path chirpFile(const std::string& form) {
        const auto samples = testsupport::linearChirp(kDictationRate, kChirpSeconds, 300, 3000, 0.5f);
        const auto wave = directory_.path() / "chirp.wav";
        testsupport::writeWaveFile(wave, samples, kDictationRate);
        if (form == "wav")
            return wave;
        if (form == "our-m4a") {
            const auto path = directory_.path() / "ours.m4a";
            const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            LibavAacFileWriter().writeFile(descriptor, samples, {.sampleRate = kDictationRate, .channelCount = 1});
            ::close(descriptor);
            return path;
        }
        const std::map<std::string, std::pair<std::string, std::vector<std::string>>> forms = {
            {"m4a", {"chirp.m4a", {"-c:a", "aac", "-b:a", "64k"}}},
            {"faststart-m4a", {"faststart.m4a", {"-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart"}}},
            {"ogg", {"chirp.ogg", {"-c:a", "libopus", "-b:a", "48k"}}},
        };
        const auto& [name, options] = forms.at(form);
        const auto path = directory_.path() / name;
        auto encoded = testsupport::encodeWithFfmpeg(wave, path, options);
        if (!encoded)
            ADD_FAILURE() << encoded.error();
        return path;
    }

    TemporaryDirectory directory_;
    testsupport::TestThreadExecutor main_;
    sim::SimLog log_;
    std::unique_ptr<testsupport::PulseAudioDaemon> daemon_;
    std::optional<PulseAudioPlayerFactory> factory_;
    int descriptor_ = -1;
};

class PulseAudioPlayerFormats : public PulseAudioPlayerTest, public ::testing::WithParamInterface<std::string> {};

// The file plays on the default output from start to end: what the speaker's monitor hears is the dictation's own
// audio, as long as it lasts, and the end is reported once on the main executor.
TEST_P(PulseAudioPlayerFormats, TheOutputPlaysTheFilesAudioFromStartToEnd) {
    const auto reference = testsupport::linearChirp(kDictationRate, kChirpSeconds, 300, 3000, 0.5f);
    auto player = factory_->makePlayer(openFile(chirpFile(GetParam())));
    int finished = 0;
    bool finishedOnMain = false;
    player->setFinishHandler([&] {
        ++finished;
        finishedOnMain = main_.isCurrent();
    });
    auto recording = testsupport::MonitorRecording::start(*daemon_, "speaker.monitor", kDictationRate);
    ASSERT_TRUE(recording) << recording.error();
    ASSERT_TRUE(player->prepareToPlay());
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(main_.runUntil([&] { return finished > 0; }, kPlaybackLimit));
    EXPECT_TRUE(finishedOnMain);
    EXPECT_FALSE(player->isPlaying());
    // The monitor lags the sink a little: the recording goes on until the sweep's end is surely in it.
    ASSERT_TRUE((*recording)->recordFurther(0.3, kPlaybackLimit));
    const auto heard = (*recording)->finish();

    const auto span = testsupport::audibleSpan(heard, 0.1f);
    ASSERT_TRUE(span) << "the output stayed silent";
    const double heardSeconds = static_cast<double>(span->second - span->first + 1) / kDictationRate;
    EXPECT_NEAR(heardSeconds, kChirpSeconds, 0.05);
    const auto search = static_cast<std::size_t>(0.05 * kDictationRate);
    const auto alignment = testsupport::alignSignal(reference, heard, span->first > search ? span->first - search : 0,
                                                    span->first + search);
    EXPECT_GT(alignment.correlation, 0.9) << "at offset " << alignment.offset;
    EXPECT_EQ(finished, 1);
}

INSTANTIATE_TEST_SUITE_P(DictationAudio, PulseAudioPlayerFormats,
                         ::testing::Values("our-m4a", "m4a", "faststart-m4a", "ogg", "wav"));

// What is cut short or damaged makes no player at all, so not even a fragment of it plays, and the refusal is logged
// with its reason.
struct BrokenFileCase {
    const char* name;
    const char* form;
    // Changes the good file into the broken one.
    std::function<void(std::string&)> damage;
};

class PulseAudioPlayerBrokenFiles : public PulseAudioPlayerTest,
                                    public ::testing::WithParamInterface<BrokenFileCase> {};

TEST_P(PulseAudioPlayerBrokenFiles, MakeNoPlayerAndPlayNothing) {
    const auto good = chirpFile(GetParam().form);
    std::string bytes = testsupport::readFile(good);
    GetParam().damage(bytes);
    const auto broken = directory_.path() / ("broken-" + good.filename().string());
    testsupport::writeFile(broken, bytes);
    try {
        (void)factory_->makePlayer(openFile(broken));
        ADD_FAILURE() << "a player was made";
    } catch (const AudioPlayerError& error) {
        EXPECT_EQ(error.code(), AudioPlayerErrorCode::unsupportedFormat) << error.what();
    }
    const auto refusal = log_.last("audio_player_refused");
    ASSERT_TRUE(refusal);
    EXPECT_FALSE(refusal->field("reason").value_or("").empty());
}

void cutInHalf(std::string& bytes) {
    bytes.resize(bytes.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(
    DamagedAudio, PulseAudioPlayerBrokenFiles,
    ::testing::Values(BrokenFileCase{"OurM4aCutInHalf", "our-m4a", cutInHalf},
                      BrokenFileCase{"FaststartM4aCutInHalf", "faststart-m4a", cutInHalf},
                      BrokenFileCase{"WaveCutInHalf", "wav", cutInHalf},
                      BrokenFileCase{"OggCutInHalf", "ogg", cutInHalf},
                      BrokenFileCase{"OggWithGarbledPages", "ogg",
                                     [](std::string& bytes) {
                                         for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 64; ++i)
                                             bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
                                     }},
                      BrokenFileCase{"M4aWithGarbledAudio", "faststart-m4a",
                                     [](std::string& bytes) {
                                         for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 256; ++i)
                                             bytes[i] = static_cast<char>(i * 37);
                                     }},
                      BrokenFileCase{"TextNamedLikeAudio", "wav",
                                     [](std::string& bytes) { bytes = "not really audio, only some text\n"; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PulseAudioPlayerTest, PausingHoldsThePlaceAndStoppingEndsWithoutAReport) {
    auto player = factory_->makePlayer(openFile(chirpFile("wav")));
    int finished = 0;
    player->setFinishHandler([&] { ++finished; });
    auto recording = testsupport::MonitorRecording::start(*daemon_, "speaker.monitor", kDictationRate);
    ASSERT_TRUE(recording) << recording.error();
    ASSERT_TRUE(player->play());
    ASSERT_TRUE((*recording)->recordFurther(0.4, kPlaybackLimit));
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    // While paused the output falls silent and the end is not reached, however long the pause.
    ASSERT_TRUE((*recording)->recordFurther(kChirpSeconds + 0.3, kPlaybackLimit));
    main_.runDueWork();
    EXPECT_EQ(finished, 0);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(main_.runUntil([&] { return finished > 0; }, kPlaybackLimit));
    ASSERT_TRUE((*recording)->recordFurther(0.3, kPlaybackLimit));
    const auto heard = (*recording)->finish();
    const auto span = testsupport::audibleSpan(heard, 0.1f);
    ASSERT_TRUE(span);
    // Everything was heard once, with the pause in between.
    const auto loudSamples = [](const std::vector<float>& samples) {
        return std::count_if(samples.begin(), samples.end(), [](float sample) { return std::abs(sample) > 0.1f; });
    };
    const auto reference = testsupport::linearChirp(kDictationRate, kChirpSeconds, 300, 3000, 0.5f);
    EXPECT_NEAR(static_cast<double>(loudSamples(heard)), static_cast<double>(loudSamples(reference)),
                0.05 * kDictationRate);
    const double pausedFor = static_cast<double>(span->second - span->first + 1) / kDictationRate - kChirpSeconds;
    EXPECT_GT(pausedFor, kChirpSeconds);

    // Played to its end, the same player starts over; a stop ends it for good, and no end is reported.
    ASSERT_TRUE(player->play());
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->play());
    (void)main_.runUntil([] { return false; }, std::chrono::milliseconds(static_cast<int>(kChirpSeconds * 1000) + 300));
    EXPECT_EQ(finished, 1);
}

TEST_F(PulseAudioPlayerTest, APlayerKeepsItsOwnHoldOnTheFileUntilItStops) {
    const auto path = chirpFile("wav");
    const int descriptor = openFile(path);
    auto player = factory_->makePlayer(descriptor);
    int finished = 0;
    player->setFinishHandler([&] { ++finished; });
    // The caller's descriptor may go; the player reads the file it was given, not whatever reuses the number.
    ::close(descriptor);
    descriptor_ = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(main_.runUntil([&] { return finished > 0; }, kPlaybackLimit));
    // Which of this process's descriptors lead to the file.
    const auto holds = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ignored;
            count += std::filesystem::read_symlink(entry.path(), ignored) == path ? 1 : 0;
        }
        return count;
    };
    EXPECT_EQ(holds(), 1);
    player->stop();
    EXPECT_EQ(holds(), 0);
}

TEST(PulseAudioPlayerWithoutServer, RefusesAsUnavailableAndLogsWhy) {
    TemporaryDirectory directory;
    testsupport::TestThreadExecutor main;
    sim::SimLog log;
    const auto path = directory.path() / "chirp.wav";
    testsupport::writeWaveFile(path, testsupport::linearChirp(kDictationRate, 0.2, 300, 3000, 0.5f), kDictationRate);
    PulseAudioPlayerFactory factory(main, Logger(log, "com.varnel.dictation.dev", "audio"),
                                    {.server = "unix:" + (directory.path() / "no-server").string()});
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    try {
        (void)factory.makePlayer(descriptor);
        ADD_FAILURE() << "a player was made";
    } catch (const AudioPlayerError& error) {
        EXPECT_EQ(error.code(), AudioPlayerErrorCode::unavailable);
    }
    ::close(descriptor);
    EXPECT_TRUE(log.contains("audio_player_refused"));
}

} // namespace
} // namespace orvane::platform::linux_host
