/*
 * Checks the coordinator's side of cloud delivery: the session view it gives the delivery ledger,
 * the network monitor and replay that start when an account's history is mounted, and the list of
 * late cloud copy targets. A specialization of the access template, tagged for this file, reaches
 * private members so the tests can set the active session and the history-clear flag directly.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "orvane/history/DictationHistoryStore.h"
#include "platform/sim/SimNetworkPathMonitor.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>

namespace orvane {

struct CoordinatorCloudDeliveryTestTag;

template <>
struct DictationSessionCoordinatorAccess<CoordinatorCloudDeliveryTestTag> {
    // The coordinator converts to its CloudDeliverySessionView base, so this reference reads the
    // same live object that the ledger reads.
    static const CloudDeliverySessionView& view(DictationSessionCoordinator& c) { return c; }
    static platform::Uuid& activeSessionID(DictationSessionCoordinator& c) { return c.activeSessionID_; }
    static bool& historyClearInProgress(DictationSessionCoordinator& c) { return c.historyClearInProgress_; }
};

namespace {

using CoordinatorCloudAccess = DictationSessionCoordinatorAccess<CoordinatorCloudDeliveryTestTag>;
// Subject for the access token of both mounts; reusing it is what makes the second mount the same
// lease.
constexpr const char* kCoordinatorCloudSubject = "3F2504E0-4F89-41D3-9A0C-0305E82C3302";

class DictationSessionCoordinatorCloudDeliveryTest : public testsupport::SessionCoordinatorFixture {};

// The ledger reads the session through the coordinator: a request is being delivered while it is the active session's
// and that session is finalizing or injecting; history is being cleared while the coordinator says so.
TEST_F(DictationSessionCoordinatorCloudDeliveryTest, TheLedgerSeesTheLiveSessionDeliverItsOwnRequest) {
    makeCoordinator();
    const auto& view = CoordinatorCloudAccess::view(*coordinator);
    const auto request = desktop.crypto().randomUuid();
    // Making the request the active session's ID leaves the session state as the only thing the
    // answer depends on.
    CoordinatorCloudAccess::activeSessionID(*coordinator) = request;
    EXPECT_FALSE(view.isDeliveringRequest(request)) << "idle";

    coordinator->transition(DictationSessionEvent::sessionStarted());
    EXPECT_FALSE(view.isDeliveringRequest(request)) << "recording";
    coordinator->transition(DictationSessionEvent::sessionStopRequested());
    ASSERT_EQ(coordinator->published().state->kind(), DictationSessionState::Kind::finalizing);
    EXPECT_TRUE(view.isDeliveringRequest(request));
    // A different request is not reported as delivering, even while this session is finalizing.
    EXPECT_FALSE(view.isDeliveringRequest(desktop.crypto().randomUuid()));

    EXPECT_FALSE(view.isHistoryClearInProgress());
    CoordinatorCloudAccess::historyClearInProgress(*coordinator) = true;
    EXPECT_TRUE(view.isHistoryClearInProgress());
}

TEST_F(DictationSessionCoordinatorCloudDeliveryTest, MountingAnAccountStartsTheNetworkMonitorAndTheReplayOnce) {
    makeCoordinator();
    auto& paths = desktop.networkPaths();
    coordinator->setCloudDeliveryNetworkPathMonitors(
        std::shared_ptr<platform::NetworkPathMonitorFactory>(std::shared_ptr<void>{}, &paths));
    ASSERT_TRUE(coordinator->mountHistory(testsupport::accessTokenWithSubject(kCoordinatorCloudSubject)));
    EXPECT_TRUE(coordinator->cloudDelivery().hasNetworkMonitor());
    EXPECT_TRUE(coordinator->cloudDelivery().isReplayRunning());
    // Replay stays running until the simulated clock drains its work.
    EXPECT_EQ(paths.runningMonitors(), 1U);
    time.runUntilIdle();
    EXPECT_FALSE(coordinator->cloudDelivery().isReplayRunning());

    // The same lease again starts nothing; the unmount forgets the ledger's monitor.
    ASSERT_TRUE(coordinator->mountHistory(testsupport::accessTokenWithSubject(kCoordinatorCloudSubject)));
    EXPECT_EQ(paths.runningMonitors(), 1U);
    coordinator->unmountAccountState();
    EXPECT_FALSE(coordinator->cloudDelivery().hasNetworkMonitor());
    EXPECT_EQ(paths.runningMonitors(), 0U);
    time.runUntilIdle();
}

TEST_F(DictationSessionCoordinatorCloudDeliveryTest, TheStatusMenusCopyLeavesTheLateCopyList) {
    makeCoordinator();
    const auto first = desktop.crypto().randomUuid();
    const auto second = desktop.crypto().randomUuid();
    coordinator->published().lateCloudCopyTargets =
        std::vector<LateCloudCopyTarget>{{first, "первый"}, {second, "второй"}};
    // Removing by ID leaves the other entry intact.
    coordinator->removeLateCloudCopyTarget(first);
    EXPECT_EQ(coordinator->published().lateCloudCopyTargets.get(),
              (std::vector<LateCloudCopyTarget>{{second, "второй"}}));
}

} // namespace
} // namespace orvane
