#include "platform/NowPlayingControl.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/desktop/MprisNowPlaying.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimLog.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/MprisPlayerPeers.h"
#include "tests/support/TestThreadExecutor.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::platform {
namespace {

// The simulated desktop, nothing playing at first; the test releases the answers.
struct SimNowPlayingWorld {
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    sim::SimDesktop desktop{time};
    int players = 0;

    std::optional<std::string> unavailable() const { return std::nullopt; }
    NowPlayingControl& port() { return desktop.nowPlaying(); }
    concurrency::Executor& main() { return time.main(); }
    // A player starts playing and becomes the now-playing application.
    void startPlayer() {
        desktop.nowPlaying().setItem(NowPlayingItem{true, "com.example.player" + std::to_string(++players)});
    }
    bool runUntil(const std::function<bool()>& done) {
        desktop.nowPlaying().answerAll();
        return testsupport::runVirtualTimeUntil(time, done);
    }
};

// A session bus of the test's own with real media players on it (mpv with its MPRIS plugin).
struct LinuxNowPlayingWorld {
    static constexpr std::string_view kName = "Linux";
    std::unique_ptr<testsupport::MprisPlayerPeers> peers;
    std::string failure;
    testsupport::TestThreadExecutor runner;
    sim::SimLog log;
    std::optional<linux_host::MprisNowPlaying> nowPlaying;

    LinuxNowPlayingWorld() {
        auto started = testsupport::MprisPlayerPeers::start();
        if (!started) {
            failure = started.error();
            return;
        }
        peers = std::move(*started);
        // A player slower than the answer limit to answer counts as not playing, by design; a player just started on a
        // loaded test machine can be that slow, which would read as the first player keeping the lead. The contract
        // here is which player leads, so a roomier limit.
        nowPlaying.emplace(runner, Logger(log, "com.varnel.dictation.dev", "audio"),
                           linux_host::MprisNowPlaying::Options{.busAddress = peers->busAddress(),
                                                                .answerLimit = std::chrono::seconds(5)});
    }

    std::optional<std::string> unavailable() const {
        return peers ? std::nullopt : std::optional<std::string>("no media players: " + failure);
    }
    NowPlayingControl& port() { return *nowPlaying; }
    concurrency::Executor& main() { return runner; }
    void startPlayer() {
        auto player = peers->startPlayer();
        ASSERT_TRUE(player) << player.error();
    }
    bool runUntil(const std::function<bool()>& done) { return runner.runUntil(done, testsupport::kRealWaitLimit); }
};

template <class World>
class NowPlayingControlContract : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = world.unavailable())
            GTEST_SKIP() << *reason;
    }

    // One query, answered.
    std::optional<NowPlayingItem> nowPlaying() {
        std::optional<std::optional<NowPlayingItem>> answer;
        world.port().fetchNowPlaying([&](std::optional<NowPlayingItem> item) { answer = std::move(item); });
        EXPECT_TRUE(world.runUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    }

    // Queries again as each answer comes until one `settles`: a real player answers a command at once and applies it
    // on its own time after, so the state it reports changes only then.
    std::optional<NowPlayingItem>
    nowPlayingOnce(const std::function<bool(const std::optional<NowPlayingItem>&)>& settles) {
        std::optional<NowPlayingItem> last;
        bool settled = false;
        std::function<void()> ask = [&] {
            world.port().fetchNowPlaying([&](std::optional<NowPlayingItem> item) {
                last = std::move(item);
                settled = settles(last);
                if (!settled)
                    ask();
            });
        };
        ask();
        EXPECT_TRUE(world.runUntil([&] { return settled; }));
        return last;
    }

    World world;
};

using NowPlayingImplementations = ::testing::Types<SimNowPlayingWorld, LinuxNowPlayingWorld>;
TYPED_TEST_SUITE(NowPlayingControlContract, NowPlayingImplementations, testsupport::ImplementationName);

TYPED_TEST(NowPlayingControlContract, EveryQueryIsAnsweredOnceOnTheMainExecutorAfterTheCallReturns) {
    std::vector<int> answered;
    bool insideCall = true;
    bool answeredInsideCall = false;
    bool answeredOffMain = false;
    for (int query = 1; query <= 2; ++query) {
        this->world.port().fetchNowPlaying([&, query](std::optional<NowPlayingItem> item) {
            answeredInsideCall |= insideCall;
            answeredOffMain |= !this->world.main().isCurrent();
            EXPECT_EQ(item, std::nullopt); // nothing plays in either world
            answered.push_back(query);
        });
    }
    insideCall = false;
    EXPECT_TRUE(this->world.runUntil([&] { return answered.size() == 2; }));

    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, (std::vector<int>{1, 2}));
    EXPECT_FALSE(answeredInsideCall);
    EXPECT_FALSE(answeredOffMain);
}

TYPED_TEST(NowPlayingControlContract, PausingAndResumingWithNothingPlayingStartsNothing) {
    this->world.port().pause();
    this->world.port().play();
    EXPECT_EQ(this->nowPlaying(), std::nullopt);
}

TYPED_TEST(NowPlayingControlContract, ThePlayingApplicationIsReportedPausedAndResumed) {
    this->world.startPlayer();
    const auto playing = this->nowPlaying();
    ASSERT_TRUE(playing);
    EXPECT_EQ(playing->isPlaying, true);
    ASSERT_TRUE(playing->bundleIdentifier);
    EXPECT_FALSE(playing->bundleIdentifier->empty());

    this->world.port().pause();
    const auto paused = this->nowPlayingOnce([](const auto& item) { return !(item && item->isPlaying == true); });
    EXPECT_FALSE(paused && paused->isPlaying == true);

    this->world.port().play();
    const auto resumed = this->nowPlayingOnce([](const auto& item) { return item && item->isPlaying == true; });
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->isPlaying, true);
    EXPECT_EQ(resumed->bundleIdentifier, playing->bundleIdentifier);
}

TYPED_TEST(NowPlayingControlContract, AnotherApplicationThatStartsPlayingTakesOverUnderItsOwnIdentity) {
    this->world.startPlayer();
    const auto first = this->nowPlaying();
    ASSERT_TRUE(first && first->bundleIdentifier);
    this->world.startPlayer();
    const auto second = this->nowPlaying();
    ASSERT_TRUE(second && second->bundleIdentifier);
    EXPECT_EQ(second->isPlaying, true);
    EXPECT_NE(*second->bundleIdentifier, *first->bundleIdentifier);
}

} // namespace
} // namespace orvane::platform
