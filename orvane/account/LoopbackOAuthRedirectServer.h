#pragma once

#include "concurrency/Continuation.h"
#include "concurrency/Error.h"
#include "concurrency/Runtime.h"
#include "concurrency/Task.h"
#include "platform/network/LoopbackListener.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace orvane {

enum class LoopbackOAuthRedirectErrorCode {
    unavailable, // the listener could not be made ready, or the server was started twice or after it ended
    cancelled,   // the server was cancelled before a redirect arrived
};

class LoopbackOAuthRedirectError : public CodedError<LoopbackOAuthRedirectErrorCode> {
public:
    LoopbackOAuthRedirectError(LoopbackOAuthRedirectErrorCode code, std::string message)
        : CodedError(code, std::move(message)) {}
};

// Receives the one redirect that ends a browser sign-in at "http://127.0.0.1:<port>/callback". Only a GET of that
// path whose Host names this listener and whose "state" query item equals the state the sign-in was started with
// counts; anything else gets 400 and the server keeps waiting, so a stray local request cannot end the sign-in. The
// first counting redirect is the result; the listener closes then. Listener and connections run on the server's own
// queue; `start`, `redirect` and `cancel` may be called from any executor.
class LoopbackOAuthRedirectServer : public std::enable_shared_from_this<LoopbackOAuthRedirectServer> {
public:
    static constexpr std::string_view kCallbackPath = "/callback";
    static constexpr std::size_t kRequestLimitBytes = 8192;
    static constexpr std::chrono::seconds kReadDeadline{10};
    static constexpr std::chrono::seconds kReadyTimeout{2};

    LoopbackOAuthRedirectServer(concurrency::Runtime& runtime, platform::LoopbackListenerFactory& listeners,
                                std::string callbackState);
    ~LoopbackOAuthRedirectServer();
    LoopbackOAuthRedirectServer(const LoopbackOAuthRedirectServer&) = delete;
    LoopbackOAuthRedirectServer& operator=(const LoopbackOAuthRedirectServer&) = delete;

    // Listens on 127.0.0.1 at a port the system chooses and answers the redirect address to give the sign-in.
    // Throws LoopbackOAuthRedirectError(unavailable). Once per server.
    concurrency::Task<std::string> start();
    // The redirect's whole address ("http://127.0.0.1:<port>/callback?..."), also when it came before anyone waited.
    // Throws LoopbackOAuthRedirectError(cancelled) when the server ended without one. One waiter.
    concurrency::Task<std::string> redirect();
    // Ends the wait (cancelled) and closes the listener. Idempotent.
    void cancel();

    std::uint16_t boundPort() const;

private:
    using Result = std::variant<std::string, std::exception_ptr>;

    void accept(std::shared_ptr<platform::LoopbackConnection> connection);
    void read(std::shared_ptr<platform::LoopbackConnection> connection, std::string buffer,
              std::shared_ptr<concurrency::Cancellable> deadline, platform::LoopbackReceiveResult received);
    void answer(const std::shared_ptr<platform::LoopbackConnection>& connection, std::string_view header);
    void finish(Result result);
    void waitFor(concurrency::Continuation<std::string> waiter);
    bool isFinished() const;

    mutable std::mutex lock_;
    std::shared_ptr<platform::LoopbackListener> listener_;
    std::optional<concurrency::Continuation<std::string>> continuation_;
    std::optional<Result> pendingResult_;
    bool finished_ = false;
    bool started_ = false;
    std::uint16_t boundPort_ = 0;
    const std::string callbackState_;
    std::shared_ptr<concurrency::SerialQueue> queue_;
    platform::LoopbackListenerFactory& listeners_;
};

} // namespace orvane
