#pragma once

#include "concurrency/Error.h"
#include "concurrency/Runtime.h"
#include "concurrency/Task.h"
#include "orvane/account/BrowserAppSessionTicket.h"
#include "orvane/account/BrowserEmailOTPRequest.h"
#include "platform/Log.h"
#include "platform/network/LoopbackListener.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Crypto;
}

enum class BrowserEmailOTPServerErrorCode {
    unavailable,   // a refused address, stage or listener
    randomFailure, // the system's random source failed
};

class BrowserEmailOTPServerError : public CodedError<BrowserEmailOTPServerErrorCode> {
public:
    BrowserEmailOTPServerError(BrowserEmailOTPServerErrorCode code, std::string message)
        : CodedError(code, std::move(message)) {}
};

// What the server asks its creator. `handler` performs a step and answers whether it took effect (the code was
// sent, the sign-in completed); the three questions are asked after a step as the reply needs them.
struct BrowserEmailOTPServerCallbacks {
    std::function<concurrency::Task<bool>(BrowserEmailOTPRequest::Action)> handler;
    std::function<concurrency::Task<bool>()> retryableCodeRejection;
    std::function<concurrency::Task<bool>()> confirmedEmailConflict;
    std::function<concurrency::Task<bool>()> existingAccountMode;

    // Callbacks that take no step and answer every question with no: the account page hand-off opens the website
    // with the server's address but performs no sign-in through it.
    static BrowserEmailOTPServerCallbacks decliningAll();
};

// A short-lived HTTP/1.1 server on 127.0.0.1 through which a page in the user's browser performs the two steps of an
// e-mail code sign-in: the local page it serves at "/" (JSON replies), or the website's hosted page (form posts
// answered by a 303 back to the page with the next stage word in the fragment). Every step must carry the server's
// secret, a random value that travels only in address fragments and request bodies; Host and Origin are checked;
// a request is read to at most 4096 bytes within 10 seconds; the server stops itself 300 seconds after it started.
// Anything that cannot be a well-formed step is closed without a reply; a well-formed but refused step gets 400.
// Listener, connections and timers run on the server's own queue; steps run on the main executor.
class BrowserEmailOTPServer : public std::enable_shared_from_this<BrowserEmailOTPServer> {
public:
    static constexpr std::size_t kRequestLimitBytes = 4096;
    static constexpr std::chrono::seconds kReadDeadline{10};
    static constexpr std::chrono::seconds kLifetime{300};
    static constexpr std::chrono::seconds kReadyTimeout{2};
    static constexpr std::uint16_t kJointTestEntryPort = 59433;

    struct Options {
        // The hosted page ("https://<websiteHost>/account/connect/"); its presence selects the hosted mode.
        std::optional<std::string> hostedEntryURL;
        // The maker's website host the hosted page must be on (a configured value).
        std::string websiteHost;
        // Test builds may name "http://127.0.0.1:59433/account/connect/" instead.
        bool allowsJointTestEntry = false;
        // Passed on to the hosted page; needs a hosted page.
        std::optional<BrowserAppSessionTicket> browserSession;
    };

    // Throws BrowserEmailOTPServerError: unavailable for a refused address or a ticket without one, randomFailure
    // when no secret can be drawn.
    static std::shared_ptr<BrowserEmailOTPServer> make(concurrency::Runtime& runtime,
                                                       platform::LoopbackListenerFactory& listeners,
                                                       platform::Crypto& crypto, platform::Logger logger,
                                                       Options options, BrowserEmailOTPServerCallbacks callbacks);
    ~BrowserEmailOTPServer();
    BrowserEmailOTPServer(const BrowserEmailOTPServer&) = delete;
    BrowserEmailOTPServer& operator=(const BrowserEmailOTPServer&) = delete;

    // Starts listening; `initialStage` is "email" or "success". Answers the address to open in the browser: the
    // hosted page with its fragment, or "http://127.0.0.1:<port>/#<secret>". Throws BrowserEmailOTPServerError
    // (unavailable) or the listener's own LoopbackError. Once per server; never after `stop`.
    concurrency::Task<std::string> start(std::string initialStage);
    // Closes the listener for good. Connections already open are not cut: their next read finds the server stopped,
    // and a step already admitted still gets its reply. Any thread, any number of times.
    void stop();

    std::uint16_t port() const;
    bool isRunning() const;

private:
    struct Token {};

public:
    BrowserEmailOTPServer(Token, concurrency::Runtime& runtime, platform::LoopbackListenerFactory& listeners,
                          platform::Crypto& crypto, platform::Logger logger, Options options,
                          BrowserEmailOTPServerCallbacks callbacks, std::string secret,
                          std::optional<std::string> hostedOrigin);

private:
    using Connection = std::shared_ptr<platform::LoopbackConnection>;
    using Deadline = std::shared_ptr<concurrency::Cancellable>;

    static void acceptConnection(const std::weak_ptr<BrowserEmailOTPServer>& weak, Connection connection);
    static void receiveMore(std::weak_ptr<BrowserEmailOTPServer> weak, Connection connection, std::string buffer,
                            Deadline deadline);
    static void readRequest(const std::weak_ptr<BrowserEmailOTPServer>& weak, Connection connection, std::string buffer,
                            Deadline deadline, platform::LoopbackReceiveResult received);
    void handleGet(const Connection& connection, std::string_view header, std::size_t headerEnd, std::size_t size,
                   const Deadline& deadline);
    void handlePost(const Connection& connection, std::string buffer, std::size_t headerEnd, bool peerFinished,
                    const Deadline& deadline);
    bool beginRequest(BrowserEmailOTPRequest::Action::Kind kind);
    static concurrency::Task<void> runStep(std::shared_ptr<BrowserEmailOTPServer> self,
                                           BrowserEmailOTPRequest::Action action, Connection connection);
    concurrency::Task<bool> ask(const std::function<concurrency::Task<bool>()>& question, std::string_view name);
    std::optional<std::string> hostedStageURL(std::string_view stage) const;
    void respond(const Connection& connection, bool success, bool rejected, bool conflict);
    void redirectToStage(const Connection& connection, std::string_view stage);
    void send(const Connection& connection, std::string bytes);

    std::shared_ptr<concurrency::SerialQueue> queue_;
    concurrency::Executor& stepExecutor_;
    // The steps reach the account service: they run in the scope of the runtime the server was made on.
    concurrency::ServiceScope& scope_;
    platform::LoopbackListenerFactory& listeners_;
    platform::Crypto& crypto_;
    platform::Logger logger_;

    mutable std::mutex lock_; // guards listener_ to port_
    std::shared_ptr<platform::LoopbackListener> listener_;
    bool running_ = false;
    bool closed_ = false;
    bool inFlight_ = false;
    bool emailStarted_ = false;
    bool emailConfirmed_ = false;
    bool codeStarted_ = false;
    bool completed_ = false;
    std::uint16_t port_ = 0;

    const std::string secret_;
    const std::optional<std::string> hostedEntryURL_;
    const std::optional<BrowserAppSessionTicket> browserSession_;
    const std::optional<std::string> hostedOrigin_;
    const BrowserEmailOTPServerCallbacks callbacks_;
};

} // namespace orvane
