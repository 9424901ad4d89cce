/*
 * Tests the early cloud capture that TranscriptionManager starts for a request while the user is
 * still speaking. startEarlyCloudCapture registers a task under the request ID and
 * earlyCloudCapture looks it up. The task builds its own client, takes a route from the endpoint
 * selector, obtains a lease token and hands a pending record to the coordinator's prepared
 * callback. The tests check what a finished capture holds, when no task is registered, that a
 * second start is ignored, how lease and coordinator failures surface, and how cancellation before
 * or after preparation behaves.
 */
#include "orvane/transcription/TranscriptionManager.h"

#include "tests/orvane/transcription/ManagerTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::managertest;
using namespace std::chrono_literals;

namespace {

// The relay endpoint that a prepared capture's cancellation posts to; SetUp answers it with an
// empty JSON object so the discard succeeds.
const std::string kEarlyDiscardURL = "https://proxy.test/v1/dictation/discard-request";

class TranscriptionManagerEarlyCaptureTest : public ManagerRig {
protected:
    platform::Uuid requestID = *platform::Uuid::parse("0E1D2C3B-4A59-4687-9695-A4B3C2D1E0F1");

    // The manager is not built here, so each test can set the configuration, acceptance flag,
    // token or coordinator failure before calling build().
    void SetUp() override {
        platform::sim::SimHttpReply ok;
        ok.status = 200;
        ok.headers.set("Content-Type", "application/json");
        ok.body = "{}";
        network.route("POST", kEarlyDiscardURL, ok);
    }

    // Builds the manager with the coordinator's hook installed, starts a capture and lets it run.
    TranscriptionManager::EarlyCloudCaptureTask startCapture(std::optional<std::string> account = "ns-alice") {
        manager->startEarlyCloudCapture(requestID, std::move(account));
        // The task is looked up right after the start, before any virtual time runs, and a copy is
        // returned so the test can still read it after the manager drops its entry.
        auto task = manager->earlyCloudCapture(requestID);
        EXPECT_TRUE(task);
        time.runUntilIdle();
        EXPECT_TRUE(task->isDone());
        return *task;
    }

