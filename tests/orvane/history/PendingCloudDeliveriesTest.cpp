/*
 * Tests PendingCloudDeliveries, which gates each journal operation on a mount snapshot returned by
 * a callback. It also keeps an in-memory set of pending request IDs and calls a second callback
 * when a delivery is cleared. The fixture's mount callback can run a hook after taking its
 * snapshot, which lets a test change the mount between the gate's read and later reads.
 * Asynchronous operations are Tasks spawned on the simulated main loop and driven by runUntilIdle.
 * Enqueued updates return nothing and finish with a completion on the main loop.
 */
#include "ReadyResultOutboxTestSupport.h"

#include "concurrency/Spawn.h"
#include "orvane/history/HistoryDeletionError.h"
#include "orvane/history/PendingCloudDeliveries.h"
#include "platform/sim/SimLog.h"

namespace orvane::testsupport {
namespace {

class PendingCloudDeliveriesTest : public OutboxFixture {
protected:
    // The mount starts matching lease_ (namespace and generation 3) and names the account root, so
    // every operation passes the gate until a test changes a field.
    PendingCloudDeliveriesTest() {
        mount_.currentWriteLease = lease_;
        mount_.namespaceDirectoryName = kNamespace;
        mount_.accountRootDirectory = accountRoot_;
    }

    // Two calls with the same n at the same simulated time compare equal. Expiry is 600 s ahead,
    // so no record expires unless time advances that far.
    CloudDictationPendingRecord deliveryRecord(std::uint8_t n) const {
        CloudDictationPendingRecord record;
        record.requestID = outboxRequestID(n);
        record.reference = CloudDictationReference{outboxRequestID(100), outboxRequestID(n + 100)};
        record.expiresAt = ReferenceDate::fromWall(time_.wallNow()).advanced(600.0);
        return record;
    }

    // Spawns on the simulated main loop and runs it until idle, so the task must finish without
    // real time passing. get() returns the result or rethrows the task's exception.
    template <class T>
    T finish(concurrency::Task<T> task) {
        auto handle = concurrency::spawn(time_.main(), std::move(task));
        time_.runUntilIdle();
        EXPECT_TRUE(handle.isDone());
        return handle.get();
    }

    // Only a HistoryDeletionError is caught. Any other exception escapes and fails the test, and a
    // task that succeeds is reported as a failure.
    template <class T>
    void expectStaleLease(concurrency::Task<T> task) {
        auto handle = concurrency::spawn(time_.main(), std::move(task));
        time_.runUntilIdle();
        ASSERT_TRUE(handle.isDone());
        try {
            handle.get();
            ADD_FAILURE() << "expected staleAccountLease";
        } catch (const HistoryDeletionError& error) {
            EXPECT_EQ(error.code(), HistoryDeletionErrorCode::staleAccountLease);
        }
    }

    // Reads the journal file directly, past the gate, to see what actually reached disk.
    PendingCloudDeliveryJournal::Records journalled() {
        return services_.journal().readPendingCloudDeliveries(accountRoot_, kNamespace);
    }

