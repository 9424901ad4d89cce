#pragma once

#include "concurrency/Clocks.h"
#include "platform/network/HttpError.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

namespace orvane::platform::linux_host {

struct HttpTransfer;

// What one attempt at sending a request and reading its answer ended with.
enum class HttpExchangeOutcome {
    answered, // the answer was read (or is being delivered): the transfer went on
    failed,   // the transfer ended, or the hop went stale
    retry,    // a kept-alive connection the server had closed: the request may go again on a new one
};

// The session side of an exchange.
class HttpExchangeOwner {
public:
    virtual ~HttpExchangeOwner() = default;
    virtual concurrency::Clocks& clocks() const = 0;
    // Ends the transfer: with `failure`, or done when none.
    virtual void endTransfer(HttpTransfer& transfer, std::optional<HttpError> failure) = 0;
    // The whole answer was read; its connection may carry another request when `reusable`.
    virtual void responseEnded(const std::shared_ptr<HttpTransfer>& transfer, bool reusable) = 0;
};

// Sends the hop's request on its connection and reads the answer, handing the response and its body to the transfer's
// channel (or holding them for a redirect). The answer is read while the body goes out: a final answer that comes
// before the whole body was sent stops the upload and is delivered, and the connection is then not reused.
// `mayRetry`: a failure of a reused connection before any byte of the answer may be retried on a new connection.
boost::asio::awaitable<HttpExchangeOutcome> runHttpExchange(HttpExchangeOwner& owner,
                                                            std::optional<std::string> userAgent,
                                                            std::shared_ptr<HttpTransfer> transfer, unsigned hop,
                                                            bool mayRetry);

} // namespace orvane::platform::linux_host
