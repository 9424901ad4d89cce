/*
 * Simulates WebSocket connections against scripted endpoints, on an executor's virtual time.
 * connect resolves the URL to an endpoint, builds a shared SimWebSocketLink and starts it. The
 * returned SimWebSocketConnection forwards the client's calls to the link, and SimWebSocketPeer
 * gives endpoint scripts and tests the server side of the same link. Client and server steps are
 * posted to the executor, and each posted step holds the link alive through a shared_from_this
 * capture. Every way of finishing goes through end, which cancels timers, fails queued sends and
 * ends the inbox. Only received_ and clientCloseCode_ are guarded by the mutex.
 */
#include "platform/sim/SimWebSocket.h"

#include "platform/network/HttpUrl.h"
#include "platform/network/WebSocketInbox.h"

#include <deque>

namespace orvane::platform::sim {

// The shared state of one simulated connection: the client's inbox on one side, the endpoint's script and record on
// the other. Every step runs on the client's executor.
class SimWebSocketLink : public std::enable_shared_from_this<SimWebSocketLink> {
public:
    SimWebSocketLink(WebSocketRequest request, concurrency::Executor& executor,
                     std::optional<SimWebSocketEndpoint> endpoint)
        : request_(std::move(request)), executor_(executor), endpoint_(std::move(endpoint)),
          inbox_(std::make_shared<WebSocketInbox>(executor)) {}

    const WebSocketRequest& request() const { return request_; }
    WebSocketInbox& inbox() { return *inbox_; }

    void start() {
        // A request that fails validation ends the link synchronously inside start, before connect
        // returns. Such a link is never added to the network's peers.
        if (auto refused = validateWebSocketRequest(request_)) {
            end(std::move(*refused));
            return;
        }
        // An unknown endpoint is rejected later, as a posted 404 handshake rejection, so the
        // client sees it through the inbox like any other failure.
        if (!endpoint_) {
            post([](SimWebSocketLink& link) {
                link.end(WebSocketError(WebSocketErrorCode::handshakeRejected, "no such endpoint", 404));
            });
            return;
        }
        auto self = shared_from_this();
        // Two timers start together. If connected runs first, the timeout later finds open_ set
        // and does nothing. If the timeout runs first, end cancels the connect timer.
        timers_.push_back(executor_.postAfter(request_.timeout, [self] {
            if (!self->open_)
                self->end(WebSocketError(WebSocketErrorCode::timedOut, "the connection did not open in time"));
        }));
        timers_.push_back(executor_.postAfter(endpoint_->connectDelay, [self] { self->connected(); }));
    }

    // Sends are posted, so they stay ordered with other steps. Before the connection opens they
    // wait in waiting_. After the link ends they complete with the inbox's terminal error.
    void clientSend(WebSocketMessage message, WebSocketCompletion completion) {
        post([message = std::move(message), completion = std::move(completion)](SimWebSocketLink& link) mutable {
            link.deliverFromClient(std::move(message), std::move(completion));
        });
    }

    void clientClose(std::uint16_t code, std::string reason) {
        post([code, reason = std::move(reason)](SimWebSocketLink& link) {
            if (link.ended_)
                return;
            // Closing before the connection opens ends the attempt with closed and sends no close
            // to the peer.
            if (!link.open_) {
                link.end(WebSocketError(WebSocketErrorCode::closed, "closed before the connection opened"));
                return;
            }
            {
                std::lock_guard lock(link.mutex_);
                link.clientCloseCode_ = code;
            }
            // The simulated server answers a close at once with the same code.
            link.inbox_->setPeerClose(code, reason);
            link.end(WebSocketError(WebSocketErrorCode::closed, "the connection was closed", std::nullopt, code));
        });
    }

    void clientCancel() {
        post([](SimWebSocketLink& link) { link.end(WebSocketError(WebSocketErrorCode::cancelled, "cancelled")); });
    }

    // The delay counts from this call. A message whose timer fires before the link opened or after
    // it ended is dropped.
    void serverSend(WebSocketMessage message, concurrency::Duration delay) {
        after(delay, [message = std::move(message)](SimWebSocketLink& link) mutable {
            if (link.open_ && !link.ended_)
                link.inbox_->push(std::move(message));
        });
    }

