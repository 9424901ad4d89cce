#include "platform/NowPlayingControl.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/UnavailableDesktopServices.h"
#include "platform/sim/SimDesktop.h"
#include "tests/platform/contract/ContractTesting.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::platform {
namespace {

// The simulated desktop with nothing playing; the test releases the answers.
struct SimNowPlayingWorld {
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    sim::SimDesktop desktop{time};

    NowPlayingControl& port() { return desktop.nowPlaying(); }
    void letTheSystemAnswer() { desktop.nowPlaying().answerAll(); }
};

// Linux knows no now-playing item at all.
struct LinuxNowPlayingWorld {
    static constexpr std::string_view kName = "Linux";
    concurrency::VirtualTime time;
    linux_host::UnavailableNowPlaying nowPlaying{time.main()};

    NowPlayingControl& port() { return nowPlaying; }
    void letTheSystemAnswer() {}
};

template <class World>
class NowPlayingControlContract : public ::testing::Test {
protected:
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
            answeredOffMain |= !this->world.time.main().isCurrent();
            EXPECT_EQ(item, std::nullopt); // nothing plays in either world
            answered.push_back(query);
        });
    }
    insideCall = false;
    this->world.letTheSystemAnswer();
    this->world.time.runUntilIdle();

    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, (std::vector<int>{1, 2}));
    EXPECT_FALSE(answeredInsideCall);
    EXPECT_FALSE(answeredOffMain);
}

TYPED_TEST(NowPlayingControlContract, PausingAndResumingWithNothingPlayingStartsNothing) {
    this->world.port().pause();
    this->world.port().play();
    std::optional<std::optional<NowPlayingItem>> answer;
    this->world.port().fetchNowPlaying([&](std::optional<NowPlayingItem> item) { answer = item; });
    this->world.letTheSystemAnswer();
    this->world.time.runUntilIdle();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::nullopt);
}

} // namespace
} // namespace orvane::platform
