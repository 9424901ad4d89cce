#include "platform/linux/media/PulseAudioPlayer.h"

#include "platform/linux/media/LibavAacFileWriter.h"
#include "platform/sim/SimLog.h"
#include "tests/support/PlaybackRecording.h"
#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestAudioFiles.h"
#include "tests/support/TestThreadExecutor.h"

#include <gtest/gtest.h>

#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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
public:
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
        if (descriptor_ >= 0)
            ::close(descriptor_);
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

    // What a player reported, in order, and on which thread.
    struct Reports {
        int started = 0;
        std::vector<AudioPlaybackEnding> ended;
        bool onMain = true;
    };
    // Plays `player` with its reports recorded.
    void watch(AudioPlayer& player, Reports& reports) {
        player.setHandlers({.started =
                                [this, &reports] {
                                    ++reports.started;
                                    reports.onMain = reports.onMain && main_.isCurrent();
                                },
                            .ended =
                                [this, &reports](const AudioPlaybackEnding& ending) {
                                    reports.ended.push_back(ending);
                                    reports.onMain = reports.onMain && main_.isCurrent();
                                }});
    }
    // The ending of a playback of `path` that is refused: thrown by the factory or reported after the press.
    std::optional<AudioPlayerErrorCode> refusalOf(const std::filesystem::path& path) {
        std::unique_ptr<AudioPlayer> player;
        try {
            player = factory_->makePlayer(openFile(path));
        } catch (const AudioPlayerError& error) {
            return error.code();
        }
        Reports reports;
        watch(*player, reports);
        EXPECT_TRUE(player->play());
        EXPECT_TRUE(main_.runUntil([&] { return !reports.ended.empty(); }, kPlaybackLimit));
        EXPECT_EQ(reports.started, 0) << "a refused file started";
        if (reports.ended.empty() || reports.ended[0].kind != AudioPlaybackEnding::Kind::refused)
            return std::nullopt;
        return reports.ended[0].refusal;
    }
    // The process's threads.
    static int threadCount() {
        return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                              std::filesystem::directory_iterator()));
    }
    // The sound server's clients named as the player names itself.
    int playbackClients() {
        const auto listed = daemon_->pactl({"list", "clients"});
        EXPECT_TRUE(listed) << listed.error();
        int count = 0;
        std::istringstream lines(listed.value_or(""));
        for (std::string line; std::getline(lines, line);)
            count += line.find("application.name = \"Orvane playback\"") != std::string::npos ? 1 : 0;
        return count;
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
// audio, as long as it lasts; the start and then the end are reported once each on the main executor.
TEST_P(PulseAudioPlayerFormats, TheOutputPlaysTheFilesAudioFromStartToEnd) {
    const auto reference = testsupport::linearChirp(kDictationRate, kChirpSeconds, 300, 3000, 0.5f);
    auto player = factory_->makePlayer(openFile(chirpFile(GetParam())));
    Reports reports;
    watch(*player, reports);
    auto recording = testsupport::MonitorRecording::start(*daemon_, "speaker.monitor", kDictationRate);
    ASSERT_TRUE(recording) << recording.error();
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(main_.runUntil([&] { return !reports.ended.empty(); }, kPlaybackLimit));
    EXPECT_TRUE(reports.onMain);
    EXPECT_EQ(reports.started, 1);
    EXPECT_EQ(reports.ended[0].kind, AudioPlaybackEnding::Kind::drained) << reports.ended[0].reason;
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
    EXPECT_EQ(reports.ended.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(DictationAudio, PulseAudioPlayerFormats,
                         ::testing::Values("our-m4a", "m4a", "faststart-m4a", "ogg", "wav"));

// A listener on loopback that a file naming it must never reach.
class PulseAudioPlayerListener {
public:
    PulseAudioPlayerListener() {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket_, 16) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(address.sin_port);
    }
    ~PulseAudioPlayerListener() { ::close(socket_); }
    PulseAudioPlayerListener(const PulseAudioPlayerListener&) = delete;
    PulseAudioPlayerListener& operator=(const PulseAudioPlayerListener&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // A client that connected waits in the queue until accepted; the kernel queues it at once, before the client's
    // first read.
    bool sawConnection() const {
        pollfd waiting{.fd = socket_, .events = POLLIN, .revents = 0};
        return ::poll(&waiting, 1, 0) > 0;
    }

private:
    int socket_ = -1;
    int port_ = 0;
};

// Files that are no recording the application wrote, each saved under an audio name: what libav would follow
// (playlists, manifests, concatenation lists), what it would decode but the application never writes, what is cut
// short or damaged, and what is far longer than any recording. Each is refused with its code, after the press and
// before any of it plays, and nothing it names is fetched.
class PulseAudioPlayerHostileFiles;

struct PulsePlayerHostileFileCase {
    const char* name;
    // Writes the file; the chirp's forms and the listener are at hand.
    std::function<std::filesystem::path(PulseAudioPlayerHostileFiles&, const PulseAudioPlayerListener&)> make;
    AudioPlayerErrorCode refusal;
};

class PulseAudioPlayerHostileFiles : public PulseAudioPlayerTest,
                                     public ::testing::WithParamInterface<PulsePlayerHostileFileCase> {
public:
    std::filesystem::path write(const std::string& name, const std::string& contents) {
        const auto path = directory_.path() / name;
        testsupport::writeFile(path, contents);
        return path;
    }
    // The chirp's file in the given form, changed by `damage`.
    std::filesystem::path damaged(const std::string& form, const std::function<void(std::string&)>& damage) {
        const auto good = chirpFile(form);
        std::string bytes = testsupport::readFile(good);
        damage(bytes);
        return write("broken-" + good.filename().string(), bytes);
    }
    // A 16-bit mono WAV whose header says it holds `seconds` at 8 kHz; the file is that long, but sparse, so it costs
    // no disk and, when the header is believed, no decoding either.
    std::filesystem::path longWave(double seconds) {
        const auto path = directory_.path() / "long.m4a";
        const auto bytes = static_cast<std::uint32_t>(seconds * 8000 * 2);
        std::string header;
        const auto put = [&](auto value) { header.append(reinterpret_cast<const char*>(&value), sizeof value); };
        header += "RIFF";
        put(std::uint32_t{36 + bytes});
        header += "WAVEfmt ";
        put(std::uint32_t{16});
        put(std::uint16_t{1});
        put(std::uint16_t{1});
        put(std::uint32_t{8000});
        put(std::uint32_t{16000});
        put(std::uint16_t{2});
        put(std::uint16_t{16});
        header += "data";
        put(bytes);
        testsupport::writeFile(path, header);
        std::filesystem::resize_file(path, header.size() + bytes);
        return path;
    }
};

TEST_P(PulseAudioPlayerHostileFiles, AreRefusedWithTheirCodeAndFetchNothing) {
    const PulseAudioPlayerListener listener;
    const auto path = GetParam().make(*this, listener);
    EXPECT_EQ(refusalOf(path), GetParam().refusal);
    EXPECT_FALSE(listener.sawConnection()) << "the file made the player connect to what it names";
    const auto refusal = log_.last("audio_player_refused");
    ASSERT_TRUE(refusal);
    EXPECT_FALSE(refusal->field("reason").value_or("").empty());
}

using PulsePlayerHostile = PulseAudioPlayerHostileFiles;
using PulsePlayerListenerAlias = PulseAudioPlayerListener;

void cutInHalf(std::string& bytes) {
    bytes.resize(bytes.size() / 2);
}

// The smallest PNG: one transparent pixel.
constexpr unsigned char kPulsePlayerTestOnePixelPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00,
    0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
    0x0d, 0x0a, 0x2d, 0xb4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

INSTANTIATE_TEST_SUITE_P(
    NoRecording, PulseAudioPlayerHostileFiles,
    ::testing::Values(
        PulsePlayerHostileFileCase{"HlsPlaylist",
                                   [](PulsePlayerHostile& test, const PulsePlayerListenerAlias& listener) {
                                       return test.write("hls.m4a",
                                                         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n"
                                                         "#EXTINF:10.0,\n" +
                                                             listener.url("/segment.ts") + "\n#EXT-X-ENDLIST\n");
                                   },
                                   AudioPlayerErrorCode::unsupportedFormat},
        PulsePlayerHostileFileCase{
            "DashManifest",
            [](PulsePlayerHostile& test, const PulsePlayerListenerAlias& listener) {
                return test.write(
                    "dash.m4a", "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
                                "mediaPresentationDuration=\"PT10S\" minBufferTime=\"PT1S\" "
                                "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period><AdaptationSet "
                                "mimeType=\"audio/mp4\"><Representation id=\"a\" bandwidth=\"64000\" "
                                "codecs=\"mp4a.40.2\"><BaseURL>" +
                                    listener.url("/audio.m4a") +
                                    "</BaseURL></Representation></AdaptationSet></Period></MPD>\n");
            },
            AudioPlayerErrorCode::unsupportedFormat},
        PulsePlayerHostileFileCase{"ConcatListOfAUrl",
                                   [](PulsePlayerHostile& test, const PulsePlayerListenerAlias& listener) {
                                       return test.write("concat.m4a", "ffconcat version 1.0\nfile '" +
                                                                           listener.url("/a.wav") + "'\n");
                                   },
                                   AudioPlayerErrorCode::unsupportedFormat},
        PulsePlayerHostileFileCase{"ConcatListOfALocalFile",
                                   [](PulsePlayerHostile& test, const PulsePlayerListenerAlias&) {
                                       const auto wave = test.chirpFile("wav");
                                       return test.write("local.m4a",
                                                         "ffconcat version 1.0\nfile '" + wave.string() + "'\n");
                                   },
                                   AudioPlayerErrorCode::unsupportedFormat},
        PulsePlayerHostileFileCase{"Image",
                                   [](PulsePlayerHostile& test, const PulsePlayerListenerAlias&) {
                                       return test.write("image.m4a", std::string(reinterpret_cast<const char*>(
                                                                                      kPulsePlayerTestOnePixelPng),
                                                                                  sizeof kPulsePlayerTestOnePixelPng));
                                   },
                                   AudioPlayerErrorCode::unsupportedFormat},
        PulsePlayerHostileFileCase{"VorbisInOgg",
                                   [](PulsePlayerHostile& test, const PulsePlayerListenerAlias&) {
                                       const auto wave = test.chirpFile("wav");
                                       const auto path = test.directory_.path() / "vorbis.ogg";
                                       auto encoded = testsupport::encodeWithFfmpeg(wave, path, {"-c:a", "libvorbis"});
                                       if (!encoded)
                                           ADD_FAILURE() << encoded.error();
                                       return path;
                                   },
                                   AudioPlayerErrorCode::unsupportedFormat},
        PulsePlayerHostileFileCase{
            "TwelveHours",
            [](PulsePlayerHostile& test, const PulsePlayerListenerAlias&) { return test.longWave(12 * 3600.0); },
            AudioPlayerErrorCode::tooLong},
        PulsePlayerHostileFileCase{
            "ZeroLength",
            [](PulsePlayerHostile& test, const PulsePlayerListenerAlias&) { return test.write("empty.m4a", ""); },
            AudioPlayerErrorCode::unsupportedFormat},
        PulsePlayerHostileFileCase{"TextNamedLikeAudio",
                                   [](PulsePlayerHostile& test, const PulsePlayerListenerAlias&) {
                                       return test.write("text.m4a", "not really audio, only some text\n");
                                   },
                                   AudioPlayerErrorCode::unsupportedFormat},
        PulsePlayerHostileFileCase{"OurM4aCutInHalf",
                                   [](PulsePlayerHostile& test, const PulsePlayerListenerAlias&) {
                                       return test.damaged("our-m4a", cutInHalf);
                                   },
                                   AudioPlayerErrorCode::unsupportedFormat},
        PulsePlayerHostileFileCase{"FaststartM4aCutInHalf",
                                   [](PulsePlayerHostile& test, const PulsePlayerListenerAlias&) {
                                       return test.damaged("faststart-m4a", cutInHalf);
                                   },
                                   AudioPlayerErrorCode::unsupportedFormat},
        PulsePlayerHostileFileCase{
            "WaveCutInHalf",
            [](PulsePlayerHostile& test, const PulsePlayerListenerAlias&) { return test.damaged("wav", cutInHalf); },
            AudioPlayerErrorCode::unsupportedFormat},
        PulsePlayerHostileFileCase{
            "OggCutInHalf",
            [](PulsePlayerHostile& test, const PulsePlayerListenerAlias&) { return test.damaged("ogg", cutInHalf); },
            AudioPlayerErrorCode::unsupportedFormat},
        PulsePlayerHostileFileCase{"OggWithGarbledPages",
                                   [](PulsePlayerHostile& test, const PulsePlayerListenerAlias&) {
                                       return test.damaged("ogg", [](std::string& bytes) {
                                           for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 64; ++i)
                                               bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
                                       });
                                   },
                                   AudioPlayerErrorCode::unsupportedFormat},
        PulsePlayerHostileFileCase{"M4aWithGarbledAudio",
                                   [](PulsePlayerHostile& test, const PulsePlayerListenerAlias&) {
                                       return test.damaged("faststart-m4a", [](std::string& bytes) {
                                           for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 256; ++i)
                                               bytes[i] = static_cast<char>(i * 37);
                                       });
                                   },
                                   AudioPlayerErrorCode::unsupportedFormat}),
    [](const auto& info) { return std::string(info.param.name); });

// More decoded audio than the limit allows is refused even where the file does not say how long it is.
TEST_F(PulseAudioPlayerTest, AudioBeyondTheDecodedLimitIsRefusedAsTooLong) {
    factory_.emplace(main_, Logger(log_, "com.varnel.dictation.dev", "audio"),
                     PulseAudioPlayerFactory::Options{.server = daemon_->server()},
                     AudioDecodeLimits{.maxSeconds = 3600, .maxDecodedSamples = kDictationRate / 2});
    EXPECT_EQ(refusalOf(chirpFile("ogg")), AudioPlayerErrorCode::tooLong);
    EXPECT_EQ(refusalOf(chirpFile("wav")), AudioPlayerErrorCode::tooLong);
}

// The press answers before the file is even read: a stop right after it ends the playback at once, with nothing
// heard, and the one report is the stop.
TEST_F(PulseAudioPlayerTest, PausingHoldsThePlaceAndStoppingEndsWithOneReport) {
    auto player = factory_->makePlayer(openFile(chirpFile("wav")));
    Reports reports;
    watch(*player, reports);
    auto recording = testsupport::MonitorRecording::start(*daemon_, "speaker.monitor", kDictationRate);
    ASSERT_TRUE(recording) << recording.error();
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(main_.runUntil([&] { return reports.started > 0; }, kPlaybackLimit));
    ASSERT_TRUE((*recording)->recordFurther(0.4, kPlaybackLimit));
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    // While paused the output falls silent and the end is not reached, however long the pause.
    ASSERT_TRUE((*recording)->recordFurther(kChirpSeconds + 0.3, kPlaybackLimit));
    main_.runDueWork();
    EXPECT_TRUE(reports.ended.empty());
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(main_.runUntil([&] { return !reports.ended.empty(); }, kPlaybackLimit));
    EXPECT_EQ(reports.ended[0].kind, AudioPlaybackEnding::Kind::drained);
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
    // Played to its end, the player plays no more, and a stop then reports nothing further.
    EXPECT_FALSE(player->play());
    player->stop();
    (void)main_.runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(reports.ended.size(), 1u);
}

// A pause once the whole file is with the server holds for as long as it lasts, also past the half minute the client
// library waits for an answer to any request; a play then plays the rest to its end.
TEST_F(PulseAudioPlayerTest, APauseLongerThanHalfAMinuteAtTheEndHoldsItsPlace) {
    // Shorter than the player's buffer: the whole file is written as the stream starts, so its end is already asked to
    // be reported when the pause comes.
    const auto path = directory_.path() / "short.wav";
    testsupport::writeWaveFile(path, testsupport::linearChirp(kDictationRate, 0.25, 300, 3000, 0.5f), kDictationRate);
    auto player = factory_->makePlayer(openFile(path));
    Reports reports;
    watch(*player, reports);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(main_.runUntil([&] { return reports.started > 0 || !reports.ended.empty(); }, kPlaybackLimit));
    player->pause();
    // The client library's limit for an answer is 30 s; its timer is late by no more than the loop's load.
    EXPECT_FALSE(main_.runUntil([&] { return !reports.ended.empty(); }, 33s))
        << "a long pause ended the playback: " << reports.ended[0].reason;
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(main_.runUntil([&] { return !reports.ended.empty(); }, kPlaybackLimit));
    EXPECT_EQ(reports.ended[0].kind, AudioPlaybackEnding::Kind::drained) << reports.ended[0].reason;
    EXPECT_EQ(reports.ended.size(), 1u);
}

// A stop lets go of everything before it returns: the player's threads and its descriptor of the file at once, and
// its client on the sound server as soon as the server notices the closed connection.
TEST_F(PulseAudioPlayerTest, AStoppedPlayerReleasesItsConnectionThreadsAndFileAtOnce) {
    const auto path = chirpFile("wav");
    // Which of this process's descriptors lead to the file.
    const auto holds = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ignored;
            count += std::filesystem::read_symlink(entry.path(), ignored) == path ? 1 : 0;
        }
        return count;
    };
    const int threadsBefore = threadCount();
    auto player = factory_->makePlayer(openFile(path));
    // The caller's descriptor may go; the player reads the file it was given, not whatever reuses the number.
    ::close(std::exchange(descriptor_, -1));
    descriptor_ = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    Reports reports;
    watch(*player, reports);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(main_.runUntil([&] { return reports.started > 0; }, kPlaybackLimit));
    EXPECT_GT(threadCount(), threadsBefore);
    EXPECT_EQ(holds(), 1);
    EXPECT_EQ(playbackClients(), 1);
    player->stop();
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(holds(), 0);
    ASSERT_TRUE(main_.runUntil([&] { return playbackClients() == 0; }, kPlaybackLimit));
    ASSERT_TRUE(main_.runUntil([&] { return !reports.ended.empty(); }, kPlaybackLimit));
    EXPECT_EQ(reports.ended[0].kind, AudioPlaybackEnding::Kind::stopped);
}

