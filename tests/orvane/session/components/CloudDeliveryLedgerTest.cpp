/*
 * Tests the cloud delivery ledger's bookkeeping on virtual time against the fixture's simulated
 * world, with no real relay. The tests show how the ledger handles preparation, receipts,
 * settling, deletion notices, the replay scheduler, the network monitor and reset. Each effect is
 * checked both in the ledger's in-memory records and receipts and in the account's on-disk
 * journal. The account is mounted explicitly with mount(), so some tests can watch the ledger's
 * behaviour without any mount first. Most helpers run the virtual loop until idle and return the
 * outcome directly.
 */
#include "tests/orvane/session/components/CloudDeliveryLedgerFixture.h"

#include "concurrency/Error.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/ReadyResultOutboxError.h"
#include "platform/sim/SimNetworkPathMonitor.h"

#include <gtest/gtest.h>

namespace orvane {

namespace {

constexpr const char* kCloudDeliveryNamespace = testsupport::kSessionFixtureAccountNamespace;

class CloudDeliveryLedgerTest : public testsupport::CloudDeliveryLedgerFixture {
protected:
    void SetUp() override { makeLedger(); }

    // Mounting produces the write lease that lease() and journal() dereference. Tests must mount
    // before reading the journal.
    void mount(const std::string& name = kCloudDeliveryNamespace) {
        ASSERT_TRUE(historyStore().mountNamespace(name));
        time.runUntilIdle();
    }
    HistoryWriteLease lease() { return *historyStore().currentWriteLease(); }

    // Without a reference, a record stands for an early dictation whose operation is not yet
    // known; with one, it carries a random epoch and operation ID.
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
    // With no reference, the receipt gets a default reference, paired with a random version.
    CloudDictationReceipt receiptFor(const CloudDictationPendingRecord& pending) {
        return {pending.reference.value_or(CloudDictationReference{}), desktop.crypto().randomUuid()};
    }

