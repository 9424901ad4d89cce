/*
 * Exercises the acceptance wait of a cloud dictation delivery on virtual time. awaitAcceptance
 * posts to the primary's submit route, may start a second post to the relay, and returns the
 * response that settles the wait, or nothing. Each test routes canned replies on the simulated
 * network and advances the clock. It then checks which endpoint answered, which launch reasons the
 * attempt diagnostics recorded, and that no timers remain. Every wait is handed a SubmitBudget on
 * its own serial queue, and tests that start a second wait build a fresh budget for it.
 */
#include "tests/orvane/transcription/DeliveryTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::deliverytest;
using namespace std::chrono_literals;
using UploadEvent = CloudDictationWire::UploadEvent;

namespace {

class CloudDictationAcceptanceWait : public DeliveryBench {
protected:
    // Used by the waits that start() launches; later waits within a test build their own budget
    // instead.
    CloudDictationWire::SubmitBudget budget{time.makeSerialQueue("acceptance-test-budget")};
    // Tests overwrite these inputs, or their policy's relay delay, before calling start() to
    // change the deadline rules of the wait.
    CloudDictationDelivery::Inputs acceptanceInputs = inputs();

    // Without a relay the wait receives std::nullopt, and the first test shows it then sends a
    // single request.
    concurrency::TaskHandle<std::optional<UploadEvent>> start(bool withRelay = true) {
        std::optional<std::string> relay;
        if (withRelay) {
            relay = std::string(kRelay);
        }
        return concurrency::spawn(time.main(), delivery.awaitAcceptance(acceptanceInputs, budget, relay));
    }
    void primaryAnswers(platform::sim::SimHttpReply reply) {
        network.route("POST", at(kPrimary, "/v1/dictation/submit"), std::move(reply));
    }
    void relayAnswers(platform::sim::SimHttpReply reply) {
        network.route("POST", at(kRelay, "/v1/dictation/submit"), std::move(reply));
    }
    // One reason per attempt diagnostic, in the order the attempts reported themselves.
    std::vector<std::string> launchReasons() const {
        std::vector<std::string> reasons;
        for (const auto& diagnostic : diagnostics) {
            reasons.push_back(diagnostic.transportMetadata.at("http_launch_reason"));
        }
        return reasons;
    }
};

// std::get throws std::bad_variant_access when the event holds another alternative, which fails
// the test instead of returning a status.
int acceptanceStatusOf(const std::optional<UploadEvent>& event) {
    return std::get<UploadEvent::Response>(event->value).response.statusCode;
}

std::string acceptanceEndpointOf(const std::optional<UploadEvent>& event) {
    return std::get<UploadEvent::Response>(event->value).endpointURL;
}

const std::string kAcceptanceNotFound = R"({"detail":"Not Found"})";

// Requests, inputs and budget are reset for every reply, so each round expects exactly one
// request. None of these settles the wait: a 503, a prepared snapshot, a non-JSON 202, a transport
// failure, and two 404s whose bodies are not the plain Not Found detail.
TEST_F(CloudDictationAcceptanceWait, WithoutARelayTheFirstUnsettledOutcomeEndsTheWaitWithNothing) {
    SnapshotText prepared;
    prepared.state = "prepared";
    const std::vector<platform::sim::SimHttpReply> replies = {
        replyWith(503),     snapshotReply(202, prepared), replyWith(202, "not json"),
        transportFailure(), replyWith(404, "<html>"),     replyWith(404, R"({"detail":"x"})")};
    for (const auto& reply : replies) {
        network.clearRequests();
        acceptanceInputs = inputs();
        CloudDictationWire::SubmitBudget fresh{time.makeSerialQueue("fresh")};
        primaryAnswers(reply);
        auto handle = concurrency::spawn(time.main(), delivery.awaitAcceptance(acceptanceInputs, fresh, std::nullopt));
        time.advance(10s);
        ASSERT_TRUE(handle.isDone());
        EXPECT_FALSE(handle.get());
        EXPECT_EQ(network.requestCount(), 1u);
    }
}

// Timeline: the relay starts at 3 s and would answer at 5 s. The primary answers at 3.5 s, so
// advancing 2999 ms, 1 ms and then 500 ms ends exactly on the primary's 202.
TEST_F(CloudDictationAcceptanceWait, ASilentPrimaryStartsTheRelayAfterTheDelayAndALaterAcceptanceStillWins) {
    SnapshotText processing;
    primaryAnswers(snapshotReply(202, processing, 3'500ms));
    relayAnswers(snapshotReply(202, processing, 2s));
    auto handle = start();
    time.advance(2'999ms);
    EXPECT_TRUE(requestsTo(at(kRelay, "/v1/dictation/submit")).empty());
    time.advance(1ms);
    EXPECT_EQ(requestsTo(at(kRelay, "/v1/dictation/submit")).size(), 1u);
    time.advance(500ms);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(acceptanceStatusOf(handle.get()), 202);
    EXPECT_EQ(acceptanceEndpointOf(handle.get()), kPrimary);
    // The relay attempt was cancelled; it still reported itself.
    EXPECT_EQ(launchReasons(), (std::vector<std::string>{"selected_primary", "acceptance_timeout"}));
    EXPECT_EQ(diagnostics[1].outcome, ClientHTTPAttemptDiagnostic::Outcome::cancelled);
    EXPECT_EQ(time.pendingCount(), 0u);
}

// inputs(20s, 800) sets an 800 ms relay delay, so the relay request is sent at 800 ms. Neither
// route answers, so the wait is cancelled by hand to drain the queue.
TEST_F(CloudDictationAcceptanceWait, ThePolicysRelayDelayReplacesTheDefault) {
    acceptanceInputs = inputs(20s, 800);
    auto silent = replyWith(202);
    silent.neverAnswer = true;
    primaryAnswers(silent);
    relayAnswers(silent);
    auto handle = start();
    time.advance(800ms);
    const auto relayed = requestsTo(at(kRelay, "/v1/dictation/submit"));
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(sentAtMs(relayed[0]), 800);
    handle.cancel();
    time.runUntilIdle();
}

// The primary fails at 100 ms, which launches the relay at once rather than at 3 s. The relay
// fails at 200 ms and the wait ends empty, with no third request.
TEST_F(CloudDictationAcceptanceWait, APrimaryTransportErrorStartsTheRelayAndTwoFailuresEndWithNothing) {
    primaryAnswers(transportFailure(100ms));
    relayAnswers(transportFailure(100ms));
    auto handle = start();
    time.advance(10s);
    ASSERT_TRUE(handle.isDone());
    EXPECT_FALSE(handle.get());
    EXPECT_EQ(launchReasons(), (std::vector<std::string>{"selected_primary", "primary_transport_error"}));
    EXPECT_EQ(network.requestCount(), 2u); // the timer's later due was ignored
}

// A 500 from the primary starts the relay with reason primary_unaccepted_response, and the relay's
// 202 snapshot is returned with the relay's endpoint.
TEST_F(CloudDictationAcceptanceWait, AnUnacceptedPrimaryReplyStartsTheRelayWhoseAcceptanceWins) {
    SnapshotText processing;
    primaryAnswers(replyWith(500));
    relayAnswers(snapshotReply(202, processing));
    auto handle = start();
    time.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(acceptanceEndpointOf(handle.get()), kRelay);
    EXPECT_EQ(launchReasons(), (std::vector<std::string>{"selected_primary", "primary_unaccepted_response"}));
}

// A plain Not Found 404 settles the wait while only the primary runs. In the second round the
// relay starts at 3 s and its 404 does not settle. The primary's 404 then arrives at 4 s, also too
// late to settle, so the wait ends with nothing.
TEST_F(CloudDictationAcceptanceWait, AMissingRouteSettlesOnlyBeforeTheRelayStarted) {
    primaryAnswers(replyWith(404, kAcceptanceNotFound));
    auto early = start();
    time.runUntilIdle();
    ASSERT_TRUE(early.isDone());
    EXPECT_EQ(acceptanceStatusOf(early.get()), 404);

    CloudDictationWire::SubmitBudget fresh{time.makeSerialQueue("fresh")};
    primaryAnswers(replyWith(404, kAcceptanceNotFound, 4s));
    relayAnswers(replyWith(404, kAcceptanceNotFound));
    auto late = concurrency::spawn(time.main(), delivery.awaitAcceptance(acceptanceInputs, fresh, std::string(kRelay)));
    time.advance(10s);
    ASSERT_TRUE(late.isDone());
    EXPECT_FALSE(late.get());
}

// The primary's 401 at 3.2 s settles the wait even though the relay, launched at 3 s, is still
// silent. In the second round the primary's 503 starts the relay immediately, and the relay's 422
// is returned as the decisive answer.
TEST_F(CloudDictationAcceptanceWait, ADecisiveRefusalEndsTheWaitAndCancelsTheOtherAttempt) {
    primaryAnswers(replyWith(401, "{}", 3'200ms));
    auto silent = replyWith(202);
    silent.neverAnswer = true;
    relayAnswers(silent);
    auto handle = start();
    time.advance(3'200ms);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(acceptanceStatusOf(handle.get()), 401);
    EXPECT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(time.pendingCount(), 0u);

    CloudDictationWire::SubmitBudget fresh{time.makeSerialQueue("fresh")};
    primaryAnswers(replyWith(503));
    relayAnswers(replyWith(422));
    auto fromRelay =
        concurrency::spawn(time.main(), delivery.awaitAcceptance(acceptanceInputs, fresh, std::string(kRelay)));
    time.runUntilIdle();
    ASSERT_TRUE(fromRelay.isDone());
    EXPECT_EQ(acceptanceStatusOf(fromRelay.get()), 422);
    EXPECT_EQ(acceptanceEndpointOf(fromRelay.get()), kRelay);
}

// With a zero delay both posts go out at once; the primary's answer at 1 s beats the relay's at 2
// s.
TEST_F(CloudDictationAcceptanceWait, ARelayDelayOfZeroRunsBothAttemptsSideBySide) {
    acceptanceInputs.deadline.policy.relayDelayMilliseconds = 0;
    SnapshotText processing;
    primaryAnswers(snapshotReply(202, processing, 1s));
    relayAnswers(snapshotReply(202, processing, 2s));
    auto handle = start();
    time.runUntilIdle();
    EXPECT_EQ(network.requestCount(), 2u);
    time.advance(1s);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(acceptanceEndpointOf(handle.get()), kPrimary);
}

// Clearing the bench's active flag abandons the delivery. When the relay timer comes due at 3 s
// the wait throws CancellationError and never launches the relay.
TEST_F(CloudDictationAcceptanceWait, AnAbandonedDeliveryEndsAtTheNextEventWithACancellation) {
    auto silent = replyWith(202);
    silent.neverAnswer = true;
    primaryAnswers(silent);
    relayAnswers(silent);
    auto handle = start();
    time.advance(1s);
    active = false;
    time.advance(2s); // the timer's due is the next event
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(wiretest::errorAs<concurrency::CancellationError>(handle.error()));
    EXPECT_TRUE(requestsTo(at(kRelay, "/v1/dictation/submit")).empty());
    EXPECT_EQ(time.pendingCount(), 0u);
}

} // namespace
