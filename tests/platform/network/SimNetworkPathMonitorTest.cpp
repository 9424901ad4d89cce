/*
 * Checks the simulated path monitor factory. A monitor started on an executor first gets the
 * factory's current path, then each change made through setPath, delivered by posting to that
 * executor. Cancelling stops delivery, including updates already queued, and removes the monitor
 * from the factory's running count. Virtual time is run until idle to let the posted deliveries
 * happen.
 */
#include "platform/sim/SimNetworkPathMonitor.h"

#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::platform;
using namespace orvane::platform::sim;
using namespace std::chrono_literals;

namespace {

TEST(SimNetworkPathMonitor, StartDeliversTheCurrentPathThenEveryChange) {
    concurrency::VirtualTime time;
    SimNetworkPathMonitorFactory network(SimNetworkPathMonitorFactory::wifi());
    auto monitor = network.makeMonitor();
    std::vector<NetworkPath> seen;
    monitor->start(time.main(), [&](const NetworkPath& path) { seen.push_back(path); });
    EXPECT_TRUE(seen.empty()) << "delivered on the executor, not inside start";
    time.runUntilIdle();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].usesInterfaceType(NetworkInterfaceKind::wifi));
    // The sequence is offline, offline again, then cellular. The repeat equals the current path
    // and is dropped, so two updates arrive, three in all.
    network.setPath(SimNetworkPathMonitorFactory::offline());
    network.setPath(SimNetworkPathMonitorFactory::offline()); // no change, no update
    network.setPath(SimNetworkPathMonitorFactory::cellular());
    time.runUntilIdle();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].status, NetworkPathStatus::unsatisfied);
    EXPECT_EQ(seen[2].status, NetworkPathStatus::satisfied);
    EXPECT_TRUE(seen[2].isExpensive);
}

TEST(SimNetworkPathMonitor, CancelledMonitorHearsNothingMoreEvenWhatWasQueued) {
    concurrency::VirtualTime time;
    SimNetworkPathMonitorFactory network;
    auto monitor = network.makeMonitor();
    int updates = 0;
    monitor->start(time.main(), [&](const NetworkPath&) { ++updates; });
    time.runUntilIdle();
    network.setPath(SimNetworkPathMonitorFactory::wired());
    // The update from setPath is queued but not yet delivered when cancel runs, and the test
    // expects it never to arrive.
    monitor->cancel();
    time.runUntilIdle();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(network.runningMonitors(), 0u);
}

TEST(SimNetworkPathMonitor, EachMonitorDeliversOnItsOwnExecutor) {
    concurrency::VirtualTime time;
    auto queue = time.makeSerialQueue("tavrin.delivery.network");
    SimNetworkPathMonitorFactory network;
    auto onMain = network.makeMonitor();
    auto onQueue = network.makeMonitor();
    bool mainOk = false;
    bool queueOk = false;
    // Each callback records whether it runs on the executor its own monitor was started with.
    onMain->start(time.main(), [&](const NetworkPath&) { mainOk = time.main().isCurrent(); });
    onQueue->start(*queue, [&](const NetworkPath&) { queueOk = queue->isCurrent(); });
    time.runUntilIdle();
    EXPECT_TRUE(mainOk);
    EXPECT_TRUE(queueOk);
    EXPECT_EQ(network.runningMonitors(), 2u);
}

} // namespace
