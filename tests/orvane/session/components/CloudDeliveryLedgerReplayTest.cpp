/*
 * Drives the cloud delivery ledger's replay against a fake relay served over real loopback TLS
 * connections, while the ledger itself runs on the fixture's virtual time. SetUp points the
 * transcription manager at the relay and mounts the fixture account, so every test starts with a
 * write lease and a credential. A typical test adds an operation to the relay, journals a pending
 * record for it through prepare, schedules a replay, and then pumps the virtual loop until the
 * pass ends. It then checks what the relay was asked, the operation's state on the relay, and what
 * the ledger and the on-disk journal still hold. TearDown requires the replay to have come to rest
 * before the loopback transcription is unloaded.
 */
#include "tests/orvane/session/components/CloudDeliveryLedgerFixture.h"

#include "concurrency/RealClocks.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/transcription/TranscriptionManager.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimNetworkPathMonitor.h"
#include "tests/support/FakeRelay.h"
#include "tests/support/TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvane {

namespace {

using namespace std::chrono_literals;
// The fixture's account is the one mounted in SetUp; test 350 shows that records of any other
// namespace reach no backend call.
constexpr const char* kCloudReplayNamespace = testsupport::kSessionFixtureAccountNamespace;
// Request paths the tests count on the fake relay: status fetches a ready result, lookup finds an
// operation by request, and ack confirms a fetched version.
constexpr const char* kCloudReplayStatusPath = "/v1/dictation/status";
constexpr const char* kCloudReplayLookupPath = "/v1/dictation/lookup";
constexpr const char* kCloudReplayAckPath = "/v1/dictation/ack";

// The ledger on virtual time against the fake relay on loopback: its answers come over real connections while
// the test runs the virtual work that waits for them.
class CloudDeliveryLedgerReplayTest : public testsupport::CloudDeliveryLedgerFixture {
protected:
    // SetUp routes the loopback transcription through the fake relay, trusting the test
    // authority's certificate, before the ledger is built. That lets the fixture's credential
    // reach the relay.
    void SetUp() override {
        testsupport::SessionCoordinatorOptions options;
        options.loopbackRelayURL = relay.url("/v1/audio/transcriptions");
        options.loopbackRelaySessions = sessions;
        options.loopbackRelayTrustedCertificatesPem = authority.certificatePem();
        makeLedger(options);
        // Mounting gives the write lease that lease() dereferences, so every helper below assumes
        // this step succeeded.
        ASSERT_TRUE(historyStore().mountNamespace(kCloudReplayNamespace));
        time.runUntilIdle();
    }
    // Settling comes first, so that no pass is still talking to the relay when the loopback
    // transcription is unloaded.
    void TearDown() override {
        EXPECT_TRUE(settle()) << "the replay did not come to rest";
        unloadTranscriptionOverLoopback();
    }
    // Answers whether the pass ended within pumpUntil's limit. Both virtual time and the real
    // connections advance while it waits.
    bool settle() {
        return pumpUntil([&] { return !ledger->isReplayRunning(); });
    }

