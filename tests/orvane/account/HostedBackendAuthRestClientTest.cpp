/*
 * Exercises the hosted auth REST client against a simulated backend, keychain and clock, all held
 * by AuthBackendWorld. Each test spawns a client coroutine on the world's main executor and pumps
 * simulated time until the task finishes. It then checks the session or error code the task ended
 * with, what the store holds, which requests the fake backend recorded, and which auth-change
 * events the client emitted. Small helpers turn a finished task into its HostedBackendAuthError
 * code or whole error, drain the buffered events, and parse a recorded request body.
 */
#include "orvane/account/HostedBackendAuthRestClient.h"

#include "orvane/account/HostedBackendAuthError.h"
#include "orvane/foundation/BackendAccessToken.h"
#include "tests/orvane/account/AuthBackendWorld.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

using testsupport::AuthBackendWorld;
using testsupport::FakeAuthScript;
using testsupport::FakeAuthUser;
using testsupport::TestResponse;

// Calling get on a finished handle rethrows whatever the task ended with. A HostedBackendAuthError
// yields its code, while any other exception and a normal finish both give nullopt, so through
// this helper a success cannot be told apart from a foreign exception.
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
    // The tests call this after the events happened and expect to see them, so the channel taken
    // here is read only for what it already holds.
    auto changes = world.client->authStateChanges();
    auto drain = [](concurrency::AsyncChannel<AuthStateChange> channel,
                    std::vector<AuthChangeEvent>& into) -> concurrency::Task<void> {
        // The loop stops as soon as the buffer is empty, so the drain never suspends waiting for
        // an event that may never come.
        while (channel.bufferedCount() > 0) {
            if (auto change = co_await channel.next()) {
                into.push_back(change->event);
            }
        }
    };
    // The drain runs on the simulated main executor and only makes progress when runUntilIdle is
    // called. The isDone check below catches a drain left suspended inside next.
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
    // The access token must still be valid at the simulated wall time and must name the project's
    // /auth/v1 path as its issuer.
    EXPECT_TRUE(isValidBackendAccessToken(session.accessToken, world.time.wallNow(),
                                          std::string(testsupport::kWorldProjectURL) + "/auth/v1"));
    // The session is written to the store before the task completes, so it can be compared here
    // right after pumping.
    EXPECT_EQ(world.stored(), session);
    EXPECT_EQ(restClientEvents(world), std::vector{AuthChangeEvent::signedIn});
    const auto signUps = world.backend.requests("/auth/v1/signup");
    ASSERT_EQ(signUps.size(), 1u);
    // Without a session the anonymous key serves as both the apikey header and the bearer
    // credential.
    EXPECT_EQ(signUps[0].headers.get("apikey"), world.backend.anonKey());
    EXPECT_EQ(signUps[0].headers.get("Authorization"), "Bearer " + world.backend.anonKey());
    EXPECT_EQ(world.backend.keyViolations(), 0u);
}

TEST(HostedBackendAuthRestClient, WithNothingStoredTheCurrentSessionIsMissingWithoutAskingTheBackend) {
    AuthBackendWorld world;
    auto handle = concurrency::spawn(world.time.main(), world.client->currentSession());
    ASSERT_TRUE(world.pumpTask(handle));
    // An empty store fails fast with sessionMissing. The empty request list shows that no refresh
    // or lookup was attempted.
    EXPECT_EQ(restClientFailureCode(handle), HostedBackendAuthErrorCode::sessionMissing);
    EXPECT_TRUE(world.backend.requests().empty());
}

TEST(HostedBackendAuthRestClient, NoSessionAndAStoreThatRefusesComeBackAsValuesAndAreThrownByTheThrowingFace) {
    using IdleCounter = TavrinIdleActivityCounters::Counter;
    struct Case {
        const char* name;
        bool refuseRead;
        HostedBackendAuthErrorCode code;
        std::uint64_t readErrors;
    };
    for (const Case& c : {Case{"nothing stored", false, HostedBackendAuthErrorCode::sessionMissing, 0},
                          Case{"store unreachable", true, HostedBackendAuthErrorCode::storageFailed, 1}}) {
        SCOPED_TRACE(c.name);
        AuthBackendWorld world;
        if (c.refuseRead) {
            // Makes the next keychain copy fail with the given status, so the stored session
            // cannot be read at all.
            world.keychain.failNext(platform::sim::SimKeychain::Operation::copy, -25291);
        }
        auto result = concurrency::spawn(world.time.main(), world.client->currentSessionResult());
        ASSERT_TRUE(world.pumpTask(result));
        const auto answer = result.get();
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().code(), c.code);
        // Only the refused read increments the keychain read-error counter. A store that is simply
        // empty is not an error.
        EXPECT_EQ(world.counters.value(IdleCounter::keychainReadErrors), c.readErrors);

        if (c.refuseRead) {
            // Armed again so the throwing call meets the same refusal as the value-returning call
            // above.
            world.keychain.failNext(platform::sim::SimKeychain::Operation::copy, -25291);
        }
        auto thrown = concurrency::spawn(world.time.main(), world.client->currentSession());
        ASSERT_TRUE(world.pumpTask(thrown));
        EXPECT_EQ(restClientFailureCode(thrown), c.code);
        // Neither failure leads to a backend request, whether the store was empty or unreadable.
        EXPECT_TRUE(world.backend.requests().empty());
    }
}