// A playback that ends by itself lets go the same way once its end is reported.
TEST_F(PulseAudioPlayerTest, APlayerPlayedToItsEndLetsGoOfItsFile) {
    const auto path = chirpFile("wav");
    const int threadsBefore = threadCount();
    auto player = factory_->makePlayer(openFile(path));
    Reports reports;
    watch(*player, reports);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(main_.runUntil([&] { return !reports.ended.empty(); }, kPlaybackLimit));
    EXPECT_EQ(reports.ended[0].kind, AudioPlaybackEnding::Kind::drained);
    EXPECT_EQ(threadCount(), threadsBefore);
}

// The server going away mid-stream, or ending the stream itself, ends the playback with the way it ended, once.
struct PulseAudioPlayerBreakCase {
    const char* name;
    std::function<void(PulseAudioPlayerTest&)> breakOff;
    AudioPlaybackEnding::Kind kind;
};

class PulseAudioPlayerBreaks : public PulseAudioPlayerTest,
                               public ::testing::WithParamInterface<PulseAudioPlayerBreakCase> {
public:
    void stopTheServer() { daemon_.reset(); }
    // The speaker goes and no other output is left: the server ends the stream that played on it.
    void removeTheOutput() {
        const auto removed = daemon_->pactl({"unload-module", "module-null-sink"});
        ASSERT_TRUE(removed) << removed.error();
    }
};

