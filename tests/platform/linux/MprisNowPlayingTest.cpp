#include "platform/linux/desktop/MprisNowPlaying.h"

#include "platform/sim/SimLog.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestThreadExecutor.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace orvane::platform::linux_host