TEST(HostedBackendAuthRestClient, AStoredSessionWithTimeLeftIsHandedOutAsItIs) {
    AuthBackendWorld world;
    const AuthSession seeded = world.seedStoredSession(world.backend.addUser(true));
    auto handle = concurrency::spawn(world.time.main(), world.client->currentSession());
    ASSERT_TRUE(world.pumpTask(handle));
    // A session outside the refresh margin comes back equal to the seeded one, and no request is
    // made.
    EXPECT_EQ(handle.get(), seeded);
    EXPECT_TRUE(world.backend.requests().empty());
}

TEST(HostedBackendAuthRestClient, AnExpiringSessionIsRefreshedOnceForConcurrentCallersAndRotated) {
    AuthBackendWorld world;
    // Only the seeded session gets the 60 s lifetime. The lifetime is reset before the refresh, so
    // the refreshed token lasts an hour.
    world.backend.setAccessTokenLifetime(std::chrono::seconds(60)); // inside the refresh margin
    const AuthSession seeded = world.seedStoredSession(world.backend.addUser(true));
    world.backend.setAccessTokenLifetime(std::chrono::hours(1));
    // Holds the token answer back 100 ms, so the second caller arrives while the first refresh is
    // still in flight.
    world.backend.script("/auth/v1/token", FakeAuthScript{1, std::nullopt, std::chrono::milliseconds(100)});
    auto first = concurrency::spawn(world.time.main(), world.client->currentSession());
    auto second = concurrency::spawn(world.time.main(), world.client->currentSession());
    // Both callers receive the same refreshed session, and only one token request is sent. The
    // second caller joins the refresh already running instead of starting its own.
    ASSERT_TRUE(world.pump([&] { return first.isDone() && second.isDone(); }));
    const AuthSession refreshed = first.get();
    EXPECT_EQ(second.get(), refreshed);
    // Refresh rotates both tokens but keeps the user.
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
        // A missing status means the backend's own answer, which is a refusal once the refresh
        // tokens are revoked.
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
        // A zero lifetime makes the seeded session already expired, so currentSession must refresh
        // before answering.
        world.backend.setAccessTokenLifetime(std::chrono::seconds(0)); // expired on arrival
        world.seedStoredSession(world.backend.addUser(true));
        if (c.revoke) {
            world.backend.revokeRefreshTokens();
        }
        if (c.status) {
            TestResponse refused;
            refused.status = *c.status;
            // The same body is sent for both statuses. What the client sees as the outcome comes
            // from refused.status.
            refused.body = R"({"code":503,"error_code":"unavailable","msg":"try later"})";
            world.backend.script("/auth/v1/token", FakeAuthScript{1, refused});
        }
        auto handle = concurrency::spawn(world.time.main(), world.client->currentSession());
        ASSERT_TRUE(world.pumpTask(handle));
        EXPECT_EQ(restClientFailureCode(handle), c.code);
        // A permanent refusal removes the session and emits signedOut. A 503 or 429 keeps the
        // session stored and emits nothing, so a later call can try again.
        EXPECT_EQ(world.stored().has_value(), c.keptStored);
        EXPECT_EQ(restClientEvents(world),
                  c.keptStored ? std::vector<AuthChangeEvent>{} : std::vector{AuthChangeEvent::signedOut});
    }
}

// An older backend gives the lifetime of a session instead of its expiry. A lifetime that no clock arithmetic can hold
// makes the answer unusable instead of wrapping the expiry into the past or the far future.
TEST(HostedBackendAuthRestClient, ALifetimeBeyondAnyExpiryMakesTheAnswerUnusable) {
    struct Case {
        const char* lifetime;
        bool usable;
    };
    // The first value is an ordinary hour. The next ones sit at or beyond the limits of 64-bit
    // integers, which any expiry sum would overflow.
    const Case cases[] = {
        {"3600", true},
        {"9223372036854775807", false},
        {"-9223372036854775808", false},
        {"18446744073709551615", false},
        {"253402300799", false}, // the latest expiry itself, counted from now
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lifetime);
        AuthBackendWorld world;
        TestResponse session;
        session.headers = {{"Content-Type", "application/json"}};
        // The lifetime is spliced into the JSON unquoted, so each value reaches the parser as a
        // number exactly as written.
        session.body = std::string(R"({"access_token":"a.b.c","refresh_token":"r","expires_in":)") + c.lifetime +
                       R"(,"user":{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","is_anonymous":true}})";
        world.backend.script("/auth/v1/signup", FakeAuthScript{1, session});
        auto handle = concurrency::spawn(world.time.main(), world.client->signInAnonymously());
        ASSERT_TRUE(world.pumpTask(handle));
        if (c.usable) {
            const auto now =
                std::chrono::duration_cast<std::chrono::seconds>(world.time.wallNow().time_since_epoch()).count();
            // A usable lifetime is added to the current wall time in whole seconds. For example,
            // if now is 1000 s past the epoch, the expiry is 4600.
            EXPECT_EQ(handle.get().expiresAt, now + 3600);
        } else {
            // An unusable lifetime rejects the whole answer, and nothing is stored.
            EXPECT_EQ(restClientFailureCode(handle), HostedBackendAuthErrorCode::invalidResponse);
            EXPECT_FALSE(world.stored());
        }
    }
}

