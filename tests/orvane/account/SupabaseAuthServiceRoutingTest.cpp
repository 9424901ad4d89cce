// What the transcription manager asks of the account: the routing authorization and the preparation before a
// recording.
#include "concurrency/Spawn.h"
#include "tests/orvane/account/SupabaseAuthServiceFixture.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// kRoutingOther is written as the published user to make it disagree with the installed session's
// user.
const platform::Uuid kRoutingUser = *platform::Uuid::parse("31111111-2222-4333-8444-555555555555");
const platform::Uuid kRoutingOther = *platform::Uuid::parse("41111111-2222-4333-8444-555555555555");

// The token is present only when the session is unexpired, not retired and owned by the published
// user; any one failing condition drops it. The snapshot's generation always matches the service's
// current credential generation.
TEST(SupabaseAuthServiceRouting, TheSnapshotCarriesTheLiveTokenOnlyForAnUnexpiredUnretiredSessionOfThePublishedUser) {
    struct Case {
        const char* name;
        std::chrono::seconds lifetime;
        bool retire;
        bool otherUserPublished;
        bool token;
    };
    const Case cases[] = {
        {"live", std::chrono::hours(1), false, false, true},
        {"expired", std::chrono::seconds(-1), false, false, false},
        {"retired", std::chrono::hours(1), true, false, false},
        {"another user published", std::chrono::hours(1), false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SupabaseAuthServiceWorld world;
        const auto service = world.make(AppAuthenticationExperience::emailRegistration);
        // Checked on every case before a session is installed: with nobody signed in the snapshot
        // has no token.
        EXPECT_FALSE(service->routingAuthorizationSnapshot().token); // nobody signed in
        const auto session = world.session("anna", kRoutingUser, false, c.lifetime);
        service->installActiveSession(session);
        if (c.otherUserPublished)
            service->activeSessionUserID() = kRoutingOther;
        if (c.retire)
            service->retireSession();
        const auto snapshot = service->routingAuthorizationSnapshot();
        EXPECT_EQ(snapshot.generation, service->authCredentialGeneration().current());
        // When present, the token is the installed session's own access token.
        EXPECT_EQ(snapshot.token, c.token ? std::optional(session.accessToken) : std::nullopt);
    }
}

// The threshold is 30 s: with 31 s left there is no lookup, while 30 s left or an expiry already
// past gives exactly one. A failing or hanging preparation is caught by the isDone and failed
// checks.
TEST(SupabaseAuthServiceRouting, ARecordingRefreshesOnlyASessionAboutToExpire) {
    struct Case {
        const char* name;
        std::chrono::seconds lifetime;
        int lookups;
    };
    const Case cases[] = {
        {"an hour left", std::chrono::hours(1), 0},
        {"31 s left", std::chrono::seconds(31), 0},
        {"30 s left", std::chrono::seconds(30), 1},
        {"expired", std::chrono::seconds(-5), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SupabaseAuthServiceWorld world;
        int lookups = 0;
        std::optional<AuthSession> live;
        // The lookup returns whatever live holds when it runs; live is set after make and before
        // the preparation is spawned.
        world.operations.resolveSession = [&]() -> concurrency::Task<AuthSession> {
            ++lookups;
            co_return *live;
        };
        const auto service = world.make(AppAuthenticationExperience::emailRegistration);
        live = world.session("anna", kRoutingUser, false, c.lifetime);
        service->installActiveSession(*live);
        auto preparing = concurrency::spawn(world.time.main(), service->prepareForRecordingSession());
        world.time.runUntilIdle();
        EXPECT_TRUE(preparing.isDone());
        EXPECT_FALSE(preparing.failed());
        EXPECT_EQ(lookups, c.lookups);
    }
}

// With no session installed, preparation finishes without a lookup, so the throwing script is
// never reached.
TEST(SupabaseAuthServiceRouting, WithoutAnAuthenticatedSessionARecordingRefreshesNothing) {
    testsupport::SupabaseAuthServiceWorld world;
    int lookups = 0;
    world.operations.resolveSession = [&]() -> concurrency::Task<AuthSession> {
        ++lookups;
        throw std::runtime_error("no session");
    };
    const auto service = world.make(AppAuthenticationExperience::emailRegistration);
    auto preparing = concurrency::spawn(world.time.main(), service->prepareForRecordingSession());
    world.time.runUntilIdle();
    EXPECT_TRUE(preparing.isDone());
    EXPECT_EQ(lookups, 0);
}

} // namespace
} // namespace orvane