    // Dereferences the optional lease without checking it, so this needs a mounted namespace.
    HistoryWriteLease lease() { return *historyStore().currentWriteLease(); }
    // Builds a journal entry that matches a relay operation. It expires expiresIn seconds from now
    // (600 by default), with a history entry dated 20 seconds ago and lasting 3.5 seconds. Test
    // 148 reads these values back from history.
    CloudDictationPendingRecord recordFor(const testsupport::FakeRelayOperation& operation, double expiresIn = 600) {
        CloudDictationPendingRecord pending;
        pending.requestID = operation.requestID;
        pending.reference = CloudDictationReference{operation.epoch, operation.operationID};
        pending.expiresAt = ReferenceDate::fromWall(time.wallNow()).advanced(expiresIn);
        pending.wireVersion = 2;
        pending.historyCreatedAt = ReferenceDate::fromWall(time.wallNow()).advanced(-20);
        pending.historyDurationSeconds = 3.5;
        return pending;
    }
    // Journals the record through the ledger and fails the test if that preparation throws, for
    // example at the four-record limit or with no mount.
    void prepare(const CloudDictationPendingRecord& pending) {
        auto handle =
            concurrency::spawn(time.main(), ledger->recordPreparedCloudDictation(pending, kCloudReplayNamespace));
        ASSERT_TRUE(pumpUntil([&] { return handle.isDone(); }));
        ASSERT_FALSE(handle.failed());
    }
    // Reads the persisted pending records for the current mount. No network is involved, so
    // running the virtual loop until idle is enough for the load to finish.
    std::vector<CloudDictationPendingRecord> journal() {
        auto handle = concurrency::spawn(time.main(),
                                         historyStore().pendingCloudDeliveries().loadPendingCloudDeliveries(lease()));
        time.runUntilIdle();
        return handle.get();
    }
    // Returns "missing" when the relay has no operation with that ID. That tells an absent
    // operation apart from any real state.
    std::string operationState(const platform::Uuid& operationID) const {
        for (const auto& operation : relay.operations()) {
            if (operation.operationID == operationID) {
                return operation.state;
            }
        }
        return "missing";
    }
    // Counts every backend call of the dictation API (status, lookup, ack and discards). The
    // transcription upload path is not counted.
    std::size_t dictationCalls() const {
        std::size_t count = 0;
        for (const auto& request : relay.requests()) {
            count += request.path.starts_with("/v1/dictation/") ? 1 : 0;
        }
        return count;
    }
    // The policy is copied, changed and published again as a whole, so observers of
    // storagePolicyV2 see the change.
    void disableHistory() {
        auto policy = historyStore().published().storagePolicyV2.get();
        policy.enabled = false;
        historyStore().published().storagePolicyV2 = policy;
    }