TEST(HostedBackendAuthRestClient, AConnectionDroppedBeforeAnAnswerIsATransportFailure) {
    AuthBackendWorld world;
    TestResponse dropped;
    // The fake backend closes the connection before sending any response head.
    dropped.fault = TestResponse::Fault::closeBeforeHead;
    world.backend.script("/auth/v1/signup", FakeAuthScript{1, dropped});
    auto handle = concurrency::spawn(world.time.main(), world.client->signInAnonymously());
    ASSERT_TRUE(world.pumpTask(handle));
    // A dropped connection is reported as transportFailed rather than as a refusal, and it neither
    // stores a session nor emits any event.
    EXPECT_EQ(restClientFailureCode(handle), HostedBackendAuthErrorCode::transportFailed);
    EXPECT_FALSE(world.stored());
    EXPECT_TRUE(restClientEvents(world).empty());
}

TEST(HostedBackendAuthRestClient, AnUndecodableStoredItemCountsAsNoSessionAndIsRemoved) {
    AuthBackendWorld world;
    // A truncated JSON object is written straight into storage under the session key, bypassing
    // the client.
    const std::string garbage = "{\"access_token\":";
    world.chain.storage().store(testsupport::kWorldSessionKey, platform::KeychainData(garbage.begin(), garbage.end()));
    auto handle = concurrency::spawn(world.time.main(), world.client->currentSession());
    ASSERT_TRUE(world.pumpTask(handle));
    // An item that cannot be decoded is reported as no session. It is also deleted and logged, so
    // the next read does not meet it again.
    EXPECT_EQ(restClientFailureCode(handle), HostedBackendAuthErrorCode::sessionMissing);
    EXPECT_FALSE(world.chain.storage().retrieve(testsupport::kWorldSessionKey));
    EXPECT_TRUE(world.log.contains("auth_stored_session_undecodable"));
}

TEST(HostedBackendAuthRestClient, TheAutomaticRefreshRenewsASessionAsItNearsExpiryAndStopsWhenAsked) {
    AuthBackendWorld world;
    // A 150 s lifetime starts the session just outside the refresh margin. The steps below show
    // the margin lies above 90 s and at or below 120 s.
    world.backend.setAccessTokenLifetime(std::chrono::seconds(150));
    const AuthSession seeded = world.seedStoredSession(world.backend.addUser(true));
    auto started = concurrency::spawn(world.time.main(), world.client->startAutoRefresh());
    // startAutoRefresh is itself a task, and it must finish before the loop is reported running.
    ASSERT_TRUE(world.pumpTask(started));
    EXPECT_TRUE(world.client->isAutoRefreshRunning());
    EXPECT_EQ(world.backend.requestCount("/auth/v1/token"), 0u); // 150 s left: outside the margin

    world.time.advance(std::chrono::seconds(30)); // 120 s left: still outside
    world.time.runUntilIdle();
    EXPECT_EQ(world.backend.requestCount("/auth/v1/token"), 0u);

    world.time.advance(std::chrono::seconds(30)); // 90 s left: refreshed on this tick
    // Pumps until the stored access token differs from the seeded one, which is the point where
    // the refresh has been written to the store.
    ASSERT_TRUE(world.pump([&] { return world.stored() && world.stored()->accessToken != seeded.accessToken; }));
    EXPECT_EQ(world.backend.requestCount("/auth/v1/token"), 1u);

    // stopAutoRefresh must complete before isAutoRefreshRunning turns false.
    auto stopped = concurrency::spawn(world.time.main(), world.client->stopAutoRefresh());
    world.time.runUntilIdle();
    ASSERT_TRUE(stopped.isDone());
    EXPECT_FALSE(world.client->isAutoRefreshRunning());
    // Two hours with no new token request shows that nothing scheduled survives the stop, even
    // though the refreshed token expires within that time.
    world.time.advance(std::chrono::hours(2));
    world.time.runUntilIdle();
    EXPECT_EQ(world.backend.requestCount("/auth/v1/token"), 1u);
}

// Asks the client for the session at every TOKEN_REFRESHED, as the account's listeners do (a refreshed token changes
// the credential, which makes routing ask for a bearer): with a token that comes back already expired, every answer
// would start the next refresh.
struct RefreshFollower {
    // Counts the tokenRefreshed events seen. Each one leads to exactly one currentSession call.
    std::size_t asked = 0;
    std::vector<std::optional<HostedBackendAuthErrorCode>> outcomes; // none: a session was handed out