    std::size_t routeDispatches() const {
        // Counts route dispatch diagnostics, which tests use to show that no route was handed out.
        return std::ranges::count(diagnostics, FriendFlowDiagnostic::Stage::recognitionRouteDispatch,
                                  &FriendFlowDiagnostic::stage);
    }
};

TEST_F(TranscriptionManagerEarlyCaptureTest, ClientRouteLeaseAndPendingRecordArePreparedWhileTheUserSpeaks) {
    build();
    installPreparedCallback();
    // The start time is taken before the capture so the record's expiry can be checked against it.
    const auto startedAt = ReferenceDate::fromWall(time.wallNow());
    const auto task = startCapture();
    ASSERT_FALSE(task.failed());
    const auto capture = task.get();
    ASSERT_TRUE(capture);
    ASSERT_TRUE(capture->route);
    EXPECT_EQ(capture->route->label, "cloud-run");
    EXPECT_EQ(capture->client->endpoint(), kManagerProxyURL);
    EXPECT_NE(std::static_pointer_cast<TranscriptionClient>(capture->client), manager->client()); // its own client
    EXPECT_EQ(capture->selector, manager->endpointSelector());
    EXPECT_EQ(capture->lease.token, "token-alice");
    // One record goes to the coordinator, with the account passed to startCapture as its
    // directory; at this stage it has no reference and no history creation time and expects no
    // insertion formatting.
    ASSERT_EQ(preparedRecords.size(), 1u);
    const auto& [record, directory] = preparedRecords.front();
    EXPECT_EQ(directory, "ns-alice");
    EXPECT_EQ(record.requestID, requestID);
    EXPECT_FALSE(record.reference);
    EXPECT_EQ(record.wireVersion, 2);
    EXPECT_FALSE(record.expectsInsertionFormatting);
    EXPECT_FALSE(record.historyCreatedAt);
    EXPECT_DOUBLE_EQ(record.expiresAt.secondsSinceReferenceDate, startedAt.secondsSinceReferenceDate + 7'620.0);
    // Delivery on the capture's client is still active after preparation; the cancel test expects
    // it to stop.
    EXPECT_TRUE(run(capture->client->isDeliveryActive()));
}

TEST_F(TranscriptionManagerEarlyCaptureTest, NoCaptureIsRegisteredInTheAcceptanceBuildOrWithoutAnAccount) {
    struct Case {
        bool acceptance;
        std::optional<std::string> account;
    };
    // Each case rebuilds the manager, first as an acceptance build with an account, then as a
    // normal build with no account; neither registers a task or prepares a record.
    for (const auto& c : {Case{true, "ns-alice"}, Case{false, std::nullopt}}) {
        acceptanceBuild = c.acceptance;
        build();
        installPreparedCallback();
        manager->startEarlyCloudCapture(requestID, c.account);
        EXPECT_FALSE(manager->earlyCloudCapture(requestID));
        time.runUntilIdle();
        EXPECT_TRUE(preparedRecords.empty());
        run(manager->unload());
    }
}

TEST_F(TranscriptionManagerEarlyCaptureTest, ASecondStartForTheSameRequestKeepsTheFirstCapture) {
    build();
    installPreparedCallback();
    manager->startEarlyCloudCapture(requestID, "ns-alice");
    // The second start, with another account, is ignored: one record for the first account and a
    // single token request.
    manager->startEarlyCloudCapture(requestID, "ns-bob");
    time.runUntilIdle();
    const auto task = manager->earlyCloudCapture(requestID);
    ASSERT_TRUE(task && task->isDone() && !task->failed());
    EXPECT_EQ(preparedRecords.size(), 1u);
    EXPECT_EQ(preparedRecords.front().second, "ns-alice");
    EXPECT_EQ(jwtRequests, 1);
}

TEST_F(TranscriptionManagerEarlyCaptureTest, WithoutTheCoordinatorsHookNothingIsRoutedOrLeased) {
    build();
    const auto task = startCapture();
    ASSERT_FALSE(task.failed());
    EXPECT_FALSE(task.get());
    EXPECT_EQ(jwtRequests, 0);
    EXPECT_EQ(routeDispatches(), 0u);
}

TEST_F(TranscriptionManagerEarlyCaptureTest, FailuresOfTheLeaseOrTheCoordinatorFailTheCapture) {
    struct Case {
        const char* name;
        std::optional<std::string> jwt;
        std::optional<std::string> coordinatorFailure;
        bool cancellation;
    };
    // A token of another account, or one carrying no account, surfaces as cancellation; a missing
    // session or a coordinator that cannot persist fails with another error. Only the coordinator
    // failure gets as far as the prepared callback, so one record is counted for it alone.
    const std::vector<Case> cases{
        {"another account", "token-bob", std::nullopt, true},
        {"no account in the token", "opaque", std::nullopt, true},
        {"no session", std::nullopt, std::nullopt, false},
        {"the coordinator cannot persist", "token-alice", "disk full", false},
    };
    for (const auto& c : cases) {
        jwt = c.jwt;
        preparedFailure = c.coordinatorFailure;
        // Records are cleared by hand because the rig keeps them across builds.
        preparedRecords.clear();
        build();
        installPreparedCallback();
        const auto task = startCapture();
        ASSERT_TRUE(task.failed()) << c.name;
        EXPECT_EQ(managerFailedWith<concurrency::CancellationError>(task.error()), c.cancellation) << c.name;
        EXPECT_EQ(preparedRecords.size(), c.coordinatorFailure ? 1u : 0u) << c.name;
        run(manager->unload());
    }
}

TEST_F(TranscriptionManagerEarlyCaptureTest, ACaptureCancelledBeforeItsLeaseFailsAndDiscardsNothing) {
    build();
    installPreparedCallback();
    manager->startEarlyCloudCapture(requestID, "ns-alice");
    const auto task = *manager->earlyCloudCapture(requestID);
    // The cancel comes before virtual time runs, so the capture never reaches its lease: it fails
    // with cancellation, prepares nothing and posts no discard.
    manager->cancelEarlyCloudCapture(requestID, TranscriptionManager::EarlyCaptureDiscard::byCapture);
    time.runUntilIdle();
    EXPECT_FALSE(manager->earlyCloudCapture(requestID));
    ASSERT_TRUE(task.isDone());
    EXPECT_TRUE(managerFailedWith<concurrency::CancellationError>(task.error()));
    EXPECT_TRUE(preparedRecords.empty());
    EXPECT_EQ(requestsTo(kEarlyDiscardURL), 0u);
}

TEST_F(TranscriptionManagerEarlyCaptureTest,
       ACaptureCancelledAfterItWasPreparedStopsDeliveringAndIsDiscardedAtTheRelay) {
    build();
    installPreparedCallback();
    const auto task = startCapture();
    const auto capture = task.get();
    ASSERT_TRUE(capture);
    // Cancelling every capture after preparation removes the entry, stops delivery on the
    // capture's client and posts one discard carrying the lease's bearer token and the lower-case
    // request ID in its body.
    manager->cancelEarlyCloudCaptures();
    time.runUntilIdle();
    EXPECT_FALSE(manager->earlyCloudCapture(requestID));
    EXPECT_FALSE(run(capture->client->isDeliveryActive()));
    ASSERT_EQ(requestsTo(kEarlyDiscardURL), 1u);
    for (const auto& sent : network.requests()) {
        if (sent.request.url == kEarlyDiscardURL) {
            EXPECT_EQ(sent.request.headers.get("Authorization"), "Bearer token-alice");
            const auto* body = std::get_if<std::string>(&sent.request.body);
            ASSERT_TRUE(body);
            EXPECT_NE(body->find(requestID.lowerString()), std::string::npos);
        }
    }
}

TEST_F(TranscriptionManagerEarlyCaptureTest, WithASingleEndpointTheCaptureUsesThePreparedEndpointWithoutRoute) {
    // Only the last candidate is configured, so the manager has no selector: the capture carries
    // neither route nor selector and uses the proxy endpoint directly.
    configuration = managerTestConfiguration({managerTestCandidates().back()});
    build();
    installPreparedCallback();
    const auto task = startCapture();
    ASSERT_FALSE(task.failed());
    const auto capture = task.get();
    ASSERT_TRUE(capture);
    EXPECT_FALSE(capture->route);
    EXPECT_FALSE(capture->selector);
    EXPECT_EQ(capture->client->endpoint(), kManagerProxyURL);
}

} // namespace
