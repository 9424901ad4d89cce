#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "tests/orvane/transcription/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::clienttest;
using namespace std::chrono_literals;

namespace {

class OpenAITranscriptionClientAuthorization : public ClientRig {
protected:
    CloudDictationDeadline deadline = CloudDictationDeadline::startingAt(time.continuousNow(), {}); // 20 s

    // A token of `subject` that expires `after` the deadline.
    std::string tokenExpiring(const std::string& subject, concurrency::Duration after) {
        const auto expiry = time.wallNow() + 20s + after;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(expiry.time_since_epoch()).count();
        auto part = [](const std::string& json) {
            auto text = base64Encode(json);
            while (!text.empty() && text.back() == '=') {
                text.pop_back();
            }
            return text;
        };
        return part(R"({"alg":"none"})") + "." +
               part(R"({"sub":")" + subject + R"(","exp":)" + std::to_string(seconds) + "}") + ".signature";
    }

    TranscriptionAuthorizationLease leaseOf(const std::string& token, const std::string& subject) {
        return {token, FeedbackPrincipal{FeedbackPrincipal::Kind::authenticatedSubject, subject}};
    }
};

TEST_F(OpenAITranscriptionClientAuthorization, ALeaseThatOutlivesTheDeadlineByMoreThanThreeSecondsIsKept) {
    auto client = makeClient(relayOptions());
    const auto lease = leaseOf(tokenExpiring("user-1", 4s), "user-1");
    EXPECT_EQ(run(client->authorizeTranscription(lease, deadline)).token, lease.token);
    const TranscriptionAuthorizationLease legacy{
        "anything", FeedbackPrincipal{FeedbackPrincipal::Kind::legacyStatic, "legacy-static"}};
    EXPECT_EQ(run(client->authorizeTranscription(legacy, deadline)).token, "anything");
    EXPECT_EQ(resolver->calls, 0);
}

TEST_F(OpenAITranscriptionClientAuthorization, AShortLeaseIsRenewedForTheSameAccountOnly) {
    auto client = makeClient(relayOptions());
    const auto lease = leaseOf(tokenExpiring("user-1", 2s), "user-1");

    resolver->token = tokenExpiring("user-1", 1h);
    const auto renewed = run(client->authorizeTranscription(lease, deadline));
    EXPECT_EQ(renewed.token, *resolver->token);
    EXPECT_EQ(renewed.authorityPrincipal, lease.authorityPrincipal);

    resolver->token = tokenExpiring("user-2", 1h);
    EXPECT_TRUE(
        clientErrorOf<concurrency::CancellationError>(failureOf(client->authorizeTranscription(lease, deadline))));

    resolver->token = tokenExpiring("user-1", -30s); // already expired
    EXPECT_EQ(clientErrorOf<TranscriptionClientError>(failureOf(client->authorizeTranscription(lease, deadline))),
              TranscriptionClientError::authenticationRequired());
}

TEST_F(OpenAITranscriptionClientAuthorization, AUsedUpDeadlineRefusesTheUpload) {
    auto client = makeClient(relayOptions());
    time.advance(21s);
    const auto lease = leaseOf(tokenExpiring("user-1", 1h), "user-1");
    EXPECT_TRUE(
        clientErrorOf<CloudDictationDeadlineExceeded>(failureOf(client->authorizeTranscription(lease, deadline))));
}

TEST_F(OpenAITranscriptionClientAuthorization, ACancelledTransferReportsCancelledAndKeepsTheSession) {
    platform::sim::SimHttpReply cancelled;
    cancelled.failure = platform::HttpError::cancelledError();
    network.route("POST", kClientEndpoint, cancelled);
    auto client = makeClient(relayOptions());
    const auto before = run(client->connection());
    EXPECT_TRUE(clientErrorOf<concurrency::CancellationError>(failureOf(client->transcribe(observedRequest()))));
    ASSERT_EQ(attempts.size(), 1U);
    EXPECT_EQ(attempts.front().outcome, ClientHTTPAttemptDiagnostic::Outcome::cancelled);
    EXPECT_EQ(run(client->connection()), before);
    EXPECT_EQ(run(client->inFlightTranscribes()), 0);
}

} // namespace