    // Quiet means every ask has an outcome and no event is waiting, so no refresh chain is still
    // unfolding.
    bool isQuiet(const concurrency::AsyncChannel<AuthStateChange>& changes) const {
        return asked == outcomes.size() && changes.bufferedCount() == 0;
    }
    // Holds the client weakly so this follower never keeps the client alive. The loop ends when
    // the channel yields no more changes or the client is gone.
    static concurrency::Task<void> follow(std::weak_ptr<HostedBackendAuthRestClient> weak,
                                          concurrency::AsyncChannel<AuthStateChange> changes,
                                          RefreshFollower& follower) {
        while (const auto change = co_await changes.next()) {
            const auto client = weak.lock();
            if (!client) {
                co_return;
            }
            if (change->event != AuthChangeEvent::tokenRefreshed) {
                continue;
            }
            ++follower.asked;
            try {
                (void)co_await client->currentSession();
                follower.outcomes.emplace_back(std::nullopt);
            } catch (const HostedBackendAuthError& error) {
                follower.outcomes.emplace_back(error.code());
            }
        }
    }
};

// The backend's clock runs two hours behind ours, so every token it issues for an hour has expired here on arrival.
// A refresh is not followed by another at once, by any caller: the next one waits a back-off on the clock (10 s, then
// twice as long), and a refresh that brings time left ends it.
TEST(HostedBackendAuthRestClient, ATokenThatArrivesExpiredIsRefreshedAgainOnlyAfterABackOff) {
    AuthBackendWorld world;
    const auto behind = std::chrono::hours(2);
    // Each token the backend issues takes its times from a clock two hours behind, so an hour-long
    // token has expired an hour before our own now.
    world.backend.setClock([&world, behind] { return world.time.wallNow() - behind; });
    world.seedStoredSession(world.backend.addUser(true));
    RefreshFollower follower;
    const auto changes = world.client->authStateChanges();
    // Subscribes before the first ask, so the follower sees every tokenRefreshed event from the
    // start.
    auto following = concurrency::spawn(world.time.main(), RefreshFollower::follow(world.client, changes, follower));
    const auto refreshes = [&] { return world.backend.requestCount("/auth/v1/token"); };
    // Asks once, then pumps until the ask and every follower reaction have settled. Returns the
    // ask's failure code, or nullopt for a session.
    const auto askAndSettle = [&] {
        auto handle = concurrency::spawn(world.time.main(), world.client->currentSession());
        EXPECT_TRUE(world.pump([&] { return handle.isDone() && follower.isQuiet(changes); }))
            << "the refreshes do not come to rest";
        return restClientFailureCode(handle);
    };

    // The seeded session is expired here and gets refreshed once. The follower's ask, which that
    // refresh triggered, is deferred rather than starting a second refresh at once.
    EXPECT_EQ(askAndSettle(), std::nullopt) << "the refreshed session is handed out, expired as it is";
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_EQ(follower.outcomes,
              std::vector<std::optional<HostedBackendAuthErrorCode>>{HostedBackendAuthErrorCode::refreshDeferred});
    EXPECT_TRUE(world.log.contains("auth_refresh_expired_on_arrival"));

    struct Step {
        std::chrono::seconds advance;
        std::size_t refreshes; // in all, after asking once more
    };
    // Refresh counts after each step: at 9 s the first back-off of 10 s is still running, so the
    // count stays 1. At 10 s a refresh runs and comes back expired again, so the count becomes 2
    // and the back-off doubles to 20 s. At 29 s the count is still 2, and at 30 s it reaches 3,
    // with the next back-off 40 s.
    const Step steps[] = {
        {std::chrono::seconds(9), 1},  // within the first back-off of 10 s
        {std::chrono::seconds(1), 2},  // over: refreshed, expired again; the next back-off is 20 s
        {std::chrono::seconds(19), 2}, //
        {std::chrono::seconds(1), 3},  // over again
    };
    for (const Step& step : steps) {
        world.time.advance(step.advance);
        (void)askAndSettle();
        EXPECT_EQ(refreshes(), step.refreshes) << "after " << step.advance.count() << " s more";
    }

    // The backend's clock is right again: once the back-off (40 s) is over the refresh brings time left, and the next
    // session expiring soon is refreshed without waiting.
    world.backend.setClock([&world] { return world.time.wallNow(); });
    // Once the 40 s back-off is over, the refresh uses the corrected clock, returns time left, and
    // resets the back-off.
    world.time.advance(std::chrono::seconds(40));
    EXPECT_EQ(askAndSettle(), std::nullopt);
    EXPECT_EQ(refreshes(), 4u);
    // After 59 minutes, 60 s remain on the hour-long token. That is inside the margin, and with no
    // back-off pending the client refreshes on the spot.
    world.time.advance(std::chrono::minutes(59)); // within the margin of the hour-long token
    EXPECT_EQ(askAndSettle(), std::nullopt);
    EXPECT_EQ(refreshes(), 5u);
    // The follower's ask after this last refresh received a session, so the chain ends without a
    // deferral.
    EXPECT_EQ(follower.outcomes.back(), std::nullopt);
}

