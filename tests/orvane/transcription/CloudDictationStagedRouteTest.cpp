/*
 * Tests CloudDictationDelivery::prepare, the staged delivery route, on the DeliveryBench's virtual
 * clock and scripted network. The route reads /health first; when that advertises a delivery
 * capability with an epoch, it posts a prepare with the budget and that epoch, expects a 201
 * "prepared" snapshot of the probed epoch, records its reference, uploads the audio named by epoch
 * and operation headers, and then polls status until the result is final. Without the capability,
 * it sends the base request directly to its own URL. SetUp routes a capable health reply, and
 * start() spawns one prepare per call.
 */
#include "orvane/records/TranscriptionIssue.h"
#include "tests/orvane/transcription/DeliveryTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::deliverytest;
using namespace std::chrono_literals;
using Completed = CloudDictationWire::Completed;

namespace {

// The lower-case form of the upper-case epoch text that the health reply advertises; the prepare
// body and the upload header must carry this form.
const std::string kStagedEpoch = "aaaaaaaa-1111-4111-8111-111111111111";

class CloudDictationStagedRoute : public DeliveryBench {
protected:
    CloudDictationDelivery::Inputs stagedInputs = inputs();

    void SetUp() override {
        network.route(
            "GET", at(kPrimary, "/health"),
            replyWith(200, R"({"status":"ok","dictation_delivery":{"schema":1,"epoch":")" + stagedEpochText + "\"}}"));
    }
    // Only the epoch and state are set; the other fields keep SnapshotText's defaults, including
    // its operation ID.
    SnapshotText stagedSnapshot(std::string state) const {
        SnapshotText snapshot;
        snapshot.epoch = kStagedEpoch;
        snapshot.state = std::move(state);
        return snapshot;
    }
    concurrency::TaskHandle<Completed> start() {
        return concurrency::spawn(time.main(), delivery.prepare(stagedInputs, std::string(kPrimary)));
    }
    // Prepare answers 201 "prepared"; the upload and the status polls are the test's.
    void prepared() {
        network.route("POST", at(kPrimary, "/v1/dictation/prepare"), snapshotReply(201, stagedSnapshot("prepared")));
    }
    std::vector<std::string> stagedPaths() const {
        std::vector<std::string> paths;
        for (const auto& sent : network.requests()) {
            const auto& url = sent.request.url;
            // The query is cut off so that the paths compare without their changing query values.
            paths.push_back(std::to_string(sentAtMs(sent)) + " " + url.substr(0, url.find('?')));
        }
        return paths;
    }

    std::string stagedEpochText = "AAAAAAAA-1111-4111-8111-111111111111";
};

bool isStagedInvalidEnvelope(const std::exception_ptr& error) {
    // True only for a Failure whose case is invalidEnvelope; any other error yields false.
    auto failure = wiretest::errorAs<CloudDictationWire::Failure>(error);
    return failure && failure->errorCase() == CloudDictationWire::Failure::Case::invalidEnvelope;
}

