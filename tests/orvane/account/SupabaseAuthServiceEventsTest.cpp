/*
 * Tests how the account session service reacts to sign-out requests and auth events. The tests
 * build a service in a scripted `SupabaseAuthServiceWorld` with a stored session they control.
 * They adopt a live session, then fire one call or event. They check the published state, the live
 * snapshot, retirement, the stored session and the log lines. The last test runs against
 * `AuthBackendWorld`'s fake backend so that a real refresh tick produces the event.
 */
#include "orvane/account/SupabaseAuthService.h"

#include "tests/orvane/account/AuthBackendWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using EventsTestExperience = AppAuthenticationExperience;

const platform::Uuid kEventsAnna = *platform::Uuid::parse("33333333-aaaa-4bbb-8ccc-000000000001");
const platform::Uuid kEventsBoris = *platform::Uuid::parse("33333333-aaaa-4bbb-8ccc-000000000002");

// The failure text the service must publish word for word whenever the acceptance build refuses an
// action.
constexpr std::string_view kEventsAcceptanceMessage =
    "Acceptance requires its existing verified session. Reinstalling or signing up is disabled.";

TEST(SupabaseAuthServiceEvents, AnAutomaticBuildRefusesSignOutAndTearsNothingDown) {
    testsupport::SupabaseAuthServiceWorld world;
    int backendSignOuts = 0;
    // Counts backend sign-outs so the test can show that a refused sign-out never reaches the
    // backend.
    world.operations.signOut = [&backendSignOuts]() -> concurrency::Task<void> {
        ++backendSignOuts;
        co_return;
    };
    const auto service = world.make(EventsTestExperience::automaticAnonymous);
    const AuthSession live = world.session("anon", kEventsAnna, true);
    world.storedSession = live;
    // The session is stored before adoption, so the `world.storedSession` check after the sign-out
    // can show that storage was left as it was.
    ASSERT_TRUE(service->adoptSession(live, false));
    EXPECT_FALSE(service->isManualSignOutAllowed());

    const auto task = service->signOut();
    world.time.runUntilIdle();
    EXPECT_TRUE(task.isDone());
    // The refusal is logged at error level, yet the task still completes rather than hanging.
    EXPECT_EQ(world.log.last("manual_sign_out_blocked_by_channel_policy")->level, platform::LogLevel::error);
    EXPECT_EQ(service->activeSessionSnapshot(), live);
    EXPECT_TRUE(service->hasAuthenticatedSession());
    EXPECT_EQ(world.storedSession, live);
    EXPECT_EQ(backendSignOuts, 0);
    EXPECT_EQ(world.removals, 0);
    // Retirement generation 0 means no retirement was ever started, not even one that was undone.
    EXPECT_EQ(service->sessionRetirementGeneration(), 0u);
}

TEST(SupabaseAuthServiceEvents, TheAcceptanceBuildKeepsItsSessionAndSaysWhy) {
    testsupport::SupabaseAuthServiceWorld world;
    // The bundle identifier must be set before `make`, because `make` builds the baked
    // configuration from the process as it stands at that moment.
    world.process.setBundleIdentifier(std::string(kAcceptanceBundleIdentifier));
    const auto service = world.make(EventsTestExperience::restoreOnly);
    const AuthSession live = world.session("anna", kEventsAnna, false);
    ASSERT_TRUE(service->adoptSession(live, false));
    EXPECT_FALSE(service->isManualSignOutAllowed());
    (void)service->signOut();
    world.time.runUntilIdle();
    EXPECT_EQ(service->state().get(), SupabaseAuthState::failed(std::string(kEventsAcceptanceMessage)));
    EXPECT_EQ(service->activeSessionSnapshot(), live);
    EXPECT_FALSE(service->sessionIsRetired());
}

TEST(SupabaseAuthServiceEvents, AnAcceptanceBuildWithoutItsConfigurationFailsAtOnceWithoutALookup) {
    testsupport::SupabaseAuthServiceWorld world;
    int lookups = 0;
    // Any lookup bumps `lookups` and then throws, so a zero count proves the failure was published
    // without the service ever asking for a session.
    world.operations.resolveSession = [&lookups]() -> concurrency::Task<AuthSession> {
        ++lookups;
        throw std::runtime_error("unexpected");
        co_return AuthSession{};
    };
    const auto service =
        world.make(EventsTestExperience::restoreOnly, BakedClientConfig::ClientAuthMode::jwtOnly, true);
    world.time.runUntilIdle();
    EXPECT_EQ(service->state().get(), SupabaseAuthState::failed(std::string(kEventsAcceptanceMessage)));
    EXPECT_EQ(lookups, 0);
}

