/*
 * Checks which endpoint each RuntimeEndpointProviders accessor yields from four inputs: the
 * manager's feedback URL and bearer, whether the account is signed in, the resolved session token,
 * and that token's subject. Each world builds the providers once, from lambdas that read the
 * world's fields through `this`. A test sets those fields and then runs an accessor's task with
 * `run`, which drives virtual time until idle. `resolutions` counts the calls of `resolveSession`,
 * so a test can see when the session was asked for. Signed in, the account endpoints carry the
 * session token; signed out, the feedback queue uses the manager's own bearer.
 */
#include "orvane/shell/runtime/RuntimeEndpointProviders.h"

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/account/AccessTokenIdentity.h"
#include "platform/sim/SimCrypto.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

constexpr const char* kProvidersFeedbackURL = "https://relay.example/v1/feedback";
constexpr const char* kProvidersSubject = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

// The world the providers ask: the transcription manager's feedback endpoint, the account's state and its session.
struct EndpointProvidersWorld {
    // Virtual time whose main executor `run` spawns tasks on; runUntilIdle finishes them with no
    // real waiting.
    concurrency::VirtualTime time;
    // Crypto used by `fingerprintOfToken`, and by tests to compute the fingerprint they expect.
    platform::sim::SimCrypto crypto;
    // The manager's endpoint as (URL, bearer); while it is empty, every provider yields nothing.
    std::optional<std::pair<std::string, std::string>> feedback;
    bool signedIn = false;
    std::optional<std::string> session;
    // Goes up by one on each `resolveSession` call and is read after runs to see how often the
    // providers asked for the session.
    int resolutions = 0;

    // Each lambda captures `this`, so changing a field between runs changes what the next provider
    // call sees, as the signed-out test does with `feedback`.
    RuntimeEndpointProviders providers{{
        .feedbackEndpoint = [this]() -> concurrency::Task<std::optional<std::pair<std::string, std::string>>> {
            co_return feedback;
        },
        .isSignedIn = [this] { return signedIn; },
        .resolveSession = [this]() -> concurrency::Task<std::optional<std::string>> {
            ++resolutions;
            co_return session;
        },
        .principalOfToken = [](const std::string& token) { return FeedbackPrincipal::fromAccessToken(token); },
        .fingerprintOfToken = [this](const std::string& token) { return credentialFingerprint(token, crypto); },
    }};

    template <class T>
    T run(concurrency::Task<T> task) {
        auto handle = concurrency::spawn(time.main(), std::move(task));
        time.runUntilIdle();
        EXPECT_TRUE(handle.isDone());
        return handle.get();
    }
};

FeedbackPrincipal providersSubjectPrincipal() {
    return {FeedbackPrincipal::Kind::authenticatedSubject, kProvidersSubject};
}

TEST(RuntimeEndpointProviders, WithoutAFeedbackEndpointOfTheManagerEveryProviderYieldsNothing) {
    EndpointProvidersWorld world;
    world.signedIn = true;
    world.session = testsupport::accessTokenWithSubject(kProvidersSubject);
    EXPECT_EQ(world.run(world.providers.hotkeyDiagnostics()), std::nullopt);
    EXPECT_FALSE(world.run(world.providers.crashReporter()).has_value());
    EXPECT_EQ(world.run(world.providers.feedbackQueue()), std::nullopt);
    EXPECT_EQ(world.run(world.providers.userData()), std::nullopt);
}

TEST(RuntimeEndpointProviders, ASignedInAccountWhoseSessionResolvesToNothingGetsOnlyTheCrashReportersEndpoint) {
    EndpointProvidersWorld world;
    // The manager's bearer differs from any session token, so the tests can tell which one a
    // provider handed out.
    world.feedback = {{kProvidersFeedbackURL, "manager-token"}};
    world.signedIn = true;
    EXPECT_EQ(world.run(world.providers.hotkeyDiagnostics()), std::nullopt);
    EXPECT_EQ(world.run(world.providers.feedbackQueue()), std::nullopt);
    EXPECT_EQ(world.run(world.providers.userData()), std::nullopt);
    // Even with no session, the crash reporter gets the manager's URL and its bearer unchanged.
    const auto crash = world.run(world.providers.crashReporter());
    ASSERT_TRUE(crash);
    EXPECT_EQ(crash->baseURL, kProvidersFeedbackURL);
    EXPECT_EQ(crash->bearerToken, "manager-token");
    // The four provider calls above resolved the session three times in all.
    EXPECT_EQ(world.resolutions, 3);
}

