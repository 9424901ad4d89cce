/*
 * Tests how the results handler shows the live session to cloud delivery: a read-only view that
 * reports a running history clear and the request being delivered, the network monitor and replay
 * started when an account is mounted, and removal from the late-copy list. Each test builds the
 * coordinator through the shared fixture on simulated time, where work that is spawned or posted
 * on main runs only inside `runUntilIdle`.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "orvane/history/DictationHistoryStore.h"
#include "platform/sim/SimNetworkPathMonitor.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>

namespace orvane {

// Gives tests the results handler seen only through its `CloudDeliverySessionView` interface, and
// a writable reference to the active session id so a test can pick the id the view is asked about.
struct CoordinatorCloudDeliveryTestAccess {
    static const CloudDeliverySessionView& view(DictationSessionCoordinator& c) { return c.handlers().results; }
    static platform::Uuid& activeSessionID(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().id;
    }
};

namespace {

using CoordinatorCloudAccess = CoordinatorCloudDeliveryTestAccess;
// Subject of the access token that mounts history in these tests; it is not decoded anywhere here.
constexpr const char* kCoordinatorCloudSubject = "3F2504E0-4F89-41D3-9A0C-0305E82C3302";

// Adds nothing to the shared fixture; the tests build the coordinator themselves, some with
// network paths watched.
class DictationSessionCoordinatorCloudDeliveryTest : public testsupport::SessionCoordinatorFixture {};

// The ledger reads the session through the coordinator: a request is being delivered while it is the active session's
// and that session is finalizing or injecting; history is being cleared while the coordinator says so.
TEST_F(DictationSessionCoordinatorCloudDeliveryTest, TheLedgerSeesTheLiveSessionDeliverItsOwnRequest) {
    makeCoordinator();
    const auto& view = CoordinatorCloudAccess::view(*coordinator);

    // History is being cleared while the session says so.
    ASSERT_TRUE(coordinator->mountHistory(testsupport::accessTokenWithSubject(kCoordinatorCloudSubject)));
    time.runUntilIdle();
    const auto lease = historyStore().currentWriteLease();
    ASSERT_TRUE(lease);
    EXPECT_FALSE(view.isHistoryClearInProgress());
    // Spawning only queues the clear on main; it does not run until `runUntilIdle` below.
    auto clearing = concurrency::spawn(time.main(), coordinator->clearHistory(*lease));
    bool clearSeen = false;
    // Posted after the spawn, so it runs while the clear is still in flight; `clearSeen` records
    // the flag at that moment, and the check after the drain shows it was lowered again.
    time.main().post([&] { clearSeen = view.isHistoryClearInProgress(); });
    time.runUntilIdle();
    ASSERT_TRUE(clearing.isDone());
    EXPECT_TRUE(clearSeen);
    EXPECT_FALSE(view.isHistoryClearInProgress());

    const auto request = desktop.crypto().randomUuid();
    // The view compares requests with this id, so the test sets it directly instead of letting a
    // session start pick one.
    CoordinatorCloudAccess::activeSessionID(*coordinator) = request;
    EXPECT_FALSE(view.isDeliveringRequest(request)) << "idle";

    coordinator->transition(DictationSessionEvent::sessionStarted());
    // Recording does not count; only finalizing or injecting does.
    EXPECT_FALSE(view.isDeliveringRequest(request)) << "recording";
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    ASSERT_EQ(coordinator->published().state->kind(), DictationSessionState::Kind::finalizing);
    EXPECT_TRUE(view.isDeliveringRequest(request));
    // A fresh random id is not the active session's, so it is not being delivered even while
    // finalizing.
    EXPECT_FALSE(view.isDeliveringRequest(desktop.crypto().randomUuid()));
}

TEST_F(DictationSessionCoordinatorCloudDeliveryTest, MountingAnAccountStartsTheNetworkMonitorAndTheReplayOnce) {
    testsupport::SessionCoordinatorOptions options;
    // Without watched network paths cloud delivery would get no monitor to count.
    options.watchNetworkPaths = true;
    makeCoordinator(options);
    auto& paths = desktop.networkPaths();
    ASSERT_TRUE(coordinator->mountHistory(testsupport::accessTokenWithSubject(kCoordinatorCloudSubject)));
    // Checked before any queued work runs, so it shows the mount itself starts the monitor and the
    // replay synchronously.
    EXPECT_TRUE(coordinator->handlers().results.cloudDelivery().hasNetworkMonitor());
    EXPECT_TRUE(coordinator->handlers().results.cloudDelivery().isReplayRunning());
    EXPECT_EQ(paths.runningMonitors(), 1U);
    time.runUntilIdle();
    // The replay ends once its queued work has run, while the monitor stays up.
    EXPECT_FALSE(coordinator->handlers().results.cloudDelivery().isReplayRunning());

    // The same lease again starts nothing; the unmount forgets the ledger's monitor.
    ASSERT_TRUE(coordinator->mountHistory(testsupport::accessTokenWithSubject(kCoordinatorCloudSubject)));
    EXPECT_EQ(paths.runningMonitors(), 1U);
    coordinator->unmountAccountState();
    EXPECT_FALSE(coordinator->handlers().results.cloudDelivery().hasNetworkMonitor());
    // Unmounting both drops the ledger's monitor and stops the running one.
    EXPECT_EQ(paths.runningMonitors(), 0U);
    time.runUntilIdle();
}

TEST_F(DictationSessionCoordinatorCloudDeliveryTest, TheStatusMenusCopyLeavesTheLateCopyList) {
    makeCoordinator();
    const auto first = desktop.crypto().randomUuid();
    const auto second = desktop.crypto().randomUuid();
    coordinator->published().lateCloudCopyTargets =
        std::vector<LateCloudCopyTarget>{{first, "первый"}, {second, "второй"}};
    // Removal is by request id and keeps the other entries in their order.
    coordinator->removeLateCloudCopyTarget(first);
    EXPECT_EQ(coordinator->published().lateCloudCopyTargets.get(),
              (std::vector<LateCloudCopyTarget>{{second, "второй"}}));
}

} // namespace
} // namespace orvane
