#include "orvane/records/BackendAuthenticationError.h"
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "tests/orvane/transcription/ClientTestSupport.h"
#include "tests/support/AccessTokenCases.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::clienttest;

namespace {

// The transcription client's side of the shared table of tokens: the principal of its credential identity, and its
// authorization of a cloud dictation, which keeps exactly the leases whose token the account would hand out and asks
// the account again for the others.
class OpenAITranscriptionClientTokens : public ClientRig {
protected:
    CloudDictationDeadline deadline = CloudDictationDeadline::startingAt(time.continuousNow(), {});
};

TEST_F(OpenAITranscriptionClientTokens, EveryTokenOfTheSharedTableIsNamedAndAuthorizedAsItsAreasExpect) {
    auto client = makeClient(relayOptions());
    for (const auto& c : testsupport::accessTokenCases()) {
        SCOPED_TRACE(c.name);
        resolver->token = c.token;
        const auto identity = run(client->resolveCredentialIdentity());
        ASSERT_TRUE(identity);
        ASSERT_EQ(identity->principal.has_value(), c.principal.has_value());
        if (!identity->principal) {
            // No account to speak for: the lease goes as it is, and the relay judges the token.
            const TranscriptionAuthorizationLease lease{c.token, std::nullopt};
            EXPECT_EQ(run(client->authorizeTranscription(lease, deadline)).token, c.token);
            continue;
        }
        EXPECT_EQ(identity->principal->kind, FeedbackPrincipal::Kind::authenticatedSubject);
        EXPECT_EQ(identity->principal->identifier, *c.principal);

        const TranscriptionAuthorizationLease lease{identity->token, identity->principal};
        const int callsBefore = resolver->calls;
        if (c.usableBearer) {
            EXPECT_EQ(run(client->authorizeTranscription(lease, deadline)).token, c.token);
            EXPECT_EQ(resolver->calls, callsBefore);
        } else {
            // The account hands out the same token again, and the same check refuses it: sign in again.
            EXPECT_EQ(
                clientErrorOf<BackendAuthenticationError>(failureOf(client->authorizeTranscription(lease, deadline))),
                BackendAuthenticationError::unavailable());
            EXPECT_EQ(resolver->calls, callsBefore + 1);
        }
    }
}

} // namespace
