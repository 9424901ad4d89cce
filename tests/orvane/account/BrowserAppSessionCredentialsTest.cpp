/*
 * Tests browserAppSessionCredentials, the closure that hands the bridge a bearer token and subject
 * for the signed-in account. CredentialsWorld builds a SupabaseAuthService from the fixture and
 * replaces resolveSession with a lookup that counts its calls, waits 100 ms of virtual time, then
 * returns the stored session or throws if none is stored. signIn stores and adopts a session, ask
 * spawns one closure call, and answer advances one second so that call must be done. The tests
 * check that a named signed-in account answers, that signed-out, anonymous and retired states
 * answer nothing without a lookup, and that a switch of account during the lookup also answers
 * nothing.
 */
#include "orvane/account/BrowserAppSessionCredentials.h"

#include "orvane/account/SupabaseAuthService.h"
#include "tests/orvane/account/SupabaseAuthServiceFixture.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

const platform::Uuid kCredentialsAnna = *platform::Uuid::parse("77777777-aaaa-4bbb-8ccc-000000000001");
const platform::Uuid kCredentialsBoris = *platform::Uuid::parse("77777777-aaaa-4bbb-8ccc-000000000002");

// The account service whose lookups answer the stored session after 100 ms of virtual time.
struct CredentialsWorld {
    testsupport::SupabaseAuthServiceWorld world;
    std::shared_ptr<SupabaseAuthService> service;
    // Incremented by each resolveSession call, so tests can prove that no lookup happened.
    int lookups = 0;

    CredentialsWorld() {
        world.operations.resolveSession = [this]() -> concurrency::Task<AuthSession> {
            ++lookups;
            co_await concurrency::sleepFor(std::chrono::milliseconds(100));
            if (!world.storedSession) {
                throw std::runtime_error("nothing stored");
            }
            co_return *world.storedSession;
        };
        service = world.make(AppAuthenticationExperience::emailRegistration);
    }

    AuthSession signIn(std::string_view subject, const platform::Uuid& id, bool anonymous) {
        AuthSession session = world.session(subject, id, anonymous);
        if (!anonymous) {
            // Only named sessions get an e-mail; anonymous sessions stay without one.
            session.user.email = std::string(subject) + "@example.com";
        }
        world.storedSession = session;
        // false is passed to adoptSession; the test only requires that adoption succeeds.
        EXPECT_TRUE(service->adoptSession(session, false));
        return session;
    }

    concurrency::TaskHandle<std::optional<BrowserAppSessionBridge::Credentials>> ask() {
        // Each ask builds a new closure from the service and calls it once.
        return concurrency::spawn(world.time.main(), browserAppSessionCredentials(service)());
    }

    std::optional<BrowserAppSessionBridge::Credentials> answer() {
        auto handle = ask();
        // One second is well past the 100 ms lookup, so the handle has to be done by then.
        world.time.advance(std::chrono::seconds(1));
        EXPECT_TRUE(handle.isDone());
        return handle.get();
    }
};

TEST(BrowserAppSessionCredentials, TheSignedInAccountAnswersWithItsBearerAndId) {
    CredentialsWorld credentials;
    const AuthSession anna = credentials.signIn("anna", kCredentialsAnna, false);
    const auto answered = credentials.answer();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->bearerToken, anna.accessToken);
    EXPECT_EQ(answered->subject, kCredentialsAnna);
}

TEST(BrowserAppSessionCredentials, NoNamedLiveAccountAnswersNothingWithoutALookup) {
    CredentialsWorld signedOut;
    EXPECT_FALSE(signedOut.answer());
    CredentialsWorld anonymous;
    anonymous.signIn("anon", kCredentialsAnna, true);
    EXPECT_FALSE(anonymous.answer());
    CredentialsWorld retired;
    retired.signIn("anna", kCredentialsAnna, false);
    retired.service->retireSession();
    EXPECT_FALSE(retired.answer());
    // Zero lookups across all three worlds shows these states are decided from the service's
    // current session without calling resolveSession.
    EXPECT_EQ(signedOut.lookups + anonymous.lookups + retired.lookups, 0);
}

TEST(BrowserAppSessionCredentials, AnAccountChangeWhileTheBearerResolvesAnswersNothing) {
    CredentialsWorld credentials;
    credentials.signIn("anna", kCredentialsAnna, false);
    auto handle = credentials.ask();
    // 10 ms into the 100 ms lookup Boris signs in, so the bearer resolves after the account the
    // call started with has been replaced.
    credentials.world.time.advance(std::chrono::milliseconds(10));
    credentials.signIn("boris", kCredentialsBoris, false);
    credentials.world.time.advance(std::chrono::seconds(1));
    ASSERT_TRUE(handle.isDone());
    EXPECT_FALSE(handle.get());
}

} // namespace
} // namespace orvane
