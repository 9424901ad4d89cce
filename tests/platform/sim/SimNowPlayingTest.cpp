/*
 * Checks that now-playing queries stay pending, with ids 1 and 2, until the test answers them in
 * the order it picks. An answer with no item reports the item as it stands at that moment, here
 * after `pause` set its first field to false. An explicit `nullopt` is passed on as is, a repeated
 * answer for an id is ignored, and `pause` and `play` calls are counted.
 */
#include "platform/sim/SimNowPlaying.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane::platform::sim {
namespace {

TEST(SimNowPlaying, AnswersAreReleasedInTheOrderTheTestChoosesWithTheItemAsItIsThen) {
    concurrency::VirtualTime time;
    SimDesktop desktop(time);
    auto& nowPlaying = desktop.nowPlaying();
    nowPlaying.setItem(NowPlayingItem{true, "com.example.player"});
    std::vector<std::pair<int, std::optional<NowPlayingItem>>> heard;
    nowPlaying.fetchNowPlaying([&](std::optional<NowPlayingItem> item) { heard.emplace_back(1, item); });
    nowPlaying.fetchNowPlaying([&](std::optional<NowPlayingItem> item) { heard.emplace_back(2, item); });
    EXPECT_EQ(nowPlaying.pendingQueries(), (std::vector<std::uint64_t>{1, 2}));

    nowPlaying.pause();
    nowPlaying.answer(2);
    time.runUntilIdle();
    nowPlaying.answer(1, std::nullopt);
    nowPlaying.answer(1); // already answered: nothing more
    time.runUntilIdle();

    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], std::make_pair(2, std::optional(NowPlayingItem{false, "com.example.player"})));
    EXPECT_EQ(heard[1], std::make_pair(1, std::optional<NowPlayingItem>()));
    EXPECT_EQ(nowPlaying.pauseCount(), 1);
    EXPECT_EQ(nowPlaying.playCount(), 0);
}

} // namespace
} // namespace orvane::platform::sim
