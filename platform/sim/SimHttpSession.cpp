/*
 * Simulates HTTP sessions on an executor's virtual time. A session shares a SimSessionState with
 * its transfers, holding the idle connection counts per origin, the running transfers and the
 * invalidation state. Each started task becomes a SimTransfer that walks one hop at a time through
 * startHop, requestSent, headArrived and body delivery, each step posted or delayed on the task's
 * executor, and pushes responses, body pieces, metrics and the ending through an HttpTaskChannel.
 * SimHttpTask is the owner's handle and stops the transfer only by posting an end to it. A
 * redirection either restarts a hop directly or freezes the transfer until a delegate's decision
 * arrives.
 */
#include "platform/sim/SimHttpSession.h"

#include "platform/network/HttpRedirectRules.h"
#include "platform/network/HttpTaskChannel.h"
#include "platform/network/HttpUrl.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace orvane::platform::sim {

namespace {

using concurrency::ContinuousInstant;
using concurrency::Duration;

struct SimTransfer;

// What a session and its running tasks share: the idle connections per origin and the running tasks.
class SimSessionState {
public:
    SimSessionState(SimHttpNetwork& network, HttpSessionConfiguration configuration, std::uint64_t identifier)
        : network_(network), configuration_(std::move(configuration)), identifier_(identifier) {}

    SimHttpNetwork& network() { return network_; }
    const HttpSessionConfiguration& configuration() const { return configuration_; }
    std::uint64_t identifier() const { return identifier_; }

    // Reusing a connection takes one idle connection away from the origin, and it only becomes
    // idle again through returnConnection, so two overlapping requests to one origin both open new
    // connections.
    bool takeIdleConnection(const std::string& origin) {
        std::lock_guard lock(mutex_);
        auto found = idle_.find(origin);
        if (found == idle_.end() || found->second == 0)
            return false;
        --found->second;
        return true;
    }
    // Once the session has closed, connections handed back are dropped instead of kept idle.
    void returnConnection(const std::string& origin) {
        std::lock_guard lock(mutex_);
        if (!closed_)
            ++idle_[origin];
    }

    // Held weakly, so the map never keeps a transfer alive; running() skips the ones already gone.
    void add(const std::shared_ptr<SimTransfer>& transfer, std::uint64_t identifier) {
        std::lock_guard lock(mutex_);
        running_[identifier] = transfer;
    }
    // Removing the last running task of an invalidated session closes it.
    void remove(std::uint64_t identifier) {
        std::lock_guard lock(mutex_);
        running_.erase(identifier);
        closeIfIdleLocked();
    }
    std::vector<std::shared_ptr<SimTransfer>> running() {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<SimTransfer>> alive;
        for (auto& [identifier, weak] : running_)
            if (auto transfer = weak.lock())
                alive.push_back(transfer);
        return alive;
    }
    // Invalidation closes the session at once only if nothing is running; otherwise the last
    // remove closes it.
    void invalidate() {
        std::lock_guard lock(mutex_);
        invalidated_ = true;
        closeIfIdleLocked();
    }
    bool isInvalidated() const {
        std::lock_guard lock(mutex_);
        return invalidated_;
    }

private:
    // Requires mutex_ to be held by the caller.
    void closeIfIdleLocked() {
        if (invalidated_ && running_.empty()) {
            closed_ = true;
            idle_.clear();
        }
    }

    SimHttpNetwork& network_;
    const HttpSessionConfiguration configuration_;
    const std::uint64_t identifier_;
    mutable std::mutex mutex_;
    std::map<std::string, int> idle_;
    std::map<std::uint64_t, std::weak_ptr<SimTransfer>> running_;
    bool invalidated_ = false;
    bool closed_ = false;
};

// Keys idle connections by scheme, host and effective port, so URLs that differ only in path or
// query share connections; an unparsable URL is its own origin.
std::string originOf(const std::string& url) {
    auto parsed = HttpUrl::parse(url);
    if (!parsed)
        return url;
    return parsed->scheme + "://" + parsed->host + ":" + std::to_string(parsed->effectivePort());
}

// One task on virtual time. Every step runs on the task's executor.
struct SimTransfer : std::enable_shared_from_this<SimTransfer> {
    std::uint64_t identifier = 0;
    // original stays the request as started, while current follows each redirection.
    HttpRequest original;
    HttpRequest current;
    std::shared_ptr<HttpTaskChannel> channel;
    std::shared_ptr<SimSessionState> session;
    concurrency::Executor* executor = nullptr;
    HttpTaskMetrics metrics;
    bool ended = false;
    // While set, every step scheduled through after is dropped, so a pending redirect question
    // freezes the transfer.
    bool awaitingDecision = false;
    int redirects = 0;
    // Handles of delayed steps and of the timeout, cancelled when the transfer ends; immediate
    // posts are not kept here and are stopped by the ended check instead.
    std::vector<concurrency::Cancellable> scheduled;

