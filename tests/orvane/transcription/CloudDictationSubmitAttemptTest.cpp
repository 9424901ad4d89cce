#include "orvane/records/TranscriptionIssue.h"
#include "tests/orvane/transcription/DeliveryTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::deliverytest;
using namespace std::chrono_literals;
using UploadEvent = CloudDictationWire::UploadEvent;

namespace {

class CloudDictationSubmitAttempt : public DeliveryBench {
protected:
    CloudDictationWire::SubmitBudget budget{time.makeSerialQueue("submit-test-budget")};
    CloudDictationDelivery::Inputs submitInputs = inputs();

    concurrency::TaskHandle<UploadEvent> start(std::string baseURL = std::string(kPrimary),
                                               std::string reason = "selected_primary") {
        return concurrency::spawn(time.main(),
                                  delivery.submit(submitInputs, budget, std::move(baseURL), std::move(reason)));
    }
    UploadEvent run(std::string baseURL = std::string(kPrimary), std::string reason = "selected_primary") {
        auto handle = start(std::move(baseURL), std::move(reason));
        time.runUntilIdle();
        EXPECT_TRUE(handle.isDone());
        return handle.get();
    }
};

const UploadEvent::Response& submitResponseOf(const UploadEvent& event) {
    return std::get<UploadEvent::Response>(event.value);
}

std::exception_ptr submitFailureOf(const UploadEvent& event) {
    return std::get<UploadEvent::Failed>(event.value).error;
}

TEST_F(CloudDictationSubmitAttempt, AnyCompleteReplyIsAResponseWithItsStatusAndEndpoint) {
    for (int status : {202, 500, 404}) {
        SCOPED_TRACE(status);
        network.enqueue("POST", at(kPrimary, "/v1/dictation/submit"), replyWith(status, "{\"a\":1}"));
        CloudDictationWire::SubmitBudget fresh{time.makeSerialQueue("fresh")};
        auto handle = concurrency::spawn(
            time.main(), delivery.submit(submitInputs, fresh, std::string(kPrimary), "selected_primary"));
        time.runUntilIdle();
        const auto& reply = submitResponseOf(handle.get());
        EXPECT_EQ(reply.response.statusCode, status);
        EXPECT_EQ(reply.body, "{\"a\":1}");
        EXPECT_EQ(reply.endpointURL, kPrimary);
        ASSERT_FALSE(diagnostics.empty());
        EXPECT_EQ(diagnostics.back().outcome, ClientHTTPAttemptDiagnostic::Outcome::responded);
        EXPECT_EQ(diagnostics.back().httpStatus, status);
        EXPECT_EQ(diagnostics.back().attemptNumber, 1);
    }
}

TEST_F(CloudDictationSubmitAttempt, TheRequestIsANewAttemptOfTheSameUploadWithTheDeadlineRule) {
    submitInputs.baseRequest.headers.set("X-Tavrin-Epoch", "stale");
    submitInputs.baseRequest.headers.set("X-Tavrin-Operation-ID", "stale");
    network.route("POST", at(kPrimary, "/v1/dictation/submit"), replyWith(202));
    run();
    time.advance(1'500ms);
    run(std::string(kRelay), "acceptance_timeout");

    const auto sent = network.requests();
    ASSERT_EQ(sent.size(), 2u);
    const auto& first = sent[0].request;
    EXPECT_EQ(first.url, "https://primary.test/v1/dictation/submit");
    EXPECT_EQ(sent[1].request.url, "https://relay.test/v1/dictation/submit");
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.body, submitInputs.baseRequest.body);
    EXPECT_EQ(first.headers.get("Authorization"), "Bearer token-1");
    EXPECT_EQ(first.headers.get("X-Request-ID"), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(sent[1].request.headers.get("X-Request-ID"), first.headers.get("X-Request-ID"));
    EXPECT_FALSE(first.headers.contains("X-Tavrin-Epoch"));
    EXPECT_FALSE(first.headers.contains("X-Tavrin-Operation-ID"));
    EXPECT_NE(first.headers.get("X-Tavrin-Attempt-ID"), sent[1].request.headers.get("X-Tavrin-Attempt-ID"));
    EXPECT_EQ(first.headers.get("X-Tavrin-Budget"), "deadline-v1");
    EXPECT_EQ(first.headers.get("X-Tavrin-Deadline-Remaining-Ms"), "20000");
    EXPECT_EQ(sent[1].request.headers.get("X-Tavrin-Deadline-Remaining-Ms"), "18500");
    EXPECT_EQ(first.timeout, std::chrono::milliseconds(20'000));

    ASSERT_EQ(diagnostics.size(), 2u);
    const auto& metadata = diagnostics[1].transportMetadata;
    EXPECT_EQ(diagnostics[1].attemptNumber, 2);
    EXPECT_EQ(metadata.at("http_attempt_id"), *sent[1].request.headers.get("X-Tavrin-Attempt-ID"));
    EXPECT_EQ(metadata.at("http_route"), "cloud_run");
    EXPECT_EQ(metadata.at("http_launch_reason"), "acceptance_timeout");
    EXPECT_EQ(metadata.at("release_to_audio_dispatch_ms"), "1500");
    EXPECT_EQ(metadata.at("release_to_attempt_end_ms"), "1500");
    EXPECT_EQ(metadata.at("http_transport"), "url_session");
    EXPECT_EQ(diagnostics[1].expectedBodyBytes, 4);
    EXPECT_EQ(diagnostics[1].sentBodyBytes, 4);
}

TEST_F(CloudDictationSubmitAttempt, TheThirdAttemptOnOneBudgetSendsNothingAndReportsNothing) {
    network.route("POST", at(kPrimary, "/v1/dictation/submit"), replyWith(503));
    run();
    run();
    const auto third = run();
    const auto failure = wiretest::errorAs<CloudDictationWire::Failure>(submitFailureOf(third));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorCase(), CloudDictationWire::Failure::Case::finished);
    EXPECT_EQ(network.requestCount(), 2u);
    EXPECT_EQ(diagnostics.size(), 2u);
}

TEST_F(CloudDictationSubmitAttempt, ARedirectIsNotFollowedAndComesBackAsTheResponse) {
    auto redirect = replyWith(307);
    redirect.headers.set("Location", "https://primary.test/elsewhere");
    network.route("POST", at(kPrimary, "/v1/dictation/submit"), redirect);
    const auto event = run();
    EXPECT_EQ(submitResponseOf(event).response.statusCode, 307);
    EXPECT_EQ(network.requestCount(), 1u);
}

TEST_F(CloudDictationSubmitAttempt, ABodyOfFourMebibytesIsWholeAndOneByteMoreIsAnInvalidResponse) {
    network.enqueue("POST", at(kPrimary, "/v1/dictation/submit"),
                    replyWith(202, std::string(CloudDictationWire::kReplyLimit, 'x')));
    network.enqueue("POST", at(kPrimary, "/v1/dictation/submit"),
                    replyWith(202, std::string(CloudDictationWire::kReplyLimit + 1, 'x')));
    EXPECT_EQ(submitResponseOf(run()).body.size(), CloudDictationWire::kReplyLimit);
    const auto over = run();
    const auto error = wiretest::errorAs<TranscriptionClientError>(submitFailureOf(over));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), TranscriptionClientError::Case::invalidResponse);
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(diagnostics[1].outcome, ClientHTTPAttemptDiagnostic::Outcome::failed);
    EXPECT_EQ(diagnostics[1].transportMetadata.at("http_error_class"), "invalid_response");
}

TEST_F(CloudDictationSubmitAttempt, AnEndpointThatIsNotHttpsIsRefusedWithADiagnosticWithoutStatus) {
    for (const char* endpoint : {"http://primary.test", "https://user:secret@primary.test"}) {
        SCOPED_TRACE(endpoint);
        diagnostics.clear();
        CloudDictationWire::SubmitBudget fresh{time.makeSerialQueue("fresh")};
        auto handle = concurrency::spawn(time.main(), delivery.submit(submitInputs, fresh, endpoint, "retry"));
        time.runUntilIdle();
        const auto failure = wiretest::errorAs<CloudDictationWire::Failure>(submitFailureOf(handle.get()));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->errorCase(), CloudDictationWire::Failure::Case::invalidEnvelope);
        ASSERT_EQ(diagnostics.size(), 1u);
        EXPECT_FALSE(diagnostics[0].httpStatus);
        EXPECT_EQ(diagnostics[0].transportMetadata.at("http_route"), "unknown");
        EXPECT_EQ(diagnostics[0].transportMetadata.at("http_metrics_state"), "unavailable");
    }
    EXPECT_EQ(network.requestCount(), 0u);
}