// The refusal a finished task ended with, or none.
template <class T>
std::optional<HostedBackendAuthError> restClientRefusal(const concurrency::TaskHandle<T>& handle) {
    // The whole error is returned, so tests can read the HTTP status, the backend code and
    // message, and the raw body as well as the code.
    try {
        handle.get();
    } catch (const HostedBackendAuthError& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

nlohmann::json restClientRequestBody(const testsupport::RecordedRequest& request) {
    // Exceptions are turned off here, so a malformed body yields a discarded value. That value
    // equals no expected object, so the comparison fails rather than throwing.
    return nlohmann::json::parse(request.body, nullptr, false);
}

TEST(HostedBackendAuthRestClient, AMailedSignInCodeVerifiesIntoAStoredNamedSession) {
    AuthBackendWorld world;
    // The second argument lets the backend create a user for an unknown address. The case with it
    // false appears in the refusal test below.
    auto requested = concurrency::spawn(world.time.main(), world.client->signInWithEmailOTP("new@orvane.test", true));
    ASSERT_TRUE(world.pumpTask(requested));
    ASSERT_FALSE(requested.failed());
    const auto otps = world.backend.requests("/auth/v1/otp");
    ASSERT_EQ(otps.size(), 1u);
    EXPECT_EQ(otps[0].target, "/auth/v1/otp"); // no redirect address
    // The request carries the address, the creation flag, and empty data and gotrue_meta_security
    // objects, with nothing else.
    EXPECT_EQ(restClientRequestBody(otps[0]), (nlohmann::json{{"email", "new@orvane.test"},
                                                              {"create_user", true},
                                                              {"data", nlohmann::json::object()},
                                                              {"gotrue_meta_security", nlohmann::json::object()}}));
    // Asking for a code stores nothing. A session only exists after verification.
    EXPECT_FALSE(world.stored());

    // The fake backend records the code it would have mailed, so the test reads it from there.
    const std::optional<std::string> code = world.backend.lastCodeMailedTo("new@orvane.test");
    ASSERT_TRUE(code);
    auto verified = concurrency::spawn(
        world.time.main(), world.client->verifyEmailOTP("new@orvane.test", *code, EmailOTPVerificationType::email));
    ASSERT_TRUE(world.pumpTask(verified));
    const EmailOTPVerification answer = verified.get();
    ASSERT_TRUE(answer.session);
    EXPECT_FALSE(answer.session->user.isAnonymous);
    EXPECT_EQ(answer.session->user.email, "new@orvane.test");
    // The answer's user is the same as the session's user, and the session replaces nothing
    // because the store was empty.
    EXPECT_EQ(answer.user, answer.session->user);
    EXPECT_EQ(world.stored(), answer.session);
    // Only verification emits an event. The earlier code request added none to the buffer.
    EXPECT_EQ(restClientEvents(world), std::vector{AuthChangeEvent::signedIn});
    const auto verifications = world.backend.requests("/auth/v1/verify");
    ASSERT_EQ(verifications.size(), 1u);
    EXPECT_EQ(restClientRequestBody(verifications[0]),
              (nlohmann::json{{"email", "new@orvane.test"},
                              {"token", *code},
                              {"type", "email"},
                              {"gotrue_meta_security", nlohmann::json::object()}}));
    EXPECT_EQ(world.backend.keyViolations(), 0u);
}

TEST(HostedBackendAuthRestClient, OnALockedKeychainOnlyASignInTheUserAskedForShowsTheUnlockPrompt) {
    AuthBackendWorld world;
    // The keychain is locked, and it unlocks if a prompt is shown.
    world.keychain.lock(platform::sim::SimKeychain::UnlockAnswer::unlock);
    // The automatic anonymous session is background work: it fails rather than prompt.
    auto anonymous = concurrency::spawn(world.time.main(), world.client->signInAnonymously());
    ASSERT_TRUE(world.pumpTask(anonymous));
    // Background sign-in does not prompt. It fails with storageFailed instead.
    EXPECT_EQ(restClientFailureCode(anonymous), HostedBackendAuthErrorCode::storageFailed);
    EXPECT_EQ(world.keychain.promptsShown(), 0u);

    auto requested = concurrency::spawn(world.time.main(), world.client->signInWithEmailOTP("new@orvane.test", true));
    ASSERT_TRUE(world.pumpTask(requested));
    const std::optional<std::string> code = world.backend.lastCodeMailedTo("new@orvane.test");
    ASSERT_TRUE(code);
    auto verified = concurrency::spawn(
        world.time.main(), world.client->verifyEmailOTP("new@orvane.test", *code, EmailOTPVerificationType::email));
    ASSERT_TRUE(world.pumpTask(verified));
    const EmailOTPVerification answer = verified.get();
    // The verification the user started shows exactly one prompt, and the session is stored after
    // the unlock.
    EXPECT_EQ(world.keychain.promptsShown(), 1u);
    EXPECT_EQ(world.stored(), answer.session);
}

TEST(HostedBackendAuthRestClient, ARefusedCodeRequestOrCheckCarriesTheBackendsStatusCodeMessageAndBody) {
    struct Case {
        const char* name;
        bool createUser;
        bool wrongCode;
        std::chrono::seconds waitBeforeCheck;
        int status;
        const char* backendCode;
        const char* backendMessage;
    };
    const Case cases[] = {
        {"unknown address without creation", false, false, std::chrono::seconds(0), 422, "otp_disabled",
         "Signups not allowed for otp"},
        {"wrong code", true, true, std::chrono::seconds(0), 403, "otp_expired", "Token has expired or is invalid"},
        {"expired code", true, false, std::chrono::hours(2), 403, "otp_expired", "Token has expired or is invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthBackendWorld world;
        auto requested = concurrency::spawn(world.time.main(),
                                            world.client->signInWithEmailOTP("someone@orvane.test", c.createUser));
        ASSERT_TRUE(world.pumpTask(requested));
        // A refusal may come from the code request itself, as for an unknown address without
        // creation. Only when the request succeeds does the test go on to verify a code.
        std::optional<HostedBackendAuthError> refusal = restClientRefusal(requested);
        if (!refusal) {
            // Two simulated hours pass in the expired-code case, so the mailed code is stale when
            // it is checked.
            world.time.advance(c.waitBeforeCheck);
            // If no code was mailed, an empty string is sent. The test then relies on the backend
            // refusing it.
            const std::string mailed = world.backend.lastCodeMailedTo("someone@orvane.test").value_or("");
            auto verified = concurrency::spawn(
                world.time.main(), world.client->verifyEmailOTP("someone@orvane.test", c.wrongCode ? "000000" : mailed,
                                                                EmailOTPVerificationType::email));
            ASSERT_TRUE(world.pumpTask(verified));
            refusal = restClientRefusal(verified);
        }
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->code(), HostedBackendAuthErrorCode::requestRefused);
        EXPECT_EQ(refusal->httpStatus(), c.status);
        EXPECT_EQ(refusal->backendCode(), c.backendCode);
        EXPECT_EQ(refusal->backendMessage(), c.backendMessage);
        // The error message must contain the backend's own words, because callers match on that
        // text.
        EXPECT_NE(refusal->message().find(c.backendMessage), std::string::npos); // callers classify by the words
        EXPECT_NE(refusal->responseBody().find(c.backendCode), std::string::npos);
        EXPECT_FALSE(world.stored());
        EXPECT_TRUE(restClientEvents(world).empty());
    }
}

TEST(HostedBackendAuthRestClient, LinkingAnAddressUpdatesTheStoredUserAndTheChangeCodeNamesTheSameUser) {
    AuthBackendWorld world;
    const AuthSession seeded = world.seedStoredSession(world.backend.addUser(true));
    auto updated = concurrency::spawn(world.time.main(), world.client->updateUserEmail("link@orvane.test"));
    ASSERT_TRUE(world.pumpTask(updated));
    const AuthUser user = updated.get();
    EXPECT_EQ(user.id, seeded.user.id);
    // The user stays anonymous while the address change waits for confirmation, but keeps the same
    // id.
    EXPECT_TRUE(user.isAnonymous); // until the code is confirmed
    const auto puts = world.backend.requests("/auth/v1/user");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].method, "PUT");
    EXPECT_EQ(puts[0].target, "/auth/v1/user"); // no redirect address
    // Changing the address needs the stored session's access token as bearer, not the anonymous
    // key.
    EXPECT_EQ(puts[0].headers.get("Authorization"), "Bearer " + seeded.accessToken);
    EXPECT_EQ(restClientRequestBody(puts[0]), (nlohmann::json{{"email", "link@orvane.test"}}));
    // Only the user part of the stored session changes. Tokens and expiry stay as seeded.
    AuthSession expectedStored = seeded;
    expectedStored.user = user;
    EXPECT_EQ(world.stored(), expectedStored);
    EXPECT_EQ(restClientEvents(world), std::vector{AuthChangeEvent::userUpdated});

    // The confirmation code for the change is looked up under its email_change kind.
    const std::optional<std::string> code = world.backend.lastCodeMailedTo("link@orvane.test", "email_change");
    ASSERT_TRUE(code);
    auto verified =
        concurrency::spawn(world.time.main(), world.client->verifyEmailOTP("link@orvane.test", *code,
                                                                           EmailOTPVerificationType::emailChange));
    ASSERT_TRUE(world.pumpTask(verified));
    const EmailOTPVerification answer = verified.get();
    ASSERT_TRUE(answer.session);
    // Confirming the code upgrades the same user to a named one, and the resulting session
    // replaces the stored one.
    EXPECT_EQ(answer.session->user.id, seeded.user.id);
    EXPECT_FALSE(answer.session->user.isAnonymous);
    EXPECT_EQ(answer.session->user.email, "link@orvane.test");
    EXPECT_EQ(world.stored(), answer.session);
}