    // Runs a task to its end on virtual time; its error, if it threw.
    std::exception_ptr prepare(const CloudDictationPendingRecord& pending,
                               const std::string& name = kCloudDeliveryNamespace) {
        auto handle = concurrency::spawn(time.main(), ledger->recordPreparedCloudDictation(pending, name));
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

// True only for a CancellationError. A null pointer (success) and any other error both give false.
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

// Preparing is cancelled when nothing is mounted, when the name is another namespace, and while
// history is being cleared. Each case leaves memory and the journal empty.
TEST_F(CloudDeliveryLedgerTest, APreparationIsCancelledUnlessItsAccountIsMounted) {
    const auto pending = record(true);
    EXPECT_TRUE(cloudDeliveryIsCancellation(prepare(pending)));
    mount();
    EXPECT_TRUE(cloudDeliveryIsCancellation(prepare(pending, "ns-other")));
    session->historyClearInProgress = true;
    EXPECT_TRUE(cloudDeliveryIsCancellation(prepare(pending)));
    EXPECT_TRUE(ledger->records().empty());
    EXPECT_TRUE(journal().empty());
}

// Both kinds of record are held in memory and journalled exactly as given.
TEST_F(CloudDeliveryLedgerTest, PreparedDictationsAreKeptInMemoryAndInTheAccountsJournal) {
    mount();
    const auto early = record(false);
    const auto referenced = record(true);
    EXPECT_EQ(prepare(early), nullptr);
    EXPECT_EQ(prepare(referenced), nullptr);
    EXPECT_EQ(ledger->records().size(), 2U);
    EXPECT_EQ(journalled(early.requestID), early);
    EXPECT_EQ(journalled(referenced.requestID), referenced);

    // The reference arrives later for the early one and is merged into what is held.
    auto withReference = early;
    withReference.reference = referenced.reference;
    EXPECT_EQ(prepare(withReference), nullptr);
    EXPECT_EQ(ledger->records().at(early.requestID).reference, referenced.reference);
    EXPECT_EQ(journalled(early.requestID)->reference, referenced.reference);
}

// Four unsettled records fill the ledger. A fifth is refused with the outbox's resourceLimit code
// rather than a cancellation, and the four stay.
TEST_F(CloudDeliveryLedgerTest, AFifthUnsettledDictationIsRefusedAsAResourceLimit) {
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
    EXPECT_EQ(ledger->records().size(), 4U);
}

// Settling a request that has a record marks it for discard, drops its receipt and starts a
// replay. After that, preparing the same request again is cancelled.
TEST_F(CloudDeliveryLedgerTest, AnAbandonedDictationIsNeverPreparedAgainAndIsSettledByTheReplay) {
    mount();
    const auto pending = record(true);
    ASSERT_EQ(prepare(pending), nullptr);
    ledger->recordReceipt(pending.requestID, receiptFor(pending), CloudResultOwner::ram);

    ledger->settle(pending.requestID);
    EXPECT_TRUE(ledger->records().at(pending.requestID).discardRequested.value_or(false));
    EXPECT_TRUE(ledger->receipts().empty());
    EXPECT_TRUE(ledger->isReplayRunning());
    auto again =
        concurrency::spawn(time.main(), ledger->recordPreparedCloudDictation(pending, kCloudDeliveryNamespace));
    time.runUntilIdle();
    ASSERT_TRUE(again.failed());
    EXPECT_TRUE(cloudDeliveryIsCancellation(again.error()));
    // The simulated relay knows no such operation, which for a discard means it is gone: nothing is left to settle.
    EXPECT_FALSE(ledger->isReplayRunning());
    EXPECT_TRUE(ledger->records().empty());
    EXPECT_FALSE(journalled(pending.requestID));
}

// With no record to discard, settle starts no pass.
TEST_F(CloudDeliveryLedgerTest, SettlingARequestWithoutARecordSchedulesNoReplay) {
    mount();
    ledger->settle(desktop.crypto().randomUuid());
    EXPECT_FALSE(ledger->isReplayRunning());
}

// A durable-staged notice promotes a receipt only when the receipt exists and the lease's
// generation is the current one. The promotion sets the owner to durable and wakes the replay.
TEST_F(CloudDeliveryLedgerTest, DurableStagingPromotesOnlyAReceivedResultOfTheCurrentMount) {
    mount();
    const auto pending = record(true);
    ASSERT_EQ(prepare(pending), nullptr);
    ledger->handleReadyResultDurablyStaged(pending.requestID, lease());
    EXPECT_TRUE(ledger->receipts().empty());
    EXPECT_FALSE(ledger->isReplayRunning());

    const auto receipt = receiptFor(pending);
    ledger->recordReceipt(pending.requestID, receipt, CloudResultOwner::awaitingHistory);
    auto stale = lease();
    // A generation one past the current one stands for an older or other mount, so the notice is
    // ignored.
    stale.generation += 1;
    ledger->handleReadyResultDurablyStaged(pending.requestID, stale);
    EXPECT_EQ(ledger->receipts().at(pending.requestID).owner, CloudResultOwner::awaitingHistory);
    EXPECT_FALSE(ledger->isReplayRunning());

    ledger->handleReadyResultDurablyStaged(pending.requestID, lease());
    EXPECT_EQ(ledger->receipts().at(pending.requestID),
              (CloudDeliveryReceiptEntry{receipt, CloudResultOwner::durable}));
    EXPECT_TRUE(ledger->isReplayRunning());
    time.runUntilIdle();
}

// Scheduling does nothing without a mount or while history clears. Any number of requests during a
// pass set a single rerun flag, which clears when the rerun ends.
TEST_F(CloudDeliveryLedgerTest, ARequestDuringAPassOnlyAsksForOneMoreAndNoneRunsWhileHistoryClears) {
    ledger->scheduleReplay();
    EXPECT_FALSE(ledger->isReplayRunning()) << "no account mounted";

    mount();
    ledger->scheduleReplay();
    ASSERT_TRUE(ledger->isReplayRunning());
    EXPECT_FALSE(ledger->isReplayRerunRequested());
    ledger->scheduleReplay();
    ledger->scheduleReplay();
    EXPECT_TRUE(ledger->isReplayRerunRequested());
    time.runUntilIdle();
    EXPECT_FALSE(ledger->isReplayRunning());
    EXPECT_FALSE(ledger->isReplayRerunRequested());

    session->historyClearInProgress = true;
    ledger->scheduleReplay();
    EXPECT_FALSE(ledger->isReplayRunning());
}

// A deletion notice for the current mount marks the deleted request for discard, drops its receipt
// and its late copy target, and stops the running pass. The pass stays stopped until the deletion
// finishes.
TEST_F(CloudDeliveryLedgerTest, DeletingResultsMarksTheirDictationsForDiscardAndHoldsTheReplay) {
    mount();
    const auto deleted = record(true);
    const auto kept = record(true);
    ASSERT_EQ(prepare(deleted), nullptr);
    ASSERT_EQ(prepare(kept), nullptr);
    ledger->recordReceipt(deleted.requestID, receiptFor(deleted), CloudResultOwner::ram);
    ledger->recordReceipt(kept.requestID, receiptFor(kept), CloudResultOwner::ram);
    lateCopies = std::vector<LateCloudCopyTarget>{
        {deleted.requestID, "удалённый"}, {kept.requestID, "оставленный"}, {desktop.crypto().randomUuid(), "ещё"}};
    const auto copiesBefore = lateCopies.get();

    auto stale = lease();
    // One generation ahead makes the lease stale, so the notice is ignored and both receipts stay.
    stale.generation += 1;
    ledger->handleCloudResultsWillDelete({deleted.requestID}, stale);
    EXPECT_EQ(ledger->receipts().size(), 2U) << "a notice of an old mount is ignored";

    ledger->scheduleReplay();
    ASSERT_TRUE(ledger->isReplayRunning());
    ledger->handleCloudResultsWillDelete({deleted.requestID}, lease());
    EXPECT_FALSE(ledger->isReplayRunning());
    EXPECT_TRUE(ledger->records().at(deleted.requestID).discardRequested.value_or(false));
    EXPECT_FALSE(ledger->records().at(kept.requestID).discardRequested.value_or(false));
    EXPECT_FALSE(ledger->receipts().contains(deleted.requestID));
    EXPECT_TRUE(ledger->receipts().contains(kept.requestID));
    // Only the deleted request's target leaves the list; the other two keep their order.
    EXPECT_EQ(lateCopies.get(), (std::vector<LateCloudCopyTarget>{copiesBefore[1], copiesBefore[2]}));
    time.runUntilIdle();
    EXPECT_FALSE(ledger->isReplayRunning()) << "the stopped pass did not come back";

    // The finished deletion releases the hold and starts a pass again.
    ledger->handleCloudResultsDeletionFinished();
    EXPECT_TRUE(ledger->isReplayRunning());
    time.runUntilIdle();
}

// A second start reuses the running monitor. Reset stops the monitor and the pass and clears
// records, receipts and late copies, but leaves the journal for the next mount to adopt.
TEST_F(CloudDeliveryLedgerTest, TheNetworkMonitorStartsOnceUntilTheResetForgetsEverythingInMemory) {
    mount();
    auto& paths = desktop.networkPaths();
    ledger->setNetworkPathMonitors(
        std::shared_ptr<platform::NetworkPathMonitorFactory>(std::shared_ptr<void>{}, &paths));
    ledger->startNetworkMonitor();
    ledger->startNetworkMonitor();
    EXPECT_EQ(paths.runningMonitors(), 1U);
    time.runUntilIdle();

    const auto pending = record(true);
    ASSERT_EQ(prepare(pending), nullptr);
    ledger->recordReceipt(pending.requestID, receiptFor(pending), CloudResultOwner::ram);
    lateCopies = std::vector<LateCloudCopyTarget>{{pending.requestID, "текст"}};
    ledger->scheduleReplay();

    ledger->reset();
    EXPECT_FALSE(ledger->hasNetworkMonitor());
    EXPECT_EQ(paths.runningMonitors(), 0U);
    EXPECT_FALSE(ledger->isReplayRunning());
    EXPECT_TRUE(ledger->records().empty());
    EXPECT_TRUE(ledger->receipts().empty());
    EXPECT_TRUE(lateCopies.get().empty());
    time.runUntilIdle();
    EXPECT_TRUE(journalled(pending.requestID)) << "the journal is the next mount's to adopt";

    // After reset, the monitor can be started again.
    ledger->startNetworkMonitor();
    EXPECT_EQ(paths.runningMonitors(), 1U);
    time.runUntilIdle();
}

// Removing a late copy target keeps the rest of the list in order and wakes the replay, because a
// freed place can take a held result.
TEST_F(CloudDeliveryLedgerTest, ACopiedLateResultLeavesTheListAndWakesTheReplay) {
    mount();
    const auto first = desktop.crypto().randomUuid();
    const auto second = desktop.crypto().randomUuid();
    lateCopies = std::vector<LateCloudCopyTarget>{{first, "первый"}, {second, "второй"}};
    ledger->removeLateCopyTarget(first);
    EXPECT_EQ(lateCopies.get(), (std::vector<LateCloudCopyTarget>{{second, "второй"}}));
    EXPECT_TRUE(ledger->isReplayRunning());
    time.runUntilIdle();
}

} // namespace
} // namespace orvane
