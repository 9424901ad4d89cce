/*
 * Tests CloudDictationDelivery::awaitResult, the wait for a dictation result after a submit, on
 * the DeliveryBench's virtual clock and scripted network. The fixture keeps one submit budget, the
 * inputs and a ResultWaitState that starts on the primary with the relay as the other endpoint and
 * no snapshot in hand. start() spawns the wait on the main queue over that same state, so what the
 * wait writes into it stays visible afterwards. Tests script replies per host and path, drive time
 * with runUntilIdle or advance, and then read the request log, the recorded references and the
 * diagnostics.
 */
#include "orvane/transcription/OpenAITranscriptionPayload.h"
#include "platform/network/HttpUrl.h"
#include "tests/orvane/transcription/DeliveryTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::deliverytest;
using namespace std::chrono_literals;
using Completed = CloudDictationWire::Completed;

namespace {

class CloudDictationResultWait : public DeliveryBench {
protected:
    // One budget on its own queue is shared by start() and the direct delivery.submit calls, so
    // earlier submits can use up its places before the wait begins.
    CloudDictationWire::SubmitBudget budget{time.makeSerialQueue("result-test-budget")};
    CloudDictationDelivery::Inputs waitInputs = inputs();
    CloudDictationDelivery::ResultWaitState state{
        std::string(kPrimary), std::string(kRelay), std::string(kPrimary), std::nullopt, {}};

    // Each call spawns a new task, but the state object passed is the fixture's, so the endpoint
    // and the rejections carry over.
    concurrency::TaskHandle<Completed> start() {
        return concurrency::spawn(time.main(), delivery.awaitResult(waitInputs, budget, state));
    }
    void withoutRelay() { state.relay.reset(); }
    void withSnapshot(const SnapshotText& snapshot) {
        // No expected reference is passed, so any snapshot text is taken as the one in hand.
        state.latestSnapshot = CloudDictationWire::decodeSnapshot(snapshot.json(), std::nullopt);
    }
    // Every request of the wait, as "<host> <path>" at its virtual millisecond.
    std::vector<std::string> pollLog() const {
        std::vector<std::string> log;
        for (const auto& sent : network.requests()) {
            auto url = platform::HttpUrl::parse(sent.request.url);
            // Times come from sentAtMs in virtual milliseconds since the bench started, so pauses
            // read directly as numbers such as 250.
            log.push_back(std::to_string(sentAtMs(sent)) + " " + url->host + " " + url->path);
        }
        return log;
    }
};

TEST_F(CloudDictationResultWait, NoTimeLeftSendsNothingEvenWithAFinalSnapshotInHand) {
    // With 0 ms left, the deadline check comes before anything else, so even a ready snapshot is
    // not returned.
    waitInputs = inputs(0ms);
    SnapshotText ready;
    ready.state = "ready";
    withSnapshot(ready);
    auto handle = start();
    time.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(wiretest::errorAs<CloudDictationDeadlineExceeded>(handle.error()));
    EXPECT_EQ(network.requestCount(), 0u);
}

TEST_F(CloudDictationResultWait, AFinalSnapshotInHandIsTheAnswerAndOnTheRelayItSaysSo) {
    SnapshotText ready;
    ready.state = "ready";
    withSnapshot(ready);
    // Ending on the relay is what makes the result report relayUsed; no request is needed because
    // the ready snapshot is already in hand.
    state.currentEndpoint = std::string(kRelay);
    auto handle = start();
    time.runUntilIdle();
    const auto completed = handle.get();
    EXPECT_TRUE(completed.relayUsed);
    EXPECT_EQ(completed.response.statusCode, 200);
    EXPECT_EQ(OpenAITranscriptionPayload::decode(completed.data)->text, "привет");
    EXPECT_EQ(completed.receipt->reference, ready.reference());
    EXPECT_EQ(network.requestCount(), 0u);
}

TEST_F(CloudDictationResultWait, WithoutASnapshotTheRequestIsLookedUpAndItsReferenceRecorded) {
    SnapshotText processing, ready;
    // The lookup's snapshot says the server held it, so the status poll follows with no pause.
    processing.waitApplied = true;
    ready.state = "ready";
    network.route("GET", at(kPrimary, "/v1/dictation/lookup"), snapshotReply(200, processing));
    network.route("GET", at(kPrimary, "/v1/dictation/status"), snapshotReply(200, ready));
    auto handle = start();
    time.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_FALSE(handle.get().relayUsed);
    // The reference the lookup returned is recorded once, before the result is polled.
    EXPECT_EQ(recorded, std::vector<CloudDictationReference>{processing.reference()});
    const auto sent = network.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].request.url,
              "https://primary.test/v1/dictation/lookup?request_id=e621e1f8-c36c-495a-93fc-0c247a3e6e5f&wait_ms=1500");
    EXPECT_EQ(sent[1].request.url, "https://primary.test/v1/dictation/status?epoch=" + processing.epoch +
                                       "&operation_id=" + processing.operationID + "&wait_ms=1500");
    EXPECT_EQ(sent[1].request.headers.get("X-Tavrin-Budget"), "deadline-v1");
}

