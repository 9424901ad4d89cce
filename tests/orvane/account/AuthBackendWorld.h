#pragma once

#include "concurrency/RealClocks.h"
#include "orvane/account/AuthSessionCodec.h"
#include "orvane/account/HostedBackendAuthRestClient.h"
#include "orvane/account/SessionStorageChain.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimKeychain.h"
#include "tests/orvane/account/SupabaseAuthServiceFixture.h"
#include "tests/support/FakeAuthBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace orvane::testsupport {

inline constexpr std::string_view kWorldProjectURL = "https://project.orvane.test";
inline constexpr const char* kWorldSessionKey = "sb-project-auth-token";

// The account session service over the real hosted-backend client: the Beast HTTP client and TLS to the fake auth
// backend on loopback, the session stored through the counted, cached Keychain chain (simulated Keychain), everything
// else on virtual time. Network answers arrive on their own; `pump` runs virtual work while waiting for them.
class AuthBackendWorld : public SupabaseAuthServiceWorld {
public:
    AuthBackendWorld() {
        process.setInfoValue("OVHostedBackendURL", platform::PropertyValue(std::string(kWorldProjectURL)));
        process.setInfoValue("OVHostedBackendAnonKey", platform::PropertyValue(backend.anonKey()));
        backend.setIssuer(std::string(kWorldProjectURL) + "/auth/v1");
        backend.setClock([this] { return time.wallNow(); });
        // The service's own steps on its own client, as the application builds it.
        operations.verifyStoredSession = nullptr;
        operations.stopAutoRefresh = nullptr;
        operations.removeRetiredSession = [this] {
            ++removals;
            return chain.removeSession();
        };
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        HostedBackendAuthRestClientOptions options;
        options.baseURL = backend.baseURL();
        options.anonKey = backend.anonKey();
        client = std::make_shared<HostedBackendAuthRestClient>(
            options, factory->makeSession(configuration), time.scope(), time.main(), time, chain.storage(),
            kWorldSessionKey, platform::Logger(log, "test", "auth-client"));
    }

    // Transfers cancelled at the end of a test still report back; the client (and its HTTP session) must be gone
    // before the network thread and the virtual main executor are.
    ~AuthBackendWorld() {
        const std::weak_ptr<HostedBackendAuthRestClient> released = client;
        client.reset();
        EXPECT_TRUE(pump([&] { return released.expired(); }, std::chrono::seconds(10)));
    }

    std::shared_ptr<SupabaseAuthService> makeOnBackend(AppAuthenticationExperience experience,
                                                       bool backgroundRefreshAllowed = true) {
        baked = std::make_unique<BakedClientConfig>(process);
        SupabaseAuthServiceOptions options;
        options.authenticationExperience = experience;
        options.clientAuthMode = BakedClientConfig::ClientAuthMode::jwtOnly;
        options.backgroundRefreshAllowed = backgroundRefreshAllowed;
        return SupabaseAuthService::make(
            SupabaseAuthServiceDependencies{time.main(), time, time.scope(), crypto,
                                            platform::Logger(log, "test", "auth"), process, *baked,
                                            preferences.suite("channel"), journal, journal, counters, client,
                                            std::nullopt, application, workspace, nullptr, emailChangeHttpSession},
            operations, options);
    }

    // Runs virtual work until `done` holds, waiting for network answers in between (at most `limit` of real time).
    template <class Done>
    bool pump(Done done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            if (time.runUntilIdle() == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        time.runUntilIdle();
        return true;
    }

    template <class T>
    bool pumpTask(const concurrency::TaskHandle<T>& handle) {
        return pump([&] { return handle.isDone(); });
    }

    // Stores a fresh session of `user` as if an earlier run had signed in.
    AuthSession seedStoredSession(const FakeAuthUser& user) {
        auto session = decodeAuthSession(backend.issueSessionJson(user));
        EXPECT_TRUE(session.has_value());
        StoredSessionStore(chain.storage(), kWorldSessionKey)
            .write(*session, platform::KeychainInteraction::background);
        return *session;
    }

    std::optional<AuthSession> stored() { return client->storedSession(); }

    TestCertificateAuthority authority;
    FakeAuthBackend backend{authority};
    concurrency::RealClocks realClocks;
    std::shared_ptr<platform::linux_host::BeastHttpSessionFactory> factory =
        std::make_shared<platform::linux_host::BeastHttpSessionFactory>(realClocks);
    platform::sim::SimKeychain keychain;
    SessionStorageChain chain{keychain, AppChannelNamespace::tableRow(AppChannel::prod), kWorldSessionKey, counters,
                              [] { return std::uint64_t{0}; }};
    std::shared_ptr<HostedBackendAuthRestClient> client;
    platform::Application* application = nullptr;
    platform::Workspace* workspace = nullptr;
    std::shared_ptr<platform::HttpSession> emailChangeHttpSession;
};

} // namespace orvane::testsupport
