/*
 * Tests how OpenAITranscriptionClient's authorizeTranscription keeps, renews or refuses a lease
 * against a 20 s dictation deadline, and how a cancelled transfer is reported. Tokens are built
 * with an expiry relative to the deadline's end, so each case picks its own margin. The rig's
 * resolver supplies the renewed token and counts its calls. The last test routes a cancelled reply
 * to the endpoint and checks the attempt outcome, that the connection is unchanged, and that no
 * transcribe stays in flight.
 */
#include "orvane/records/BackendAuthenticationError.h"
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "tests/orvane/transcription/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::clienttest;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kAuthorizationSubject = "6f0e6a1c-2b1d-4e0a-9c57-1d2e3f405162";
constexpr std::string_view kOtherAuthorizationSubject = "0b7f3c9e-5d21-4a8e-8f44-2c6a1e9d7b30";

class OpenAITranscriptionClientAuthorization : public ClientRig {
protected:
    CloudDictationDeadline deadline = CloudDictationDeadline::startingAt(time.continuousNow(), {}); // 20 s

    // A token the backend would accept, of `subject`, that expires `after` the deadline; `extra` members go last.
    std::string tokenExpiring(std::string_view subject, concurrency::Duration after,
                              std::string_view role = "authenticated") {
        // exp is the wall clock plus the 20 s deadline plus after, in whole seconds since the
        // epoch. So an after of 4s gives a token that expires 4 s past the deadline's end.
        const auto expiry = time.wallNow() + 20s + after;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(expiry.time_since_epoch()).count();
        return testsupport::accessTokenWithPayload(R"({"sub":")" + std::string(subject) + R"(","role":")" +
                                                   std::string(role) + R"(","exp":)" + std::to_string(seconds) + "}");
    }

    TranscriptionAuthorizationLease leaseOf(const std::string& token) {
        // The principal is parsed from the token itself, which gives the account a renewal is
        // compared against.
        return {token, FeedbackPrincipal::fromAccessToken(token)};
    }
};

TEST_F(OpenAITranscriptionClientAuthorization, ALeaseThatOutlivesTheDeadlineByMoreThanThreeSecondsIsKept) {
    auto client = makeClient(relayOptions());
    // 4 s past the deadline clears the three-second margin, so the lease comes back untouched. A
    // legacy static principal is kept whatever its token, and the resolver is never asked in
    // either case.
    const auto lease = leaseOf(tokenExpiring(kAuthorizationSubject, 4s));
    EXPECT_EQ(run(client->authorizeTranscription(lease, deadline)).token, lease.token);
    const TranscriptionAuthorizationLease legacy{
        "anything", FeedbackPrincipal{FeedbackPrincipal::Kind::legacyStatic, "legacy-static"}};
    EXPECT_EQ(run(client->authorizeTranscription(legacy, deadline)).token, "anything");
    EXPECT_EQ(resolver->calls, 0);
}

TEST_F(OpenAITranscriptionClientAuthorization, AShortLeaseIsRenewedForTheSameAccountOnly) {
    auto client = makeClient(relayOptions());
    // 2 s past the deadline is inside the margin, so the resolver is asked for a new token.
    const auto lease = leaseOf(tokenExpiring(kAuthorizationSubject, 2s));

    resolver->token = tokenExpiring(kAuthorizationSubject, 1h);
    const auto renewed = run(client->authorizeTranscription(lease, deadline));
    EXPECT_EQ(renewed.token, *resolver->token);
    EXPECT_EQ(renewed.authorityPrincipal, lease.authorityPrincipal);

    // A fresh token of another subject is not handed over; the call ends with a cancellation
    // instead.
    resolver->token = tokenExpiring(kOtherAuthorizationSubject, 1h);
    EXPECT_TRUE(
        clientErrorOf<concurrency::CancellationError>(failureOf(client->authorizeTranscription(lease, deadline))));

    // The same account, but a token the account's own check refuses: the user is asked to sign in again.
    for (const auto& fresh :
         {tokenExpiring(kAuthorizationSubject, -30s), tokenExpiring(kAuthorizationSubject, 1h, "anon")}) {
        resolver->token = fresh;
        EXPECT_EQ(clientErrorOf<BackendAuthenticationError>(failureOf(client->authorizeTranscription(lease, deadline))),
                  BackendAuthenticationError::unavailable());
    }
}

TEST_F(OpenAITranscriptionClientAuthorization, ALongLeaseTheFullCheckRefusesIsRenewedAsWell) {
    auto client = makeClient(relayOptions());
    resolver->token = tokenExpiring(kAuthorizationSubject, 1h);
    // Far from expiry, yet not a token this build would hand out as a bearer: an empty role, or one in another case.
    for (const auto& role : {"", "Authenticated"}) {
        // Both roles fail the full check even with an hour left, so each costs exactly one
        // resolver call.
        const auto lease = leaseOf(tokenExpiring(kAuthorizationSubject, 1h, role));
        const int before = resolver->calls;
        EXPECT_EQ(run(client->authorizeTranscription(lease, deadline)).token, *resolver->token) << role;
        EXPECT_EQ(resolver->calls, before + 1) << role;
    }
}

TEST_F(OpenAITranscriptionClientAuthorization, AUsedUpDeadlineRefusesTheUpload) {
    auto client = makeClient(relayOptions());
    // 21 s is past the 20 s deadline, so even a token valid for an hour is refused.
    time.advance(21s);
    const auto lease = leaseOf(tokenExpiring(kAuthorizationSubject, 1h));
    EXPECT_TRUE(
        clientErrorOf<CloudDictationDeadlineExceeded>(failureOf(client->authorizeTranscription(lease, deadline))));
}

TEST_F(OpenAITranscriptionClientAuthorization, ACancelledTransferReportsCancelledAndKeepsTheSession) {
    platform::sim::SimHttpReply cancelled;
    // A cancelledError on the endpoint makes the single attempt end with the cancelled outcome.
    cancelled.failure = platform::HttpError::cancelledError();
    network.route("POST", kClientEndpoint, cancelled);
    auto client = makeClient(relayOptions());
    const auto before = run(client->connection());
    EXPECT_TRUE(clientErrorOf<concurrency::CancellationError>(failureOf(client->transcribe(observedRequest()))));
    ASSERT_EQ(attempts.size(), 1U);
    EXPECT_EQ(attempts.front().outcome, ClientHTTPAttemptDiagnostic::Outcome::cancelled);
    // The connection after the failure equals the one before it, and no transcribe is left counted
    // in flight.
    EXPECT_EQ(run(client->connection()), before);
    EXPECT_EQ(run(client->inFlightTranscribes()), 0);
}

} // namespace
