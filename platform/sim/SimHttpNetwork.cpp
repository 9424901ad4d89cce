/*
 * Holds the scripted far side of the simulated HTTP network behind one mutex: routes keyed by
 * method and URL or path, each with queued one-shot replies, a fixed reply or a responder, plus
 * the offline flag and the record of requests and new connections. Simulated sessions call
 * replyFor to pick each hop's answer and recordRequest to log it, while tests script routes and
 * read the record through the other methods.
 */
#include "platform/sim/SimHttpNetwork.h"

#include "platform/network/HttpUrl.h"

namespace orvane::platform::sim {

// Setting a fixed reply drops any responder on the same key, so the last route call for a key
// wins; one-shot replies already queued stay and still come first.
void SimHttpNetwork::route(std::string method, std::string key, SimHttpReply reply) {
    std::lock_guard lock(mutex_);
    auto& route = routes_[{std::move(method), std::move(key)}];
    route.fixed = std::move(reply);
    route.responder = nullptr;
}

// Replaces a fixed reply on the same key; queued one-shot replies are kept.
void SimHttpNetwork::route(std::string method, std::string key, SimHttpResponder responder) {
    std::lock_guard lock(mutex_);
    auto& route = routes_[{std::move(method), std::move(key)}];
    route.fixed.reset();
    route.responder = std::move(responder);
}

void SimHttpNetwork::enqueue(std::string method, std::string key, SimHttpReply reply) {
    std::lock_guard lock(mutex_);
    routes_[{std::move(method), std::move(key)}].once.push_back(std::move(reply));
}

void SimHttpNetwork::clearRoutes() {
    std::lock_guard lock(mutex_);
    routes_.clear();
}

void SimHttpNetwork::setOffline(bool offline) {
    std::lock_guard lock(mutex_);
    offline_ = offline;
}

bool SimHttpNetwork::isOffline() const {
    std::lock_guard lock(mutex_);
    return offline_;
}

std::vector<SimHttpRecordedRequest> SimHttpNetwork::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t SimHttpNetwork::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::size_t SimHttpNetwork::connectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void SimHttpNetwork::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Runs with mutex_ already held by replyFor. It tries the URL with query and fragment removed
// first, then the bare path, so a route on the full URL beats one on the path. An empty path is
// looked up as "/", and an unparsable URL finds no route.
SimHttpNetwork::Route* SimHttpNetwork::findRoute(const HttpRequest& request) {
    auto url = HttpUrl::parse(request.url);
    if (!url)
        return nullptr;
    HttpUrl bare = *url;
    bare.query.reset();
    bare.fragment.reset();
    for (const auto& key : {bare.toString(), url->path.empty() ? std::string("/") : url->path}) {
        auto found = routes_.find({request.method, key});
        if (found != routes_.end())
            return &found->second;
    }
    return nullptr;
}

SimHttpReply SimHttpNetwork::replyFor(const HttpRequest& request) {
    std::unique_lock lock(mutex_);
    Route* route = findRoute(request);
    // A route whose queue is used up and which has neither a fixed reply nor a responder, such as
    // one made only by enqueue, answers 404 like a missing route.
    if (route == nullptr || (route->once.empty() && !route->fixed && !route->responder)) {
        SimHttpReply notFound;
        notFound.status = 404;
        return notFound;
    }
    if (!route->once.empty()) {
        SimHttpReply reply = std::move(route->once.front());
        route->once.pop_front();
        return reply;
    }
    if (route->fixed)
        return *route->fixed;
    // The responder is copied so it stays valid once the lock is released, even if it replaces or
    // clears its own route.
    auto responder = route->responder;
    lock.unlock(); // the responder may script further routes
    return responder(request);
}

void SimHttpNetwork::recordRequest(SimHttpRecordedRequest request, bool newConnection) {
    std::lock_guard lock(mutex_);
    // Only hops that did not reuse an idle connection count as connections.
    if (newConnection)
        ++connections_;
    requests_.push_back(std::move(request));
}

} // namespace orvane::platform::sim