TEST(SupabaseAuthServiceEvents, TwoQuickSignOutsClearAtOnceAndReachTheBackendInOrder) {
    testsupport::SupabaseAuthServiceWorld world;
    std::vector<int> backendCalls;
    int started = 0;
    // The first backend call takes 300 ms and the second 100 ms. If the two ran side by side, call
    // 2 would finish at 100 ms, before call 1 at 300 ms, and record {2, 1}. The expected {1, 2}
    // shows that the second waits for the first (300 + 100 = 400 ms, inside the 1 s advance).
    world.operations.signOut = [&]() -> concurrency::Task<void> {
        const int call = ++started;
        const auto backendDelay = std::chrono::milliseconds(call == 1 ? 300 : 100);
        co_await concurrency::sleepFor(backendDelay);
        backendCalls.push_back(call);
        throw std::runtime_error("backend refused the logout"); // discarded: the local sign-out has happened
    };
    const auto service = world.make(EventsTestExperience::emailRegistration);
    AuthSession live = world.session("anna", kEventsAnna, false);
    live.user.email = "anna@example.com";
    world.storedSession = live;
    ASSERT_TRUE(service->adoptSession(live, false));
    EXPECT_TRUE(service->isManualSignOutAllowed());

    const auto first = service->signOut();
    // These checks run before any virtual time passes, so the local sign-out takes effect before
    // the backend is awaited.
    EXPECT_EQ(service->state().get(), SupabaseAuthState::signedOut());
    EXPECT_FALSE(service->hasAuthenticatedSession());
    EXPECT_TRUE(service->sessionIsRetired());
    const auto second = service->signOut();
    world.time.advance(std::chrono::seconds(1));
    ASSERT_TRUE(first.isDone() && second.isDone());
    EXPECT_FALSE(first.failed());
    EXPECT_EQ(backendCalls, (std::vector{1, 2}));
    // Only one of the two sign-outs may publish the terminal state and log `sign_out`; the other
    // is logged as stale. Both backend refusals are discarded, so `first` does not fail.
    EXPECT_EQ(world.log.count("sign_out_terminal_ignored_stale"), 1u);
    EXPECT_EQ(world.log.count("sign_out"), 1u);
    EXPECT_EQ(world.log.count("sign_out_backend_error_discarded"), 2u);
    EXPECT_FALSE(world.storedSession);
    EXPECT_FALSE(service->authCredentialGeneration().isObservationBlocked());
}

// Returns the value of the first field keyed "source", or an empty string when the record has
// none.
std::string eventSourceOf(const platform::LogRecord& record) {
    for (const platform::LogField& field : record.fields) {
        if (field.key == "source") {
            return field.value;
        }
    }
    return {};
}

// One auth event against a service whose live, stored session belongs to Anna.
struct EventCase {
    const char* name;
    AuthChangeEvent event;
    // Which session travels with the event: none, the live session itself, a fresh token for the
    // same user (version "2", two hours), or a different user.
    enum class Carried { none, live, anna, boris } carried;
    bool storedStillVerified; // the live session still reads back from storage
    bool otpVerification;     // an e-mail code verification is provisional
    const char* line;         // expected log line, or nullptr
    bool expectAuthenticated; // afterwards
    bool expectRetired;
    // Left empty, the state is not checked.
    std::optional<SupabaseAuthState> expectState;
};

TEST(SupabaseAuthServiceEvents, EachAuthEventKeepsTheSessionCurrentOrRefusesIt) {
    const SupabaseAuthState named = SupabaseAuthState::signedIn("anna@example.com");
    const EventCase cases[] = {
        {"signed out while still stored", AuthChangeEvent::signedOut, EventCase::Carried::none, true, false,
         "signed_out_event_ignored_verified_session_still_stored", true, false, named},
        {"signed out after the item went", AuthChangeEvent::signedOut, EventCase::Carried::none, false, false, nullptr,
         false, true, SupabaseAuthState::signedOut()},
        {"token refreshed during a code verification", AuthChangeEvent::tokenRefreshed, EventCase::Carried::anna, true,
         true, "auth_event_suppressed_for_otp_verification", true, false, named},
        {"token refreshed", AuthChangeEvent::tokenRefreshed, EventCase::Carried::anna, true, false, nullptr, true,
         false, named},
        {"signed in as someone else while the live session is stored", AuthChangeEvent::signedIn,
         EventCase::Carried::boris, true, false, "retired_session_event_ignored_not_stored", true, false, named},
        {"signed in as someone else after the live session went", AuthChangeEvent::signedIn, EventCase::Carried::boris,
         false, false, "retired_session_quarantined", false, true, SupabaseAuthState::signedOut()},
        {"initial session without one while stored", AuthChangeEvent::initialSession, EventCase::Carried::none, true,
         false, nullptr, false, false, SupabaseAuthState::signedOut()},
        {"user deleted", AuthChangeEvent::userDeleted, EventCase::Carried::live, true, false, nullptr, false, true,
         SupabaseAuthState::signedOut()},
        {"password recovery", AuthChangeEvent::passwordRecovery, EventCase::Carried::live, true, false, nullptr, true,
         false, named},
        {"user updated without a session", AuthChangeEvent::userUpdated, EventCase::Carried::none, true, false, nullptr,
         true, false, named},
    };
    // Each case gets its own world and service, so no state leaks from one case into the next.
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SupabaseAuthServiceWorld world;
        const auto service = world.make(EventsTestExperience::emailRegistration);
        AuthSession live = world.session("anna", kEventsAnna, false);
        live.user.email = "anna@example.com";
        world.storedSession = live;
        ASSERT_TRUE(service->adoptSession(live, false));
        // Clearing storage after adoption makes the fixture's `verifyStoredSession` fail, as if
        // the stored item had been deleted meanwhile.
        if (!c.storedStillVerified) {
            world.storedSession.reset();
        }
        if (c.otpVerification) {
            // An engaged verification, even a default-constructed one, is enough to mark the
            // session as provisional.
            service->activeOTPVerification() = SupabaseAuthService::ActiveOTPVerification{};
        }
        std::optional<AuthSession> carried;
        switch (c.carried) {
        case EventCase::Carried::none:
            break;
        case EventCase::Carried::live:
            carried = live;
            break;
        case EventCase::Carried::anna:
            // The same subject and user, but version "2" gives a different access token and
            // refresh token ("refresh-anna2"), so adopting it is visible in the snapshot.
            carried = world.session("anna", kEventsAnna, false, std::chrono::hours(2), "2");
            carried->user.email = "anna@example.com";
            break;
        case EventCase::Carried::boris:
            carried = world.session("boris", kEventsBoris, false);
            break;
        }
        service->handleAuthEvent(c.event, carried);
        world.time.runUntilIdle();
        if (c.line) {
            ASSERT_TRUE(world.log.contains(c.line));
            // Both cases with the other user must say they came from a signed-in event.
            if (c.carried == EventCase::Carried::boris) {
                EXPECT_EQ(eventSourceOf(*world.log.last(c.line)), "auth_event_signed_in");
            }
        }
        EXPECT_EQ(service->hasAuthenticatedSession(), c.expectAuthenticated);
        EXPECT_EQ(service->sessionIsRetired(), c.expectRetired);
        if (c.expectState) {
            EXPECT_EQ(service->state().get(), *c.expectState);
        }
        // A suppressed refresh during code verification is the one refresh case that must leave
        // the live snapshot alone.
        if (c.event == AuthChangeEvent::tokenRefreshed && !c.otpVerification) {
            EXPECT_EQ(service->activeSessionSnapshot(), carried); // the refreshed token is the live one now
        }
    }
}

