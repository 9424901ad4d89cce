#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "concurrency/Error.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/ReadyResultOutboxError.h"
#include "platform/sim/SimNetworkPathMonitor.h"

#include <gtest/gtest.h>

namespace orvane {

struct CloudDeliveryTestTag;

template <>
struct DictationSessionCoordinatorAccess<CloudDeliveryTestTag> {
    static bool& historyClearInProgress(DictationSessionCoordinator& c) { return c.historyClearInProgress_; }
    static bool replayAgain(const DictationSessionCoordinator& c) { return c.cloudDeliveryReplayAgain_; }
    static void settle(DictationSessionCoordinator& c, const platform::Uuid& requestID) {
        c.settleCloudDelivery(requestID);
    }
};

namespace {

using CloudDeliveryAccess = DictationSessionCoordinatorAccess<CloudDeliveryTestTag>;
constexpr const char* kCloudDeliveryNamespace = testsupport::kSessionFixtureAccountNamespace;

class DictationSessionCoordinatorCloudDeliveryTest : public testsupport::SessionCoordinatorFixture {
protected:
    void SetUp() override { makeCoordinator(); }

    void mount(const std::string& name = kCloudDeliveryNamespace) {
        ASSERT_TRUE(historyStore().mountNamespace(name));
        time.runUntilIdle();
    }
    HistoryWriteLease lease() { return *historyStore().currentWriteLease(); }

    CloudDictationPendingRecord record(bool withReference, double expiresIn = 600) {
        CloudDictationPendingRecord pending;
        pending.requestID = desktop.crypto().randomUuid();
        pending.expiresAt = ReferenceDate::fromWall(time.wallNow()).advanced(expiresIn);
        pending.wireVersion = 2;
        if (withReference) {
            pending.reference = CloudDictationReference{desktop.crypto().randomUuid(), desktop.crypto().randomUuid()};
        }
        return pending;
    }
    CloudDictationReceipt receiptFor(const CloudDictationPendingRecord& pending) {
        return {pending.reference.value_or(CloudDictationReference{}), desktop.crypto().randomUuid()};
    }

