#pragma once

#include "concurrency/Executor.h"
#include "platform/network/HttpError.h"
#include "platform/network/HttpMetrics.h"
#include "platform/network/HttpRequest.h"
#include "platform/network/HttpResponse.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {

// A redirection the task was told to ask about: the request the caller started, the hop that was answered with the
// 3xx, that response, and the request following it would send (method, body and headers already adapted: a safe
// request answered 303 goes on as a GET without body; credential headers are dropped when the origin changes; see
// HttpRedirectRules.h). A redirection the rules never follow (a POST answered 301, 302 or 303, https to plain http)
// is not asked about: the 3xx is the answer.
struct HttpRedirect {
    HttpRequest originalRequest;
    HttpRequest currentRequest;
    HttpResponse response;
    HttpRequest proposedRequest;
};

// Answer exactly once: a request to follow (usually the proposed one), or none to deliver the 3xx response itself.
// An answered request is held to the same rules as the proposed one (`confineRedirectedRequest`).
// A decision dropped without an answer counts as none. The request's timeout keeps counting while the question is
// open: a request whose time ran out fails with `timedOut` (at the latest when the answer comes).
using HttpRedirectDecision = std::move_only_function<void(std::optional<HttpRequest>)>;
using HttpRedirectHandler = std::function<void(const HttpRedirect&, HttpRedirectDecision)>;

// Per-task observers, all called on the task's executor. Upload progress is coalesced (the latest totals, never
// more often than the executor runs them); metrics are delivered once, before the end or failure of the task is.
struct HttpTaskDelegate {
    std::function<void(std::int64_t totalBytesSent, std::int64_t totalBytesExpected)> didSendBodyData;
    std::function<void(const HttpTaskMetrics&)> didFinishCollectingMetrics;
    HttpRedirectHandler willPerformRedirection;
};

struct HttpSessionConfiguration {
    // Hard cap of a request that carries no timeout of its own.
    concurrency::Duration requestTimeout = std::chrono::seconds(60);
    // Hard cap of every request of the session, whatever its own timeout.
    concurrency::Duration resourceTimeout = std::chrono::hours(24 * 7);
    // A request that moves no byte for this long fails with `timedOut`, long before its hard cap: a connection that
    // does not come up (a lookup, every address of the race, a proxy's tunnel or a TLS handshake that stays silent),
    // an upload the server stopped taking, a body that stopped coming. Not counted: the wait for the final answer once
    // the whole request has gone, interim 1xx answers meanwhile or not (a server may think for as long as the hard cap
    // allows), a consumer that is behind, a redirect question, a wait for a free connection. (The simulated network's
    // scripted delays are not held to it.)
    concurrency::Duration stallTimeout = std::chrono::seconds(30);
    int maximumConnectionsPerHost = 6;
    // PEM certificates that replace the system's trust store (a test certificate authority). Verification of the
    // server's certificate and name is never turned off.
    std::optional<std::string> trustedCertificatesPem;
    std::optional<std::string> userAgent;
    // Asked about redirections of requests whose policy is `ask` when their task has no handler of its own; without
    // either, such redirections are followed.
    HttpRedirectHandler redirectHandler;
};

// The head of the response, or the error that ended the task before it.
using HttpResponseHandler = std::move_only_function<void(std::expected<HttpResponse, HttpError>)>;
// The next piece of the body (never empty), none at its end, or the error that ended the transfer.
using HttpReadResult = std::expected<std::optional<std::string>, HttpError>;
using HttpReadHandler = std::move_only_function<void(HttpReadResult)>;

// One running exchange. Handlers run on the executor the task was started with, which must outlive the task. The
// body is read piece by piece, so a caller can stop after a few bytes; a consumer that falls behind pauses the
// transfer instead of buffering without bound. Dropping the last reference cancels the task and drops its late
// answer: no handler is called and nothing is posted to the executor after that, so an owner may take its executor
// with it when it goes.
class HttpTask {
public:
    virtual ~HttpTask() = default;

    virtual std::uint64_t identifier() const = 0;
    virtual const HttpRequest& originalRequest() const = 0;

    // Stops the exchange wherever it is (connecting, uploading, waiting, receiving). Whatever has not been
    // delivered fails with `cancelled`; a task that already ended is left as it was. Thread-safe, idempotent.
    virtual void cancel() = 0;
    // One handler, called once.
    virtual void receiveResponse(HttpResponseHandler handler) = 0;
    // One read outstanding at a time.
    virtual void read(HttpReadHandler handler) = 0;
};

// A pool of connections with one configuration. Rebuilding a session means making a new one (new connections) and
// letting the old one finish.
class HttpSession {
public:
    virtual ~HttpSession() = default;

    virtual const HttpSessionConfiguration& configuration() const = 0;

    // Starts the exchange at once. A request refused before sending (see `validateHttpRequest`) or made on an
    // invalidated session still gives a task, which fails with the reason.
    virtual std::shared_ptr<HttpTask> startTask(HttpRequest request, concurrency::Executor& executor,
                                                HttpTaskDelegate delegate = {}) = 0;

    // Running tasks complete; new ones are refused; the connections close once the last task ends. Destroying the
    // session does the same.
    virtual void finishTasksAndInvalidate() = 0;
    // Cancels every running task, then as above.
    virtual void invalidateAndCancel() = 0;
    virtual bool isInvalidated() const = 0;
};

class HttpSessionFactory {
public:
    virtual ~HttpSessionFactory() = default;
    virtual std::shared_ptr<HttpSession> makeSession(HttpSessionConfiguration configuration) = 0;
};

// The effective hard cap of one request under a configuration.
concurrency::Duration effectiveTimeout(const HttpRequest& request, const HttpSessionConfiguration& configuration);

} // namespace orvane::platform