TEST_F(CloudDictationStagedRoute, WithoutCapabilityTheRequestItselfGoesToItsOwnURLUnderTheDeadline) {
    stagedInputs = inputs(90'500ms);
    // Two health answers that give no capability: a 503, and an "ok" without a dictation_delivery
    // block.
    for (auto health : {replyWith(503), replyWith(200, R"({"status":"ok"})")}) {
        network.clearRequests();
        diagnostics.clear();
        // Replaces the capable health route from SetUp for this iteration.
        network.route("GET", at(kPrimary, "/health"), health);
        network.route("POST", at(kPrimary, "/v1/audio/transcriptions"), replyWith(503, "busy"));
        auto handle = start();
        time.runUntilIdle();
        const auto completed = handle.get();
        EXPECT_EQ(completed.response.statusCode, 503);
        EXPECT_EQ(completed.data, "busy");
        EXPECT_FALSE(completed.relayUsed);
        const auto sent = network.requests();
        // Only the health check and the direct request go out; there is no prepare.
        ASSERT_EQ(sent.size(), 2u);
        const auto& direct = sent[1].request;
        EXPECT_EQ(direct.url, "https://primary.test/v1/audio/transcriptions");
        EXPECT_EQ(direct.body, stagedInputs.baseRequest.body);
        // The direct request gets the full 90500 ms as its timeout, not the 3 s cap that status
        // polls get.
        EXPECT_EQ(direct.timeout, 90'500ms);
        EXPECT_EQ(direct.headers.get("X-Tavrin-Deadline-Remaining-Ms"), "90500");
        EXPECT_EQ(direct.headers.get("X-Tavrin-Policy-Version"), "7");
        ASSERT_EQ(diagnostics.size(), 1u);
        // The direct request is logged as attempt 2, with its status and without an http_route
        // entry.
        EXPECT_EQ(diagnostics[0].attemptNumber, 2);
        EXPECT_EQ(diagnostics[0].httpStatus, 503);
        EXPECT_FALSE(diagnostics[0].transportMetadata.contains("http_route"));
    }
}

TEST_F(CloudDictationStagedRoute, ThePrepareBodyCarriesTheBudgetAndTheEpochInLowerCase) {
    // A 409 from prepare is returned as the answer, and nothing is uploaded.
    network.route("POST", at(kPrimary, "/v1/dictation/prepare"), replyWith(409, "conflict"));
    auto handle = start();
    time.runUntilIdle();
    const auto completed = handle.get();
    EXPECT_EQ(completed.response.statusCode, 409);
    const auto sent = network.requests();
    ASSERT_EQ(sent.size(), 2u);
    const auto& prepare = sent[1].request;
    // With the default inputs the budget reads 20000 ms, and the epoch is the probed one
    // lower-cased.
    EXPECT_EQ(std::get<std::string>(prepare.body),
              R"({"budget_ms":20000,"epoch":"aaaaaaaa-1111-4111-8111-111111111111"})");
    EXPECT_EQ(prepare.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(prepare.headers.get("Authorization"), "Bearer token-1");
    // Unlike the submit, the prepare keeps the request ID in upper case.
    EXPECT_EQ(prepare.headers.get("X-Request-ID"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(prepare.headers.get("X-Tavrin-Installation"), "installation-9");
    EXPECT_EQ(prepare.headers.get("X-Tavrin-Budget"), "deadline-v1");
    EXPECT_TRUE(diagnostics.empty());
}

TEST_F(CloudDictationStagedRoute, APrepareReplyIsReadUpToItsLimit) {
    // Bodies of exactly the limit and of one byte over it, answered in that order to the two
    // starts below.
    network.enqueue("POST", at(kPrimary, "/v1/dictation/prepare"),
                    replyWith(200, std::string(CloudDictationWire::kControlReplyLimit, 'x')));
    network.enqueue("POST", at(kPrimary, "/v1/dictation/prepare"),
                    replyWith(200, std::string(CloudDictationWire::kControlReplyLimit + 1, 'x')));
    auto exact = start();
    time.runUntilIdle();
    // A 200 that is not a 201 is returned as data, so the full-limit body comes back unchanged.
    EXPECT_EQ(exact.get().data.size(), CloudDictationWire::kControlReplyLimit);
    auto over = start();
    time.runUntilIdle();
    auto error = wiretest::errorAs<TranscriptionClientError>(over.error());
    ASSERT_TRUE(error);
    // One byte over the limit makes the reply invalid rather than cutting it short.
    EXPECT_EQ(error->errorCase(), TranscriptionClientError::Case::invalidResponse);
}

TEST_F(CloudDictationStagedRoute, APreparedSnapshotWithoutStatus201IsReturnedAndNothingUploaded) {
    // The snapshot says "prepared", but without status 201 the route neither uploads nor records.
    network.route("POST", at(kPrimary, "/v1/dictation/prepare"), snapshotReply(200, stagedSnapshot("prepared")));
    auto handle = start();
    time.runUntilIdle();
    EXPECT_EQ(handle.get().response.statusCode, 200);
    EXPECT_TRUE(requestsTo(at(kPrimary, "/v1/dictation/upload")).empty());
    EXPECT_TRUE(recorded.empty());
}

TEST_F(CloudDictationStagedRoute, APreparedOperationMustBeOfTheProbedEpochAndPrepared) {
    auto otherEpoch = stagedSnapshot("prepared");
    otherEpoch.epoch = "bbbbbbbb-1111-4111-8111-111111111111";
    // A state other than "prepared", or an epoch other than the probed one, each fail as an
    // invalid envelope before anything is recorded.
    for (const auto& snapshot : {stagedSnapshot("processing"), otherEpoch}) {
        network.route("POST", at(kPrimary, "/v1/dictation/prepare"), snapshotReply(201, snapshot));
        auto handle = start();
        time.runUntilIdle();
        EXPECT_TRUE(isStagedInvalidEnvelope(handle.error()));
    }
    EXPECT_TRUE(recorded.empty());
}

TEST_F(CloudDictationStagedRoute, AnAbandonedDeliveryAfterThePrepareEndsAfterTheReferenceWasRecorded) {
    prepared();
    // The first activity check answers false, and it comes after the reference is recorded but
    // before the upload.
    activeAnswers = {false};
    auto handle = start();
    time.runUntilIdle();
    EXPECT_TRUE(wiretest::errorAs<concurrency::CancellationError>(handle.error()));
    EXPECT_EQ(recorded.size(), 1u);
    EXPECT_TRUE(requestsTo(at(kPrimary, "/v1/dictation/upload")).empty());
}

TEST_F(CloudDictationStagedRoute, AFailedUploadIsFollowedByPollingToTheResult) {
    prepared();
    // The upload fails with no reply, so the route falls back to polling status.
    network.route("POST", at(kPrimary, "/v1/dictation/upload"), transportFailure());
    network.route("GET", at(kPrimary, "/v1/dictation/status"), snapshotReply(200, stagedSnapshot("ready")));
    auto handle = start();
    time.advance(1s);
    const auto completed = handle.get();
    EXPECT_EQ(completed.response.statusCode, 200);
    EXPECT_TRUE(completed.receipt);
    EXPECT_FALSE(completed.relayUsed);
    EXPECT_TRUE(diagnostics.empty()); // an upload without a reply reports nothing
    const auto upload = requestsTo(at(kPrimary, "/v1/dictation/upload")).at(0).request;
    EXPECT_EQ(upload.headers.get("X-Tavrin-Epoch"), kStagedEpoch);
    // The operation ID is SnapshotText's default, taken from the prepared reply.
    EXPECT_EQ(upload.headers.get("X-Tavrin-Operation-ID"), "22222222-2222-4222-8222-222222222222");
    EXPECT_EQ(upload.body, stagedInputs.baseRequest.body);
    // A "ready" without wait_applied costs one pause before it is returned.
    EXPECT_EQ(stagedPaths(),
              (std::vector<std::string>{"0 https://primary.test/health", "0 https://primary.test/v1/dictation/prepare",
                                        "0 https://primary.test/v1/dictation/upload",
                                        "0 https://primary.test/v1/dictation/status"}));
    EXPECT_EQ(recorded.size(), 1u);
}

TEST_F(CloudDictationStagedRoute, AnUploadAnsweredWithTheResultNeedsNoStatusRequest) {
    prepared();
    // A 202 carrying "ready" is the result, so no status request is needed; the upload's
    // diagnostic records 202.
    network.route("POST", at(kPrimary, "/v1/dictation/upload"), snapshotReply(202, stagedSnapshot("ready")));
    auto handle = start();
    time.runUntilIdle();
    EXPECT_EQ(handle.get().response.statusCode, 200);
    EXPECT_TRUE(requestsTo(at(kPrimary, "/v1/dictation/status")).empty());
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].httpStatus, 202);
}

TEST_F(CloudDictationStagedRoute, AnUploadRefusalIsReturnedAtOnceAndOtherRepliesAreDropped) {
    prepared();
    // A 413 refusal is returned at once, and the upload's diagnostic is logged.
    network.route("POST", at(kPrimary, "/v1/dictation/upload"), replyWith(413, "too large"));
    auto refused = start();
    time.runUntilIdle();
    EXPECT_EQ(refused.get().response.statusCode, 413);
    EXPECT_EQ(diagnostics.size(), 1u);

    network.clearRequests();
    // A 500 is dropped and polling follows, so the answer comes from the status request.
    network.route("POST", at(kPrimary, "/v1/dictation/upload"), replyWith(500));
    network.route("GET", at(kPrimary, "/v1/dictation/status"), snapshotReply(200, stagedSnapshot("ready")));
    auto dropped = start();
    time.advance(1s);
    EXPECT_EQ(dropped.get().response.statusCode, 200);
    EXPECT_EQ(requestsTo(at(kPrimary, "/v1/dictation/status")).size(), 1u);
}

TEST_F(CloudDictationStagedRoute, StatusPollsFollowAtOnceOnlyAfterAHeldPoll) {
    prepared();
    network.route("POST", at(kPrimary, "/v1/dictation/upload"), snapshotReply(202, stagedSnapshot("processing")));
    auto held = stagedSnapshot("processing");
    held.waitApplied = true;
    auto quick = stagedSnapshot("processing");
    quick.waitApplied = false;
    auto otherOperation = stagedSnapshot("ready");
    otherOperation.operationID = "55555555-5555-4555-8555-555555555555";
    auto ready = stagedSnapshot("ready");
    ready.waitApplied = true;
    const std::string status = at(kPrimary, "/v1/dictation/status");
    // Worked timing: the held reply lands at 100 and the next poll goes at once; the quick reply
    // lands at 200, then 250 ms pause gives 450; the 404 gives 700, the 503 gives 950, and the
    // ready snapshot for another operation counts as no answer, giving 1200.
    network.enqueue("GET", status, snapshotReply(200, held, 100ms));
    network.enqueue("GET", status, snapshotReply(200, quick, 100ms));
    network.enqueue("GET", status, replyWith(404));
    network.enqueue("GET", status, replyWith(503));
    network.enqueue("GET", status, snapshotReply(200, otherOperation));
    network.enqueue("GET", status, snapshotReply(200, ready));
    auto handle = start();
    time.advance(5s);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.get().response.statusCode, 200);
    std::vector<std::int64_t> at;
    for (const auto& sent : requestsTo(status)) {
        at.push_back(sentAtMs(sent));
    }
    EXPECT_EQ(at, (std::vector<std::int64_t>{0, 100, 450, 700, 950, 1200}));
}

TEST_F(CloudDictationStagedRoute, AGoneOperationEndsTheRouteAndARejectionIsReturned) {
    prepared();
    network.route("POST", at(kPrimary, "/v1/dictation/upload"), replyWith(500));
    // 410 means the operation is gone, and the route ends with the finished failure case.
    network.enqueue("GET", at(kPrimary, "/v1/dictation/status"), replyWith(410));
    auto gone = start();
    time.runUntilIdle();
    auto failure = wiretest::errorAs<CloudDictationWire::Failure>(gone.error());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorCase(), CloudDictationWire::Failure::Case::finished);

    // The second start reuses the prepare and 500 upload routes; a 403 on status is returned as
    // the answer.
    network.enqueue("GET", at(kPrimary, "/v1/dictation/status"), replyWith(403, "forbidden"));
    auto rejected = start();
    time.runUntilIdle();
    EXPECT_EQ(rejected.get().response.statusCode, 403);
}

TEST_F(CloudDictationStagedRoute, StatusPollsCarryTheTimeLeftCappedAtThreeSeconds) {
    for (auto [left, timeout, header] :
         {std::tuple{2'000ms, 2'000ms, "2000"}, std::tuple{60'000ms, 3'000ms, "60000"}}) {
        network.clearRequests();
        stagedInputs = inputs(left);
        prepared();
        network.route("POST", at(kPrimary, "/v1/dictation/upload"), replyWith(500));
        network.route("GET", at(kPrimary, "/v1/dictation/status"), snapshotReply(200, stagedSnapshot("ready")));
        auto handle = start();
        time.advance(1s);
        ASSERT_TRUE(handle.isDone());
        const auto poll = requestsTo(at(kPrimary, "/v1/dictation/status")).at(0).request;
        EXPECT_EQ(poll.timeout, timeout);
        EXPECT_EQ(poll.headers.get("X-Tavrin-Deadline-Remaining-Ms"), header);
    }
}

TEST_F(CloudDictationStagedRoute, TheDeadlinePassingDuringAPauseEndsTheRoute) {
    // Worked case: the 503 lands at 900 ms, and the 250 ms pause would end at 1150, past the 1000
    // ms deadline, so only one status request is sent.
    stagedInputs = inputs(1'000ms);
    prepared();
    network.route("POST", at(kPrimary, "/v1/dictation/upload"), replyWith(500));
    network.route("GET", at(kPrimary, "/v1/dictation/status"), replyWith(503, "", 900ms));
    auto handle = start();
    time.advance(2s);
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(wiretest::errorAs<CloudDictationDeadlineExceeded>(handle.error()));
    EXPECT_EQ(requestsTo(at(kPrimary, "/v1/dictation/status")).size(), 1u);
}

TEST_F(CloudDictationStagedRoute, CancellingDuringAStatusFetchEndsWithTheCancellation) {
    prepared();
    network.route("POST", at(kPrimary, "/v1/dictation/upload"), replyWith(500));
    auto silent = replyWith(200);
    silent.neverAnswer = true;
    // The status request never answers, so the task is still waiting on it when cancel() is
    // called.
    network.route("GET", at(kPrimary, "/v1/dictation/status"), silent);
    auto handle = start();
    time.advance(1s);
    handle.cancel();
    time.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(wiretest::errorAs<concurrency::CancellationError>(handle.error()));
    // Cancelling the task mid-fetch ends it with a CancellationError, and the status is not asked
    // again.
    EXPECT_EQ(requestsTo(at(kPrimary, "/v1/dictation/status")).size(), 1u);
}

} // namespace