    // The hop in flight.
    SimHttpReply reply;
    std::string origin;
    HttpTransactionMetrics hop;
    std::deque<std::string> pieces;
    bool failAfterPieces = false;
    // Tells end whether the current hop is already in metrics.transactions, so it is never added
    // twice.
    bool hopRecorded = false;

    ContinuousInstant now() const { return executor->clocks().continuousNow(); }

    // Each step keeps the transfer alive until it runs and is skipped once the transfer has ended
    // or waits for a redirect decision. A zero or negative delay posts the step immediately and is
    // not tracked in scheduled.
    void after(Duration delay, std::function<void(SimTransfer&)> step) {
        auto self = shared_from_this();
        auto run = [self, step = std::move(step)] {
            if (!self->ended && !self->awaitingDecision)
                step(*self);
        };
        if (delay <= Duration::zero()) {
            executor->post(std::move(run));
            return;
        }
        scheduled.push_back(executor->postAfter(delay, std::move(run)));
    }

    // The timeout covers the whole task, redirects included, and is posted directly rather than
    // through after, so a pending redirect decision does not hold it back. The first hop is posted
    // rather than run inline, so startTask returns before any request is made.
    void start() {
        metrics.taskStart = now();
        auto self = shared_from_this();
        scheduled.push_back(executor->postAfter(effectiveTimeout(original, session->configuration()), [self] {
            self->end(HttpError::urlLoading(HttpErrorCode::timedOut, "the request timed out"));
        }));
        after(Duration::zero(), [](SimTransfer& t) { t.startHop(); });
    }

    // Per-hop state is reset here because every redirect runs through the same transfer.
    void startHop() {
        hop = HttpTransactionMetrics();
        hopRecorded = false;
        pieces.clear();
        failAfterPieces = false;
        hop.method = current.method;
        hop.url = current.url;
        hop.fetchStart = now();
        // Offline is checked on each hop, so going offline also fails the next redirect hop.
        if (session->network().isOffline()) {
            end(HttpError::urlLoading(HttpErrorCode::notConnectedToInternet, "the simulated network is offline"));
            return;
        }
        // The reply is picked before anything else, so a one-shot reply is used up even when it
        // scripts a failure.
        reply = session->network().replyFor(current);
        origin = originOf(current.url);
        bool reused = session->takeIdleConnection(origin);
        session->network().recordRequest(SimHttpRecordedRequest{current, session->identifier(), now(), reused},
                                         !reused);
        hop.reusedConnection = reused;
        hop.networkProtocolName = "http/1.1";
        auto url = HttpUrl::parse(current.url);
        // Lookup, connect and TLS times exist only on fresh connections, DNS only for host names
        // and TLS only for https, and all of them are zero-length.
        if (!reused) {
            if (url && !url->isIpLiteral()) {
                hop.domainLookupStart = now();
                hop.domainLookupEnd = now();
            }
            hop.connectStart = now();
            hop.connectEnd = now();
            if (url && url->scheme == "https") {
                hop.secureConnectionStart = now();
                hop.secureConnectionEnd = now();
            }
        }
        // A failure without failAfterBodyBytes ends the task after headDelay without sending the
        // request, and the connection never goes back to the idle pool.
        if (reply.failure && !reply.failAfterBodyBytes) {
            auto failure = *reply.failure;
            after(reply.headDelay, [failure](SimTransfer& t) { t.end(failure); });
            return;
        }
        hop.requestStart = now();
        after(reply.uploadDuration, [](SimTransfer& t) { t.requestSent(); });
    }

