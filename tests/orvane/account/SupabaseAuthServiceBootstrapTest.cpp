/*
 * Tests the automatic anonymous bootstrap of SupabaseAuthService against a fake auth backend. It
 * covers creating an anonymous session on a new installation, reusing or replacing a stored one,
 * timing out, and a budget of two creation attempts. AuthBackendWorld supplies the backend,
 * keychain, log, support events and virtual time. Tests pump the world until a condition holds,
 * then check state, stored session, request counts per endpoint, milestone counters and log lines.
 * Bearer requests go through resolveBearer, which can start the second attempt after a failed
 * first. One case confirms that an email-registration build reuses a stored named account.
 */
#include "orvane/account/SupabaseAuthService.h"

#include "orvane/account/HostedBackendAuthError.h"
#include "orvane/foundation/BackendBearerResolving.h"
#include "tests/orvane/account/AuthBackendWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testsupport::AuthBackendWorld;
using testsupport::FakeAuthScript;
using testsupport::TestResponse;
using BootstrapTestExperience = AppAuthenticationExperience;
using BootstrapTestMilestone = AutomaticAnonymousBootstrapMilestones::Counter;

// The failed-state message expected when the bootstrap could not produce a usable session.
constexpr std::string_view kBootstrapRestoreFailed = "Автоматическую сессию не удалось безопасно восстановить.";

// Builds a backend answer with the given status and a fixed error body, for scripting the signup
// endpoint.
TestResponse bootstrapAnswer(int status) {
    TestResponse answer;
    answer.status = status;
    answer.body = R"({"code":503,"error_code":"unavailable","msg":"down"})";
    return answer;
}

// Settled means no bootstrap is marked in flight and no bootstrap task handle is left; world is
// not used.
bool bootstrapSettled(AuthBackendWorld& world, const SupabaseAuthService& service) {
    (void)world;
    return !service.anonymousBootstrapInFlight() && !service.anonymousBootstrapTask().isValid();
}

// Spawns a bearer request and pumps the world until that task finishes, failing the test if
// pumping gives up first.
concurrency::TaskHandle<std::optional<std::string>> resolveBearer(AuthBackendWorld& world,
                                                                  SupabaseAuthService& service) {
    auto handle = concurrency::spawn(world.time.main(), service.resolveSession());
    EXPECT_TRUE(world.pumpTask(handle));
    return handle;
}

// Collects, in order, the support_action field of every support_auth event; at() requires each
// such event to carry that field.
std::vector<std::string> supportActions(const AuthBackendWorld& world) {
    std::vector<std::string> actions;
    for (const auto& event : world.eventsNamed("support_auth")) {
        actions.push_back(event.fields.at("support_action"));
    }
    return actions;
}