TEST_P(PulseAudioPlayerBreaks, EndThePlaybackOnceWithTheirKind) {
    const auto wave = directory_.path() / "long.wav";
    testsupport::writeWaveFile(wave, testsupport::linearChirp(kDictationRate, 20, 300, 3000, 0.5f), kDictationRate);
    auto player = factory_->makePlayer(openFile(wave));
    Reports reports;
    watch(*player, reports);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(main_.runUntil([&] { return reports.started > 0; }, kPlaybackLimit));
    GetParam().breakOff(*this);
    ASSERT_TRUE(main_.runUntil([&] { return !reports.ended.empty(); }, kPlaybackLimit));
    EXPECT_EQ(reports.ended[0].kind, GetParam().kind) << reports.ended[0].reason;
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->play());
    player->stop();
    (void)main_.runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(reports.ended.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    MidStream, PulseAudioPlayerBreaks,
    ::testing::Values(PulseAudioPlayerBreakCase{"ServerStopped",
                                                [](PulseAudioPlayerTest& test) {
                                                    static_cast<PulseAudioPlayerBreaks&>(test).stopTheServer();
                                                },
                                                AudioPlaybackEnding::Kind::serverGone},
                      PulseAudioPlayerBreakCase{"OutputRemoved",
                                                [](PulseAudioPlayerTest& test) {
                                                    static_cast<PulseAudioPlayerBreaks&>(test).removeTheOutput();
                                                },
                                                AudioPlaybackEnding::Kind::streamFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PulseAudioPlayerWithoutServer, RefusesAsUnavailableAndLogsWhy) {
    TemporaryDirectory directory;
    testsupport::TestThreadExecutor main;
    sim::SimLog log;
    const auto path = directory.path() / "chirp.wav";
    testsupport::writeWaveFile(path, testsupport::linearChirp(kDictationRate, 0.2, 300, 3000, 0.5f), kDictationRate);
    PulseAudioPlayerFactory factory(main, Logger(log, "com.varnel.dictation.dev", "audio"),
                                    {.server = "unix:" + (directory.path() / "no-server").string()});
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto player = factory.makePlayer(descriptor);
    ::close(descriptor);
    std::vector<AudioPlaybackEnding> ended;
    player->setHandlers({.started = {}, .ended = [&](const AudioPlaybackEnding& ending) { ended.push_back(ending); }});
    EXPECT_TRUE(player->play());
    ASSERT_TRUE(main.runUntil([&] { return !ended.empty(); }, kPlaybackLimit));
    EXPECT_EQ(ended[0].kind, AudioPlaybackEnding::Kind::refused);
    EXPECT_EQ(ended[0].refusal, AudioPlayerErrorCode::unavailable);
    EXPECT_TRUE(log.contains("audio_player_refused"));
}

} // namespace
} // namespace orvane::platform::linux_host