TEST(HostedBackendAuthRestClient, ASecureAddressChangeAnswersTheFirstConfirmationWithoutASession) {
    AuthBackendWorld world;
    // The user already has an address, so the change must be confirmed from both the new and the
    // old address.
    const AuthSession seeded = world.seedStoredSession(world.backend.addUser(false, "old@orvane.test"));
    auto updated = concurrency::spawn(world.time.main(), world.client->updateUserEmail("fresh@orvane.test"));
    ASSERT_TRUE(world.pumpTask(updated));
    ASSERT_FALSE(updated.failed());
    const auto confirm = [&](const char* address) {
        const std::string code = world.backend.lastCodeMailedTo(address, "email_change").value_or("");
        auto handle = concurrency::spawn(
            world.time.main(), world.client->verifyEmailOTP(address, code, EmailOTPVerificationType::emailChange));
        EXPECT_TRUE(world.pumpTask(handle));
        return handle.get();
    };
    const EmailOTPVerification first = confirm("fresh@orvane.test");
    // The first confirmation returns neither a session nor a user, and the stored session stays
    // exactly as it was, old address included.
    EXPECT_FALSE(first.session);
    EXPECT_FALSE(first.user);
    EXPECT_EQ(world.stored()->accessToken, seeded.accessToken);
    EXPECT_EQ(world.stored()->user.email, "old@orvane.test");

    // The second confirmation, from the old address, completes the change and stores the new
    // session.
    const EmailOTPVerification second = confirm("old@orvane.test");
    ASSERT_TRUE(second.session);
    EXPECT_EQ(second.session->user.email, "fresh@orvane.test");
    EXPECT_EQ(world.stored(), second.session);
}

