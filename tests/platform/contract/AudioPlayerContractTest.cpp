#include "ContractTesting.h"

#include "platform/sim/SimAudioPlayer.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace orvane::testsupport {
namespace {

// The simulated player: it decodes nothing, so the end of a file is reached when the world says so. There is no Linux
// player yet: its world joins this suite when it exists.
struct SimAudioPlayerWorld {
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    platform::sim::SimAudioPlayerFactory factory{time.main()};

    void playToTheEnd() {
        ASSERT_TRUE(factory.finishPlaying());
        time.runUntilIdle();
    }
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

using AudioPlayerImplementations = ::testing::Types<SimAudioPlayerWorld>;
TYPED_TEST_SUITE(AudioPlayerContract, AudioPlayerImplementations, ImplementationName);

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

TYPED_TEST(AudioPlayerContract, AnEmptyFileHoldsNoAudio) {
    try {
        (void)this->world_.factory.makePlayer(this->openAudioFile(""));
        ADD_FAILURE() << "an empty file was accepted";
    } catch (const platform::AudioPlayerError& error) {
        EXPECT_EQ(error.code(), platform::AudioPlayerErrorCode::unsupportedFormat);
    }
}

TYPED_TEST(AudioPlayerContract, PlaybackReportsItsEndOnceAndNotAfterAStop) {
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
