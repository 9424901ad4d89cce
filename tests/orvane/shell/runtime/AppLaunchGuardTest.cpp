/*
 * Tests the single-instance guard, which elects one running copy, builds the list of running
 * copies from the workspace, and decides whether this launch should give way. `electedInstance` is
 * a pure function and is checked against a table. `runningInstances` runs on a simulated desktop
 * rooted in a temporary folder that contains a symlink. `ensureSingleInstance` runs in a fixture
 * wired to a simulated lease and a distributed notification bus shared between copies, with an
 * optional provider standing in for the workspace list. It returns true in every case where this
 * copy asks another for its window, and false where this copy stays.
 */
#include "orvane/shell/runtime/AppLaunchGuard.h"

#include "tests/orvane/shell/runtime/LaunchTestWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Instance = AppLaunchGuard::RunningInstance;
using Clock = std::chrono::system_clock;

// Launch times one second apart; only their order matters to the election.
const Clock::time_point kGuardT1 = Clock::time_point{} + 1000s;
const Clock::time_point kGuardT2 = kGuardT1 + 1s;
const Clock::time_point kGuardT3 = kGuardT2 + 1s;

// Builds a live-by-default instance with a no-op activate and no canonical bundle path.
Instance guardInstance(std::int32_t pid, std::optional<Clock::time_point> launched, bool terminated = false) {
    return Instance{.pid = pid,
                    .launchDate = launched,
                    .isTerminated = terminated,
                    .activate = [] {},
                    .canonicalBundlePath = std::nullopt};
}

TEST(AppLaunchGuard, TheEarliestLaunchedLiveCopyIsElected) {
    struct Case {
        const char* label;
        std::int32_t own;
        std::optional<Clock::time_point> ownLaunch;
        std::vector<Instance> instances;
        std::int32_t elected;
    };
    // Each expectation follows one rule: the earliest launch date wins among listed entries that
    // are not terminated and have a pid of 2 or more, any date beats no date, and ties go to the
    // lower pid. The asking process competes with its own date even when unlisted. In "terminated
    // and pids below 2 are ignored", pids 1, 0 and the terminated 40 all carry T1 but are
    // excluded, so own pid 50 at T3 wins.
    const Case cases[] = {
        {"three copies, asked by the last",
         30,
         kGuardT3,
         {guardInstance(20, kGuardT2), guardInstance(10, kGuardT1), guardInstance(30, kGuardT3)},
         10},
        {"three copies, asked by the first",
         10,
         kGuardT1,
         {guardInstance(30, kGuardT3), guardInstance(20, kGuardT2), guardInstance(10, kGuardT1)},
         10},
        {"a date beats none", 5, std::nullopt, {guardInstance(5, std::nullopt), guardInstance(90, kGuardT3)}, 90},
        {"no dates: the lower pid",
         50,
         std::nullopt,
         {guardInstance(50, std::nullopt), guardInstance(40, std::nullopt)},
         40},
        {"same date: the lower pid", 50, kGuardT1, {guardInstance(50, kGuardT1), guardInstance(40, kGuardT1)}, 40},
        {"terminated and pids below 2 are ignored",
         50,
         kGuardT3,
         {guardInstance(1, kGuardT1), guardInstance(0, kGuardT1), guardInstance(40, kGuardT1, true)},
         50},
        {"this process is a candidate even when unlisted", 7, kGuardT1, {guardInstance(40, kGuardT2)}, 7},
        {"nothing listed", 7, std::nullopt, {}, 7},
    };
    // The label is streamed so that a failing row is named.
    for (const auto& c : cases)
        EXPECT_EQ(AppLaunchGuard::electedInstance(c.own, c.ownLaunch, c.instances).pid, c.elected) << c.label;
}

TEST(AppLaunchGuard, RunningInstancesComeFromTheWorkspaceWithCanonicalPathsAndActivation) {
    concurrency::VirtualTime time;
    testsupport::TemporaryDirectory folder;
    std::filesystem::create_directories(folder.path() / "real" / "Orvane.app");
    // The other copy's bundle path runs through this symlink, so its canonical path must resolve
    // to the real folder.
    std::filesystem::create_directory_symlink(folder.path() / "real", folder.path() / "link");
    platform::sim::SimDesktop desktop(time, {.fileSystemRoot = folder.path()});
    auto& other = desktop.launch({.bundleIdentifier = std::string("com.varnel.dictation"),
                                  .name = "Orvane",
                                  .bundlePath = folder.path() / "link" / "Orvane.app"});
    // A different bundle identifier, so this app must not appear in the result.
    desktop.launch({.bundleIdentifier = std::string("com.example.other"), .name = "Other"});

    auto instances =
        AppLaunchGuard::runningInstances(desktop.workspace(), desktop.fileSystem(), "com.varnel.dictation");
    // The two entries are this process and the matching copy, in that order; the unrelated app is
    // filtered out by bundle identifier.
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_EQ(instances[0].pid, desktop.ownPid());
    EXPECT_EQ(instances[0].canonicalBundlePath, std::nullopt); // its bundle path does not exist
    EXPECT_EQ(instances[1].pid, other.pid);
    EXPECT_EQ(instances[1].canonicalBundlePath,
              std::filesystem::canonical(folder.path() / "real" / "Orvane.app").string());
    // Activation of a listed instance goes to the workspace with that instance's pid, exactly
    // once.
    instances[1].activate();
    EXPECT_EQ(desktop.callLog().count("workspace.activate", "1", other.pid), 1u);
}

class EnsureSingleInstanceTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    testsupport::TemporaryDirectory folder;
    std::shared_ptr<platform::sim::SimDistributedBus> bus = std::make_shared<platform::sim::SimDistributedBus>();
    // Pid 50 on a shared folder and bus, so any other LaunchCopy built on the same folder and bus
    // contends for the same lease and sees the same posts.
    testsupport::LaunchCopy copy{time, {.sharedFolder = folder.path(), .bus = bus, .pid = 50}};
    // Bundles this copy's simulated process, workspace, file system, notifications, lease and
    // trace; every test passes it to ensureSingleInstance.
    AppLaunchGuard::Context context{copy.desktop().process(),
                                    copy.desktop().workspace(),
                                    copy.desktop().fileSystem(),
                                    copy.desktop().distributedNotifications(),
                                    copy.lease(),
                                    copy.trace()};
    // Names of all notifications posted on the shared bus, in order, without their uids.
    std::vector<std::string> posted() {
        std::vector<std::string> names;
        for (const auto& [uid, name] : bus->posted())
            names.push_back(name);
        return names;
    }
};

TEST_F(EnsureSingleInstanceTest, ACopyThatLosesTheElectionAsksTheWinnerForItsWindowActivatesItAndTerminates) {
    // Starting at T2 lets the listed pid 40 at T1 win the election.
    copy.desktop().process().setStartTime(kGuardT2);
    int activated = 0;
    auto winner = guardInstance(40, kGuardT1);
    winner.activate = [&] { ++activated; };
    // The provider replaces the workspace lookup, and its bundle-identifier argument is ignored.
    EXPECT_TRUE(AppLaunchGuard::ensureSingleInstance(context, [&](std::string_view) {
        return std::vector<Instance>{winner, guardInstance(50, kGuardT2)};
    }));
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(posted(), std::vector<std::string>{"com.varnel.dictation.request-main-window"});
    // Exactly one trace event, the check's own entry.
    EXPECT_EQ(testsupport::traceEvents(copy.traceFile()), std::vector<std::string>{"ensureSingleInstance"});
}

TEST_F(EnsureSingleInstanceTest, AnElectedCopyWithAProviderStaysWithoutTouchingTheLease) {
    // Starting at T1 puts this copy ahead of pid 40 at T2, so it is elected and stays without
    // acquiring the lease.
    copy.desktop().process().setStartTime(kGuardT1);
    EXPECT_FALSE(AppLaunchGuard::ensureSingleInstance(
        context, [&](std::string_view) { return std::vector<Instance>{guardInstance(40, kGuardT2)}; }));
    EXPECT_FALSE(copy.lease().holdsLease());
    EXPECT_TRUE(posted().empty());
}

TEST_F(EnsureSingleInstanceTest, AProcessHoldingTheLeaseStaysWithoutLookingAtOtherCopies) {
    ASSERT_EQ(copy.lease().acquire("com.varnel.dictation"), AppInstallationPolicy::LeaseDisposition::acquired);
    // Cleared after acquiring, so any later runningApplications entry could only come from
    // ensureSingleInstance.
    copy.desktop().callLog().clear();
    EXPECT_FALSE(AppLaunchGuard::ensureSingleInstance(context));
    EXPECT_EQ(copy.desktop().callLog().count("workspace.runningApplications"), 0u);
}

TEST_F(EnsureSingleInstanceTest, AnElectedCopyWhoseLeaseIsHeldElsewhereAsksForTheWindowAndTerminates) {
    // A second copy, pid 60, on the same folder and bus takes the lease first.
    testsupport::LaunchCopy holder{time, {.sharedFolder = folder.path(), .bus = bus, .pid = 60}};
    ASSERT_EQ(holder.lease().acquire("com.varnel.dictation"), AppInstallationPolicy::LeaseDisposition::acquired);
    // Without a provider, this copy is elected as the only listed copy, but the lease is held by
    // pid 60, so it posts the window request and returns true.
    EXPECT_TRUE(AppLaunchGuard::ensureSingleInstance(context));
    EXPECT_EQ(posted(), std::vector<std::string>{"com.varnel.dictation.request-main-window"});

    // After pid 60 releases the lease, the same check keeps this copy, which now holds the lease
    // itself.
    holder.lease().release();
    EXPECT_FALSE(AppLaunchGuard::ensureSingleInstance(context));
    EXPECT_TRUE(copy.lease().holdsLease());
}

TEST_F(EnsureSingleInstanceTest, WithoutABundleIdentifierTheCheckIsSkipped) {
    // Without a bundle identifier the check returns false at once, though it still records its
    // trace entry.
    copy.desktop().process().setBundleIdentifier(std::nullopt);
    EXPECT_FALSE(AppLaunchGuard::ensureSingleInstance(context));
    EXPECT_EQ(testsupport::traceEvents(copy.traceFile()), std::vector<std::string>{"ensureSingleInstance"});
}

} // namespace
} // namespace orvane
