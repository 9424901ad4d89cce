/*
 * Tests a service given no scripted operations, which must build its own client from the
 * environment of a static-key build. The world points the environment at the fake backend and
 * trusts its certificate authority. It then hands over a simulated Keychain (or none) and its own
 * HTTP session. The checks look at backend request counts and at the Keychain item under the prod
 * channel's auth service. They cover sign-in, removal on retirement with a refused first removal,
 * and the no-Keychain case. The destructor waits until the service's client has let go of the HTTP
 * session.
 */
#include "orvane/account/SupabaseAuthService.h"

#include "orvane/account/AuthSessionCodec.h"
#include "tests/orvane/account/AuthBackendWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testsupport::AuthBackendWorld;

// The session item of a prod build whose backend lives at https://127.0.0.1:<port>.
constexpr std::string_view kOwnClientSessionKey = "sb-127-auth-token";

// A service that builds its own client: the backend's address and key come from the environment of a static-key
// build, the session goes to the simulated Keychain, the requests to the fake backend over loopback TLS.
class OwnClientWorld : public AuthBackendWorld {
public:
    OwnClientWorld() {
        // Environment values must be set before `makeWithOwnClient`, which reads the process when
        // it builds the baked configuration.
        process.setEnvironmentValue("SUPABASE_URL", backend.baseURL());
        process.setEnvironmentValue("SUPABASE_ANON_KEY", backend.anonKey());
        backend.setIssuer(backend.baseURL() + "/auth/v1");
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        // The session trusts the test authority, so TLS to the loopback backend succeeds.
        ownHttpSession = factory->makeSession(configuration);
    }

    // The client the service built must be gone (with the HTTP session it holds) before the network thread is.
    ~OwnClientWorld() {
        // A weak reference shows when the last holder, the service's client, has let go. The pump
        // allows up to 10 s for that.
        const std::weak_ptr<platform::HttpSession> released = ownHttpSession;
        ownHttpSession.reset();
        EXPECT_TRUE(pump([&] { return released.expired(); }, std::chrono::seconds(10)));
    }

    std::shared_ptr<SupabaseAuthService> makeWithOwnClient() {
        baked = std::make_unique<BakedClientConfig>(process);
        SupabaseAuthServiceOptions options;
        options.authenticationExperience = AppAuthenticationExperience::buildConfigured;
        options.clientAuthMode = BakedClientConfig::ClientAuthMode::legacyStatic;
        options.backgroundRefreshAllowed = false;
        SupabaseAuthServiceDependencies dependencies{time.main(),
                                                     time,
                                                     time.scope(),
                                                     crypto,
                                                     platform::Logger(log, "test", "auth"),
                                                     process,
                                                     *baked,
                                                     preferences.suite("channel"),
                                                     journal,
                                                     journal,
                                                     counters,
                                                     nullptr,
                                                     std::nullopt,
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     givesKeychain ? &keychain : nullptr,
                                                     ownHttpSession};
        // Empty operations leave the service to build its own client from the dependencies;
        // without a Keychain it has none.
        return SupabaseAuthService::make(std::move(dependencies), SupabaseAuthOperations{}, options);
    }

    std::optional<platform::sim::SimKeychain::StoredItem> ownSessionItem() const {
        // Looks up the session item by the prod channel's auth service, the session key and the
        // data-protection store.
        return keychain.item({AppChannelNamespace::tableRow(AppChannel::prod).authService,
                              std::string(kOwnClientSessionKey), platform::KeychainStore::dataProtection});
    }

    std::shared_ptr<platform::HttpSession> ownHttpSession;
    bool givesKeychain = true;
};

bool ownClientSignedIn(const SupabaseAuthService& service) {
    // Signed in means authenticated with the anonymous bootstrap finished, so the stored item is
    // settled by then.
    return service.hasAuthenticatedSession() && !service.anonymousBootstrapInFlight();
}

TEST(SupabaseAuthServiceOwnClient, SignsInThroughItsOwnClientAndKeepsTheSessionInTheKeychain) {
    OwnClientWorld world;
    const auto service = world.makeWithOwnClient();
    EXPECT_FALSE(service->emailChangeRequiresInjectedTransport());
    EXPECT_FALSE(world.ownSessionItem());

    service->startAnonymousBootstrapIfNeeded();
    ASSERT_TRUE(world.pump([&] { return ownClientSignedIn(*service); }));
    // Exactly one sign-up shows that the bootstrap created the session through the service's own
    // client.
    EXPECT_EQ(world.backend.requestCount("/auth/v1/signup"), 1u);
    const std::optional<platform::sim::SimKeychain::StoredItem> item = world.ownSessionItem();
    ASSERT_TRUE(item);
    // Decodes the Keychain bytes with the same codec the service writes, then compares them with
    // the live snapshot.
    const auto stored =
        decodeAuthSession(std::string_view(reinterpret_cast<const char*>(item->data.data()), item->data.size()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(service->activeSessionSnapshot(), *stored);
}

TEST(SupabaseAuthServiceOwnClient, RetirementRemovesTheKeychainItemUnlessTheKeychainRefuses) {
    OwnClientWorld world;
    const auto service = world.makeWithOwnClient();
    service->startAnonymousBootstrapIfNeeded();
    ASSERT_TRUE(world.pump([&] { return ownClientSignedIn(*service); }));
    ASSERT_TRUE(world.ownSessionItem());

    service->retireSession();
    // Only the next removal is made to fail, so the second cleanup below goes through.
    world.keychain.failNext(platform::sim::SimKeychain::Operation::remove,
                            platform::keychain_status::interactionNotAllowed);
    EXPECT_FALSE(service->cleanUpRetiredSession());
    EXPECT_TRUE(world.ownSessionItem());
    EXPECT_TRUE(world.log.contains("retired_session_cleanup_failed"));

    EXPECT_TRUE(service->cleanUpRetiredSession());
    EXPECT_FALSE(world.ownSessionItem());
}

TEST(SupabaseAuthServiceOwnClient, WithoutKeychainOrClientTheServiceHasNoClient) {
    OwnClientWorld world;
    world.givesKeychain = false;
    const auto service = world.makeWithOwnClient();
    service->startAnonymousBootstrapIfNeeded();
    // Waits for the bootstrap to give up; zero sign-ups shows no client was ever built to make
    // one.
    ASSERT_TRUE(world.pump([&] { return !service->anonymousBootstrapInFlight(); }));
    EXPECT_FALSE(service->hasAuthenticatedSession());
    EXPECT_EQ(world.backend.requestCount("/auth/v1/signup"), 0u);
    EXPECT_FALSE(world.ownSessionItem());
}

} // namespace
} // namespace orvane
