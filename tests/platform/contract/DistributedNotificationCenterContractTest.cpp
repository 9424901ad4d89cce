/*
 * Checks one contract for distributed notification centers against both the simulated desktop bus
 * and the real AF_UNIX implementation. A post must reach every observer of that name in every copy
 * belonging to the same user, in the order the posts were made, and always on the main executor. A
 * removed observer hears nothing, and a copy of another user hears nothing. A copy without a
 * channel refuses both observers and posts, and only names within the byte limit are sent. Each
 * World supplies the copies, the main executor and its ways of waiting, while the fixture records
 * every delivery by observer label in heard.
 */
#include "platform/DistributedNotificationCenter.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/LinuxDistributedNotifications.h"
#include "platform/sim/SimDesktop.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestThreadExecutor.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <unistd.h>

namespace orvane::platform {
namespace {

// Three simulated desktops on one bus: two copies of one user and a copy of another user.
struct SimDistributedWorld {
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    std::shared_ptr<sim::SimDistributedBus> bus = std::make_shared<sim::SimDistributedBus>();
    sim::SimDesktop first{time, {.distributedBus = bus}};
    sim::SimDesktop second{time, {.distributedBus = bus}};
    // This is the only desktop given its own uid, so its copy stands for another user.
    sim::SimDesktop stranger{time, {.uid = 502, .distributedBus = bus}};
    // This desktop shares the bus but is made unavailable only when unavailableCopy runs.
    sim::SimDesktop cutOff{time, {.distributedBus = bus}};

    // Any index other than 0 gives the second copy.
    DistributedNotificationCenter& copy(int index) { return (index == 0 ? first : second).distributedNotifications(); }
    DistributedNotificationCenter& anotherUsersCopy() { return stranger.distributedNotifications(); }
    // A copy whose channel to the others cannot be set up.
    DistributedNotificationCenter& unavailableCopy() {
        // This is set before the center is returned, so the first addObserver or post made on it
        // already sees it as unavailable.
        cutOff.distributedNotifications().setUnavailable(true);
        return cutOff.distributedNotifications();
    }
    concurrency::Executor& main() { return time.main(); }
    bool runUntil(const std::function<bool()>& done) { return testsupport::runVirtualTimeUntil(time, done); }
    // Deliveries are queued on the main executor as the post is made.
    bool waitUntilDeliveryQueued() { return time.pendingCount() > 0; }
    // The count is ignored and the check always succeeds; the test then runs virtual time and
    // checks that the stranger's observer heard nothing.
    bool waitUntilTurnedAway(std::uint64_t) { return true; }
};

// Real AF_UNIX sockets in a private folder of a temporary directory. The copy of "another user" is one that accepts
// posts only from a uid other than ours, which is what a copy of another user sees of our posts.
struct LinuxDistributedWorld {
    static constexpr std::string_view kName = "Linux";
    testsupport::TemporaryDirectory directory;
    testsupport::TestThreadExecutor executor;
    // The first, second and stranger copies all share the folder n, so they reach one another's
    // sockets.
    linux_host::LinuxDistributedNotifications first{executor, {.directory = directory.path() / "n"}};
    linux_host::LinuxDistributedNotifications second{executor, {.directory = directory.path() / "n"}};
    linux_host::LinuxDistributedNotifications stranger{
        executor, {.directory = directory.path() / "n", .acceptedUid = ::getuid() + 1}};
    // This is optional so that it is built only in unavailableCopy, after the open folder exists.
    std::optional<linux_host::LinuxDistributedNotifications> cutOff;

    DistributedNotificationCenter& copy(int index) { return index == 0 ? first : second; }
    DistributedNotificationCenter& anotherUsersCopy() { return stranger; }
    // Its folder is open to other users, so it must not be used.
    DistributedNotificationCenter& unavailableCopy() {
        std::filesystem::create_directories(directory.path() / "open");
        // This gives the folder every permission bit, so it is writable by others, which the
        // implementation must reject.
        std::filesystem::permissions(directory.path() / "open", std::filesystem::perms::all);
        cutOff.emplace(executor,
                       linux_host::LinuxDistributedNotifications::Options{.directory = directory.path() / "open"});
        return *cutOff;
    }
    concurrency::Executor& main() { return executor; }
    bool runUntil(const std::function<bool()>& done) { return executor.runUntil(done, testsupport::kRealWaitLimit); }
    // This returns once the executor has due work, meaning the delivery has been handed to the
    // main executor.
    bool waitUntilDeliveryQueued() { return executor.waitForDueWork(testsupport::kRealWaitLimit); }
    // The refusal happens on the receiving copy's listener thread and posts nothing, so its count is what shows it.
    bool waitUntilTurnedAway(std::uint64_t count) {
        auto deadline = std::chrono::steady_clock::now() + testsupport::kRealWaitLimit;
        // The loop yields until the refusal count is reached or kRealWaitLimit passes. The check
        // after the loop reads the counter again, so a count that arrives right at the deadline
        // still passes.
        while (stranger.refusedMessages() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return stranger.refusedMessages() >= count;
    }
};

template <class World>
class DistributedNotificationCenterContract : public ::testing::Test {
protected:
    World world;
    // What each observer heard, by observer label, and whether every delivery ran on the main executor.
    std::map<std::string, std::vector<std::string>> heard;
    bool allOnMain = true;

