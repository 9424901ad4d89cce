#pragma once

#include "concurrency/Clocks.h"
#include "platform/network/HttpError.h"
#include "platform/network/HttpRequest.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform::sim {

// One scripted answer of the simulated network. Delays run on the virtual time of the executor that started the
// task. A `failure` ends the task with that transport error (cannot connect, DNS, TLS, ...) after `headDelay`;
// `failAfterBodyBytes` drops the connection after that much of the body; `neverAnswer` keeps the task waiting until
// its timeout or cancellation.
struct SimHttpReply {
    int status = 200;
    HttpHeaders headers;
    std::string body;
    concurrency::Duration uploadDuration{0}; // time to send the request body (progress is reported at its end)
    concurrency::Duration headDelay{0};      // after the request was sent, before the head
    std::size_t pieceSize = 0;               // body in pieces of this size (0: one piece)
    concurrency::Duration pieceDelay{0};     // before each piece after the first
    std::optional<HttpError> failure;
    std::optional<std::size_t> failAfterBodyBytes;
    bool neverAnswer = false;
};

using SimHttpResponder = std::function<SimHttpReply(const HttpRequest&)>;

// A request as the simulated network saw it.
struct SimHttpRecordedRequest {
    HttpRequest request;
    std::uint64_t session = 0;
    concurrency::ContinuousInstant at;
    bool reusedConnection = false;
};

// The far side of every simulated HTTP session: routes, one-shot replies, reachability and a record of requests.
// A route key is either a path ("/v1/probe-upload", any host) or a URL without query ("https://relay.test/health");
// the full URL wins over the path. Requests without a route get 404.
class SimHttpNetwork {
public:
    void route(std::string method, std::string key, SimHttpReply reply);
    void route(std::string method, std::string key, SimHttpResponder responder);
    // Replies used once each, in order, before the route's own.
    void enqueue(std::string method, std::string key, SimHttpReply reply);
    void clearRoutes();
    // Offline: every new request fails with `notConnectedToInternet`.
    void setOffline(bool offline);

    std::vector<SimHttpRecordedRequest> requests() const;
    std::size_t requestCount() const;
    std::size_t connectionCount() const;
    void clearRequests();

    // Used by the simulated sessions.
    SimHttpReply replyFor(const HttpRequest& request);
    void recordRequest(SimHttpRecordedRequest request, bool newConnection);
    bool isOffline() const;

private:
    struct Route {
        std::optional<SimHttpReply> fixed;
        SimHttpResponder responder;
        std::deque<SimHttpReply> once;
    };
    Route* findRoute(const HttpRequest& request);

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Route> routes_;
    std::vector<SimHttpRecordedRequest> requests_;
    std::size_t connections_ = 0;
    bool offline_ = false;
};

} // namespace orvane::platform::sim