TEST(HostedBackendAuthRestClient, AnAddressChangeNeedsAStoredSessionAndAFreeAddress) {
    AuthBackendWorld world;
    auto withoutSession = concurrency::spawn(world.time.main(), world.client->updateUserEmail("a@orvane.test"));
    ASSERT_TRUE(world.pumpTask(withoutSession));
    // Without a stored session the address change fails before any request is sent.
    EXPECT_EQ(restClientFailureCode(withoutSession), HostedBackendAuthErrorCode::sessionMissing);
    EXPECT_TRUE(world.backend.requests().empty());

    world.backend.addUser(false, "taken@orvane.test");
    const AuthSession seeded = world.seedStoredSession(world.backend.addUser(true));
    // The address differs from the taken one only in case. The backend still refuses it as taken,
    // so addresses are compared without regard to case there.
    auto taken = concurrency::spawn(world.time.main(), world.client->updateUserEmail("Taken@orvane.test"));
    ASSERT_TRUE(world.pumpTask(taken));
    const std::optional<HostedBackendAuthError> refusal = restClientRefusal(taken);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->httpStatus(), 422);
    EXPECT_EQ(refusal->backendCode(), "email_exists");
    // After the refusal, the stored session and the event stream are unchanged.
    EXPECT_EQ(world.stored(), seeded);
    EXPECT_TRUE(restClientEvents(world).empty());
}

