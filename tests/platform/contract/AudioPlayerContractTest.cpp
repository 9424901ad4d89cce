#include "ContractTesting.h"

#include "platform/linux/UnavailableDesktopServices.h"
#include "platform/sim/SimAudioPlayer.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace orvane::testsupport {
namespace {

// The simulated player: it decodes nothing, so the end of a file is reached when the world says so.
struct SimAudioPlayerWorld {
    static constexpr std::string_view kName = "Sim";
    static constexpr platform::AudioPlayerErrorCode kEmptyFileRefusal =
        platform::AudioPlayerErrorCode::unsupportedFormat;
    concurrency::VirtualTime time;
    platform::sim::SimAudioPlayerFactory factory{time.main()};

    void playToTheEnd() {
        ASSERT_TRUE(factory.finishPlaying());
        time.runUntilIdle();
    }
};

// Linux has no player: it checks the descriptor as every player does and then refuses the file as unavailable.
struct LinuxAudioPlayerWorld {
    static constexpr std::string_view kName = "Linux";
    static constexpr platform::AudioPlayerErrorCode kEmptyFileRefusal = platform::AudioPlayerErrorCode::unavailable;
    concurrency::VirtualTime time;
    platform::linux_host::UnavailableAudioPlayerFactory factory;
};

template <class World>
class AudioPlayerContract : public ::testing::Test {
protected:
    int openAudioFile(std::string_view contents) {
        const auto path = directory_.path() / "audio.m4a";
        writeFile(path, contents);
        descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return descriptor_;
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

// What a player that plays promises; Linux has none.
template <class World>
class AudioPlayerPlaybackContract : public AudioPlayerContract<World> {};
using PlayingAudioPlayerImplementations = ::testing::Types<SimAudioPlayerWorld>;
TYPED_TEST_SUITE(AudioPlayerPlaybackContract, PlayingAudioPlayerImplementations, ImplementationName);

TYPED_TEST(AudioPlayerContract, AFolderOrAClosedDescriptorMakesNoPlayer) {
    const int folder = ::open(this->directory_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    try {
        (void)this->world_.factory.makePlayer(folder);
        ADD_FAILURE() << "a folder was accepted";
    } catch (const platform::AudioPlayerError& error) {
        EXPECT_EQ(error.code(), platform::AudioPlayerErrorCode::unreadableFile);
    }
    ::close(folder);
    EXPECT_THROW((void)this->world_.factory.makePlayer(folder), platform::AudioPlayerError);
}

TYPED_TEST(AudioPlayerContract, AnEmptyFileMakesNoPlayer) {
    try {
        (void)this->world_.factory.makePlayer(this->openAudioFile(""));
        ADD_FAILURE() << "an empty file was accepted";
    } catch (const platform::AudioPlayerError& error) {
        EXPECT_EQ(error.code(), TypeParam::kEmptyFileRefusal);
    }
}

TEST(LinuxAudioPlayer, EveryReadableFileIsRefusedAsUnavailable) {
    TemporaryDirectory directory;
    const auto path = directory.path() / "audio.m4a";
    writeFile(path, "not really audio");
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    platform::linux_host::UnavailableAudioPlayerFactory factory;
    try {
        (void)factory.makePlayer(descriptor);
        ADD_FAILURE() << "a player was made";
    } catch (const platform::AudioPlayerError& error) {
        EXPECT_EQ(error.code(), platform::AudioPlayerErrorCode::unavailable);
    }
    ::close(descriptor);
}

TYPED_TEST(AudioPlayerPlaybackContract, PlaybackReportsItsEndOnceAndNotAfterAStop) {
    auto player = this->world_.factory.makePlayer(this->openAudioFile("not really audio"));
    int finished = 0;
    player->setFinishHandler([&] { ++finished; });
    EXPECT_TRUE(player->prepareToPlay());
    EXPECT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(player->play());
    this->world_.playToTheEnd();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(player->isPlaying());

    EXPECT_TRUE(player->play());
    player->stop();
    this->world_.time.runUntilIdle();
    EXPECT_EQ(finished, 1);
}

} // namespace
} // namespace orvane::testsupport
