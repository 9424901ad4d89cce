#include "orvane/account/HostedBackendAuthRestClient.h"

#include "orvane/account/BackendAccessToken.h"
#include "orvane/account/HostedBackendAuthError.h"
#include "tests/orvane/account/AuthBackendWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testsupport::AuthBackendWorld;
using testsupport::FakeAuthScript;
using testsupport::TestResponse;

template <class T>
std::optional<HostedBackendAuthErrorCode> restClientFailureCode(const concurrency::TaskHandle<T>& handle) {
    try {
        handle.get();
    } catch (const HostedBackendAuthError& error) {
        return error.code();
    } catch (...) {
    }
    return std::nullopt;
}

// Drains the events the client has said so far.
std::vector<AuthChangeEvent> restClientEvents(AuthBackendWorld& world) {
    std::vector<AuthChangeEvent> events;
    auto changes = world.client->authStateChanges();
    auto drain = [](concurrency::AsyncChannel<AuthStateChange> channel,
                    std::vector<AuthChangeEvent>& into) -> concurrency::Task<void> {
        while (channel.bufferedCount() > 0) {
            if (auto change = co_await channel.next()) {
                into.push_back(change->event);
            }
        }
    };
    auto handle = concurrency::spawn(world.time.main(), drain(changes, events));
    world.time.runUntilIdle();
    EXPECT_TRUE(handle.isDone());
    return events;
}

TEST(HostedBackendAuthRestClient, AnAnonymousSignUpStoresTheSessionAndSaysSignedIn) {
    AuthBackendWorld world;
    auto handle = concurrency::spawn(world.time.main(), world.client->signInAnonymously());
    ASSERT_TRUE(world.pumpTask(handle));
    const AuthSession session = handle.get();
    EXPECT_TRUE(session.user.isAnonymous);
    EXPECT_TRUE(isValidBackendAccessToken(session.accessToken, world.time.wallNow(),
                                          std::string(testsupport::kWorldProjectURL) + "/auth/v1"));
    EXPECT_EQ(world.stored(), session);
    EXPECT_EQ(restClientEvents(world), std::vector{AuthChangeEvent::signedIn});
    const auto signUps = world.backend.requests("/auth/v1/signup");
    ASSERT_EQ(signUps.size(), 1u);
    EXPECT_EQ(signUps[0].headers.get("apikey"), world.backend.anonKey());
    EXPECT_EQ(signUps[0].headers.get("Authorization"), "Bearer " + world.backend.anonKey());
    EXPECT_EQ(world.backend.keyViolations(), 0u);
}

TEST(HostedBackendAuthRestClient, WithNothingStoredTheCurrentSessionIsMissingWithoutAskingTheBackend) {
    AuthBackendWorld world;
    auto handle = concurrency::spawn(world.time.main(), world.client->currentSession());
    ASSERT_TRUE(world.pumpTask(handle));
    EXPECT_EQ(restClientFailureCode(handle), HostedBackendAuthErrorCode::sessionMissing);
    EXPECT_TRUE(world.backend.requests().empty());
}

TEST(HostedBackendAuthRestClient, AStoredSessionWithTimeLeftIsHandedOutAsItIs) {
    AuthBackendWorld world;
    const AuthSession seeded = world.seedStoredSession(world.backend.addUser(true));
    auto handle = concurrency::spawn(world.time.main(), world.client->currentSession());
    ASSERT_TRUE(world.pumpTask(handle));
    EXPECT_EQ(handle.get(), seeded);
    EXPECT_TRUE(world.backend.requests().empty());
}

TEST(HostedBackendAuthRestClient, AnExpiringSessionIsRefreshedOnceForConcurrentCallersAndRotated) {
    AuthBackendWorld world;
    world.backend.setAccessTokenLifetime(std::chrono::seconds(60)); // inside the refresh margin
    const AuthSession seeded = world.seedStoredSession(world.backend.addUser(true));
    world.backend.setAccessTokenLifetime(std::chrono::hours(1));
    world.backend.script("/auth/v1/token", FakeAuthScript{1, std::nullopt, std::chrono::milliseconds(100)});
    auto first = concurrency::spawn(world.time.main(), world.client->currentSession());
    auto second = concurrency::spawn(world.time.main(), world.client->currentSession());
    ASSERT_TRUE(world.pump([&] { return first.isDone() && second.isDone(); }));
    const AuthSession refreshed = first.get();
    EXPECT_EQ(second.get(), refreshed);
    EXPECT_NE(refreshed.accessToken, seeded.accessToken);
    EXPECT_NE(refreshed.refreshToken, seeded.refreshToken);
    EXPECT_EQ(refreshed.user.id, seeded.user.id);
    EXPECT_EQ(world.stored(), refreshed);
    EXPECT_EQ(world.backend.requestCount("/auth/v1/token"), 1u);
    EXPECT_EQ(restClientEvents(world), std::vector{AuthChangeEvent::tokenRefreshed});
}