    // Records the code as the client's echo and gives it to the inbox as the peer close, then ends
    // the link with closed carrying that code.
    void serverClose(std::uint16_t code, std::string reason, concurrency::Duration delay) {
        after(delay, [code, reason = std::move(reason)](SimWebSocketLink& link) {
            if (link.ended_)
                return;
            link.inbox_->setPeerClose(code, reason);
            {
                std::lock_guard lock(link.mutex_);
                link.clientCloseCode_ = code; // the client echoes the close
            }
            link.end(WebSocketError(WebSocketErrorCode::closed, "the connection was closed", std::nullopt, code));
        });
    }

    // Needs no open connection: it ends any link that has not ended yet, including one still
    // connecting, with connectionLost.
    void serverDrop(concurrency::Duration delay) {
        after(delay, [](SimWebSocketLink& link) {
            link.end(WebSocketError(WebSocketErrorCode::connectionLost, "the connection was lost"));
        });
    }

    std::vector<WebSocketMessage> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::optional<std::uint16_t> clientCloseCode() const {
        std::lock_guard lock(mutex_);
        return clientCloseCode_;
    }
    bool isOpen() const { return open_ && !ended_; }

private:
    struct Pending {
        WebSocketMessage message;
        WebSocketCompletion completion;
    };

    // Each helper captures a shared_ptr to the link, so a posted or delayed step keeps the link
    // alive after the connection object is gone.
    template <class Step>
    void post(Step step) {
        auto self = shared_from_this();
        executor_.post([self, step = std::move(step)]() mutable { step(*self); });
    }

    template <class Step>
    void after(concurrency::Duration delay, Step step) {
        auto self = shared_from_this();
        // Delayed steps are kept in timers_ so that end can cancel them.
        timers_.push_back(executor_.postAfter(delay, [self, step = std::move(step)]() mutable { step(*self); }));
    }

    // Runs after connectDelay. A scripted connectFailure ends the link here, so the failure
    // arrives only after that delay.
    void connected() {
        if (ended_)
            return;
        if (endpoint_->connectFailure) {
            end(*endpoint_->connectFailure);
            return;
        }
        open_ = true;
        inbox_->markOpen();
        // onOpen runs before the queued client sends are delivered. Those sends are then moved out
        // of waiting_ and delivered in the order they were made.
        if (endpoint_->onOpen) {
            SimWebSocketPeer peer(shared_from_this());
            endpoint_->onOpen(peer);
        }
        std::deque<Pending> queued;
        queued.swap(waiting_);
        for (auto& pending : queued)
            deliverFromClient(std::move(pending.message), std::move(pending.completion));
    }

    // Completes the client's send successfully first. It then hands the message to onMessage, or
    // echoes it at zero delay when no handler is scripted.
    void deliverFromClient(WebSocketMessage message, WebSocketCompletion completion) {
        if (ended_) {
            inbox_->complete(std::move(completion), inbox_->terminalError());
            return;
        }
        if (!open_) {
            waiting_.push_back(Pending{std::move(message), std::move(completion)});
            return;
        }
        {
            std::lock_guard lock(mutex_);
            // Copied rather than moved, because the message is still passed to the script below.
            received_.push_back(message);
        }
        inbox_->complete(std::move(completion), std::nullopt);
        SimWebSocketPeer peer(shared_from_this());
        if (endpoint_->onMessage)
            endpoint_->onMessage(peer, message);
        else
            peer.send(message);
    }

    // The single exit path. The ended_ check means that, among racing timeout, close, cancel, drop
    // and failure steps, only the first error is reported. Pending sends fail with that error
    // before the inbox ends.
    void end(WebSocketError error) {
        if (ended_)
            return;
        ended_ = true;
        for (auto& timer : timers_)
            timer.cancel();
        timers_.clear();
        for (auto& pending : waiting_)
            inbox_->complete(std::move(pending.completion), error);
        waiting_.clear();
        inbox_->end(std::move(error));
    }

