/*
 * Tests how the account session service recovers when its session is lost, refused or outrun by
 * events. Scripted tests set up failing lookups and failing anonymous sign-in. They then call
 * `resetAutomaticAnonymousSession` directly to check which resets start a bootstrap and which end
 * in a shown failure. They also check when a retirement stops auto-refresh. Backend tests use the
 * fake server with its real refresh timing: they let tokens expire, revoke refresh tokens and send
 * activation or wake notices. They check that the live session is kept, deferred or replaced.
 */
#include "orvane/account/SupabaseAuthService.h"

#include "orvane/account/HostedBackendAuthError.h"
#include "platform/sim/SimDesktop.h"
#include "tests/orvane/account/AuthBackendWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testsupport::AuthBackendWorld;
using testsupport::FakeAuthScript;
using testsupport::TestResponse;
using RecoveryTestExperience = AppAuthenticationExperience;

const platform::Uuid kRecoveryAnon = *platform::Uuid::parse("22222222-aaaa-4bbb-8ccc-000000000001");

constexpr std::string_view kRecoveryRestoreFailed = "Автоматическую сессию не удалось безопасно восстановить.";

// An automatic service whose bootstrap steps are scripted: nothing stored, anonymous sign-in refused.
std::shared_ptr<SupabaseAuthService> makeScriptedAutomatic(testsupport::SupabaseAuthServiceWorld& world) {
    // Lookup reports a missing session, so bootstrap always falls through to anonymous sign-in,
    // which then throws.
    world.operations.resolveSession = []() -> concurrency::Task<AuthSession> {
        throw HostedBackendAuthError::sessionMissing();
        co_return AuthSession{};
    };
    world.operations.signInAnonymously = []() -> concurrency::Task<AuthSession> {
        throw std::runtime_error("sign-up refused");
        co_return AuthSession{};
    };
    return world.make(RecoveryTestExperience::automaticAnonymous);
}

TEST(SupabaseAuthServiceRecovery, TheSameIdentityIsResetOnceThenTheFailureIsShown) {
    testsupport::SupabaseAuthServiceWorld world;
    const auto service = makeScriptedAutomatic(world);
    const AuthSession anonymous = world.session("anon", kRecoveryAnon, true);
    world.storedSession = anonymous;

    // The first reset of this identity starts a new bootstrap and bumps the retirement generation
    // to 1.
    service->resetAutomaticAnonymousSession(anonymous, "bearer_unusable_dev_v2_session", false);
    EXPECT_TRUE(world.log.contains("automatic_anonymous_reset"));
    EXPECT_TRUE(service->anonymousBootstrapInFlight());
    EXPECT_EQ(service->sessionRetirementGeneration(), 1u);
    // Lets the scripted bootstrap fail before the same identity comes back.
    world.time.runUntilIdle();

    // Resetting the same identity a second time is refused outright: no bootstrap starts and the
    // failure is shown. The retirement generation still moves to 2.
    service->resetAutomaticAnonymousSession(anonymous, "bearer_unusable_dev_v2_session", false);
    EXPECT_EQ(world.log.last("automatic_anonymous_repeated_identity_rejected")->level, platform::LogLevel::error);
    EXPECT_EQ(service->state().get(), SupabaseAuthState::failed(std::string(kRecoveryRestoreFailed)));
    EXPECT_FALSE(service->anonymousBootstrapInFlight());
    EXPECT_EQ(service->sessionRetirementGeneration(), 2u);
}

TEST(SupabaseAuthServiceRecovery, ASecondResetWithoutAnySessionIsTerminal) {
    testsupport::SupabaseAuthServiceWorld world;
    const auto service = makeScriptedAutomatic(world);
    service->resetAutomaticAnonymousSession(std::nullopt, "auth_event_signed_out", false);
    world.time.runUntilIdle();
    // One reset without an identity is tolerated and counted; the next consecutive one is
    // terminal.
    EXPECT_EQ(service->consecutiveAutomaticAnonymousIdentitylessResets(), 1);
    service->resetAutomaticAnonymousSession(std::nullopt, "auth_event_signed_out", false);
    EXPECT_TRUE(world.log.contains("automatic_anonymous_repeated_identityless_reset"));
    EXPECT_EQ(service->state().get(), SupabaseAuthState::failed(std::string(kRecoveryRestoreFailed)));
}