    // The callback records whether it ran on the main executor and files the name under label. A
    // refused observer is reported as a test failure and gives back an empty Subscription, so the
    // test goes on. Tests end an observation by calling reset() on the returned Subscription.
    concurrency::Subscription observe(DistributedNotificationCenter& center, std::string name, std::string label) {
        auto token = center.addObserver(std::move(name), [this, label](const std::string& posted) {
            allOnMain = allOnMain && world.main().isCurrent();
            heard[label].push_back(posted);
        });
        if (!token) {
            ADD_FAILURE() << "observer refused";
            return {};
        }
        return std::move(*token);
    }
    // operator[] inserts an empty entry for a label that has heard nothing, which adds to
    // heard.size().
    std::size_t count(const std::string& label) { return heard[label].size(); }
};

using DistributedNotificationCenterImplementations = ::testing::Types<SimDistributedWorld, LinuxDistributedWorld>;
TYPED_TEST_SUITE(DistributedNotificationCenterContract, DistributedNotificationCenterImplementations,
                 testsupport::ImplementationName);

TYPED_TEST(DistributedNotificationCenterContract, PostReachesEveryObserverOfTheNameInEveryCopyOnItsMainExecutor) {
    auto& here = this->world.copy(0);
    auto& there = this->world.copy(1);
    auto a = this->observe(here, "com.varnel.dictation.show", "here");
    auto b = this->observe(here, "com.varnel.dictation.show", "here again");
    auto c = this->observe(there, "com.varnel.dictation.show", "there");
    auto d = this->observe(there, "com.varnel.dictation.other", "there, other name");

    ASSERT_TRUE(here.post("com.varnel.dictation.show"));
    // heard.size() counts labels, not deliveries: "here", "here again" and "there" make three. The
    // observer of the other name must not be among them.
    ASSERT_TRUE(this->world.runUntil([&] { return this->heard.size() >= 3; }));
    ASSERT_TRUE(there.post("com.varnel.dictation.other"));
    ASSERT_TRUE(this->world.runUntil([&] { return this->count("there, other name") == 1; }));

    const std::vector<std::string> show{"com.varnel.dictation.show"};
    EXPECT_EQ(this->heard["here"], show);
    EXPECT_EQ(this->heard["here again"], show);
    EXPECT_EQ(this->heard["there"], show);
    EXPECT_EQ(this->heard["there, other name"], std::vector<std::string>{"com.varnel.dictation.other"});
    EXPECT_TRUE(this->allOnMain);
}

TYPED_TEST(DistributedNotificationCenterContract, PostsArriveInTheOrderTheyWereMade) {
    std::vector<concurrency::Subscription> tokens;
    for (const char* name : {"first", "second", "third"})
        tokens.push_back(this->observe(this->world.copy(1), name, "there"));
    for (const char* name : {"first", "second", "third", "second"})
        ASSERT_TRUE(this->world.copy(0).post(name));
    ASSERT_TRUE(this->world.runUntil([&] { return this->count("there") == 4; }));
    EXPECT_EQ(this->heard["there"], (std::vector<std::string>{"first", "second", "third", "second"}));
}

TYPED_TEST(DistributedNotificationCenterContract, RemovedObserverHearsNothingNotEvenAPostAlreadyOnItsWay) {
    auto& here = this->world.copy(0);
    auto removedFirst = this->observe(here, "x", "removed before the post");
    auto removedLate = this->observe(here, "x", "removed after the post");
    removedFirst.reset();
    ASSERT_TRUE(here.post("x"));
    // Waiting until the delivery is queued makes the late removal happen while that delivery is
    // already in flight.
    ASSERT_TRUE(this->world.waitUntilDeliveryQueued());
    removedLate.reset();

    // Posts arrive in order, so once the sentinel is heard, any delivery of "x" has already had
    // its chance.
    auto sentinel = this->observe(here, "sentinel", "sentinel");
    ASSERT_TRUE(here.post("sentinel"));
    ASSERT_TRUE(this->world.runUntil([&] { return this->count("sentinel") == 1; }));
    EXPECT_EQ(this->count("removed before the post"), 0u);
    EXPECT_EQ(this->count("removed after the post"), 0u);
}

TYPED_TEST(DistributedNotificationCenterContract, PostsNeverReachACopyOfAnotherUser) {
    auto stranger = this->observe(this->world.anotherUsersCopy(), "x", "another user");
    auto control = this->observe(this->world.copy(1), "x", "same user");
    ASSERT_TRUE(this->world.copy(0).post("x"));
    ASSERT_TRUE(this->world.runUntil([&] { return this->count("same user") == 1; }));
    ASSERT_TRUE(this->world.waitUntilTurnedAway(1));
    // Any work still queued is drained before checking that the stranger heard nothing.
    this->world.runUntil([] { return true; });
    EXPECT_EQ(this->count("another user"), 0u);
}

TYPED_TEST(DistributedNotificationCenterContract, CopyWithoutAChannelRefusesObserversAndPosts) {
    auto& cutOff = this->world.unavailableCopy();
    auto token = cutOff.addObserver("x", [](const std::string&) {});
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), DistributedNotificationError::unavailable);
    EXPECT_FALSE(cutOff.post("x"));
}

TYPED_TEST(DistributedNotificationCenterContract, NamesThatCannotBeSentAreRefusedAndTheLongestGoesThrough) {
    auto& here = this->world.copy(0);
    // This name is exactly at the limit. Adding one more byte goes over the limit, and the literal
    // of length 8 keeps its embedded NUL.
    const std::string longest(kMaximumDistributedNotificationNameBytes, 'n');
    auto token = this->observe(here, longest, "longest");
    EXPECT_FALSE(here.post(""));
    EXPECT_FALSE(here.post(longest + "n"));
    EXPECT_FALSE(here.post(std::string("with\0nul", 8)));
    ASSERT_TRUE(here.post(longest));
    ASSERT_TRUE(this->world.runUntil([&] { return this->count("longest") == 1; }));
}

} // namespace
} // namespace orvane::platform