TEST_F(CloudDictationResultWait, APollTimesOutWithTheTimeLeftWhileItsRaceTimerStaysAtThreeSeconds) {
    // With 2500 ms left, the poll's timeout and its deadline header both carry 2500, while the
    // race timer stays at 3 s; advancing 3 s passes both.
    waitInputs = inputs(2'500ms);
    auto silent = replyWith(200);
    silent.neverAnswer = true;
    network.route("GET", at(kPrimary, "/v1/dictation/lookup"), silent);
    auto handle = start();
    time.runUntilIdle();
    ASSERT_EQ(network.requestCount(), 1u);
    EXPECT_EQ(network.requests()[0].request.timeout, 2'500ms);
    EXPECT_EQ(network.requests()[0].request.headers.get("X-Tavrin-Deadline-Remaining-Ms"), "2500");
    time.advance(3s);
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(wiretest::errorAs<CloudDictationDeadlineExceeded>(handle.error()));
}

TEST_F(CloudDictationResultWait, APendingSnapshotIsPolledAgainAtOnceOnlyWhenTheServerHeldThePoll) {
    withoutRelay();
    // Three cases: the server held the poll, the server said it did not, and the field is absent.
    for (std::optional<bool> waitApplied :
         {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
        network.clearRequests();
        waitInputs = inputs();
        SnapshotText processing, ready;
        processing.waitApplied = waitApplied;
        ready.state = "ready";
        withSnapshot(processing);
        // The first reply takes 100 ms of virtual time and leaves the operation "processing".
        network.enqueue("GET", at(kPrimary, "/v1/dictation/status"), snapshotReply(200, processing, 100ms));
        network.enqueue("GET", at(kPrimary, "/v1/dictation/status"), snapshotReply(200, ready));
        const auto begin = time.now();
        auto handle = start();
        time.advance(1s);
        ASSERT_TRUE(handle.isDone());
        const auto sent = network.requests();
        ASSERT_EQ(sent.size(), 2u);
        const auto gap = sent[1].at - begin;
        // Worked case: a held poll is re-sent as soon as its reply lands, at 100 ms; otherwise the
        // 250 ms pause follows, giving 100 + 250 = 350 ms. An absent flag counts as not held.
        EXPECT_EQ(gap, waitApplied == true ? 100ms : 350ms);
    }
}

TEST_F(CloudDictationResultWait, ARejectionWithoutARelayIsReturnedAsTheAnswer) {
    withoutRelay();
    // With no relay to turn to, the 401 itself becomes the answer, carrying no receipt.
    network.route("GET", at(kPrimary, "/v1/dictation/lookup"), replyWith(401, R"({"detail":"unauthorized"})"));
    auto handle = start();
    time.runUntilIdle();
    const auto completed = handle.get();
    EXPECT_EQ(completed.response.statusCode, 401);
    EXPECT_EQ(completed.data, R"({"detail":"unauthorized"})");
    EXPECT_FALSE(completed.relayUsed);
    EXPECT_FALSE(completed.receipt);
}

TEST_F(CloudDictationResultWait, WhenBothEndpointsRejectTheSecondRejectionIsTheAnswer) {
    network.route("GET", at(kPrimary, "/v1/dictation/lookup"), replyWith(403));
    // A rejection by the primary moves the wait to the relay at once, with no pause; when the
    // relay also rejects, its own rejection is returned and both endpoints are listed as rejected.
    network.route("GET", at(kRelay, "/v1/dictation/lookup"), replyWith(401, "relay says no"));
    auto handle = start();
    time.runUntilIdle();
    const auto completed = handle.get();
    EXPECT_EQ(completed.response.statusCode, 401);
    EXPECT_EQ(completed.data, "relay says no");
    EXPECT_EQ(state.rejectedEndpoints.size(), 2u);
    EXPECT_EQ(pollLog(),
              (std::vector<std::string>{"0 primary.test /v1/dictation/lookup", "0 relay.test /v1/dictation/lookup"}));
}

TEST_F(CloudDictationResultWait, OtherStatusesAndErrorsAlternateTheEndpointsWithAPause) {
    SnapshotText ready;
    ready.state = "ready";
    network.enqueue("GET", at(kPrimary, "/v1/dictation/lookup"), replyWith(500));
    network.enqueue("GET", at(kRelay, "/v1/dictation/lookup"), replyWith(500));
    network.enqueue("GET", at(kPrimary, "/v1/dictation/lookup"), transportFailure());
    // A 200 whose body does not decode as a snapshot is handled like a 500 or a transport failure.
    network.enqueue("GET", at(kRelay, "/v1/dictation/lookup"), replyWith(200, "not a snapshot"));
    network.route("GET", at(kPrimary, "/v1/dictation/lookup"), snapshotReply(200, ready));
    auto handle = start();
    time.advance(5s);
    ASSERT_TRUE(handle.isDone());
    EXPECT_FALSE(handle.get().relayUsed);
    // Worked case: four failures each cost 250 ms and a switch of endpoint, giving 0, 250, 500,
    // 750 and then the ready answer from the primary at 1000.
    EXPECT_EQ(pollLog(),
              (std::vector<std::string>{"0 primary.test /v1/dictation/lookup", "250 relay.test /v1/dictation/lookup",
                                        "500 primary.test /v1/dictation/lookup", "750 relay.test /v1/dictation/lookup",
                                        "1000 primary.test /v1/dictation/lookup"}));
}

TEST_F(CloudDictationResultWait, ALostOperationIsSubmittedAgainToTheSameEndpoint) {
    SnapshotText old, renewed, ready;
    // Only the operation ID differs, so the status route can tell the old operation from the
    // resubmitted one.
    renewed.operationID = "44444444-4444-4444-8444-444444444444";
    ready = renewed;
    ready.state = "ready";
    withSnapshot(old);
    state.currentEndpoint = std::string(kRelay);
    // The relay answers 410 for the old operation ID and "ready" for any other, which is the
    // renewed one.
    network.route("GET", at(kRelay, "/v1/dictation/status"), [&](const platform::HttpRequest& request) {
        return request.url.find(old.operationID) != std::string::npos ? replyWith(410) : snapshotReply(200, ready);
    });
    network.route("POST", at(kRelay, "/v1/dictation/submit"), snapshotReply(202, renewed));
    auto handle = start();
    time.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    const auto completed = handle.get();
    EXPECT_TRUE(completed.relayUsed);
    EXPECT_EQ(completed.receipt->reference, renewed.reference());
    EXPECT_EQ(recorded, std::vector<CloudDictationReference>{renewed.reference()});
    // The 410, the resubmit and the next poll all go out at 0 ms, on the relay where the wait
    // stood.
    EXPECT_EQ(pollLog(),
              (std::vector<std::string>{"0 relay.test /v1/dictation/status", "0 relay.test /v1/dictation/submit",
                                        "0 relay.test /v1/dictation/status"}));
    // The resubmit's diagnostic gives backend_restart as its launch reason.
    EXPECT_EQ(diagnostics.at(0).transportMetadata.at("http_launch_reason"), "backend_restart");
}

TEST_F(CloudDictationResultWait, AfterBothSubmitsALostOperationIsLookedUpWithoutAThirdSubmit) {
    withoutRelay();
    // Two direct submits, each answered 503, use up the budget's submit places before the wait
    // starts.
    for (int i = 0; i < 2; ++i) {
        network.enqueue("POST", at(kPrimary, "/v1/dictation/submit"), replyWith(503));
        auto used =
            concurrency::spawn(time.main(), delivery.submit(waitInputs, budget, std::string(kPrimary), "retry"));
        time.runUntilIdle();
    }
    network.clearRequests();
    SnapshotText old, ready;
    ready.state = "ready";
    withSnapshot(old);
    // Every status poll answers 410, and with no submit place left the wait has to fall back to a
    // lookup.
    network.route("GET", at(kPrimary, "/v1/dictation/status"), replyWith(410));
    network.route("GET", at(kPrimary, "/v1/dictation/lookup"), snapshotReply(200, ready));
    auto handle = start();
    time.runUntilIdle();
    EXPECT_FALSE(handle.isDone());
    // The refused resubmission waited on nothing: the lookup comes after the pause, not at once.
    time.advance(250ms);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.get().response.statusCode, 200);
    EXPECT_EQ(pollLog(), (std::vector<std::string>{"0 primary.test /v1/dictation/status",
                                                   "250 primary.test /v1/dictation/lookup"}));
}

// After a second backend restart, with both submit places used, every poll answers 410 and no resubmission can go out:
// the wait keeps asking, but never faster than one poll per pause, until the deadline ends it.
TEST_F(CloudDictationResultWait, RepeatedRestartsWithTheBudgetUsedUpPollAtMostEveryPauseUntilTheDeadline) {
    withoutRelay();
    // 5 s of time left bounds the loop of 410 answers.
    waitInputs = inputs(5s);
    for (int i = 0; i < 2; ++i) {
        network.enqueue("POST", at(kPrimary, "/v1/dictation/submit"), replyWith(503));
        auto used =
            concurrency::spawn(time.main(), delivery.submit(waitInputs, budget, std::string(kPrimary), "retry"));
        time.runUntilIdle();
    }
    network.clearRequests();
    SnapshotText old;
    withSnapshot(old);
    // The relay answers within 30 ms; without the pause the wait would ask again as soon as each answer came.
    network.route("GET", at(kPrimary, "/v1/dictation/status"), replyWith(410, "{}", 30ms));
    network.route("GET", at(kPrimary, "/v1/dictation/lookup"), replyWith(410, "{}", 30ms));
    auto handle = start();
    // At most 60 steps of 100 ms, 6 s in all, which passes the 5 s deadline.
    for (int step = 0; step < 60 && !handle.isDone(); ++step) {
        time.advance(100ms);
    }
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(wiretest::errorAs<CloudDictationDeadlineExceeded>(handle.error()));

    const auto requests = network.requests();
    ASSERT_GE(requests.size(), 2u);
    // Worked bound: 5000 ms / 250 ms + 1 = 21 requests at most when each poll is at least one
    // pause apart.
    EXPECT_LE(requests.size(), 5000u / 250u + 1u);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_GE(sentAtMs(requests[i]) - sentAtMs(requests[i - 1]), 250) << i;
        EXPECT_NE(platform::HttpUrl::parse(requests[i].request.url)->path, "/v1/dictation/submit") << i;
    }
}

TEST_F(CloudDictationResultWait, AFailingJournalCostsAPauseAndTheReferenceIsRecordedOnTheNextLookup) {
    withoutRelay();
    SnapshotText ready;
    ready.state = "ready";
    network.route("GET", at(kPrimary, "/v1/dictation/lookup"), snapshotReply(200, ready));
    // While recording fails, the ready lookup cannot finish the wait; it pauses 250 ms and looks
    // up again.
    failRecording = true;
    auto handle = start();
    time.runUntilIdle();
    EXPECT_FALSE(handle.isDone());
    failRecording = false;
    time.advance(250ms);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.get().response.statusCode, 200);
    EXPECT_EQ(recorded, std::vector<CloudDictationReference>{ready.reference()});
    // The first lookup plus the one after the pause gives two requests.
    EXPECT_EQ(network.requestCount(), 2u);
}

TEST_F(CloudDictationResultWait, AnAbandonedDeliveryEndsBeforeTheNextPoll) {
    withoutRelay();
    network.route("GET", at(kPrimary, "/v1/dictation/lookup"), replyWith(500));
    auto handle = start();
    time.runUntilIdle();
    // The bench reports the delivery inactive after the first 500, so the wait checks this before
    // its next poll and ends cancelled.
    active = false;
    time.advance(1s);
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(wiretest::errorAs<concurrency::CancellationError>(handle.error()));
    EXPECT_EQ(network.requestCount(), 1u);
}

} // namespace