bool hasAction(const AuthBackendWorld& world, std::string_view action) {
    const auto actions = supportActions(world);
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

TEST(SupabaseAuthServiceBootstrap, ANewInstallationCreatesItsAnonymousSessionAndHandsOutItsToken) {
    AuthBackendWorld world;
    const auto service = world.makeOnBackend(BootstrapTestExperience::automaticAnonymous);
    ASSERT_TRUE(world.pump([&] { return service->hasAuthenticatedSession() && bootstrapSettled(world, *service); }));
    ASSERT_TRUE(world.stored());
    // The active snapshot equals the session now in the keychain, and an anonymous session leaves
    // the view state signed out.
    EXPECT_EQ(service->activeSessionSnapshot(), world.stored());
    EXPECT_TRUE(service->hasAnonymousSession());
    EXPECT_EQ(service->state().get(), SupabaseAuthState::signedOut());
    EXPECT_EQ(service->activeSessionUserID().get(), world.stored()->user.id);
    EXPECT_EQ(service->anonymousBootstrapAttemptCount(), 0); // refilled by the adoption of a stored session
    EXPECT_EQ(world.backend.requestCount("/auth/v1/signup"), 1u);
    EXPECT_TRUE(hasAction(world, "anonymous_created"));
    EXPECT_TRUE(world.log.contains("anonymous_bootstrap_created"));
    EXPECT_TRUE(world.client->isAutoRefreshRunning());

    const auto bearer = resolveBearer(world, *service);
    // Both bearer paths return the token of the session already created, and the signup count
    // stays at one.
    EXPECT_EQ(bearer.get(), world.stored()->accessToken);
    const std::shared_ptr<BackendBearerResolving> resolver = service->makeBearerResolver();
    auto resolved = concurrency::spawn(world.time.main(), resolver->resolve());
    ASSERT_TRUE(world.pumpTask(resolved));
    EXPECT_EQ(resolved.get(), world.stored()->accessToken);
    EXPECT_EQ(world.backend.requestCount("/auth/v1/signup"), 1u);
}

TEST(SupabaseAuthServiceBootstrap, AStoredUsableSessionIsReusedWithoutCreatingAnother) {
    AuthBackendWorld world;
    // Seeds the keychain with a session for a new anonymous backend user before the service
    // exists.
    const AuthSession seeded = world.seedStoredSession(world.backend.addUser(true));
    const auto service = world.makeOnBackend(BootstrapTestExperience::automaticAnonymous);
    ASSERT_TRUE(world.pump([&] { return service->hasAuthenticatedSession() && bootstrapSettled(world, *service); }));
    EXPECT_EQ(service->activeSessionSnapshot(), seeded);
    EXPECT_EQ(world.backend.requestCount("/auth/v1/signup"), 0u);
    EXPECT_TRUE(world.log.contains("anonymous_bootstrap_reused"));
}

TEST(SupabaseAuthServiceBootstrap, ABackendThatNeverAnswersTimesOutAfterFiveSecondsAndSpendsTheBudget) {
    AuthBackendWorld world;
    TestResponse stall;
    stall.fault = TestResponse::Fault::neverAnswer;
    // The first signup request never gets an answer, so only the timeout can end that attempt.
    world.backend.script("/auth/v1/signup", FakeAuthScript{1, stall});
    const auto service = world.makeOnBackend(BootstrapTestExperience::automaticAnonymous);
    ASSERT_TRUE(world.pump([&] { return world.backend.requestCount("/auth/v1/signup") == 1; }));
    // At 4999 ms the attempt is still in flight and the state still signed out; one more
    // millisecond reaches the five-second limit.
    world.time.advance(std::chrono::milliseconds(4999));
    EXPECT_TRUE(service->anonymousBootstrapInFlight());
    EXPECT_EQ(service->state()->phase, SupabaseAuthState::Phase::signedOut);

    world.time.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(world.pump([&] { return bootstrapSettled(world, *service); }));
    EXPECT_EQ(service->state().get(), SupabaseAuthState::failed(std::string(kBootstrapRestoreFailed)));
    // After the single timed-out request the count reads 2, so the bearer requests below start no
    // further signup.
    EXPECT_EQ(service->anonymousBootstrapAttemptCount(), 2);
    EXPECT_TRUE(world.log.contains("anonymous_bootstrap_timeout"));
    EXPECT_FALSE(service->hasAuthenticatedSession());

    // The budget is spent: bearer requests start nothing and log their refusal at milestones only.
    for (int request = 0; request < 3; ++request) {
        EXPECT_EQ(resolveBearer(world, *service).get(), std::nullopt);
    }
    EXPECT_EQ(world.backend.requestCount("/auth/v1/signup"), 1u);
    // Three refusals give two milestone log lines but three counted observations: the log is
    // thinned while the counter records each one.
    EXPECT_EQ(world.log.count("bearer_unavailable reason=anonymous_bootstrap_not_ready_milestone"), 2u);
    EXPECT_EQ(service->anonymousBootstrapMilestones().value(BootstrapTestMilestone::bearerNotReadyObservations), 3u);
}

TEST(SupabaseAuthServiceBootstrap, AFailedFirstAttemptLeavesTheSecondToTheNextBearerRequest) {
    AuthBackendWorld world;
    world.backend.script("/auth/v1/signup", FakeAuthScript{1, bootstrapAnswer(503)});
    const auto service = world.makeOnBackend(BootstrapTestExperience::automaticAnonymous);
    // Only the first signup fails, so the bootstrap settles in the failed state with one attempt
    // used.
    ASSERT_TRUE(world.pump([&] { return bootstrapSettled(world, *service); }));
    EXPECT_EQ(service->state().get(), SupabaseAuthState::failed(std::string(kBootstrapRestoreFailed)));
    EXPECT_TRUE(hasAction(world, "anonymous_create_failed"));
    EXPECT_EQ(service->anonymousBootstrapAttemptCount(), 1);

    // This bearer request makes the second signup, which succeeds, stores a session, hands out its
    // token and returns the state to signed out.
    const auto bearer = resolveBearer(world, *service);
    ASSERT_TRUE(world.stored());
    EXPECT_EQ(bearer.get(), world.stored()->accessToken);
    EXPECT_EQ(service->state().get(), SupabaseAuthState::signedOut());
    EXPECT_EQ(world.backend.requestCount("/auth/v1/signup"), 2u);
}

TEST(SupabaseAuthServiceBootstrap, TwoFailedAttemptsExhaustTheBudgetAndRepeatsOnlyCountDuplicates) {
    AuthBackendWorld world;
    world.backend.script("/auth/v1/signup", FakeAuthScript{2, bootstrapAnswer(503)});
    const auto service = world.makeOnBackend(BootstrapTestExperience::automaticAnonymous);
    ASSERT_TRUE(world.pump([&] { return bootstrapSettled(world, *service); }));
    EXPECT_EQ(resolveBearer(world, *service).get(), std::nullopt);
    EXPECT_EQ(service->anonymousBootstrapAttemptCount(), 2);
    EXPECT_EQ(world.backend.requestCount("/auth/v1/signup"), 2u);

    // With the budget spent, further start calls make no request; milestones show two
    // budget-exhausted observations, one terminal publication and at least two suppressed
    // duplicates.
    service->startAnonymousBootstrapIfNeeded();
    service->startAnonymousBootstrapIfNeeded();
    EXPECT_EQ(service->state().get(), SupabaseAuthState::failed(std::string(kBootstrapRestoreFailed)));
    EXPECT_EQ(world.backend.requestCount("/auth/v1/signup"), 2u);
    const auto& milestones = service->anonymousBootstrapMilestones();
    EXPECT_EQ(milestones.value(BootstrapTestMilestone::budgetExhaustedObservations), 2u);
    EXPECT_EQ(milestones.value(BootstrapTestMilestone::terminalStatePublications), 1u);
    EXPECT_GE(milestones.value(BootstrapTestMilestone::duplicateTerminalStateSuppressions), 2u);
    EXPECT_TRUE(world.log.contains("anonymous_bootstrap_attempt_budget_exhausted_milestone"));
}

TEST(SupabaseAuthServiceBootstrap, AStoredSessionFromAnotherIssuerIsRemovedAndReplaced) {
    AuthBackendWorld world;
    // Seeds a session from another project's issuer, then restores the world's own issuer, so the
    // stored session no longer matches.
    world.backend.setIssuer("https://other-project.orvane.test/auth/v1");
    const AuthSession foreign = world.seedStoredSession(world.backend.addUser(true));
    world.backend.setIssuer(std::string(testsupport::kWorldProjectURL) + "/auth/v1");
    const auto service = world.makeOnBackend(BootstrapTestExperience::automaticAnonymous);
    ASSERT_TRUE(world.pump([&] { return service->hasAuthenticatedSession() && bootstrapSettled(world, *service); }));
    // The foreign session is removed once and a different, newly created user takes its place.
    EXPECT_EQ(world.removals, 1);
    EXPECT_TRUE(hasAction(world, "session_unusable"));
    EXPECT_TRUE(world.log.contains("anonymous_bootstrap_invalid_session_replaced"));
    ASSERT_TRUE(world.stored());
    EXPECT_NE(world.stored()->user.id, foreign.user.id);
    EXPECT_EQ(service->activeSessionSnapshot(), world.stored());
}

TEST(SupabaseAuthServiceBootstrap, AnUnusableStoredSessionThatCannotBeRemovedShowsTheResetFailure) {
    AuthBackendWorld world;
    world.backend.setIssuer("https://other-project.orvane.test/auth/v1");
    world.seedStoredSession(world.backend.addUser(true));
    // Failing the next remove leaves the unusable session in place; the service shows the
    // reset-failure message and does not sign up again.
    world.keychain.failNext(platform::sim::SimKeychain::Operation::remove,
                            platform::keychain_status::interactionNotAllowed);
    const auto service = world.makeOnBackend(BootstrapTestExperience::automaticAnonymous);
    ASSERT_TRUE(world.pump([&] { return bootstrapSettled(world, *service); }));
    EXPECT_EQ(service->state().get(),
              SupabaseAuthState::failed("Автоматическую сессию не удалось безопасно сбросить."));
    EXPECT_TRUE(world.log.contains("anonymous_bootstrap_invalid_session_cleanup_failed"));
    EXPECT_EQ(world.backend.requestCount("/auth/v1/signup"), 0u);
    EXPECT_FALSE(service->hasAuthenticatedSession());
}

TEST(SupabaseAuthServiceBootstrap, ANamedAccountRestoredInAnAutomaticBuildIsQuarantinedAndReplaced) {
    AuthBackendWorld world;
    // A stored named, non-anonymous user with an email is restored in an automatic build.
    const AuthSession named = world.seedStoredSession(world.backend.addUser(false, "anna@example.com"));
    const auto service = world.makeOnBackend(BootstrapTestExperience::automaticAnonymous);
    ASSERT_TRUE(world.pump([&] { return service->hasAuthenticatedSession() && bootstrapSettled(world, *service); }));
    const auto resets = world.eventsNamed("support_auth");
    // Looks for a session_reset support event whose reason is anonymous_restore_named; find is
    // used because an event may lack a reason field.
    const bool quarantined = std::any_of(resets.begin(), resets.end(), [](const auto& event) {
        const auto reason = event.fields.find("support_auth_reason");
        return event.fields.at("support_action") == "session_reset" && reason != event.fields.end() &&
               reason->second == "anonymous_restore_named";
    });
    EXPECT_TRUE(quarantined);
    EXPECT_TRUE(service->hasAnonymousSession());
    EXPECT_NE(service->activeSessionUserID().get(), named.user.id);
    // The rejected named user's ID is kept in the automatic build's rejected set.
    EXPECT_TRUE(service->automaticAnonymousRejectedUserIDs().contains(named.user.id));
}

TEST(SupabaseAuthServiceBootstrap, AnEmailRegistrationBuildReusesItsStoredNamedAccount) {
    AuthBackendWorld world;
    const AuthSession named = world.seedStoredSession(world.backend.addUser(false, "anna@example.com"));
    const auto service = world.makeOnBackend(BootstrapTestExperience::emailRegistration);
    ASSERT_TRUE(world.pump([&] { return service->hasAuthenticatedSession() && bootstrapSettled(world, *service); }));
    EXPECT_EQ(service->state().get(), SupabaseAuthState::signedIn("anna@example.com"));
    EXPECT_TRUE(service->hasConfirmedEmailAccount());
    EXPECT_TRUE(world.log.contains("anonymous_bootstrap_reused"));
    EXPECT_EQ(world.backend.requestCount("/auth/v1/signup"), 0u);
    // The policy log line is expected in this email-registration build as well.
    EXPECT_TRUE(world.log.contains("Using signed automatic anonymous PROD-v2 policy"));
}

} // namespace
} // namespace orvane