    // Upload progress is reported once, with the full known length; a body of unknown length
    // reports 0 of 0.
    void requestSent() {
        hop.requestEnd = now();
        auto length = current.knownBodyLength().value_or(0);
        hop.requestBodyBytesSent = length;
        if (current.hasBody())
            channel->reportUploadProgress(length, length);
        // neverAnswer schedules nothing further, so only the timeout or a cancellation ends the
        // task.
        if (reply.neverAnswer)
            return;
        after(reply.headDelay, [](SimTransfer& t) { t.headArrived(); });
    }

    void headArrived() {
        hop.responseStart = now();
        hop.statusCode = reply.status;
        HttpResponse response;
        response.statusCode = reply.status;
        response.url = current.url;
        response.headers = reply.headers;
        response.httpVersion = "http/1.1";
        // Content-Length is added only when the script set none and the body is not meant to be
        // cut, so a truncated body does not announce the full size.
        if (!response.headers.contains("Content-Length") && !reply.failAfterBodyBytes)
            response.headers.set("Content-Length", std::to_string(reply.body.size()));
        // A redirect response is not published here: the hop is recorded, its connection returned,
        // and redirect decides what follows.
        if (current.redirectPolicy != HttpRedirectPolicy::refuse) {
            if (auto proposed = makeRedirectedRequest(current, response)) {
                finishHop(true);
                redirect(std::move(response), std::move(*proposed));
                return;
            }
        }
        channel->publishResponse(response);
        std::string_view body = reply.body;
        if (reply.failAfterBodyBytes) {
            body = body.substr(0, std::min(body.size(), *reply.failAfterBodyBytes));
            failAfterPieces = true;
        }
        // pieceSize 0 sends the body as one piece, and the max with 1 keeps the step from being
        // zero, so an empty body yields no pieces. Example: a 10-byte body with pieceSize 4 gives
        // pieces of 4, 4 and 2 bytes.
        std::size_t size = reply.pieceSize == 0 ? std::max<std::size_t>(body.size(), 1) : reply.pieceSize;
        for (std::size_t offset = 0; offset < body.size(); offset += size)
            pieces.emplace_back(body.substr(offset, size));
        // The first piece goes out without pieceDelay.
        deliverPieces(true);
    }

    void deliverPieces(bool first) {
        if (pieces.empty()) {
            // A cut body ends with the reply's own failure, or networkConnectionLost if it has
            // none, once the pieces before the cut are delivered; end then records the unfinished
            // hop.
            if (failAfterPieces) {
                end(reply.failure.value_or(
                    HttpError::urlLoading(HttpErrorCode::networkConnectionLost, "the connection was lost")));
                return;
            }
            hop.responseEnd = now();
            finishHop(true);
            end(std::nullopt);
            return;
        }
        // pieceDelay only separates pieces; without it, every piece the channel accepts goes out
        // in one run.
        if (!first && reply.pieceDelay > Duration::zero()) {
            after(reply.pieceDelay, [](SimTransfer& t) { t.offerNextPiece(); });
            return;
        }
        offerNextPiece();
    }

    void offerNextPiece() {
        // A refused offer leaves the piece at the front, to be offered again from a posted step
        // once the channel drains. The callback holds the transfer weakly, so it does not keep the
        // transfer alive.
        if (!channel->offerBody(pieces.front())) {
            // The consumer is behind: go on once it has read.
            auto weak = weak_from_this();
            channel->setDrainedCallback([weak] {
                if (auto self = weak.lock())
                    self->after(Duration::zero(), [](SimTransfer& t) { t.offerNextPiece(); });
            });
            return;
        }
        // A negative starting value is treated as 0 before the piece's size is added.
        hop.responseBodyBytesReceived =
            std::max<std::int64_t>(hop.responseBodyBytesReceived, 0) + static_cast<std::int64_t>(pieces.front().size());
        pieces.pop_front();
        deliverPieces(false);
    }

    void finishHop(bool connectionKept) {
        metrics.transactions.push_back(hop);
        hopRecorded = true;
        if (connectionKept)
            session->returnConnection(origin);
    }

