/*
 * Runs the media-pause service against real mpv players on a private session bus and reads the
 * result from the players themselves. SetUp starts the players and builds the MPRIS now-playing
 * source on that bus, and it skips the test when no players can be started. The service is built
 * over that source and posts its work to main_. The tests drive the service and wait on main_ with
 * runUntil. They then poll each player's status, because a player reports its state change some
 * time after the command.
 */
#include "orvane/capture/MediaPlaybackPauseService.h"

#include "platform/linux/desktop/MprisNowPlaying.h"
#include "platform/sim/SimLog.h"
#include "tests/support/MprisPlayerPeers.h"
#include "tests/support/TestThreadExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvane {
namespace {

// Bounds both main_.runUntil and the status polling, since answers cross the bus from separate
// processes.
constexpr auto kMprisAnswerLimit = std::chrono::milliseconds(5000);

// The pause option on a session bus of the test's own, with real players (mpv and its MPRIS plugin) that report their
// state on the bus.
class MediaPlaybackPauseOnMprisTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = testsupport::MprisPlayerPeers::start();
        // GTEST_SKIP in SetUp leaves peers_ empty, and the test body is not run.
        if (!started)
            GTEST_SKIP() << "no media players: " << started.error();
        peers_ = std::move(*started);
        nowPlaying_.emplace(main_, platform::Logger(log_, "com.varnel.dictation.dev", "audio"),
                            platform::linux_host::MprisNowPlaying::Options{.busAddress = peers_->busAddress()});
        // No defaults suite is passed; the last argument is a callback that always returns true.
        service_ = MediaPlaybackPauseService::make(std::make_unique<MediaRemotePlaybackController>(*nowPlaying_),
                                                   nullptr, platform::Logger(log_, "com.varnel.dictation.dev", "audio"),
                                                   [] { return true; });
    }

    std::string startPlayer() {
        auto player = peers_->startPlayer();
        // EXPECT_TRUE does not stop the test, so a failed start returns "" and later checks fail
        // on it.
        EXPECT_TRUE(player) << player.error();
        return player.value_or("");
    }
    // The player's own word on what it does, once it says `wanted` (or the limit passed).
    std::string statusOnceItIs(const std::string& player, const std::string& wanted) {
        // Returns the last status seen even when `wanted` never comes, so the caller's EXPECT_EQ
        // prints the real state.
        const auto deadline = std::chrono::steady_clock::now() + kMprisAnswerLimit;
        std::string status;
        while (std::chrono::steady_clock::now() < deadline) {
            status = peers_->status(player).value_or("");
            if (status == wanted)
                break;
            // Asks the player again; nothing of the code under test waits here.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status;
    }
    bool logged(std::string_view line) const { return log_.contains(line); }

    testsupport::TestThreadExecutor main_;
    platform::sim::SimLog log_;
    std::unique_ptr<testsupport::MprisPlayerPeers> peers_;
    std::optional<platform::linux_host::MprisNowPlaying> nowPlaying_;
    std::shared_ptr<MediaPlaybackPauseService> service_;
};

TEST_F(MediaPlaybackPauseOnMprisTest, ThePlayingPlayerPausesForTheDictationAndResumesAfterIt) {
    const auto player = startPlayer();
    service_->pauseForDictation();
    ASSERT_TRUE(main_.runUntil([&] { return service_->didPause(); }, kMprisAnswerLimit));
    // mpv reports itself under this identifier on the bus.
    EXPECT_EQ(service_->pausedBundleID(), "mpv:mpv");
    EXPECT_EQ(statusOnceItIs(player, "Paused"), "Paused");

    service_->resumeAfterDictation();
    ASSERT_TRUE(main_.runUntil([&] { return !service_->didPause(); }, kMprisAnswerLimit));
    EXPECT_EQ(statusOnceItIs(player, "Playing"), "Playing");
    EXPECT_TRUE(logged("media_pause: resumed now-playing after dictation"));
}

TEST_F(MediaPlaybackPauseOnMprisTest, APlayerStartedDuringTheDictationLeavesThePausedOneAlone) {
    const auto first = startPlayer();
    service_->pauseForDictation();
    ASSERT_TRUE(main_.runUntil([&] { return service_->didPause(); }, kMprisAnswerLimit));
    ASSERT_EQ(statusOnceItIs(first, "Paused"), "Paused");
    // The second player starts playing after the pause, so at resume the now-playing player is no
    // longer the paused one.
    const auto second = startPlayer();

    service_->resumeAfterDictation();
    ASSERT_TRUE(main_.runUntil([&] { return !service_->didPause(); }, kMprisAnswerLimit));
    EXPECT_TRUE(logged("media_pause: now-playing app changed during dictation — leaving it alone"));
    EXPECT_EQ(peers_->status(first).value_or(""), "Paused");
    EXPECT_EQ(peers_->status(second).value_or(""), "Playing");
}

TEST_F(MediaPlaybackPauseOnMprisTest, WhatTheUserPausedBeforeTheDictationStaysPaused) {
    const auto player = startPlayer();
    ASSERT_TRUE(peers_->playerctl({"--player=" + player, "pause"}));
    ASSERT_EQ(statusOnceItIs(player, "Paused"), "Paused");
    // The player is already paused, so the service finds nothing playing and has nothing to
    // resume.
    service_->pauseForDictation();
    service_->resumeAfterDictation();
    // The resume has nothing to do; the pause query's late answer must not pause or play anything either.
    bool answered = false;
    // A query of the test's own; once its answer is handled on main_, the service's earlier
    // queries have had time to be answered too.
    nowPlaying_->fetchNowPlaying([&](std::optional<platform::NowPlayingItem>) { answered = true; });
    ASSERT_TRUE(main_.runUntil([&] { return answered; }, kMprisAnswerLimit));
    EXPECT_FALSE(service_->didPause());
    EXPECT_EQ(peers_->status(player).value_or(""), "Paused");
}

} // namespace
} // namespace orvane
