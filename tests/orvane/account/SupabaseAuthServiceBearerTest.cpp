/*
 * Tests how SupabaseAuthService.resolveSession decides whether to hand out a bearer token, and how
 * session adoption, retirement and the confirmed-email check interact. The world's resolveSession
 * operation is scripted to answer after one second of virtual time. startBearer runs a request up
 * to that wait, and finishBearer advances the clock to complete it, so a test can retire the
 * session in between. Cases cover a retired session, an automatic build outside JWT mode, a change
 * of user during lookup, an empty access token, a restore-only build and the named-account rules.
 * Each checks the result together with log lines, counters and stored-session removals.
 */
#include "orvane/account/SupabaseAuthService.h"

#include "orvane/foundation/BackendBearerResolving.h"
#include "orvane/foundation/TavrinIdleActivityCounters.h"
#include "orvane/records/BackendAuthenticationError.h"
#include "tests/orvane/account/SupabaseAuthServiceFixture.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using BearerTestExperience = AppAuthenticationExperience;
using BearerTestMode = BakedClientConfig::ClientAuthMode;

// Two distinct user IDs, so a change of user between lookups can be told apart.
const platform::Uuid kBearerAnna = *platform::Uuid::parse("11111111-aaaa-4bbb-8ccc-000000000001");
const platform::Uuid kBearerBoris = *platform::Uuid::parse("11111111-aaaa-4bbb-8ccc-000000000002");

// Lookups answer with `answer` after one second of virtual time; a test may act while one is in flight.
struct BearerLookup {
    std::optional<AuthSession> answer;
    int calls = 0;
};

void scriptBearerLookup(testsupport::SupabaseAuthServiceWorld& world, BearerLookup& lookup) {
    // Captures lookup by reference: the test may change answer or read calls after scripting, and
    // lookup must outlive every lookup started.
    world.operations.resolveSession = [&lookup]() -> concurrency::Task<AuthSession> {
        ++lookup.calls;
        co_await concurrency::sleepFor(std::chrono::seconds(1));
        // With no answer the lookup throws, so an empty BearerLookup makes every lookup fail.
        if (!lookup.answer) {
            throw std::runtime_error("no session");
        }
        co_return *lookup.answer;
    };
}

concurrency::TaskHandle<std::optional<std::string>> startBearer(testsupport::SupabaseAuthServiceWorld& world,
                                                                SupabaseAuthService& service) {
    // Spawns the bearer request on the main executor and runs it until it waits on the one-second
    // sleep, or until it finishes early when no lookup is made.
    auto handle = concurrency::spawn(world.time.main(), service.resolveSession());
    world.time.runUntilIdle();
    return handle;
}

std::optional<std::string> finishBearer(testsupport::SupabaseAuthServiceWorld& world,
                                        const concurrency::TaskHandle<std::optional<std::string>>& handle) {
    // Advancing exactly one second releases the scripted sleep; the handle must then be done,
    // otherwise the request is waiting on something else.
    world.time.advance(std::chrono::seconds(1));
    world.time.runUntilIdle();
    EXPECT_TRUE(handle.isDone());
    return handle.get();
}

TEST(SupabaseAuthServiceBearer, ARetiredSessionYieldsNoBearerAndRemovesTheStoredOne) {
    testsupport::SupabaseAuthServiceWorld world;
    BearerLookup lookup{world.session("anna", kBearerAnna, false)};
    scriptBearerLookup(world, lookup);
    const auto service = world.make(BearerTestExperience::emailRegistration);
    // Stores the session so there is something to remove; removals is read after retireSession, so
    // the check below counts only what the bearer request removes.
    world.storedSession = lookup.answer;
    service->retireSession();
    const int removalsBefore = world.removals;

    EXPECT_EQ(finishBearer(world, startBearer(world, *service)), std::nullopt);
    EXPECT_TRUE(world.log.contains("bearer_unavailable reason=session_retired"));
    EXPECT_EQ(world.removals, removalsBefore + 1);
    // The retired session is refused before any lookup, yet the token read is still counted once.
    EXPECT_EQ(lookup.calls, 0);
    EXPECT_EQ(world.counters.value(TavrinIdleActivityCounters::Counter::authTokenReads), 1u);
}