    void redirect(HttpResponse response, HttpRequest proposed) {
        // The count includes this redirection, so up to kMaximumHttpRedirects redirections are
        // followed and the next one fails the task.
        if (++redirects > kMaximumHttpRedirects) {
            end(HttpError::urlLoading(HttpErrorCode::httpTooManyRedirects, "too many redirections"));
            return;
        }
        // The task delegate's redirect handler takes precedence over the session configuration's.
        HttpRedirectHandler handler = channel->delegate().willPerformRedirection;
        if (!handler)
            handler = session->configuration().redirectHandler;
        // Without the ask policy, or without any handler, the proposed request is followed
        // directly on a posted step.
        if (current.redirectPolicy != HttpRedirectPolicy::ask || !handler) {
            current = std::move(proposed);
            after(Duration::zero(), [](SimTransfer& t) { t.startHop(); });
            return;
        }
        // From here every step scheduled through after is skipped until applyDecision runs; only
        // the timeout or a cancellation can end the task meanwhile.
        awaitingDecision = true;
        HttpRedirect question{original, current, response, std::move(proposed)};
        // The Decision holds the transfer and the redirect response. If the handler drops its
        // callback without answering, the destructor answers with no request, which refuses the
        // redirection. The handler itself is posted rather than called inline.
        auto decision = std::make_shared<Decision>(shared_from_this(), std::move(response));
        executor->post([handler = std::move(handler), question = std::move(question), decision]() mutable {
            handler(question, [decision](std::optional<HttpRequest> answer) { decision->answer(std::move(answer)); });
        });
    }

    // An answer given once; an answer never given refuses the redirection.
    class Decision {
    public:
        Decision(std::shared_ptr<SimTransfer> transfer, HttpResponse response)
            : transfer_(std::move(transfer)), response_(std::move(response)) {}
        Decision(const Decision&) = delete;
        Decision& operator=(const Decision&) = delete;
        ~Decision() { answer(std::nullopt); }
        // Answers after the first are ignored, and the answer is applied on the transfer's
        // executor whatever thread gave it.
        void answer(std::optional<HttpRequest> request) {
            if (answered_)
                return;
            answered_ = true;
            auto transfer = transfer_;
            transfer->executor->post([transfer, request = std::move(request), response = response_]() mutable {
                transfer->applyDecision(std::move(request), std::move(response));
            });
        }

    private:
        std::shared_ptr<SimTransfer> transfer_;
        HttpResponse response_;
        bool answered_ = false;
    };

    // Ignored once the task has ended, for instance by timeout or cancellation, or when no
    // decision is pending.
    void applyDecision(std::optional<HttpRequest> request, HttpResponse response) {
        if (ended || !awaitingDecision)
            return;
        awaitingDecision = false;
        // The delegate's request is held to the same rules as the proposed one: no step down to plain http, no
        // credentials to another origin.
        if (request)
            request = confineRedirectedRequest(current, std::move(*request));
        // When no request remains, the redirect response itself is delivered with its whole
        // scripted body as a single offer, and the task succeeds.
        if (!request) {
            channel->publishResponse(std::move(response));
            channel->offerBody(reply.body);
            end(std::nullopt);
            return;
        }
        // A delegate's request that fails validation ends the task with that error.
        if (auto refused = validateHttpRequest(*request)) {
            end(std::move(refused));
            return;
        }
        current = std::move(*request);
        // Called directly rather than posted, since this already runs on the transfer's executor.
        startHop();
    }

    // Runs once. It cancels delayed steps and the timeout, records a started hop that failed
    // before being recorded, and reports metrics before the ending. Leaving the session's running
    // set last may close an invalidated session.
    void end(std::optional<HttpError> failure) {
        if (ended)
            return;
        ended = true;
        for (auto& handle : scheduled)
            handle.cancel();
        scheduled.clear();
        if (failure && hop.fetchStart && !hopRecorded)
            metrics.transactions.push_back(hop);
        metrics.taskDuration = now() - metrics.taskStart;
        metrics.redirectCount = redirects;
        channel->reportMetrics(metrics);
        // A cancellation error ends the channel as cancelled rather than as a failure.
        if (failure) {
            if (failure->isCancelled())
                channel->cancel();
            else
                channel->fail(std::move(*failure));
        } else {
            channel->finish();
        }
        session->remove(identifier);
    }
};

class SimHttpTask final : public HttpTask {
public:
    explicit SimHttpTask(std::shared_ptr<SimTransfer> transfer)
        : identifier_(transfer->identifier), request_(transfer->original), channel_(transfer->channel),
          transfer_(std::move(transfer)) {}
    // The owner let go of the task: the transfer stops, and nothing it still produces reaches the owner's handlers.
    ~SimHttpTask() override {
        if (channel_->abandon())
            stopTransfer();
    }