TEST(RuntimeEndpointProviders, ASignedInAccountsFreshTokenAndItsSubjectNameEveryAccountEndpoint) {
    EndpointProvidersWorld world;
    const auto token = testsupport::accessTokenWithSubject(kProvidersSubject);
    world.feedback = {{kProvidersFeedbackURL, "manager-token"}};
    world.signedIn = true;
    world.session = token;
    EXPECT_EQ(world.run(world.providers.hotkeyDiagnostics()),
              (HotkeyDiagnosticsController::Endpoint{kProvidersFeedbackURL, token}));
    // The feedback queue and user data share one expectation: the session token, the subject's
    // principal and the fingerprint computed from that same token with the world's crypto.
    const PrincipalEndpoint expected{kProvidersFeedbackURL, token, providersSubjectPrincipal(),
                                     credentialFingerprint(token, world.crypto)};
    EXPECT_EQ(world.run(world.providers.feedbackQueue()), expected);
    EXPECT_EQ(world.run(world.providers.userData()), expected);
    // The crash reporter keeps the manager's bearer even when a fresh session token exists.
    EXPECT_EQ(world.run(world.providers.crashReporter())->bearerToken, "manager-token");
}

TEST(RuntimeEndpointProviders, SignedOutTheFeedbackQueueSendsAsTheLegacyStaticPrincipalUnlessTheTokenNamesASubject) {
    EndpointProvidersWorld world;
    // Signed out, because signedIn stays false, with a manager bearer that is a plain key naming
    // no subject.
    world.feedback = {{kProvidersFeedbackURL, "static-key"}};
    const auto anonymous = world.run(world.providers.feedbackQueue());
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->token, "static-key");
    EXPECT_EQ(anonymous->principal, RuntimeEndpointProviders::legacyStaticPrincipal());
    EXPECT_EQ(anonymous->principal.identifier, "legacy-static");
    // A fingerprint of size 16 is still computed for the static key.
    EXPECT_EQ(anonymous->credentialFingerprint.size(), 16u);
    // User data has no signed-out fallback and yields nothing.
    EXPECT_EQ(world.run(world.providers.userData()), std::nullopt);
    EXPECT_EQ(world.resolutions, 0); // nobody is signed in: the manager's bearer is used as it is

    const auto token = testsupport::accessTokenWithSubject(kProvidersSubject);
    // Still signed out, but the manager's bearer is now a token with a subject, and that subject
    // becomes the principal in place of the legacy static one.
    world.feedback = {{kProvidersFeedbackURL, token}};
    EXPECT_EQ(world.run(world.providers.feedbackQueue())->principal, providersSubjectPrincipal());
}

TEST(RuntimeEndpointProviders, TheFeedbackPrincipalComesFromTheSessionTokenElseLegacyStaticOnlyWhenSignedOut) {
    struct Case {
        const char* name;
        bool signedIn;
        std::optional<std::string> session;
        std::optional<FeedbackPrincipal> principal;
    };
    // Signed in, an unusable or missing token yields no principal at all; only the signed-out case
    // falls back to the legacy static principal.
    const Case cases[] = {
        {"token with a subject", true, testsupport::accessTokenWithSubject(kProvidersSubject),
         providersSubjectPrincipal()},
        {"signed in without a usable token", true, std::string("not-a-token"), std::nullopt},
        {"signed in without a token", true, std::nullopt, std::nullopt},
        {"signed out", false, std::nullopt, RuntimeEndpointProviders::legacyStaticPrincipal()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world per case, so `resolutions` starts from zero each time.
        EndpointProvidersWorld world;
        world.signedIn = c.signedIn;
        world.session = c.session;
        EXPECT_EQ(world.run(world.providers.feedbackPrincipal()), c.principal);
        EXPECT_EQ(world.resolutions, 1); // the session is always resolved
    }
}

} // namespace
} // namespace orvane