TEST(SupabaseAuthServiceBearer, AnAutomaticBuildWithoutJwtModeRefusesBearersAndAdoptions) {
    testsupport::SupabaseAuthServiceWorld world;
    BearerLookup lookup{world.session("anon", kBearerAnna, true)};
    scriptBearerLookup(world, lookup);
    // legacyStatic mode makes this automatic-anonymous build invalid: bearers and adoptions are
    // both refused and no lookup is made.
    const auto service = world.make(BearerTestExperience::automaticAnonymous, BearerTestMode::legacyStatic);
    EXPECT_EQ(finishBearer(world, startBearer(world, *service)), std::nullopt);
    EXPECT_EQ(world.log.last("bearer_unavailable reason=invalid_automatic_build")->level, platform::LogLevel::error);
    EXPECT_FALSE(service->adoptSession(*lookup.answer, false));
    EXPECT_TRUE(world.log.contains("session_adoption_blocked_invalid_automatic_build"));
    EXPECT_FALSE(service->hasAuthenticatedSession());
    EXPECT_EQ(lookup.calls, 0);
}

TEST(SupabaseAuthServiceBearer, ARetirementWhileTheLookupIsInFlightYieldsNothingEvenForAGoodSession) {
    testsupport::SupabaseAuthServiceWorld world;
    BearerLookup lookup{world.session("anna", kBearerAnna, false)};
    scriptBearerLookup(world, lookup);
    const auto service = world.make(BearerTestExperience::emailRegistration);
    const auto handle = startBearer(world, *service);
    // Retires after startBearer has parked the request in its one-second lookup, so the answer
    // arrives for a retired session.
    service->retireSession();
    EXPECT_EQ(finishBearer(world, handle), std::nullopt);
    EXPECT_TRUE(world.log.contains("retired_session_quarantined"));
    // The user whose session came back after the retirement is recorded among the retired IDs.
    EXPECT_TRUE(service->retiredSessionUserIDs().contains(kBearerAnna));
}

TEST(SupabaseAuthServiceBearer, TheLiveUsersSessionIsHandedOutAndAnotherUsersIsQuarantined) {
    testsupport::SupabaseAuthServiceWorld world;
    BearerLookup lookup{world.session("anna", kBearerAnna, false)};
    scriptBearerLookup(world, lookup);
    const auto service = world.make(BearerTestExperience::emailRegistration);
    ASSERT_TRUE(service->adoptSession(*lookup.answer, false));
    // The first lookup returns the adopted user's own session, whose token is handed out
    // unchanged.
    EXPECT_EQ(finishBearer(world, startBearer(world, *service)), lookup.answer->accessToken);

    // The next lookup answers with a different user, which is quarantined; the session becomes
    // retired and the service is no longer authenticated.
    lookup.answer = world.session("boris", kBearerBoris, false);
    EXPECT_EQ(finishBearer(world, startBearer(world, *service)), std::nullopt);
    EXPECT_TRUE(world.log.contains("retired_session_quarantined"));
    EXPECT_TRUE(service->sessionIsRetired());
    EXPECT_FALSE(service->hasAuthenticatedSession());
}

TEST(SupabaseAuthServiceBearer, AnEmptyTokenIsLoggedAndReturnedSoTheResolverRefusesIt) {
    testsupport::SupabaseAuthServiceWorld world;
    BearerLookup lookup{world.session("anna", kBearerAnna, false)};
    scriptBearerLookup(world, lookup);
    const auto service = world.make(BearerTestExperience::emailRegistration);
    ASSERT_TRUE(service->adoptSession(*lookup.answer, false));
    // Clears the token in the scripted answer after adoption, so the next lookup returns a session
    // whose access token is empty.
    lookup.answer->accessToken.clear();

    // resolveSession passes the empty string through instead of nullopt and logs it at error
    // level.
    EXPECT_EQ(finishBearer(world, startBearer(world, *service)), std::string());
    EXPECT_EQ(
        world.log.last("bearer_unavailable reason=empty_token — authenticated session has empty access token")->level,
        platform::LogLevel::error);

    // The resolver gets the same empty token and must fail rather than return it.
    const std::shared_ptr<BackendBearerResolving> resolver = service->makeBearerResolver();
    auto resolved = concurrency::spawn(world.time.main(), resolver->resolve());
    world.time.runUntilIdle();
    world.time.advance(std::chrono::seconds(1));
    ASSERT_TRUE(resolved.failed());
    try {
        resolved.get();
    } catch (const BackendAuthenticationError& error) {
        // The failure is expected to be the unavailable authentication error.
        EXPECT_EQ(error, BackendAuthenticationError::unavailable());
    }
}