    std::uint64_t identifier() const override { return identifier_; }
    const HttpRequest& originalRequest() const override { return request_; }

    // Whether the task ended is read from the channel, so cancelling a finished task does nothing.
    void cancel() override {
        if (!channel_->hasEnded())
            stopTransfer();
    }
    void receiveResponse(HttpResponseHandler handler) override { channel_->receiveResponse(std::move(handler)); }
    void read(HttpReadHandler handler) override { channel_->read(std::move(handler)); }

private:
    // May be called from any thread; the exchange lets only the first call post the cancellation,
    // and end does nothing if the transfer has already ended by then.
    void stopTransfer() {
        if (cancelRequested_.exchange(true))
            return;
        auto transfer = transfer_;
        transfer->executor->post([transfer] {
            transfer->awaitingDecision = false;
            transfer->end(HttpError::cancelledError());
        });
    }

    const std::uint64_t identifier_;
    const HttpRequest request_;
    std::shared_ptr<HttpTaskChannel> channel_;
    std::shared_ptr<SimTransfer> transfer_;
    std::atomic<bool> cancelRequested_{false};
};

class SimHttpSession final : public HttpSession {
public:
    SimHttpSession(SimHttpNetwork& network, HttpSessionConfiguration configuration, std::uint64_t identifier,
                   std::shared_ptr<std::atomic<std::uint64_t>> nextTaskIdentifier)
        : state_(std::make_shared<SimSessionState>(network, std::move(configuration), identifier)),
          nextTaskIdentifier_(std::move(nextTaskIdentifier)) {}
    // Dropping the session only invalidates it, as finishTasksAndInvalidate does; running tasks go
    // on.
    ~SimHttpSession() override { state_->invalidate(); }

    const HttpSessionConfiguration& configuration() const override { return state_->configuration(); }

    std::shared_ptr<HttpTask> startTask(HttpRequest request, concurrency::Executor& executor,
                                        HttpTaskDelegate delegate) override {
        auto transfer = std::make_shared<SimTransfer>();
        // Task identifiers are shared by every session of one factory and start at 1: the counter
        // starts at 0, and fetch_add returns the old value.
        transfer->identifier = nextTaskIdentifier_->fetch_add(1) + 1;
        transfer->original = request;
        transfer->current = request;
        transfer->channel = std::make_shared<HttpTaskChannel>(executor, std::move(delegate));
        transfer->session = state_;
        transfer->executor = &executor;
        auto task = std::make_shared<SimHttpTask>(transfer);
        // A refused request or an invalidated session still returns a task, already failed, never
        // started and never added to the running set; ended is set so no step of the transfer
        // runs.
        if (auto refused = validateHttpRequest(request)) {
            transfer->ended = true;
            transfer->channel->fail(std::move(*refused));
            return task;
        }
        if (state_->isInvalidated()) {
            transfer->ended = true;
            transfer->channel->fail(
                HttpError::refused(HttpRequestErrorCode::sessionInvalidated, "the session was invalidated"));
            return task;
        }
        state_->add(transfer, transfer->identifier);
        transfer->start();
        return task;
    }

    void finishTasksAndInvalidate() override { state_->invalidate(); }

    // Each running transfer is cancelled on its own executor; transfers that end first ignore the
    // posted end.
    void invalidateAndCancel() override {
        state_->invalidate();
        for (auto& transfer : state_->running())
            transfer->executor->post([transfer] {
                transfer->awaitingDecision = false;
                transfer->end(HttpError::cancelledError());
            });
    }

    bool isInvalidated() const override { return state_->isInvalidated(); }

private:
    std::shared_ptr<SimSessionState> state_;
    std::shared_ptr<std::atomic<std::uint64_t>> nextTaskIdentifier_;
};

} // namespace

SimHttpSessionFactory::SimHttpSessionFactory(SimHttpNetwork& network)
    : network_(network), nextTaskIdentifier_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

std::shared_ptr<HttpSession> SimHttpSessionFactory::makeSession(HttpSessionConfiguration configuration) {
    // Session identifiers start at 1.
    auto identifier = ++sessionsMade_;
    return std::make_shared<SimHttpSession>(network_, std::move(configuration), identifier, nextTaskIdentifier_);
}

} // namespace orvane::platform::sim
