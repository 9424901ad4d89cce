#include "platform/linux/desktop/MprisNowPlaying.h"

#include "platform/sim/SimLog.h"
#include "tests/support/MprisPlayerPeers.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestThreadExecutor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace orvane::platform::linux_host {
namespace {

TEST(MprisNowPlaying, WithoutASessionBusNothingIsPlayingAndThatIsLoggedOnce) {
    testsupport::TemporaryDirectory directory;
    testsupport::TestThreadExecutor main;
    sim::SimLog log;
    MprisNowPlaying nowPlaying(main, Logger(log, "com.varnel.dictation.dev", "audio"),
                               {.busAddress = "unix:path=" + (directory.path() / "no-bus").string()});
    std::vector<std::optional<NowPlayingItem>> answers;
    for (int query = 0; query < 2; ++query) {
        nowPlaying.fetchNowPlaying([&](std::optional<NowPlayingItem> item) { answers.push_back(item); });
        nowPlaying.pause();
        nowPlaying.play();
    }
    ASSERT_TRUE(main.runUntil([&] { return answers.size() == 2; }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(answers, (std::vector<std::optional<NowPlayingItem>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(log.count("now_playing_unavailable"), 1u);
}

// A player that hangs while it is asked to pause: the answer to the Pause call does not come within the call's limit,
// yet the player pauses once it runs again. The end of the dictation must still resume it, as it resumes a player
// whose pause was answered.
TEST(MprisNowPlaying, APlayerThatPausesAfterItsPauseCallTimedOutIsResumed) {
    using namespace std::chrono_literals;
    constexpr auto kWaitLimit = 20s; // a guard against a hang, not a measure
    auto started = testsupport::MprisPlayerPeers::start();
    if (!started)
        GTEST_SKIP() << "no media players: " << started.error();
    auto& peers = **started;
    const auto player = peers.startPlayer();
    ASSERT_TRUE(player) << player.error();
    // The player's state as it reports it, read until it is `expected`.
    const auto reaches = [&](std::string_view expected) {
        const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
        while (std::chrono::steady_clock::now() < limit) {
            if (const auto status = peers.status(*player); status && *status == expected)
                return true;
        }
        return false;
    };

    testsupport::TestThreadExecutor main;
    sim::SimLog log;
    // What the bus thread logs wakes the test's wait, which looks at the log again.
    log.setObserver([&main](const LogRecord&) { main.post([] {}); });
    // A limit a busy machine's player still answers within; the Pause to the stopped player runs it out.
    MprisNowPlaying nowPlaying(main, Logger(log, "com.varnel.dictation.dev", "audio"),
                               {.busAddress = peers.busAddress(), .callLimit = 2s});
    // The player is asked for until it is reported playing: the pause goes to the player the last query reported.
    std::optional<NowPlayingItem> playing;
    bool settled = false;
    std::function<void()> ask = [&] {
        nowPlaying.fetchNowPlaying([&](std::optional<NowPlayingItem> item) {
            playing = std::move(item);
            settled = playing && playing->isPlaying == true;
            if (!settled)
                ask();
        });
    };
    ask();
    ASSERT_TRUE(main.runUntil([&] { return settled; }, kWaitLimit));

    ASSERT_TRUE(peers.freeze(*player));
    nowPlaying.pause();
    ASSERT_TRUE(main.runUntil([&] { return log.contains("now_playing_command_failed"); }, kWaitLimit));
    const auto failure = log.last("now_playing_command_failed");
    EXPECT_EQ(failure->field("method"), "Pause");
    EXPECT_NE(failure->field("error").value_or("").find(std::strerror(ETIMEDOUT)), std::string::npos)
        << failure->field("error").value_or("");
    peers.thaw(*player);
    // Running again, the player takes the call it was sent while it hung.
    ASSERT_TRUE(reaches("Paused"));

    nowPlaying.play();
    EXPECT_TRUE(reaches("Playing"));
    EXPECT_FALSE(log.contains("now_playing_resume_skipped"));
}

} // namespace
} // namespace orvane::platform::linux_host