    // Runs a task to its end on virtual time; its error, if it threw.
    std::exception_ptr prepare(const CloudDictationPendingRecord& pending,
                               const std::string& name = kCloudDeliveryNamespace) {
        auto handle = concurrency::spawn(time.main(), coordinator->recordPreparedCloudDictation(pending, name));
        time.runUntilIdle();
        EXPECT_TRUE(handle.isDone());
        return handle.failed() ? handle.error() : nullptr;
    }
    std::vector<CloudDictationPendingRecord> journal() {
        auto handle = concurrency::spawn(time.main(),
                                         historyStore().pendingCloudDeliveries().loadPendingCloudDeliveries(lease()));
        time.runUntilIdle();
        return handle.get();
    }
    std::optional<CloudDictationPendingRecord> journalled(const platform::Uuid& requestID) {
        for (auto& stored : journal()) {
            if (stored.requestID == requestID) {
                return stored;
            }
        }
        return std::nullopt;
    }
};

bool cloudDeliveryIsCancellation(const std::exception_ptr& error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const concurrency::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

TEST_F(DictationSessionCoordinatorCloudDeliveryTest, APreparationIsCancelledUnlessItsAccountIsMounted) {
    const auto pending = record(true);
    EXPECT_TRUE(cloudDeliveryIsCancellation(prepare(pending)));
    mount();
    EXPECT_TRUE(cloudDeliveryIsCancellation(prepare(pending, "ns-other")));
    CloudDeliveryAccess::historyClearInProgress(*coordinator) = true;
    EXPECT_TRUE(cloudDeliveryIsCancellation(prepare(pending)));
    EXPECT_TRUE(coordinator->cloudDeliveryRecords().empty());
    EXPECT_TRUE(journal().empty());
}

TEST_F(DictationSessionCoordinatorCloudDeliveryTest, PreparedDictationsAreKeptInMemoryAndInTheAccountsJournal) {
    mount();
    const auto early = record(false);
    const auto referenced = record(true);
    EXPECT_EQ(prepare(early), nullptr);
    EXPECT_EQ(prepare(referenced), nullptr);
    EXPECT_EQ(coordinator->cloudDeliveryRecords().size(), 2U);
    EXPECT_EQ(journalled(early.requestID), early);
    EXPECT_EQ(journalled(referenced.requestID), referenced);

    // The reference arrives later for the early one and is merged into what is held.
    auto withReference = early;
    withReference.reference = referenced.reference;
    EXPECT_EQ(prepare(withReference), nullptr);
    EXPECT_EQ(coordinator->cloudDeliveryRecords().at(early.requestID).reference, referenced.reference);
    EXPECT_EQ(journalled(early.requestID)->reference, referenced.reference);
}

TEST_F(DictationSessionCoordinatorCloudDeliveryTest, AFifthUnsettledDictationIsRefusedAsAResourceLimit) {
    mount();
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(prepare(record(false)), nullptr);
    }
    const auto refusal = prepare(record(true));
    ASSERT_TRUE(refusal);
    try {
        std::rethrow_exception(refusal);
    } catch (const ReadyResultOutboxError& error) {
        EXPECT_EQ(error.code(), ReadyResultOutboxError::Code::resourceLimit);
    } catch (...) {
        ADD_FAILURE() << "another error than the outbox's resource limit";
    }
    EXPECT_EQ(coordinator->cloudDeliveryRecords().size(), 4U);
}

TEST_F(DictationSessionCoordinatorCloudDeliveryTest, AnAbandonedDictationIsNeverPreparedAgainAndIsSettledByTheReplay) {
    mount();
    const auto pending = record(true);
    ASSERT_EQ(prepare(pending), nullptr);
    coordinator->recordCloudDeliveryReceipt(pending.requestID, receiptFor(pending), CloudResultOwner::ram);

    CloudDeliveryAccess::settle(*coordinator, pending.requestID);
    EXPECT_TRUE(coordinator->cloudDeliveryRecords().at(pending.requestID).discardRequested.value_or(false));
    EXPECT_TRUE(coordinator->cloudDeliveryReceipts().empty());
    EXPECT_TRUE(coordinator->isCloudDeliveryReplayRunning());
    auto again =
        concurrency::spawn(time.main(), coordinator->recordPreparedCloudDictation(pending, kCloudDeliveryNamespace));
    time.runUntilIdle();
    ASSERT_TRUE(again.failed());
    EXPECT_TRUE(cloudDeliveryIsCancellation(again.error()));
    // The simulated relay knows no such operation, which for a discard means it is gone: nothing is left to settle.
    EXPECT_FALSE(coordinator->isCloudDeliveryReplayRunning());
    EXPECT_TRUE(coordinator->cloudDeliveryRecords().empty());
    EXPECT_FALSE(journalled(pending.requestID));
}

TEST_F(DictationSessionCoordinatorCloudDeliveryTest, SettlingARequestWithoutARecordSchedulesNoReplay) {
    mount();
    CloudDeliveryAccess::settle(*coordinator, desktop.crypto().randomUuid());
    EXPECT_FALSE(coordinator->isCloudDeliveryReplayRunning());
}

TEST_F(DictationSessionCoordinatorCloudDeliveryTest, DurableStagingPromotesOnlyAReceivedResultOfTheCurrentMount) {
    mount();
    const auto pending = record(true);
    ASSERT_EQ(prepare(pending), nullptr);
    coordinator->handleReadyResultDurablyStaged(pending.requestID, lease());
    EXPECT_TRUE(coordinator->cloudDeliveryReceipts().empty());
    EXPECT_FALSE(coordinator->isCloudDeliveryReplayRunning());

    const auto receipt = receiptFor(pending);
    coordinator->recordCloudDeliveryReceipt(pending.requestID, receipt, CloudResultOwner::awaitingHistory);
    auto stale = lease();
    stale.generation += 1;
    coordinator->handleReadyResultDurablyStaged(pending.requestID, stale);
    EXPECT_EQ(coordinator->cloudDeliveryReceipts().at(pending.requestID).owner, CloudResultOwner::awaitingHistory);
    EXPECT_FALSE(coordinator->isCloudDeliveryReplayRunning());

    coordinator->handleReadyResultDurablyStaged(pending.requestID, lease());
    EXPECT_EQ(coordinator->cloudDeliveryReceipts().at(pending.requestID),
              (CloudDeliveryReceiptEntry{receipt, CloudResultOwner::durable}));
    EXPECT_TRUE(coordinator->isCloudDeliveryReplayRunning());
    time.runUntilIdle();
}

TEST_F(DictationSessionCoordinatorCloudDeliveryTest,
       ARequestDuringAPassOnlyAsksForOneMoreAndNoneRunsWhileHistoryClears) {
    coordinator->scheduleCloudDeliveryReplay();
    EXPECT_FALSE(coordinator->isCloudDeliveryReplayRunning()) << "no account mounted";

    mount();
    coordinator->scheduleCloudDeliveryReplay();
    ASSERT_TRUE(coordinator->isCloudDeliveryReplayRunning());
    EXPECT_FALSE(CloudDeliveryAccess::replayAgain(*coordinator));
    coordinator->scheduleCloudDeliveryReplay();
    coordinator->scheduleCloudDeliveryReplay();
    EXPECT_TRUE(CloudDeliveryAccess::replayAgain(*coordinator));
    time.runUntilIdle();
    EXPECT_FALSE(coordinator->isCloudDeliveryReplayRunning());
    EXPECT_FALSE(CloudDeliveryAccess::replayAgain(*coordinator));

    CloudDeliveryAccess::historyClearInProgress(*coordinator) = true;
    coordinator->scheduleCloudDeliveryReplay();
    EXPECT_FALSE(coordinator->isCloudDeliveryReplayRunning());
}

TEST_F(DictationSessionCoordinatorCloudDeliveryTest, DeletingResultsMarksTheirDictationsForDiscardAndHoldsTheReplay) {
    mount();
    const auto deleted = record(true);
    const auto kept = record(true);
    ASSERT_EQ(prepare(deleted), nullptr);
    ASSERT_EQ(prepare(kept), nullptr);
    coordinator->recordCloudDeliveryReceipt(deleted.requestID, receiptFor(deleted), CloudResultOwner::ram);
    coordinator->recordCloudDeliveryReceipt(kept.requestID, receiptFor(kept), CloudResultOwner::ram);
    coordinator->published().lateCloudCopyTargets = std::vector<LateCloudCopyTarget>{
        {deleted.requestID, "удалённый"}, {kept.requestID, "оставленный"}, {desktop.crypto().randomUuid(), "ещё"}};
    const auto copiesBefore = coordinator->published().lateCloudCopyTargets.get();

    auto stale = lease();
    stale.generation += 1;
    coordinator->handleCloudResultsWillDelete({deleted.requestID}, stale);
    EXPECT_EQ(coordinator->cloudDeliveryReceipts().size(), 2U) << "a notice of an old mount is ignored";

    coordinator->scheduleCloudDeliveryReplay();
    ASSERT_TRUE(coordinator->isCloudDeliveryReplayRunning());
    coordinator->handleCloudResultsWillDelete({deleted.requestID}, lease());
    EXPECT_FALSE(coordinator->isCloudDeliveryReplayRunning());
    EXPECT_TRUE(coordinator->cloudDeliveryRecords().at(deleted.requestID).discardRequested.value_or(false));
    EXPECT_FALSE(coordinator->cloudDeliveryRecords().at(kept.requestID).discardRequested.value_or(false));
    EXPECT_FALSE(coordinator->cloudDeliveryReceipts().contains(deleted.requestID));
    EXPECT_TRUE(coordinator->cloudDeliveryReceipts().contains(kept.requestID));
    EXPECT_EQ(coordinator->published().lateCloudCopyTargets.get(),
              (std::vector<LateCloudCopyTarget>{copiesBefore[1], copiesBefore[2]}));
    time.runUntilIdle();
    EXPECT_FALSE(coordinator->isCloudDeliveryReplayRunning()) << "the stopped pass did not come back";

    coordinator->handleCloudResultsDeletionFinished();
    EXPECT_TRUE(coordinator->isCloudDeliveryReplayRunning());
    time.runUntilIdle();
}

TEST_F(DictationSessionCoordinatorCloudDeliveryTest,
       TheNetworkMonitorStartsOnceUntilTheResetForgetsEverythingInMemory) {
    mount();
    auto& paths = desktop.networkPaths();
    coordinator->setCloudDeliveryNetworkPathMonitors(
        std::shared_ptr<platform::NetworkPathMonitorFactory>(std::shared_ptr<void>{}, &paths));
    coordinator->startCloudDeliveryNetworkMonitor();
    coordinator->startCloudDeliveryNetworkMonitor();
    EXPECT_EQ(paths.runningMonitors(), 1U);
    time.runUntilIdle();

    const auto pending = record(true);
    ASSERT_EQ(prepare(pending), nullptr);
    coordinator->recordCloudDeliveryReceipt(pending.requestID, receiptFor(pending), CloudResultOwner::ram);
    coordinator->published().lateCloudCopyTargets = std::vector<LateCloudCopyTarget>{{pending.requestID, "текст"}};
    coordinator->scheduleCloudDeliveryReplay();

    coordinator->resetCloudDeliveryState();
    EXPECT_FALSE(coordinator->hasCloudDeliveryNetworkMonitor());
    EXPECT_EQ(paths.runningMonitors(), 0U);
    EXPECT_FALSE(coordinator->isCloudDeliveryReplayRunning());
    EXPECT_TRUE(coordinator->cloudDeliveryRecords().empty());
    EXPECT_TRUE(coordinator->cloudDeliveryReceipts().empty());
    EXPECT_TRUE(coordinator->published().lateCloudCopyTargets.get().empty());
    time.runUntilIdle();
    EXPECT_TRUE(journalled(pending.requestID)) << "the journal is the next mount's to adopt";

    coordinator->startCloudDeliveryNetworkMonitor();
    EXPECT_EQ(paths.runningMonitors(), 1U);
    time.runUntilIdle();
}

TEST_F(DictationSessionCoordinatorCloudDeliveryTest, ACopiedLateResultLeavesTheListAndWakesTheReplay) {
    mount();
    const auto first = desktop.crypto().randomUuid();
    const auto second = desktop.crypto().randomUuid();
    coordinator->published().lateCloudCopyTargets =
        std::vector<LateCloudCopyTarget>{{first, "первый"}, {second, "второй"}};
    coordinator->removeLateCloudCopyTarget(first);
    EXPECT_EQ(coordinator->published().lateCloudCopyTargets.get(),
              (std::vector<LateCloudCopyTarget>{{second, "второй"}}));
    EXPECT_TRUE(coordinator->isCloudDeliveryReplayRunning());
    time.runUntilIdle();
}

} // namespace
} // namespace orvane