TEST(SupabaseAuthServiceRecovery, LateEventsAboutAnotherSessionDoNotResetTheStoredOne) {
    testsupport::SupabaseAuthServiceWorld world;
    const auto service = makeScriptedAutomatic(world);
    const AuthSession live = world.session("anon", kRecoveryAnon, true);
    world.storedSession = live;
    service->installActiveSession(live);
    const AuthSession late = world.session("old", *platform::Uuid::parse("22222222-aaaa-4bbb-8ccc-00000000000f"), true);

    // The event names a different user from the installed session, so nothing is reset and the
    // generation stays at 0.
    service->resetAutomaticAnonymousSession(late, "auth_event_signed_in", false);
    EXPECT_TRUE(world.log.contains("automatic_anonymous_stale_event_ignored"));
    EXPECT_EQ(service->activeSessionSnapshot(), live);
    EXPECT_EQ(service->sessionRetirementGeneration(), 0u);
}

TEST(SupabaseAuthServiceRecovery, AResetWhoseStoredSessionCannotBeRemovedShowsTheResetFailure) {
    testsupport::SupabaseAuthServiceWorld world;
    world.removalSucceeds = false;
    const auto service = makeScriptedAutomatic(world);
    const AuthSession live = world.session("anon", kRecoveryAnon, true);
    world.storedSession = live;
    service->installActiveSession(live);
    // With removal scripted to fail, the reset cannot clear storage. The session is still dropped
    // from memory, and no bootstrap is started on top of the shown failure.
    service->resetAutomaticAnonymousSession(live, "auth_event_user_deleted", true);
    EXPECT_EQ(service->state().get(),
              SupabaseAuthState::failed("Автоматическую сессию не удалось безопасно сбросить."));
    EXPECT_TRUE(world.log.contains("automatic_anonymous_reset_failed"));
    EXPECT_FALSE(service->hasAuthenticatedSession());
    EXPECT_FALSE(service->anonymousBootstrapInFlight());
}

TEST(SupabaseAuthServiceRecovery, ARetirementThatLandsWhileRefreshStartsStopsItAgain) {
    testsupport::SupabaseAuthServiceWorld world;
    // Start-up is held for 200 ms so the retirement can land while the start is still in flight.
    world.operations.startAutoRefresh = []() -> concurrency::Task<void> {
        co_await concurrency::sleepFor(std::chrono::milliseconds(200));
    };
    const auto service = world.make(RecoveryTestExperience::emailRegistration);
    auto starting = concurrency::spawn(world.time.main(), service->startAutoRefreshIfAllowed());
    world.time.runUntilIdle();
    service->retireSession();
    const int stopsAfterRetirement = world.autoRefreshStops;
    world.time.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(starting.isDone());
    // The one extra stop after retirement comes from the finished start noticing the retirement
    // and stopping refresh again.
    EXPECT_EQ(world.autoRefreshStops, stopsAfterRetirement + 1);
}

// ---- Against the fake backend.

bool recoveryAdopted(AuthBackendWorld& world, const SupabaseAuthService& service) {
    // Adopted means authenticated, with no bootstrap task left and a session in the fake store.
    return service.hasAuthenticatedSession() && !service.anonymousBootstrapTask().isValid() && world.stored();
}