TEST(SupabaseAuthServiceEvents, AnAnonymousInitialSessionPublishesSignedOutNotSignedIn) {
    testsupport::SupabaseAuthServiceWorld world;
    const auto service = world.make(EventsTestExperience::emailRegistration);
    // Seeds an earlier failure so the test can show that an anonymous initial session replaces it.
    service->state() = SupabaseAuthState::failed("earlier failure");
    service->handleAuthEvent(AuthChangeEvent::initialSession, world.session("anon", kEventsBoris, true));
    EXPECT_EQ(service->state().get(), SupabaseAuthState::signedOut());
    // The anonymous session is still held and its user adopted, even though the published state
    // reads as signed out.
    EXPECT_TRUE(service->hasAnonymousSession());
    EXPECT_EQ(service->activeSessionUserID().get(), kEventsBoris);
}

TEST(SupabaseAuthServiceEvents, TheClientsRefreshEventsKeepTheLiveSessionCurrentAndAreJournaled) {
    testsupport::AuthBackendWorld world;
    // A 120 s token lifetime against the 90 s refresh margin puts the first refresh within a short
    // virtual-time advance.
    world.backend.setAccessTokenLifetime(std::chrono::seconds(120));
    const auto service = world.makeOnBackend(EventsTestExperience::automaticAnonymous);
    ASSERT_TRUE(world.pump([&] { return service->hasAuthenticatedSession() && world.client->isAutoRefreshRunning(); }));
    const AuthSession first = *service->activeSessionSnapshot();
    // Clearing the journal events leaves only those produced by the refresh for the checks below.
    world.events.clear();

    world.time.advance(std::chrono::seconds(31)); // the next tick finds 89 s left and refreshes
    ASSERT_TRUE(world.pump([&] { return service->activeSessionSnapshot()->accessToken != first.accessToken; }));
    EXPECT_EQ(service->activeSessionSnapshot(), world.stored());
    EXPECT_EQ(service->activeSessionUserID().get(), first.user.id);
    const auto features = world.eventsNamed("support_feature");
    ASSERT_FALSE(features.empty());
    EXPECT_EQ(features.back().fields.at("feature_phase"), "access_token_refresh");
    EXPECT_EQ(features.back().fields.at("feature_route"), "cloud");
    EXPECT_EQ(features.back().fields.at("feature_outcome"), "unknown");
    EXPECT_EQ(features.back().fields.at("feature_reason"), "sdk_event");

    // A bearer taken now is the refreshed one, and its identity is the admitted one.
    auto bearer = concurrency::spawn(world.time.main(), service->resolveSession());
    ASSERT_TRUE(world.pumpTask(bearer));
    ASSERT_TRUE(bearer.get());
    EXPECT_EQ(*bearer.get(), world.stored()->accessToken);
    // The bearer must be accepted for the current credential generation, which shows the refresh
    // did not move identity tracking onto a new generation.
    EXPECT_TRUE(service->captureCredentialIdentity(*bearer.get(), service->authCredentialGeneration().current()));
}

} // namespace
} // namespace orvane