TEST(SupabaseAuthServiceBearer, TheAcceptanceBuildHandsOutNothingUntilItsSessionIsRestored) {
    testsupport::SupabaseAuthServiceWorld world;
    BearerLookup lookup; // every lookup fails
    scriptBearerLookup(world, lookup);
    // A restoreOnly build refuses bearers until its session is restored, without calling the
    // lookup.
    const auto service = world.make(BearerTestExperience::restoreOnly);
    EXPECT_EQ(finishBearer(world, startBearer(world, *service)), std::nullopt);
    EXPECT_TRUE(world.log.contains("bearer_unavailable reason=acceptance_restore_required"));
    EXPECT_EQ(lookup.calls, 0);
}

TEST(SupabaseAuthServiceBearer, AdoptionPublishesTheAccountAndOnlyAnExplicitSignInEndsARetirement) {
    testsupport::SupabaseAuthServiceWorld world;
    const auto service = world.make(BearerTestExperience::emailRegistration);
    AuthSession named = world.session("anna", kBearerAnna, false);
    named.user.email = "anna@example.com";
    named.user.emailConfirmedAt = world.time.wallNow();

    // While retired, an ordinary adoption is refused; only an adoption with the second argument
    // true ends the retirement and raises the retirement generation by one.
    service->retireSession();
    EXPECT_FALSE(service->adoptSession(named, false));
    EXPECT_FALSE(service->hasAuthenticatedSession());

    const std::uint64_t generation = service->sessionRetirementGeneration();
    EXPECT_TRUE(service->adoptSession(named, true));
    EXPECT_FALSE(service->sessionIsRetired());
    EXPECT_EQ(service->sessionRetirementGeneration(), generation + 1);
    EXPECT_FALSE(service->retiredSessionUserIDs().contains(kBearerAnna));
    // A named user with a confirmed email publishes signedIn with that address, the active user ID
    // and a credential identity.
    EXPECT_EQ(service->state().get(), SupabaseAuthState::signedIn("anna@example.com"));
    EXPECT_EQ(service->activeSessionUserID().get(), kBearerAnna);
    EXPECT_TRUE(service->hasConfirmedEmailAccount());
    EXPECT_TRUE(service->authCredentialGeneration().identity().has_value());

    // An anonymous account is "signed out" for the views; a sign-in in progress keeps its own state.
    const auto anonymous = world.make(BearerTestExperience::emailRegistration);
    anonymous->state() = SupabaseAuthState::signingIn();
    EXPECT_TRUE(anonymous->adoptSession(world.session("anon", kBearerBoris, true), false));
    EXPECT_EQ(anonymous->state().get(), SupabaseAuthState::signingIn());
    EXPECT_FALSE(anonymous->hasConfirmedEmailAccount());
}

TEST(SupabaseAuthServiceBearer, AConfirmedEmailAccountNeedsALiveNamedUserWithAConfirmedAddress) {
    struct Case {
        const char* name;
        bool anonymous;
        std::optional<std::string> email;
        bool confirmed;
        bool retireAfterwards;
        bool expected;
    };
    // Only the first row has a live, named user with a non-empty, confirmed address; each other
    // row breaks one of those conditions.
    const Case cases[] = {
        {"confirmed named account", false, "anna@example.com", true, false, true},
        {"unconfirmed address", false, "anna@example.com", false, false, false},
        {"empty address", false, "", true, false, false},
        {"no address", false, std::nullopt, true, false, false},
        {"anonymous user", true, "anna@example.com", true, false, false},
        {"retired since", false, "anna@example.com", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SupabaseAuthServiceWorld world;
        const auto service = world.make(BearerTestExperience::emailRegistration);
        AuthSession session = world.session("anna", kBearerAnna, c.anonymous);
        session.user.email = c.email;
        if (c.confirmed) {
            session.user.emailConfirmedAt = world.time.wallNow();
        }
        ASSERT_TRUE(service->adoptSession(session, false));
        if (c.retireAfterwards) {
            // A second adoption without the explicit flag does not end the retirement, so the
            // account no longer counts as confirmed.
            service->retireSession();
            service->adoptSession(session, false);
        }
        EXPECT_EQ(service->hasConfirmedEmailAccount(), c.expected);
    }
}

} // namespace
} // namespace orvane
