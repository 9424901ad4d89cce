/*
 * Tests which access tokens may be sent to the backend and how the bearer resolver hands them out
 * or fails. The form and claims of a token decide its validity at a given instant. The resolver
 * trims the provided token and turns a missing, unusable or failing one into a
 * BackendAuthenticationError with a log line. A shared table checks the resolver and the
 * credential fence together, and every error kind carries the same authentication issue text.
 */
#include "orvane/foundation/BackendAccessToken.h"

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/account/AccessTokenIdentity.h"
#include "orvane/account/AuthGenerationFences.h"
#include "orvane/account/BackendBearerResolver.h"
#include "orvane/foundation/Base64.h"
#include "orvane/records/BackendAuthenticationError.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimLog.h"
#include "tests/support/AccessTokenCases.h"

#include <gtest/gtest.h>

#include <expected>
#include <stdexcept>

namespace orvane {
namespace {

constexpr std::string_view kTokenIssuer = "https://project.orvane.test/auth/v1";
constexpr std::string_view kTokenSubject = "6f0e6a1c-2b1d-4e0a-9c57-1d2e3f405162";

// Encodes one token piece as base64url without padding, the only form the validity check accepts,
// as the padding case below shows.
std::string tokenPiece(std::string_view json) {
    std::string text = base64Encode(json);
    for (char& c : text) {
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    while (text.ends_with('=')) {
        text.pop_back();
    }
    return text;
}

std::string tokenWithPayload(std::string_view payload) {
    // The signature piece is a fixed value, and the good cases pass with it, so validity here does
    // not depend on a signature.
    return tokenPiece(R"({"alg":"HS256","typ":"JWT"})") + "." + tokenPiece(payload) + ".c2lnbmF0dXJl";
}

// The payload of a good token expiring at `exp`, with `extra` members appended.
std::string goodPayload(std::int64_t exp, std::string_view extra = {}) {
    // The expiry is written as a bare number, and extra must begin with a comma because it goes
    // just before the closing brace.
    return R"({"sub":")" + std::string(kTokenSubject) + R"(","role":"authenticated","exp":)" + std::to_string(exp) +
           std::string(extra) + "}";
}

TEST(BackendAccessToken, TheFormAndClaimsOfATokenDecideWhetherItMayBeSent) {
    // Now is second 1,800,000,000 and later is 60 seconds on, so the good token has one minute
    // left.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    const std::int64_t later = 1'800'000'060;
    const std::string good = tokenWithPayload(goodPayload(later));
    struct Case {
        const char* name;
        std::string token;
        std::optional<std::string_view> issuer;
        bool valid;
    };
    // An expiry equal to now is refused and one a second later passes, so a token must expire
    // strictly after now, yet now plus half a second passes too. An issuer is compared only when
    // one is expected, and exactly, so a trailing slash fails.
    const Case cases[] = {
        {"good token", good, std::nullopt, true},
        {"four pieces", good + ".more", std::nullopt, false},
        {"two pieces", good.substr(0, good.rfind('.')), std::nullopt, false},
        {"empty middle piece", tokenPiece("{}") + "..sig", std::nullopt, false},
        {"padding in a piece", good + "=", std::nullopt, false},
        {"trailing newline", good + "\n", std::nullopt, false},
        {"non-ASCII letter", good + "é", std::nullopt, false},
        {"payload not base64", tokenPiece("{}") + ".a.sig", std::nullopt, false},
        {"payload not an object", tokenWithPayload("[1,2]"), std::nullopt, false},
        {"payload not JSON", tokenWithPayload("sub=1"), std::nullopt, false},
        {"subject missing", tokenWithPayload(R"({"role":"authenticated","exp":1800000060})"), std::nullopt, false},
        {"subject not a UUID", tokenWithPayload(R"({"sub":"anna","role":"authenticated","exp":1800000060})"),
         std::nullopt, false},
        {"subject upper-case UUID",
         tokenWithPayload(R"({"sub":"6F0E6A1C-2B1D-4E0A-9C57-1D2E3F405162","role":"authenticated","exp":1800000060})"),
         std::nullopt, true},
        {"role in other case",
         tokenWithPayload(R"({"sub":"6f0e6a1c-2b1d-4e0a-9c57-1d2e3f405162","role":"Authenticated","exp":1800000060})"),
         std::nullopt, false},
        {"anonymous role",
         tokenWithPayload(R"({"sub":"6f0e6a1c-2b1d-4e0a-9c57-1d2e3f405162","role":"anon","exp":1800000060})"),
         std::nullopt, false},
        {"expiry equal to now", tokenWithPayload(goodPayload(1'800'000'000)), std::nullopt, false},
        {"expiry a second later", tokenWithPayload(goodPayload(1'800'000'001)), std::nullopt, true},
        {"expiry as a string",
         tokenWithPayload(
             R"({"sub":"6f0e6a1c-2b1d-4e0a-9c57-1d2e3f405162","role":"authenticated","exp":"1800000060"})"),
         std::nullopt, false},
        {"expiry half a second later",
         tokenWithPayload(
             R"({"sub":"6f0e6a1c-2b1d-4e0a-9c57-1d2e3f405162","role":"authenticated","exp":1800000000.5})"),
         std::nullopt, true},
        {"issuer expected and equal",
         tokenWithPayload(goodPayload(later, R"(,"iss":"https://project.orvane.test/auth/v1")")), kTokenIssuer, true},
        {"issuer expected but missing", good, kTokenIssuer, false},
        {"issuer with a trailing slash",
         tokenWithPayload(goodPayload(later, R"(,"iss":"https://project.orvane.test/auth/v1/")")), kTokenIssuer, false},
        {"issuer not a string", tokenWithPayload(goodPayload(later, R"(,"iss":7)")), kTokenIssuer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidBackendAccessToken(c.token, now, c.issuer), c.valid);
    }
}

// A bearer resolver whose provider answers as scripted.
struct BearerRig {
    // The resolver is given this virtual time, and the tests build their expiries from its wall
    // clock.
    concurrency::VirtualTime time;
    platform::sim::SimLog log;
    std::optional<std::string> token;
    bool providerThrows = false;

    // Builds a resolver around a provider that reads the rig's fields, runs it to completion on
    // virtual time, and returns either the token or the exception it failed with.
    std::expected<std::string, std::exception_ptr> resolve() {
        BackendBearerResolver resolver(
            [this]() -> concurrency::Task<std::optional<std::string>> {
                // Throwing inside the coroutine makes the resolve task fail instead of returning,
                // which exercises the refresh-failure path.
                if (providerThrows) {
                    throw std::runtime_error("refresh failed");
                }
                co_return token;
            },
            time, platform::Logger(log, "test", "auth"));
        auto handle = concurrency::spawn(time.main(), resolver.resolve());
        time.runUntilIdle();
        EXPECT_TRUE(handle.isDone());
        if (handle.failed()) {
            return std::unexpected(handle.error());
        }
        return handle.get();
    }
};

// Returns the BackendAuthenticationError a failed result carried, or nothing for a success or any
// other exception, so a test can compare the exact error.
std::optional<BackendAuthenticationError> bearerFailure(const std::expected<std::string, std::exception_ptr>& result) {
    if (result) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(result.error());
    } catch (const BackendAuthenticationError& error) {
        return error;
    } catch (...) {
        return std::nullopt;
    }
}

TEST(BackendBearerResolver, AValidTokenIsTrimmedAndHandedOut) {
    BearerRig rig;
    const std::int64_t later =
        std::chrono::duration_cast<std::chrono::seconds>(rig.time.wallNow().time_since_epoch()).count() + 600;
    const std::string token = tokenWithPayload(goodPayload(later));
    // Whitespace around the token is removed before the check, so the bare token comes back.
    rig.token = " \t" + token + "\n";
    EXPECT_EQ(rig.resolve(), token);
}

TEST(BackendBearerResolver, NoTokenOrAnUnusableOneIsUnavailableAndAProviderFailureIsARefreshFailure) {
    struct Case {
        const char* name;
        std::optional<std::string> token;
        bool providerThrows;
        BackendAuthenticationError expected;
        const char* line;
    };
    // Empty and expired tokens log the same no_jwt reason as a missing one, and only a throwing
    // provider gives refreshFailed with its own reason.
    const Case cases[] = {
        {"no token", std::nullopt, false, BackendAuthenticationError::unavailable(),
         "bearer_unavailable reason=no_jwt"},
        {"empty token", "", false, BackendAuthenticationError::unavailable(), "bearer_unavailable reason=no_jwt"},
        {"expired token", tokenWithPayload(goodPayload(1)), false, BackendAuthenticationError::unavailable(),
         "bearer_unavailable reason=no_jwt"},
        {"provider failed", std::nullopt, true, BackendAuthenticationError::refreshFailed(),
         "bearer_unavailable reason=refresh_failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BearerRig rig;
        rig.token = c.token;
        rig.providerThrows = c.providerThrows;
        EXPECT_EQ(bearerFailure(rig.resolve()), c.expected);
        EXPECT_TRUE(rig.log.contains(c.line));
    }
}

// The account's checks of the shared table: the bearer resolver hands out exactly the tokens the backend's full check
// accepts, and the credential fence names exactly the accounts the feedback principal names.
TEST(BackendBearerResolver, EveryTokenOfTheSharedTableIsHandedOutOrRefusedAsItsAreasExpect) {
    for (const auto& c : testsupport::accessTokenCases()) {
        SCOPED_TRACE(c.name);
        BearerRig rig;
        rig.token = c.token;
        const auto resolved = rig.resolve();
        if (c.usableBearer) {
            EXPECT_EQ(resolved, c.token);
        } else {
            // The provider never throws here, so an unusable token always fails as unavailable,
            // never as refreshFailed.
            EXPECT_EQ(bearerFailure(resolved), BackendAuthenticationError::unavailable());
        }
        platform::sim::SimCrypto crypto;
        AuthCredentialGenerationFence fence;
        const auto principal = FeedbackPrincipal::fromAccessToken(c.token);
        // Only a token with a principal is observed, so for the others the fence keeps no identity
        // and the capture below must fail.
        if (principal) {
            fence.observe(AuthCredentialGenerationFence::Identity{*principal, credentialFingerprint(c.token, crypto)},
                          false);
        }
        const auto captured = captureCredentialIdentity(fence, c.token, fence.current(), crypto);
        // Capture succeeds exactly when the table expects a principal, and it then yields that
        // identifier.
        ASSERT_EQ(captured.has_value(), c.principal.has_value());
        if (captured) {
            EXPECT_EQ(captured->principal.identifier, *c.principal);
        }
    }
}

TEST(BackendAuthenticationError, EachCaseDescribesItselfAndBecomesAnAuthenticationIssue) {
    struct Case {
        BackendAuthenticationError error;
        const char* description;
    };
    const Case cases[] = {
        {BackendAuthenticationError::rejected(401, "jwt expired"),
         "Backend authentication failed (HTTP 401): jwt expired"},
        {BackendAuthenticationError::unavailable(), "A signed-in session is required for backend transcription."},
        {BackendAuthenticationError::refreshFailed(), "The signed-in session could not be refreshed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // The issue reuses what() as its message, and every error kind gets the same kind, title
        // and recovery suggestion.
        EXPECT_STREQ(c.error.what(), c.description);
        const TranscriptionIssue issue = c.error.transcriptionIssue();
        EXPECT_EQ(issue.kind, TranscriptionIssueKind::authentication);
        EXPECT_EQ(issue.title, "Sign-in needs attention");
        EXPECT_EQ(issue.message, c.description);
        EXPECT_EQ(issue.recoverySuggestion, "Sign in again, then retry the dictation.");
    }
    // Rejected errors compare by both status and message, so a difference in either makes them
    // unequal.
    EXPECT_NE(BackendAuthenticationError::rejected(401, "a"), BackendAuthenticationError::rejected(401, "b"));
    EXPECT_NE(BackendAuthenticationError::rejected(401, "a"), BackendAuthenticationError::rejected(403, "a"));
}

} // namespace
} // namespace orvane