TEST(HostedBackendAuthRestClient, ARefreshRefusedForGoodRemovesTheSessionAndATransientFailureKeepsIt) {
    struct Case {
        const char* name;
        bool revoke;
        std::optional<int> status; // scripted answer of the token endpoint
        HostedBackendAuthErrorCode code;
        bool keptStored;
    };
    const Case cases[] = {
        {"revoked refresh token", true, std::nullopt, HostedBackendAuthErrorCode::refreshRejected, false},
        {"service unavailable", false, 503, HostedBackendAuthErrorCode::requestRefused, true},
        {"rate limited", false, 429, HostedBackendAuthErrorCode::requestRefused, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthBackendWorld world;
        world.backend.setAccessTokenLifetime(std::chrono::seconds(0)); // expired on arrival
        world.seedStoredSession(world.backend.addUser(true));
        if (c.revoke) {
            world.backend.revokeRefreshTokens();
        }
        if (c.status) {
            TestResponse refused;
            refused.status = *c.status;
            refused.body = R"({"code":503,"error_code":"unavailable","msg":"try later"})";
            world.backend.script("/auth/v1/token", FakeAuthScript{1, refused});
        }
        auto handle = concurrency::spawn(world.time.main(), world.client->currentSession());
        ASSERT_TRUE(world.pumpTask(handle));
        EXPECT_EQ(restClientFailureCode(handle), c.code);
        EXPECT_EQ(world.stored().has_value(), c.keptStored);
        EXPECT_EQ(restClientEvents(world),
                  c.keptStored ? std::vector<AuthChangeEvent>{} : std::vector{AuthChangeEvent::signedOut});
    }
}

TEST(HostedBackendAuthRestClient, AConnectionDroppedBeforeAnAnswerIsATransportFailure) {
    AuthBackendWorld world;
    TestResponse dropped;
    dropped.fault = TestResponse::Fault::closeBeforeHead;
    world.backend.script("/auth/v1/signup", FakeAuthScript{1, dropped});
    auto handle = concurrency::spawn(world.time.main(), world.client->signInAnonymously());
    ASSERT_TRUE(world.pumpTask(handle));
    EXPECT_EQ(restClientFailureCode(handle), HostedBackendAuthErrorCode::transportFailed);
    EXPECT_FALSE(world.stored());
    EXPECT_TRUE(restClientEvents(world).empty());
}

TEST(HostedBackendAuthRestClient, AnUndecodableStoredItemCountsAsNoSessionAndIsRemoved) {
    AuthBackendWorld world;
    const std::string garbage = "{\"access_token\":";
    world.chain.storage().store(testsupport::kWorldSessionKey, platform::KeychainData(garbage.begin(), garbage.end()));
    auto handle = concurrency::spawn(world.time.main(), world.client->currentSession());
    ASSERT_TRUE(world.pumpTask(handle));
    EXPECT_EQ(restClientFailureCode(handle), HostedBackendAuthErrorCode::sessionMissing);
    EXPECT_FALSE(world.chain.storage().retrieve(testsupport::kWorldSessionKey));
    EXPECT_TRUE(world.log.contains("auth_stored_session_undecodable"));
}

TEST(HostedBackendAuthRestClient, TheAutomaticRefreshRenewsASessionAsItNearsExpiryAndStopsWhenAsked) {
    AuthBackendWorld world;
    world.backend.setAccessTokenLifetime(std::chrono::seconds(150));
    const AuthSession seeded = world.seedStoredSession(world.backend.addUser(true));
    auto started = concurrency::spawn(world.time.main(), world.client->startAutoRefresh());
    ASSERT_TRUE(world.pumpTask(started));
    EXPECT_TRUE(world.client->isAutoRefreshRunning());
    EXPECT_EQ(world.backend.requestCount("/auth/v1/token"), 0u); // 150 s left: outside the margin

    world.time.advance(std::chrono::seconds(30)); // 120 s left: still outside
    world.time.runUntilIdle();
    EXPECT_EQ(world.backend.requestCount("/auth/v1/token"), 0u);

    world.time.advance(std::chrono::seconds(30)); // 90 s left: refreshed on this tick
    ASSERT_TRUE(world.pump([&] { return world.stored() && world.stored()->accessToken != seeded.accessToken; }));
    EXPECT_EQ(world.backend.requestCount("/auth/v1/token"), 1u);

    auto stopped = concurrency::spawn(world.time.main(), world.client->stopAutoRefresh());
    world.time.runUntilIdle();
    ASSERT_TRUE(stopped.isDone());
    EXPECT_FALSE(world.client->isAutoRefreshRunning());
    world.time.advance(std::chrono::hours(2));
    world.time.runUntilIdle();
    EXPECT_EQ(world.backend.requestCount("/auth/v1/token"), 1u);
}

TEST(HostedBackendAuthRestClient, SigningOutRemovesTheLocalSessionWhateverTheBackendAnswers) {
    struct Case {
        const char* name;
        std::optional<int> status; // scripted logout answer; none: the backend's own
        bool throws;
    };
    const Case cases[] = {
        {"accepted", std::nullopt, false},
        {"session unknown to the backend", 404, false},
        {"backend failure", 500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthBackendWorld world;
        const AuthSession seeded = world.seedStoredSession(world.backend.addUser(true));
        if (c.status) {
            TestResponse answer;
            answer.status = *c.status;
            world.backend.script("/auth/v1/logout", FakeAuthScript{1, answer});
        }
        auto handle = concurrency::spawn(world.time.main(), world.client->signOutLocally());
        ASSERT_TRUE(world.pumpTask(handle));
        EXPECT_EQ(handle.failed(), c.throws);
        EXPECT_FALSE(world.stored());
        const auto logouts = world.backend.requests("/auth/v1/logout");
        ASSERT_EQ(logouts.size(), 1u);
        EXPECT_EQ(logouts[0].target, "/auth/v1/logout?scope=local");
        EXPECT_EQ(logouts[0].headers.get("Authorization"), "Bearer " + seeded.accessToken);
        EXPECT_EQ(restClientEvents(world), std::vector{AuthChangeEvent::signedOut});
    }
}

} // namespace
} // namespace orvane