    const HistoryWriteLease lease_{kNamespace, 3};
    PendingCloudDeliveryMount mount_;
    int mountReads_ = 0;
    // Runs after the snapshot is copied, so its changes are seen only from the next mount read
    // onward.
    std::function<void()> onMountRead_;
    // Number of times the clear callback ran.
    int cleared_ = 0;
    platform::sim::SimLog log_;
    // Declared last so that mount_, the hook and log_ exist before the callbacks capture this.
    PendingCloudDeliveries deliveries_{time_.main(), services_.journal(),
                                       [this] {
                                           ++mountReads_;
                                           // The copy is taken before the hook runs; this gate
                                           // read returns the mount as it was.
                                           const PendingCloudDeliveryMount seen = mount_;
                                           if (onMountRead_) {
                                               onMountRead_();
                                           }
                                           return seen;
                                       },
                                       [this] { ++cleared_; }, platform::Logger(log_, "test", "history")};
};

// A clear removes the record from the journal, drops its ID and runs the clear callback exactly
// once.
TEST_F(PendingCloudDeliveriesTest, RecordingJournalsTheRecordAndRemembersItsRequest) {
    finish(deliveries_.recordPendingCloudDelivery(deliveryRecord(1), lease_));
    EXPECT_EQ(journalled(), std::vector{deliveryRecord(1)});
    EXPECT_EQ(deliveries_.pendingCloudIDs(), std::set{outboxRequestID(1)});
    EXPECT_EQ(finish(deliveries_.loadPendingCloudDeliveries(lease_)), std::vector{deliveryRecord(1)});

    finish(deliveries_.clearPendingCloudDelivery(outboxRequestID(1), lease_));
    EXPECT_TRUE(journalled().empty());
    EXPECT_TRUE(deliveries_.pendingCloudIDs().empty());
    EXPECT_EQ(cleared_, 1);
}

// Every way a mount can differ from the one an operation was started for must produce
// staleAccountLease. An enqueued update must be dropped without counting as a pending write.
TEST_F(PendingCloudDeliveriesTest, EveryOperationRefusesAMountItWasNotStartedFor) {
    struct Case {
        const char* name;
        std::function<void(PendingCloudDeliveryMount&)> change;
    };
    const Case cases[] = {
        {"another generation", [](auto& m) { m.currentWriteLease->generation = 4; }},
        {"no lease", [](auto& m) { m.currentWriteLease.reset(); }},
        {"nothing mounted", [](auto& m) { m.namespaceDirectoryName.reset(); }},
        {"no account root", [](auto& m) { m.accountRootDirectory.reset(); }},
        {"a deletion running", [](auto& m) { m.isDeletionInProgress = true; }},
    };
    const PendingCloudDeliveryMount mounted = mount_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the matching mount before each case so only that case's one change applies.
        mount_ = mounted;
        c.change(mount_);
        expectStaleLease(deliveries_.recordPendingCloudDelivery(deliveryRecord(1), lease_));
        expectStaleLease(deliveries_.clearPendingCloudDelivery(outboxRequestID(1), lease_));
        expectStaleLease(deliveries_.loadPendingCloudDeliveries(lease_));
        deliveries_.enqueuePendingCloudDeliveryUpdate(deliveryRecord(1), lease_);
        EXPECT_FALSE(deliveries_.hasPendingJournalWrites());
        time_.runUntilIdle();
    }
    // No case may create the journal file, remember an ID or run the clear callback.
    EXPECT_FALSE(outboxItemPresent(accountDirectory() / ".pending-dictation-delivery.json"));
    EXPECT_TRUE(deliveries_.pendingCloudIDs().empty());
    EXPECT_EQ(cleared_, 0);
}

TEST_F(PendingCloudDeliveriesTest, ARecordMadeWhileTheAccountSwitchesIsWrittenButNotRemembered) {
    // The account switches right after the gate read the mount, while the journal work waits on its queue.
    onMountRead_ = [this] {
        // Clears itself so that only the first read, the gate's, sees the original account.
        onMountRead_ = nullptr;
        mount_.currentWriteLease = HistoryWriteLease{"other", 4};
        mount_.namespaceDirectoryName = "other";
    };
    // The journal write still happens, but a later mount read finds the switch, so the ID is not
    // added and the caller gets staleAccountLease.
    expectStaleLease(deliveries_.recordPendingCloudDelivery(deliveryRecord(1), lease_));
    EXPECT_EQ(journalled(), std::vector{deliveryRecord(1)});
    EXPECT_TRUE(deliveries_.pendingCloudIDs().empty());
}

// Changing only the generation after the gate read lets the file change, but the ID stays
// remembered and the clear callback does not run.
TEST_F(PendingCloudDeliveriesTest, AClearDuringASwitchChangesTheFileButNeitherTheIDsNorTheRetention) {
    finish(deliveries_.recordPendingCloudDelivery(deliveryRecord(1), lease_));
    onMountRead_ = [this] {
        onMountRead_ = nullptr;
        mount_.currentWriteLease->generation = 4;
    };
    expectStaleLease(deliveries_.clearPendingCloudDelivery(outboxRequestID(1), lease_));
    EXPECT_TRUE(journalled().empty());
    EXPECT_EQ(deliveries_.pendingCloudIDs(), std::set{outboxRequestID(1)});
    EXPECT_EQ(cleared_, 0);
}

// A decode error from the journal reaches the caller unchanged rather than being mapped to
// staleAccountLease.
TEST_F(PendingCloudDeliveriesTest, JournalFailuresReachTheCallerAndLeaveTheIDsAlone) {
    outboxWriteRaw(accountDirectory() / ".pending-dictation-delivery.json", "{damaged");
    auto handle = concurrency::spawn(time_.main(), deliveries_.recordPendingCloudDelivery(deliveryRecord(1), lease_));
    time_.runUntilIdle();
    EXPECT_THROW(handle.get(), RecordDecodeError);
    EXPECT_TRUE(deliveries_.pendingCloudIDs().empty());
}

// hasPendingJournalWrites stays true from enqueue until the main-loop completion runs, even after
// the journal write failed. The completion logs the failure, returns the counter to 0 and adds no
// ID.
TEST_F(PendingCloudDeliveriesTest, AQueuedUpdateCountsAsPendingUntilItsCompletionRanEvenWhenItFailed) {
    outboxWriteRaw(accountDirectory() / ".pending-dictation-delivery.json", "{damaged");
    deliveries_.enqueuePendingCloudDeliveryUpdate(deliveryRecord(1), lease_);
    EXPECT_TRUE(deliveries_.hasPendingJournalWrites());
    services_.journal().queue().sync([] {}); // the update has run; its completion waits on the main loop
    EXPECT_TRUE(deliveries_.hasPendingJournalWrites());
    time_.runUntilIdle();
    EXPECT_FALSE(deliveries_.hasPendingJournalWrites());
    EXPECT_EQ(deliveries_.pendingCloudJournalWrites(), 0);
    EXPECT_TRUE(log_.contains("pending_cloud_delivery_update_failed"));
    EXPECT_TRUE(deliveries_.pendingCloudIDs().empty());
}

// The load is submitted after the enqueued update, and it sees the update's discardRequested flag
// because journal work runs in submission order.
TEST_F(PendingCloudDeliveriesTest, WorkFromTheMainThreadRunsInTheOrderItWasSubmitted) {
    CloudDictationPendingRecord settled = deliveryRecord(1);
    settled.discardRequested = true;
    auto recording =
        concurrency::spawn(time_.main(), deliveries_.recordPendingCloudDelivery(deliveryRecord(1), lease_));
    time_.runUntilIdle();
    EXPECT_NO_THROW(recording.get());
    deliveries_.enqueuePendingCloudDeliveryUpdate(settled, lease_);
    auto loading = concurrency::spawn(time_.main(), deliveries_.loadPendingCloudDeliveries(lease_));
    time_.runUntilIdle();
    EXPECT_EQ(loading.get(), std::vector{settled});
}

// The owner is destroyed while its update is queued. The journal write still lands, and running
// its completion afterwards must not touch the destroyed object.
TEST_F(PendingCloudDeliveriesTest, TheCompletionOfAnUpdateOutlivingItsOwnerDoesNothing) {
    auto owner = std::make_unique<PendingCloudDeliveries>(
        time_.main(), services_.journal(), [this] { return mount_; }, [] {}, platform::Logger(log_, "test", "history"));
    owner->enqueuePendingCloudDeliveryUpdate(deliveryRecord(1), lease_);
    owner.reset();
    time_.runUntilIdle();
    EXPECT_EQ(journalled(), std::vector{deliveryRecord(1)});
}

// addPendingCloudIDs adds to the remembered set; forgetPendingCloudIDs empties it.
TEST_F(PendingCloudDeliveriesTest, KnownIDsAreSeededAtMountAndForgottenAtUnmount) {
    deliveries_.addPendingCloudIDs({outboxRequestID(1), outboxRequestID(2)});
    EXPECT_EQ(deliveries_.pendingCloudIDs().size(), 2u);
    deliveries_.forgetPendingCloudIDs();
    EXPECT_TRUE(deliveries_.pendingCloudIDs().empty());
}

} // namespace
} // namespace orvane::testsupport
