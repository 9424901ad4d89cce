/*
 * Runs contract checks against two NetworkPathMonitor factories: a simulated one driven by virtual
 * time, and the Linux one reading the machine's real network. Each world supplies the executor
 * that delivers updates, runUntil to drive work until a condition holds, waitUntilQueued to see
 * that a delivery is pending, and runQueued to run what is due. expectConsistent checks rules that
 * any reported path must keep, so the Linux case can pass on whatever network the machine has. The
 * tests cover a single delivery on the given executor, silence after cancel or destruction, and a
 * monitor that starts only once.
 */
#include "platform/network/NetworkPathMonitor.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/network/LinuxNetworkPathMonitor.h"
#include "platform/sim/SimNetworkPathMonitor.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/TestThreadExecutor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::platform {
namespace {

struct SimPathWorld {
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    sim::SimNetworkPathMonitorFactory factory;

    concurrency::Executor& executor() { return time.main(); }
    // Returns whether done became true while virtual time was driven.
    bool runUntil(const std::function<bool()>& done) { return testsupport::runVirtualTimeUntil(time, done); }
    // Virtual time moves only when it is run, so the check needs no wait: a delivery is either
    // pending now or not at all.
    bool waitUntilQueued() { return time.pendingCount() > 0; }
    void runQueued() { time.runUntilIdle(); }
};

// The machine's own network, read only: nothing here changes it.
struct LinuxPathWorld {
    static constexpr std::string_view kName = "Linux";
    testsupport::TestThreadExecutor runner;
    linux_host::LinuxNetworkPathMonitorFactory factory;

    concurrency::Executor& executor() { return runner; }
    bool runUntil(const std::function<bool()>& done) { return runner.runUntil(done, testsupport::kRealWaitLimit); }
    // Waits on the real clock, up to kRealWaitLimit, for work to come due.
    bool waitUntilQueued() { return runner.waitForDueWork(testsupport::kRealWaitLimit); }
    void runQueued() { runner.runDueWork(); }
};

// What the port says of any path, whatever network the machine has.
void expectConsistent(const NetworkPath& path) {
    // Loopback must never be listed as an available interface.
    for (const auto& interface : path.availableInterfaces)
        EXPECT_NE(interface.kind, NetworkInterfaceKind::loopback) << interface.name;
    // Every used kind needs at least one available interface of that kind. For example, using wifi
    // with only a wired interface listed fails.
    for (auto kind : path.usedInterfaceKinds)
        EXPECT_TRUE(std::any_of(path.availableInterfaces.begin(), path.availableInterfaces.end(),
                                [&](const auto& interface) { return interface.kind == kind; }))
            << toString(kind) << " is used but no available interface is of that kind";
    // Expensive must match cellular use exactly: cellular without expensive fails, and so does
    // expensive without cellular.
    EXPECT_EQ(path.isExpensive, path.usesInterfaceType(NetworkInterfaceKind::cellular));
    // A satisfied path must use some interface and support at least one of IPv4 and IPv6.
    if (path.status == NetworkPathStatus::satisfied) {
        EXPECT_FALSE(path.usedInterfaceKinds.empty());
        EXPECT_TRUE(path.supportsIPv4 || path.supportsIPv6);
    }
}

template <class World>
class NetworkPathMonitorContract : public ::testing::Test {
protected:
    World world;
};

using NetworkPathMonitorImplementations = ::testing::Types<SimPathWorld, LinuxPathWorld>;
TYPED_TEST_SUITE(NetworkPathMonitorContract, NetworkPathMonitorImplementations, testsupport::ImplementationName);

TYPED_TEST(NetworkPathMonitorContract, StartDeliversTheCurrentPathOnceOnTheGivenExecutor) {
    // Two monitors from one factory, to check that each delivers on its own and that both report
    // the same path.
    auto first = this->world.factory.makeMonitor();
    auto second = this->world.factory.makeMonitor();
    // Before start, a monitor has no current path.
    EXPECT_EQ(first->currentPath(), std::nullopt);
    std::vector<NetworkPath> heardFirst, heardSecond;
    bool onExecutor = true;
    auto& executor = this->world.executor();
    first->start(executor, [&](const NetworkPath& path) {
        // The AND makes a single delivery off the executor leave onExecutor false for good.
        onExecutor = onExecutor && executor.isCurrent();
        heardFirst.push_back(path);
    });
    second->start(executor, [&](const NetworkPath& path) { heardSecond.push_back(path); });

    ASSERT_TRUE(this->world.runUntil([&] { return !heardFirst.empty() && !heardSecond.empty(); }));
    // Runs whatever is still queued after the first deliveries, so a second delivery would show up
    // in the size check below.
    this->world.runQueued();
    ASSERT_EQ(heardFirst.size(), 1u);
    EXPECT_TRUE(onExecutor);
    EXPECT_EQ(first->currentPath(), heardFirst[0]);
    EXPECT_EQ(heardSecond, heardFirst);
    expectConsistent(heardFirst[0]);
}

TYPED_TEST(NetworkPathMonitorContract, StoppedMonitorDeliversNothingMoreNotEvenWhatIsQueued) {
    // Stops the monitor once by destroying it and once by cancelling it. Neither may let an
    // already queued delivery through.
    for (bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped" : "cancelled");
        auto monitor = this->world.factory.makeMonitor();
        int updates = 0;
        monitor->start(this->world.executor(), [&](const NetworkPath&) { ++updates; });
        // Waits until a delivery is pending, so the stop happens with an update already queued.
        ASSERT_TRUE(this->world.waitUntilQueued());
        if (drop)
            monitor.reset();
        else
            monitor->cancel();
        this->world.runQueued();
        EXPECT_EQ(updates, 0);
    }
}

TYPED_TEST(NetworkPathMonitorContract, MonitorStartsOnlyOnce) {
    auto monitor = this->world.factory.makeMonitor();
    int firstHandler = 0, secondHandler = 0, afterCancel = 0;
    monitor->start(this->world.executor(), [&](const NetworkPath&) { ++firstHandler; });
    // A second start on a running monitor is ignored; its handler must never run.
    monitor->start(this->world.executor(), [&](const NetworkPath&) { ++secondHandler; });
    ASSERT_TRUE(this->world.runUntil([&] { return firstHandler == 1; }));

    monitor->cancel();
    // A start after cancel is ignored too; a cancelled monitor cannot be started again.
    monitor->start(this->world.executor(), [&](const NetworkPath&) { ++afterCancel; });
    this->world.runQueued();
    EXPECT_EQ(secondHandler, 0);
    EXPECT_EQ(afterCancel, 0);
}

} // namespace
} // namespace orvane::platform