TEST(SupabaseAuthServiceRecovery, ARefreshFailureKeepsAUsableOrStoredSessionAndReplacesAVanishedOne) {
    AuthBackendWorld world;
    world.backend.setAccessTokenLifetime(std::chrono::seconds(120)); // the refresh margin is 90 s
    const auto service = world.makeOnBackend(RecoveryTestExperience::automaticAnonymous);
    ASSERT_TRUE(world.pump([&] { return recoveryAdopted(world, *service); }));
    const AuthSession first = *service->activeSessionSnapshot();

    TestResponse unavailable;
    unavailable.status = 503;
    // Refresh requests to the token endpoint now get 503.
    world.backend.script("/auth/v1/token", FakeAuthScript{1000, unavailable});
    world.time.advance(std::chrono::seconds(31)); // 89 s left: every refresh now fails for a while
    auto bearer = concurrency::spawn(world.time.main(), service->resolveSession());
    ASSERT_TRUE(world.pumpTask(bearer));
    EXPECT_EQ(bearer.get(), first.accessToken); // the live token still has time left
    EXPECT_EQ(service->activeSessionSnapshot(), first);

    // 31 s + 90 s = 121 s since issue, past the 120 s lifetime, so the access token is no longer
    // usable.
    world.time.advance(std::chrono::seconds(90)); // the token has expired; the session is still stored
    auto expired = concurrency::spawn(world.time.main(), service->resolveSession());
    ASSERT_TRUE(world.pumpTask(expired));
    // With an expired token and refresh failing, no bearer is handed out. Recovery waits rather
    // than discarding a session that is still stored.
    EXPECT_EQ(expired.get(), std::nullopt);
    EXPECT_TRUE(world.log.contains("automatic_anonymous_recovery_deferred"));
    EXPECT_EQ(world.stored(), first);

    // The backend forgot the refresh token: the client drops the session and the service replaces it.
    world.backend.clearScripts();
    // With refresh tokens revoked the client drops the stored session, so the service must sign in
    // anonymously again as a new user.
    world.backend.revokeRefreshTokens();
    auto replaced = concurrency::spawn(world.time.main(), service->resolveSession());
    ASSERT_TRUE(world.pumpTask(replaced));
    ASSERT_TRUE(world.pump([&] { return recoveryAdopted(world, *service); }));
    EXPECT_NE(service->activeSessionUserID().get(), first.user.id);
    // At least two sign-ups: the first bootstrap and the replacement.
    EXPECT_GE(world.backend.requestCount("/auth/v1/signup"), 2u);
    EXPECT_EQ(service->activeSessionSnapshot(), world.stored());
    EXPECT_EQ(service->state().get(), SupabaseAuthState::signedOut()); // no failure shown on the way
}

TEST(SupabaseAuthServiceRecovery, BecomingActiveOrWakingRechecksTheSessionAndRestartsRefresh) {
    AuthBackendWorld world;
    platform::sim::SimDesktop desktop(world.time);
    world.application = &desktop.application();
    world.workspace = &desktop.workspace();
    const auto service = world.makeOnBackend(RecoveryTestExperience::automaticAnonymous);
    ASSERT_TRUE(world.pump([&] { return recoveryAdopted(world, *service); }));

    struct Case {
        const char* name;
        std::function<void()> notify;
    };
    const Case cases[] = {
        {"became active", [&] { desktop.application().activeChanged(true); }},
        {"woke",
         [&] {
             desktop.workspace().postNotification({platform::WorkspaceEvent::didWake, std::nullopt});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Auto-refresh is stopped first so that its restart can be seen as the notification's
        // effect.
        auto stopped = concurrency::spawn(world.time.main(), world.client->stopAutoRefresh());
        world.time.runUntilIdle();
        ASSERT_FALSE(world.client->isAutoRefreshRunning());
        const std::size_t resolutions =
            world.counters.value(TavrinIdleActivityCounters::Counter::authSessionResolutions);
        c.notify();
        ASSERT_TRUE(world.pump([&] { return world.client->isAutoRefreshRunning(); }));
        // Exactly one more session resolution per notification shows that each one rechecks the
        // session once.
        EXPECT_EQ(world.counters.value(TavrinIdleActivityCounters::Counter::authSessionResolutions), resolutions + 1);
    }

    // While an e-mail code is being verified the session is provisional: only the suppression is logged.
    service->activeOTPVerification() = SupabaseAuthService::ActiveOTPVerification{};
    // This activation comes while a verification is engaged, so the expected outcome is the logged
    // suppression below.
    desktop.application().activeChanged(true);
    world.time.runUntilIdle();
    EXPECT_TRUE(world.log.contains("foreground_refresh_suppressed reason=otp_verification_provisional"));
    // The verification is cleared before the world is torn down.
    service->activeOTPVerification().reset();
}

} // namespace
} // namespace orvane