TEST_F(CloudDictationSubmitAttempt, WithoutRouteLabelsTheRouteIsUnknownAndWithoutObserverNothingIsReported) {
    network.route("POST", at(kPrimary, "/v1/dictation/submit"), replyWith(202));
    submitInputs.routeLabels.clear();
    run();
    EXPECT_EQ(diagnostics.at(0).transportMetadata.at("http_route"), "unknown");
    submitInputs.onHTTPAttempt = nullptr;
    EXPECT_EQ(submitResponseOf(run()).response.statusCode, 202);
    EXPECT_EQ(diagnostics.size(), 1u);
}

TEST_F(CloudDictationSubmitAttempt, AReplyCompletedAfterTheDeadlineIsADeadlineFailure) {
    submitInputs = inputs(2'000ms);
    auto slow = replyWith(202, std::string(100, 'x'));
    // The last piece arrives half a millisecond before the deadline, within the request's timeout of 2 s.
    slow.pieceSize = 50;
    slow.pieceDelay = 500us;
    slow.headDelay = 1'999ms;
    network.route("POST", at(kPrimary, "/v1/dictation/submit"), slow);
    auto handle = start();
    time.advance(3s);
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(wiretest::errorAs<CloudDictationDeadlineExceeded>(submitFailureOf(handle.get())));
    EXPECT_EQ(diagnostics.at(0).outcome, ClientHTTPAttemptDiagnostic::Outcome::failed);
}

TEST_F(CloudDictationSubmitAttempt, AnInactiveDeliveryAtTheSecondQuestionKeepsItsPlaceUsed) {
    activeAnswers = {true, false};
    const auto event = run();
    EXPECT_TRUE(wiretest::errorAs<concurrency::CancellationError>(submitFailureOf(event)));
    EXPECT_EQ(network.requestCount(), 0u);
    EXPECT_TRUE(diagnostics.empty());
    auto count = concurrency::spawn(time.main(), budget.count());
    time.runUntilIdle();
    EXPECT_EQ(count.get(), 1);
}

TEST_F(CloudDictationSubmitAttempt, NoTimeLeftEndsTheAttemptBeforeTheBudget) {
    submitInputs = inputs(0ms);
    const auto event = run();
    EXPECT_TRUE(wiretest::errorAs<CloudDictationDeadlineExceeded>(submitFailureOf(event)));
    auto count = concurrency::spawn(time.main(), budget.count());
    time.runUntilIdle();
    EXPECT_EQ(count.get(), 0);
}

TEST_F(CloudDictationSubmitAttempt, CancellingTheAttemptWhileItWaitsReportsACancelledOutcome) {
    auto silent = replyWith(202);
    silent.neverAnswer = true;
    network.route("POST", at(kPrimary, "/v1/dictation/submit"), silent);
    auto handle = start();
    time.advance(1s);
    handle.cancel();
    time.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(std::holds_alternative<UploadEvent::Failed>(handle.get().value));
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].outcome, ClientHTTPAttemptDiagnostic::Outcome::cancelled);
    EXPECT_EQ(diagnostics[0].transportMetadata.at("http_error_class"), "cancelled");
}

} // namespace
