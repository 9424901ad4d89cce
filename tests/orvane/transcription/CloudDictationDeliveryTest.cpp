#include "tests/orvane/transcription/DeliveryTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::deliverytest;
using namespace std::chrono_literals;
using Completed = CloudDictationWire::Completed;

namespace {

class CloudDictationDeliveryFlow : public DeliveryBench {
protected:
    CloudDictationDelivery::Inputs flowInputs = inputs();

    concurrency::TaskHandle<Completed> start() {
        return concurrency::spawn(time.main(), delivery.submitWithAcceptanceFallback(flowInputs));
    }
    std::vector<std::string> flowLog() const {
        std::vector<std::string> log;
        for (const auto& sent : network.requests()) {
            const auto& url = sent.request.url;
            log.push_back(std::to_string(sentAtMs(sent)) + " " + url.substr(0, url.find('?')));
        }
        return log;
    }
};

TEST_F(CloudDictationDeliveryFlow, ARelayEqualToTheEndpointIsNoRelay) {
    flowInputs.relayURL = std::string(kPrimary);
    SnapshotText processing, ready;
    ready.state = "ready";
    network.route("POST", at(kPrimary, "/v1/dictation/submit"), snapshotReply(202, processing, 5s));
    network.route("GET", at(kPrimary, "/v1/dictation/status"), snapshotReply(200, ready));
    auto handle = start();
    time.advance(6s);
    ASSERT_TRUE(handle.isDone());
    EXPECT_FALSE(handle.get().relayUsed);
    EXPECT_EQ(flowLog(), (std::vector<std::string>{"0 https://primary.test/v1/dictation/submit",
                                                   "5000 https://primary.test/v1/dictation/status"}));
}

TEST_F(CloudDictationDeliveryFlow, TheEndpointThatAcceptedIsPolledAndTheRelaySaysItWasUsed) {
    SnapshotText processing, ready;
    processing.waitApplied = true;
    ready.state = "ready";
    network.route("POST", at(kPrimary, "/v1/dictation/submit"), replyWith(503));
    network.route("POST", at(kRelay, "/v1/dictation/submit"), snapshotReply(202, processing));
    network.route("GET", at(kRelay, "/v1/dictation/status"), snapshotReply(200, ready));
    auto handle = start();
    time.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    const auto completed = handle.get();
    EXPECT_TRUE(completed.relayUsed);
    EXPECT_EQ(completed.receipt->reference, processing.reference());
    EXPECT_EQ(recorded, std::vector<CloudDictationReference>{processing.reference()});
    EXPECT_EQ(flowLog(), (std::vector<std::string>{"0 https://primary.test/v1/dictation/submit",
                                                   "0 https://relay.test/v1/dictation/submit",
                                                   "0 https://relay.test/v1/dictation/status"}));
}

TEST_F(CloudDictationDeliveryFlow, APrimaryAcceptanceIsPolledThereWithoutTheRelay) {
    SnapshotText processing, ready;
    ready.state = "ready";
    network.route("POST", at(kPrimary, "/v1/dictation/submit"), snapshotReply(202, processing));
    network.route("GET", at(kPrimary, "/v1/dictation/status"), snapshotReply(200, ready));
    auto handle = start();
    time.runUntilIdle();
    EXPECT_FALSE(handle.get().relayUsed);
    EXPECT_TRUE(requestsTo(at(kRelay, "/v1/dictation/submit")).empty());
}

TEST_F(CloudDictationDeliveryFlow, AMissingSubmitSendsTheDictationThroughTheStagedRouteOfThatEndpoint) {
    network.route("POST", at(kPrimary, "/v1/dictation/submit"), replyWith(404, R"({"detail":"Not Found"})"));
    network.route("GET", at(kPrimary, "/health"), replyWith(200, R"({"status":"ok"})"));
    network.route("POST", at(kPrimary, "/v1/audio/transcriptions"), replyWith(200, R"({"text":"x"})"));
    auto handle = start();
    time.runUntilIdle();
    EXPECT_EQ(handle.get().data, R"({"text":"x"})");
    EXPECT_EQ(flowLog(),
              (std::vector<std::string>{"0 https://primary.test/v1/dictation/submit", "0 https://primary.test/health",
                                        "0 https://primary.test/v1/audio/transcriptions"}));
}

TEST_F(CloudDictationDeliveryFlow, ARefusalOfTheRaceIsTheAnswerWithoutPolling) {
    network.route("POST", at(kPrimary, "/v1/dictation/submit"), replyWith(422, "bad audio"));
    auto handle = start();
    time.runUntilIdle();
    const auto completed = handle.get();
    EXPECT_EQ(completed.response.statusCode, 422);
    EXPECT_EQ(completed.data, "bad audio");
    EXPECT_FALSE(completed.relayUsed);
    EXPECT_EQ(network.requestCount(), 1u);
}

TEST_F(CloudDictationDeliveryFlow, AFailingJournalAfterTheAcceptanceEndsTheDeliveryBeforeAnyPoll) {
    failRecording = true;
    network.route("POST", at(kPrimary, "/v1/dictation/submit"), snapshotReply(202, SnapshotText{}));
    auto handle = start();
    time.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(handle.failed());
    EXPECT_EQ(network.requestCount(), 1u);
}

TEST_F(CloudDictationDeliveryFlow, WhenEveryAttemptFailsThePrimaryIsAskedByRequest) {
    SnapshotText ready;
    ready.state = "ready";
    network.route("POST", at(kPrimary, "/v1/dictation/submit"), transportFailure());
    network.route("POST", at(kRelay, "/v1/dictation/submit"), transportFailure());
    network.route("GET", at(kPrimary, "/v1/dictation/lookup"), snapshotReply(200, ready));
    auto handle = start();
    time.runUntilIdle();
    EXPECT_EQ(handle.get().response.statusCode, 200);
    EXPECT_EQ(flowLog().back(), "0 https://primary.test/v1/dictation/lookup");
    EXPECT_EQ(recorded, std::vector<CloudDictationReference>{ready.reference()});
}

TEST_F(CloudDictationDeliveryFlow, AnAbandonedDeliveryAfterTheRaceSendsNoPoll) {
    activeAnswers = {true, true, true, false};
    network.route("POST", at(kPrimary, "/v1/dictation/submit"), snapshotReply(202, SnapshotText{}));
    auto handle = start();
    time.runUntilIdle();
    EXPECT_TRUE(wiretest::errorAs<concurrency::CancellationError>(handle.error()));
    EXPECT_EQ(network.requestCount(), 1u);
}

TEST_F(CloudDictationDeliveryFlow, TheDeadlineRaceCutsADeliveryThatWaitsTooLong) {
    flowInputs = inputs(5s);
    auto silent = replyWith(200);
    silent.neverAnswer = true;
    network.route("POST", at(kPrimary, "/v1/dictation/submit"), silent);
    network.route("POST", at(kRelay, "/v1/dictation/submit"), silent);
    auto handle = concurrency::spawn(
        time.main(),
        CloudDictationWire::raceDeadline(flowInputs.deadline, delivery.submitWithAcceptanceFallback(flowInputs)));
    time.advance(5s);
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(wiretest::errorAs<CloudDictationDeadlineExceeded>(handle.error()));
    time.runUntilIdle();
    EXPECT_EQ(time.pendingCount(), 0u);
}

} // namespace