TEST(HostedBackendAuthRestClient, SettingASessionStoresItAfterTheBackendNamesItsUser) {
    struct Case {
        const char* name;
        std::chrono::seconds lifetime; // of the handed-over access token
        const char* askedPath;         // what the client asks the backend
        bool rotated;                  // the stored tokens are new ones
    };
    const Case cases[] = {
        {"token with time left", std::chrono::hours(1), "/auth/v1/user", false},
        {"expired token", std::chrono::seconds(0), "/auth/v1/token", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthBackendWorld world;
        // The lifetime is set after seeding, so only the handed-over tokens get the case's
        // lifetime.
        world.seedStoredSession(world.backend.addUser(true)); // the session being replaced
        world.backend.setAccessTokenLifetime(c.lifetime);
        const FakeAuthUser named = world.backend.addUser(false, "named@orvane.test");
        // The backend issues a session for a different, named user, and its tokens are what gets
        // handed to setSession.
        const AuthSession handed = *decodeAuthSession(world.backend.issueSessionJson(named));
        auto set =
            concurrency::spawn(world.time.main(), world.client->setSession(handed.accessToken, handed.refreshToken));
        ASSERT_TRUE(world.pumpTask(set));
        const AuthSession session = set.get();
        EXPECT_EQ(session.user.id, named.id);
        EXPECT_EQ(session.user.email, "named@orvane.test");
        // A token with time left is kept as is, and the user is looked up through /auth/v1/user.
        // An expired one is refreshed through /auth/v1/token, which rotates both tokens.
        EXPECT_EQ(session.accessToken != handed.accessToken, c.rotated);
        EXPECT_EQ(session.refreshToken != handed.refreshToken, c.rotated);
        if (!c.rotated) {
            EXPECT_EQ(session.expiresAt, handed.expiresAt); // the token's own expiry
        }
        EXPECT_EQ(world.stored(), session);
        EXPECT_EQ(world.backend.requestCount(c.askedPath), 1u);
        // Replacing an existing session still reports signedIn, not tokenRefreshed or userUpdated.
        EXPECT_EQ(restClientEvents(world), std::vector{AuthChangeEvent::signedIn});
    }
}

TEST(HostedBackendAuthRestClient, TokensThatCannotBeASessionAreRefusedWithoutAskingTheBackend) {
    struct Case {
        const char* name;
        std::string accessToken;
        std::string refreshToken;
        HostedBackendAuthErrorCode code;
    };
    // Empty tokens count as no session. Tokens that cannot be read or whose expiry cannot be a
    // valid time count as invalid tokens. Every case is rejected locally.
    const Case cases[] = {
        {"no access token", "", "refresh-1", HostedBackendAuthErrorCode::sessionMissing},
        {"no refresh token", "a.b.c", "", HostedBackendAuthErrorCode::sessionMissing},
        {"not a token", "not-a-token", "refresh-1", HostedBackendAuthErrorCode::invalidToken},
        {"payload without expiry", "e30.e30.c2ln", "refresh-1", HostedBackendAuthErrorCode::invalidToken},
        {"expiry after the year 9999", testsupport::accessTokenWithPayload(R"({"exp":9223372036854775807})"),
         "refresh-1", HostedBackendAuthErrorCode::invalidToken},
        {"expiry 1e400", testsupport::accessTokenWithPayload(R"({"exp":1e400})"), "refresh-1",
         HostedBackendAuthErrorCode::invalidToken},
        {"negative expiry", testsupport::accessTokenWithPayload(R"({"exp":-1})"), "refresh-1",
         HostedBackendAuthErrorCode::invalidToken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthBackendWorld world;
        const AuthSession seeded = world.seedStoredSession(world.backend.addUser(true));
        auto set = concurrency::spawn(world.time.main(), world.client->setSession(c.accessToken, c.refreshToken));
        ASSERT_TRUE(world.pumpTask(set));
        EXPECT_EQ(restClientFailureCode(set), c.code);
        EXPECT_TRUE(world.backend.requests().empty());
        // A refused handover leaves the previous session stored as it was.
        EXPECT_EQ(world.stored(), seeded);
    }
}

TEST(HostedBackendAuthRestClient, ARefreshThatEndsAfterTheSessionWasLetGoStoresNothing) {
    enum class LetGo { setSession, signOut };
    for (const LetGo letGo : {LetGo::setSession, LetGo::signOut}) {
        SCOPED_TRACE(letGo == LetGo::setSession ? "set session" : "sign out");
        AuthBackendWorld world;
        world.backend.setAccessTokenLifetime(std::chrono::seconds(0));
        world.seedStoredSession(world.backend.addUser(true));
        // The seeded session arrives expired, and the refresh that follows issues an hour-long
        // token.
        world.backend.setAccessTokenLifetime(std::chrono::hours(1));
        // Delays the token answer by 300 ms, leaving time to let go of the session while the
        // refresh is in flight.
        world.backend.script("/auth/v1/token", FakeAuthScript{1, std::nullopt, std::chrono::milliseconds(300)});
        auto refreshing = concurrency::spawn(world.time.main(), world.client->currentSession());
        // Waits until the token request has reached the backend, so the refresh is truly pending
        // when the session is let go.
        ASSERT_TRUE(world.pump([&] { return world.backend.requestCount("/auth/v1/token") == 1; }));

        std::optional<AuthSession> expected;
        if (letGo == LetGo::setSession) {
            const AuthSession handed =
                *decodeAuthSession(world.backend.issueSessionJson(world.backend.addUser(false, "b@orvane.test")));
            auto set = concurrency::spawn(world.time.main(),
                                          world.client->setSession(handed.accessToken, handed.refreshToken));
            ASSERT_TRUE(world.pumpTask(set));
            expected = set.get();
        } else {
            auto signedOut = concurrency::spawn(world.time.main(), world.client->signOutLocally());
            ASSERT_TRUE(world.pumpTask(signedOut));
        }
        // The refresh must still be pending after the set or sign-out, or the case would not test
        // the race.
        ASSERT_FALSE(refreshing.isDone()); // the refresh answer is still on its way
        ASSERT_TRUE(world.pumpTask(refreshing));
        // The late refresh ends with sessionReplaced and writes nothing. The store holds the
        // handed-over session, or nothing after a sign-out.
        EXPECT_EQ(restClientFailureCode(refreshing), HostedBackendAuthErrorCode::sessionReplaced);
        EXPECT_EQ(world.stored(), expected);
    }
}

TEST(HostedBackendAuthRestClient, SigningOutRemovesTheLocalSessionWhateverTheBackendAnswers) {
    struct Case {
        const char* name;
        // The throws flag says whether the sign-out task ends with an error.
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
        // A 404 is not treated as a failure, while a 500 fails the task. In every case the local
        // session is removed anyway.
        EXPECT_EQ(handle.failed(), c.throws);
        EXPECT_FALSE(world.stored());
        const auto logouts = world.backend.requests("/auth/v1/logout");
        ASSERT_EQ(logouts.size(), 1u);
        // The logout request asks the backend to end only this session, using the seeded access
        // token as bearer.
        EXPECT_EQ(logouts[0].target, "/auth/v1/logout?scope=local");
        EXPECT_EQ(logouts[0].headers.get("Authorization"), "Bearer " + seeded.accessToken);
        // signedOut is emitted whatever the backend answered.
        EXPECT_EQ(restClientEvents(world), std::vector{AuthChangeEvent::signedOut});
    }
}

} // namespace
} // namespace orvane
