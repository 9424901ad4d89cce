#pragma once

#include "concurrency/Task.h"
#include "orvane/account/BrowserAppSessionTicket.h"
#include "platform/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace concurrency {
class Clocks;
}
namespace platform {
class Crypto;
class HttpSession;
class HttpSessionFactory;
} // namespace platform

// Hands the signed-in session over to the website's account page: the application creates an attempt at the
// website's app-session service with its bearer token and a challenge, receives a short-lived ticket for the page,
// and completes the attempt by revealing the verifier behind the challenge. One bridge serves one attempt: neither
// call is ever sent twice, and any change of account ends it with changedAccount. Main-thread confined.
class BrowserAppSessionBridge {
public:
    // The app-session service: "https://<website host>/x/app-session/", or the joint-test build's local service.
    struct Endpoint {
        std::string serviceAddress;

        static Endpoint production(std::string_view websiteURL);
        static Endpoint jointTest();
        // The joint-test build uses its local service; every other build the website's.
        static Endpoint forBuild(std::optional<std::string_view> bundleIdentifier, std::string_view websiteURL);
    };

    struct Credentials {
        std::string bearerToken;
        platform::Uuid subject;
    };
    // The bearer token and account id of the signed-in, unretired account, or none.
    using CredentialsProvider = std::function<concurrency::Task<std::optional<Credentials>>()>;

    static constexpr std::size_t kMaximumReplyBytes = 16'384;

    // Without `session` the bridge makes its own from `factory` (15 s per request, 20 s per resource). Throws
    // BrowserAppSessionBridgeError(unavailable) when no random bytes can be had or no session can be made.
    BrowserAppSessionBridge(Endpoint endpoint, std::shared_ptr<platform::HttpSession> session,
                            platform::HttpSessionFactory* factory, platform::Crypto& crypto,
                            const concurrency::Clocks& clocks, CredentialsProvider credentials);
    BrowserAppSessionBridge(const BrowserAppSessionBridge&) = delete;
    BrowserAppSessionBridge& operator=(const BrowserAppSessionBridge&) = delete;

    // Creates the attempt for `expectedSubject` and keeps the ticket. A lost reply is confirmed by a status call.
    concurrency::Task<BrowserAppSessionTicket> create(platform::Uuid expectedSubject);
    // Completes the attempt with the verifier; the service must name `expectedSubject`.
    concurrency::Task<void> complete(platform::Uuid expectedSubject);

    // One call of the service: a JSON object of strings out, a JSON object back (200 or 201, at most 16 KiB).
    concurrency::Task<nlohmann::json> post(std::string call, std::map<std::string, std::string> body,
                                           std::string bearerToken);

    const Endpoint& endpoint() const { return endpoint_; }
    // Secrets of the attempt: never log them.
    const std::string& verifier() const { return verifier_; }
    const std::string& challenge() const { return challenge_; }
    const std::optional<BrowserAppSessionTicket>& ticket() const { return ticket_; }

private:
    concurrency::Task<Credentials> requireCredentials(const platform::Uuid& expectedSubject);
    concurrency::Task<nlohmann::json> postConfirmedByStatus(std::string call, std::map<std::string, std::string> body,
                                                            std::string bearerToken,
                                                            std::vector<std::string> confirmingStates);

    Endpoint endpoint_;
    std::string verifier_;
    std::string challenge_;
    std::shared_ptr<platform::HttpSession> session_;
    const concurrency::Clocks& clocks_;
    CredentialsProvider credentials_;
    std::optional<BrowserAppSessionTicket> ticket_;
    bool createDispatched_ = false;
    bool completeDispatched_ = false;
};

} // namespace orvane