    testsupport::TestCertificateAuthority authority;
    testsupport::FakeRelay relay{authority};
    // The connections' clock outlives the transcription manager, which the fixture ends after this class's members.
    static concurrency::RealClocks& realClocks() {
        static concurrency::RealClocks clocks;
        return clocks;
    }
    // Real HTTP sessions to the loopback relay, built on the static clocks above.
    std::shared_ptr<platform::linux_host::BeastHttpSessionFactory> sessions =
        std::make_shared<platform::linux_host::BeastHttpSessionFactory>(realClocks());
};

// A ready result is fetched into history, and only then acknowledged with the version that was
// fetched. Afterwards the memory, the receipts and the journal are all empty.
TEST_F(CloudDeliveryLedgerReplayTest, AResultFetchedIntoHistoryIsAcknowledgedOnlyOnceHistoryHoldsItDurably) {
    const auto operation = relay.addOperation(desktop.crypto().randomUuid(), true);
    const auto pending = recordFor(operation);
    prepare(pending);

    ledger->scheduleReplay();
    ASSERT_TRUE(pumpUntil([&] { return operationState(operation.operationID) == "acked"; }));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(ledger->records().empty());
    EXPECT_TRUE(ledger->receipts().empty());
    EXPECT_TRUE(journal().empty());

    // The acknowledgement came after the result was on disk, and named the version fetched.
    const auto acknowledgements = relay.requests(kCloudReplayAckPath);
    ASSERT_EQ(acknowledgements.size(), 1U);
    // The ack body must name the lowercase form of the version the relay handed out.
    EXPECT_NE(acknowledgements[0].body.find(operation.version->lowerString()), std::string::npos);
    // Either form counts as durable: the ID is in the durable-ready set, or the entry is already
    // in the catalog.
    EXPECT_TRUE(historyStore().durableReadyIDs().contains(pending.requestID) ||
                historyStore().catalogContains(pending.requestID));
    auto entry = concurrency::spawn(time.main(), historyStore().loadEntry(pending.requestID, lease()));
    ASSERT_TRUE(pumpUntil([&] { return entry.isDone(); }));
    ASSERT_FALSE(entry.failed());
    EXPECT_EQ(entry.get().transcript, "привет мир");
    EXPECT_EQ(entry.get().createdAt, *pending.historyCreatedAt);
    EXPECT_EQ(entry.get().durationSeconds, 3.5);
}

// Stopping the runtime's scope while a pass waits on the relay must wait for that pass, rather
// than leaving it suspended.
TEST_F(CloudDeliveryLedgerReplayTest, TheApplicationsStopWaitsUntilAReplayUnderWayHasEnded) {
    const auto operation = relay.addOperation(desktop.crypto().randomUuid(), true);
    prepare(recordFor(operation));
    ledger->scheduleReplay();
    ASSERT_TRUE(ledger->isReplayRunning());
    // The pass is one of the scope's tracked tasks; otherwise stop() would not wait for it.
    EXPECT_GE(scope.trackedTaskCount(), 1U);

    auto stopping = concurrency::spawn(time.main(), scope.stop());
    ASSERT_TRUE(pumpUntil([&] { return stopping.isDone(); }));
    // No task of the ledger is left to resume on the history store once the services go.
    EXPECT_EQ(scope.trackedTaskCount(), 0U);
}

// With history disabled, the fetched text is published as a late copy target instead of a history
// entry. There is exactly one status fetch, and it is then acknowledged.
TEST_F(CloudDeliveryLedgerReplayTest, WithHistoryOffAFetchedResultIsOfferedOnceAndAcknowledgedNext) {
    disableHistory();
    const auto operation = relay.addOperation(desktop.crypto().randomUuid(), true);
    prepare(recordFor(operation));

    ledger->scheduleReplay();
    ASSERT_TRUE(settle());
    EXPECT_EQ(operationState(operation.operationID), "acked");
    EXPECT_EQ(lateCopies.get(), (std::vector<LateCloudCopyTarget>{{operation.requestID, "привет мир"}}));
    EXPECT_EQ(relay.requests(kCloudReplayStatusPath).size(), 1U);
    EXPECT_TRUE(ledger->records().empty());
}

// Four late copy targets fill the list. A pass then makes no backend call and keeps the record, so
// a fetch never produces a fifth target.
TEST_F(CloudDeliveryLedgerReplayTest, AFullLateCopyListHoldsFetchesUntilAnEntryIsCopied) {
    disableHistory();
    std::vector<LateCloudCopyTarget> listed;
    for (int i = 0; i < 4; ++i) {
        listed.push_back({desktop.crypto().randomUuid(), "текст " + std::to_string(i)});
    }
    lateCopies = listed;
    const auto operation = relay.addOperation(desktop.crypto().randomUuid(), true);
    prepare(recordFor(operation));

    ledger->scheduleReplay();
    ASSERT_TRUE(settle());
    EXPECT_EQ(dictationCalls(), 0U);
    EXPECT_EQ(ledger->records().size(), 1U);

    // Removing one target frees a place. It also wakes the replay, which fetches the held result
    // and appends it at the end of the list.
    ledger->removeLateCopyTarget(listed.front().requestID);
    ASSERT_TRUE(settle());
    EXPECT_EQ(operationState(operation.operationID), "acked");
    EXPECT_EQ(lateCopies.get().back().requestID, operation.requestID);
}

// A version 1 record is discarded through /v1/dictation/discard. While the relay answers 503, the
// operation stays processing and the journal keeps discardRequested.
TEST_F(CloudDeliveryLedgerReplayTest, AnAbandonedDictationIsDiscardedOnTheBackendOnlyOnceTheDiscardIsJournalled) {
    const auto operation = relay.addOperation(desktop.crypto().randomUuid(), false);
    auto pending = recordFor(operation);
    pending.wireVersion = 1;
    prepare(pending);

    testsupport::FakeRelayScript failing;
    testsupport::TestResponse busy;
    busy.status = 503;
    busy.body = R"({"detail":"busy"})";
    failing.replacement = busy;
    relay.script("/v1/dictation/discard", failing);
    // Settling the request marks it for discard. The discard is journalled before the relay is
    // asked, which is why the record survives the 503.
    ledger->settle(pending.requestID);
    ASSERT_TRUE(settle());
    EXPECT_EQ(operationState(operation.operationID), "processing");
    ASSERT_EQ(journal().size(), 1U);
    EXPECT_EQ(journal().front().discardRequested, std::optional<bool>(true)) << "the abandonment survives a restart";
    EXPECT_TRUE(relay.requests(kCloudReplayStatusPath).empty()) << "an abandoned result is never fetched";

    // The next pass sends the discard again, and this time the operation ends as discarded, with
    // nothing left in memory or the journal.
    ledger->scheduleReplay();
    ASSERT_TRUE(settle());
    EXPECT_EQ(operationState(operation.operationID), "discarded");
    EXPECT_TRUE(ledger->records().empty());
    EXPECT_TRUE(journal().empty());
}

// Version 2 records, which recordFor writes by default, are discarded through the discard-request
// path instead.
TEST_F(CloudDeliveryLedgerReplayTest, AProtocolTwoDictationIsDiscardedByItsRequestID) {
    const auto operation = relay.addOperation(desktop.crypto().randomUuid(), false);
    prepare(recordFor(operation));
    ledger->settle(operation.requestID);
    ASSERT_TRUE(settle());
    EXPECT_EQ(relay.requests("/v1/dictation/discard-request").size(), 1U);
    EXPECT_EQ(operationState(operation.operationID), "discarded");
}

// Taps too short to dictate retire the early captures the relay was told of. The ledger holds each capture's record and
// discards it durably, so a retiring capture sends no discard of its own: one per request, however often the session
// settles it (the release and the drop both do).
TEST_F(CloudDeliveryLedgerReplayTest, EachRetiredEarlyCaptureIsDiscardedAtTheRelayOnce) {
    // Each tap starts an early capture that the ledger records by itself, then settles it twice.
    // The expected total is still one discard-request per tap.
    constexpr std::size_t kTaps = 3;
    for (std::size_t tap = 0; tap < kTaps; ++tap) {
        const auto operation = relay.addOperation(desktop.crypto().randomUuid(), false);
        transcriptionManager().startEarlyCloudCapture(operation.requestID, std::string(kCloudReplayNamespace));
        // The capture's record is written by the ledger asynchronously, so settle would find
        // nothing to discard before it appears.
        ASSERT_TRUE(pumpUntil([&] { return ledger->records().contains(operation.requestID); }));
        ledger->settle(operation.requestID);
        ledger->settle(operation.requestID);
    }
    // The discards go out over real connections, so the test waits for at least kTaps of them
    // before checking that there are exactly kTaps.
    ASSERT_TRUE(pumpUntil([&] { return relay.requests("/v1/dictation/discard-request").size() >= kTaps; }));
    ASSERT_TRUE(settle());
    unloadTranscriptionOverLoopback(); // every retirement has ended
    EXPECT_EQ(relay.requests("/v1/dictation/discard-request").size(), kTaps);
    for (const auto& operation : relay.operations()) {
        EXPECT_EQ(operation.state, "discarded");
    }
}

// A record without a reference is found by a lookup. An operation still processing yields no
// receipt and no ack, and the record stays for a later pass.
TEST_F(CloudDeliveryLedgerReplayTest, APendingResultStaysForALaterPassAndNothingIsAcknowledged) {
    const auto operation = relay.addOperation(desktop.crypto().randomUuid(), false);
    auto pending = recordFor(operation);
    pending.reference.reset();
    prepare(pending);
    ledger->scheduleReplay();
    ASSERT_TRUE(settle());
    EXPECT_EQ(relay.requests(kCloudReplayLookupPath).size(), 1U) << "without a reference it is looked up by request";
    EXPECT_TRUE(relay.requests(kCloudReplayAckPath).empty());
    EXPECT_EQ(ledger->records().size(), 1U);
    EXPECT_TRUE(ledger->receipts().empty());
}

// Uploads the relay never took (stalled until the dictation's budget ran out, then given up) leave records without a
// reference whose lookups answer 404. Before the budget is over the upload may still arrive, so they wait; after it
// they are dropped, and the places they held go to new dictations. A dictation the relay did take and still processes
// stays, whatever its budget.
TEST_F(CloudDeliveryLedgerReplayTest, DictationsTheRelayNeverTookAreDroppedOnceTheirBudgetIsOver) {
    // expiresIn is the expiry grace plus 5 seconds, so the dictation's budget ends 5 seconds from
    // now.
    constexpr double kBudgetLeft = 5;
    const double expiresIn = CloudDictationPendingRecord::kExpiryGraceSeconds + kBudgetLeft;
    std::vector<platform::Uuid> neverTaken;
    for (int i = 0; i < 3; ++i) {
        neverTaken.push_back(desktop.crypto().randomUuid());
        // An empty operation gives these three records request IDs that the relay never heard of,
        // so their lookups answer 404.
        auto pending = recordFor(testsupport::FakeRelayOperation{}, expiresIn);
        pending.requestID = neverTaken.back();
        pending.reference.reset();
        prepare(pending);
    }
    // The fourth record's request is known to the relay and still processing. That fills all four
    // places.
    const auto processing = relay.addOperation(desktop.crypto().randomUuid(), false);
    auto taken = recordFor(processing, expiresIn);
    taken.reference.reset();
    prepare(taken);

    // Tries to journal another record. It returns true when the ledger refused it.
    const auto prepareFifth = [&] {
        auto fifth = recordFor(testsupport::FakeRelayOperation{});
        fifth.requestID = desktop.crypto().randomUuid();
        fifth.reference.reset();
        auto handle =
            concurrency::spawn(time.main(), ledger->recordPreparedCloudDictation(fifth, kCloudReplayNamespace));
        EXPECT_TRUE(pumpUntil([&] { return handle.isDone(); }));
        return handle.failed();
    };

    // Within the budget a 404 says only "not yet".
    ledger->scheduleReplay();
    ASSERT_TRUE(settle());
    // First pass: one lookup for each of the four records. All four stay because their budgets are
    // not over yet.
    EXPECT_EQ(relay.requests(kCloudReplayLookupPath).size(), 4U);
    EXPECT_EQ(ledger->records().size(), 4U);
    EXPECT_TRUE(prepareFifth()) << "four unsettled dictations hold every place";

    // Advances 5 + 1 = 6 seconds, one second past the budget.
    time.advance(std::chrono::seconds(static_cast<int>(kBudgetLeft) + 1));
    ledger->scheduleReplay();
    ASSERT_TRUE(settle());
    // The second pass looks up all four again (4 + 4 = 8). The three 404s are now dropped from
    // memory and the journal; the processing one stays.
    EXPECT_EQ(relay.requests(kCloudReplayLookupPath).size(), 8U);
    ASSERT_EQ(ledger->records().size(), 1U);
    EXPECT_TRUE(ledger->records().contains(processing.requestID)) << "the relay still processes it";
    const auto journalled = journal();
    ASSERT_EQ(journalled.size(), 1U);
    EXPECT_EQ(journalled[0].requestID, processing.requestID);
    EXPECT_FALSE(prepareFifth()) << "a new dictation takes a freed place";
}

// The record expires after 5 seconds and 6 pass. The pass drops it without asking the relay, so
// the relay's operation stays ready.
TEST_F(CloudDeliveryLedgerReplayTest, AnExpiredRecordIsDroppedWithoutABackendCall) {
    const auto operation = relay.addOperation(desktop.crypto().randomUuid(), true);
    prepare(recordFor(operation, 5));
    time.advance(6s);
    ledger->scheduleReplay();
    ASSERT_TRUE(settle());
    EXPECT_EQ(dictationCalls(), 0U);
    EXPECT_TRUE(ledger->records().empty());
    EXPECT_EQ(operationState(operation.operationID), "ready");
}

TEST_F(CloudDeliveryLedgerReplayTest, WithoutACredentialOfTheMountedAccountThePassEndsBeforeAnyBackendCall) {
    // A second namespace is mounted without a credential. Its record stays held, and the pass
    // makes no backend call.
    ASSERT_TRUE(historyStore().mountNamespace("ns-other"));
    time.runUntilIdle();
    const auto operation = relay.addOperation(desktop.crypto().randomUuid(), true);
    auto pending = recordFor(operation);
    auto handle = concurrency::spawn(time.main(), ledger->recordPreparedCloudDictation(pending, "ns-other"));
    ASSERT_TRUE(pumpUntil([&] { return handle.isDone(); }));
    ledger->scheduleReplay();
    ASSERT_TRUE(settle());
    EXPECT_EQ(dictationCalls(), 0U);
    EXPECT_EQ(ledger->records().size(), 1U);
}

// The record has selected a receipt with a random version, so the receipt recorded with the
// relay's real version does not match it. The pass neither fetches nor acknowledges, and the
// record stays.
TEST_F(CloudDeliveryLedgerReplayTest, AReceiptOtherThanTheOneSelectedIsNeverAcknowledged) {
    const auto operation = relay.addOperation(desktop.crypto().randomUuid(), true);
    auto pending = recordFor(operation);
    pending.selectedReceipt = CloudDictationReceipt{*pending.reference, desktop.crypto().randomUuid()};
    prepare(pending);
    ledger->recordReceipt(pending.requestID, CloudDictationReceipt{*pending.reference, *operation.version},
                          CloudResultOwner::ram);
    ledger->scheduleReplay();
    ASSERT_TRUE(settle());
    EXPECT_EQ(dictationCalls(), 0U);
    EXPECT_EQ(operationState(operation.operationID), "ready");
    EXPECT_EQ(ledger->records().size(), 1U);
}

// While the session reports this request as being delivered, the replay leaves it alone. Once the
// session reports another request, the replay fetches it and acknowledges it.
TEST_F(CloudDeliveryLedgerReplayTest, TheSessionsOwnResultIsNotFetchedWhileItIsStillDelivered) {
    const auto operation = relay.addOperation(desktop.crypto().randomUuid(), true);
    prepare(recordFor(operation));
    session->deliveringRequest = operation.requestID;
    ledger->scheduleReplay();
    ASSERT_TRUE(settle());
    EXPECT_EQ(dictationCalls(), 0U);

    // Another session is live now: this result is nobody's to deliver but the replay's.
    session->deliveringRequest = desktop.crypto().randomUuid();
    ledger->scheduleReplay();
    ASSERT_TRUE(pumpUntil([&] { return operationState(operation.operationID) == "acked"; }));
}

// Path changes during a running pass ask for one more pass, however many arrive. The total is two
// status fetches: one per pass.
TEST_F(CloudDeliveryLedgerReplayTest, SeveralUsablePathsDuringAPassAskForExactlyOneMorePass) {
    const auto operation = relay.addOperation(desktop.crypto().randomUuid(), false);
    prepare(recordFor(operation));
    auto& paths = desktop.networkPaths();
    ledger->setNetworkPathMonitors(
        std::shared_ptr<platform::NetworkPathMonitorFactory>(std::shared_ptr<void>{}, &paths));
    testsupport::FakeRelayScript slow;
    // A 300 ms delay on status keeps the first pass waiting on the relay while the paths change.
    slow.delay = 300ms;
    relay.script(kCloudReplayStatusPath, slow);

    // The monitor's first path starts a pass, which then waits on the relay.
    ledger->startNetworkMonitor();
    ASSERT_TRUE(pumpUntil([&] { return relay.requests(kCloudReplayStatusPath).size() == 1; }, 5s));
    ASSERT_TRUE(ledger->isReplayRunning());
    // Wired, offline and wifi are delivered while the pass runs. The expectation of 2 status
    // fetches shows that they coalesce into a single rerun.
    for (const auto& path :
         {platform::sim::SimNetworkPathMonitorFactory::wired(), platform::sim::SimNetworkPathMonitorFactory::offline(),
          platform::sim::SimNetworkPathMonitorFactory::wifi()}) {
        paths.setPath(path);
        time.runUntilIdle();
    }
    ASSERT_TRUE(settle());
    EXPECT_EQ(relay.requests(kCloudReplayStatusPath).size(), 2U);
}

} // namespace
} // namespace orvane
