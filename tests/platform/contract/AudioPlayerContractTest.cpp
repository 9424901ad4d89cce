#include "ContractTesting.h"

#include "platform/linux/media/PulseAudioPlayer.h"
#include "platform/sim/SimAudioPlayer.h"
#include "platform/sim/SimLog.h"
#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestAudioFiles.h"
#include "tests/support/TestThreadExecutor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace orvane::testsupport {
namespace {

constexpr double kContractAudioSeconds = 0.25;

// The simulated player: it decodes nothing, so the end of a file is reached when the world says so.
struct SimAudioPlayerWorld {
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    platform::sim::SimAudioPlayerFactory factory{time.main()};

    std::optional<std::string> unavailable() const { return std::nullopt; }
    platform::AudioPlayerFactory& players() { return factory; }
    bool playToTheEnd(const std::function<bool()>& ended) {
        if (!factory.finishPlaying())
            return false;
        time.runUntilIdle();
        return ended();
    }
    // Runs what a player may still deliver once it no longer plays.
    void settle() { time.runUntilIdle(); }
};

// A private sound server with a null sink as its default output; the player's reports reach the test's thread.
struct LinuxAudioPlayerWorld {
    static constexpr std::string_view kName = "Linux";
    std::unique_ptr<PulseAudioDaemon> daemon;
    std::string failure;
    TestThreadExecutor main;
    platform::sim::SimLog log;
    std::optional<platform::linux_host::PulseAudioPlayerFactory> factory;

    LinuxAudioPlayerWorld() {
        auto started = PulseAudioDaemon::start(
            {"load-module module-null-sink sink_name=speaker rate=48000 channels=2", "set-default-sink speaker"});
        if (!started) {
            failure = started.error();
            return;
        }
        daemon = std::move(*started);
        factory.emplace(main, platform::Logger(log, "com.varnel.dictation.dev", "audio"),
                        platform::linux_host::PulseAudioPlayerFactory::Options{.server = daemon->server()});
    }

    std::optional<std::string> unavailable() const {
        return daemon ? std::nullopt : std::optional<std::string>("no PulseAudio daemon: " + failure);
    }
    platform::AudioPlayerFactory& players() { return *factory; }
    bool playToTheEnd(const std::function<bool()>& ended) { return main.runUntil(ended, kRealWaitLimit); }
    // Longer than the whole file would take to play.
    void settle() {
        (void)main.runUntil([] { return false; },
                            std::chrono::milliseconds(static_cast<int>(kContractAudioSeconds * 1000) + 300));
    }
};

template <class World>
class AudioPlayerContract : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = world_.unavailable())
            GTEST_SKIP() << *reason;
    }

    platform::AudioPlayerFactory& factory() { return world_.players(); }

    int openFile(const std::filesystem::path& path) {
        descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return descriptor_;
    }
    // A short tone as a dictation's audio.
    int openAudioFile() {
        const auto path = directory_.path() / "audio.wav";
        writeWaveFile(path, linearChirp(16000, kContractAudioSeconds, 440, 880, 0.3f), 16000);
        return openFile(path);
    }
    ~AudioPlayerContract() override {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }

    TemporaryDirectory directory_;
    World world_;
    int descriptor_ = -1;
};

using AudioPlayerImplementations = ::testing::Types<SimAudioPlayerWorld, LinuxAudioPlayerWorld>;
TYPED_TEST_SUITE(AudioPlayerContract, AudioPlayerImplementations, ImplementationName);

TYPED_TEST(AudioPlayerContract, AFolderOrAClosedDescriptorMakesNoPlayer) {
    const int folder = ::open(this->directory_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    try {
        (void)this->factory().makePlayer(folder);
        ADD_FAILURE() << "a folder was accepted";
    } catch (const platform::AudioPlayerError& error) {
        EXPECT_EQ(error.code(), platform::AudioPlayerErrorCode::unreadableFile);
    }
    ::close(folder);
    EXPECT_THROW((void)this->factory().makePlayer(folder), platform::AudioPlayerError);
}

TYPED_TEST(AudioPlayerContract, AnEmptyFileMakesNoPlayer) {
    const auto path = this->directory_.path() / "empty.m4a";
    writeFile(path, "");
    try {
        (void)this->factory().makePlayer(this->openFile(path));
        ADD_FAILURE() << "an empty file was accepted";
    } catch (const platform::AudioPlayerError& error) {
        EXPECT_EQ(error.code(), platform::AudioPlayerErrorCode::unsupportedFormat);
    }
}

TYPED_TEST(AudioPlayerContract, PlaybackReportsItsEndOnceAndNotAfterAStop) {
    auto player = this->factory().makePlayer(this->openAudioFile());
    int finished = 0;
    player->setFinishHandler([&] { ++finished; });
    EXPECT_TRUE(player->prepareToPlay());
    EXPECT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(player->play());
    ASSERT_TRUE(this->world_.playToTheEnd([&] { return finished > 0; }));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(player->isPlaying());

    // Played to its end, it plays again from the start; a stop ends that for good, without a report.
    EXPECT_TRUE(player->play());
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->play());
    this->world_.settle();
    EXPECT_EQ(finished, 1);
}

TYPED_TEST(AudioPlayerContract, APlayerGoneBeforeItsEndReportsNothing) {
    int finished = 0;
    {
        auto player = this->factory().makePlayer(this->openAudioFile());
        player->setFinishHandler([&] { ++finished; });
        EXPECT_TRUE(player->play());
    }
    this->world_.settle();
    EXPECT_EQ(finished, 0);
}

} // namespace
} // namespace orvane::testsupport