    const WebSocketRequest request_;
    concurrency::Executor& executor_;
    const std::optional<SimWebSocketEndpoint> endpoint_;
    std::shared_ptr<WebSocketInbox> inbox_;
    std::vector<concurrency::Cancellable> timers_;
    std::deque<Pending> waiting_;
    bool open_ = false;
    bool ended_ = false;
    mutable std::mutex mutex_;
    std::vector<WebSocketMessage> received_;
    std::optional<std::uint16_t> clientCloseCode_;
};

SimWebSocketPeer::SimWebSocketPeer(std::shared_ptr<SimWebSocketLink> link) : link_(std::move(link)) {}

const WebSocketRequest& SimWebSocketPeer::request() const {
    return link_->request();
}
void SimWebSocketPeer::send(WebSocketMessage message, concurrency::Duration delay) {
    link_->serverSend(std::move(message), delay);
}
void SimWebSocketPeer::close(std::uint16_t code, std::string reason, concurrency::Duration delay) {
    link_->serverClose(code, std::move(reason), delay);
}
void SimWebSocketPeer::drop(concurrency::Duration delay) {
    link_->serverDrop(delay);
}
std::vector<WebSocketMessage> SimWebSocketPeer::received() const {
    return link_->received();
}
std::optional<std::uint16_t> SimWebSocketPeer::clientCloseCode() const {
    return link_->clientCloseCode();
}
bool SimWebSocketPeer::isOpen() const {
    return link_->isOpen();
}

// Registering a key again replaces its endpoint. Links already created keep the copy they were
// given.
void SimWebSocketNetwork::endpoint(std::string key, SimWebSocketEndpoint endpoint) {
    std::lock_guard lock(mutex_);
    endpoints_[std::move(key)] = std::move(endpoint);
}

// Returns a peer for every link ever added, in connect order, including links that have ended.
std::vector<SimWebSocketPeer> SimWebSocketNetwork::peers() const {
    std::lock_guard lock(mutex_);
    std::vector<SimWebSocketPeer> all;
    for (const auto& link : links_)
        all.emplace_back(link);
    return all;
}

// Drops the query and fragment, then tries the URL as HttpUrl renders it, then the path alone ("/"
// when the path is empty). A URL that does not parse finds no endpoint.
std::optional<SimWebSocketEndpoint> SimWebSocketNetwork::endpointFor(const std::string& url) const {
    auto parsed = HttpUrl::parse(url);
    if (!parsed)
        return std::nullopt;
    HttpUrl bare = *parsed;
    bare.query.reset();
    bare.fragment.reset();
    std::lock_guard lock(mutex_);
    for (const auto& key : {bare.toString(), parsed->path.empty() ? std::string("/") : parsed->path}) {
        auto found = endpoints_.find(key);
        if (found != endpoints_.end())
            return found->second;
    }
    return std::nullopt;
}

void SimWebSocketNetwork::addPeer(std::shared_ptr<SimWebSocketLink> link) {
    std::lock_guard lock(mutex_);
    links_.push_back(std::move(link));
}

namespace {

class SimWebSocketConnection final : public WebSocketConnection {
public:
    explicit SimWebSocketConnection(std::shared_ptr<SimWebSocketLink> link) : link_(std::move(link)) {}
    // Destroying the connection cancels the link. The cancel is posted, and end ignores it if the
    // link has already ended.
    ~SimWebSocketConnection() override { link_->clientCancel(); }

    WebSocketState state() const override { return link_->inbox().state(); }
    void whenOpen(WebSocketCompletion completion) override { link_->inbox().whenOpen(std::move(completion)); }
    void send(WebSocketMessage message, WebSocketCompletion completion) override {
        link_->clientSend(std::move(message), std::move(completion));
    }
    void receive(WebSocketReceiveHandler handler) override { link_->inbox().receive(std::move(handler)); }
    void close(std::uint16_t code, std::string reason) override { link_->clientClose(code, std::move(reason)); }
    void cancel() override { link_->clientCancel(); }
    std::optional<std::uint16_t> peerCloseCode() const override { return link_->inbox().peerCloseCode(); }
    std::string peerCloseReason() const override { return link_->inbox().peerCloseReason(); }

private:
    std::shared_ptr<SimWebSocketLink> link_;
};

} // namespace

std::shared_ptr<WebSocketConnection> SimWebSocketClient::connect(WebSocketRequest request,
                                                                 concurrency::Executor& executor) {
    auto endpoint = network_.endpointFor(request.url);
    auto link = std::make_shared<SimWebSocketLink>(std::move(request), executor, std::move(endpoint));
    // Only requests that pass validation become peers; invalid ones are ended inside start.
    if (!validateWebSocketRequest(link->request()))
        network_.addPeer(link);
    link->start();
    return std::make_shared<SimWebSocketConnection>(link);
}

} // namespace orvane::platform::sim
