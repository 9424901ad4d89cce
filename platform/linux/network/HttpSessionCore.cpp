/*
 * Runs one session's transfers on the network thread, from the first hop to the final answer.
 * addTransfer registers a transfer, arms its deadline and stall timers and starts a hop. startHop
 * resets the per-hop state, picks a proxy and spawns runHop, which takes an idle, new or awaited
 * connection and runs the exchange, once more on a fresh connection when asked to retry. The
 * exchange reports back through endTransfer and responseEnded, which end the transfer or follow a
 * redirect, perhaps after asking the consumer. Every end goes through abort, complete and forget,
 * and the core keeps itself alive from open() until it is invalidated with no transfers left.
 */
#include "platform/linux/network/HttpSessionCore.h"

#include "platform/linux/network/HostLookupFailures.h"
#include "platform/linux/network/HttpConnection.h"
#include "platform/linux/network/HttpConnectionOpener.h"
#include "platform/linux/network/HttpConnectionPool.h"
#include "platform/linux/network/HttpExchange.h"
#include "platform/linux/network/HttpNetworkThread.h"
#include "platform/linux/network/HttpTransfer.h"
#include "platform/network/HttpRedirectRules.h"
#include "platform/network/HttpTaskChannel.h"
#include "platform/network/HttpUrl.h"

#include <boost/asio.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

namespace orvane::platform::linux_host {

namespace {

namespace asio = boost::asio;
using error_code = boost::system::error_code;
using concurrency::Duration;

// as_tuple hands back the error code instead of throwing, so a wait ended by cancel resumes the
// coroutine normally.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

class Core final : public HttpSessionCore,
                   public HttpNetworkThread::Owner,
                   public HttpExchangeOwner,
                   public std::enable_shared_from_this<Core> {
public:
    // Members start in declaration order: madeAt_ reads lookupFailures_, and pool_ and opener_
    // read configuration_, after those were moved in.
    Core(HttpNetworkThread& thread, HttpSessionConfiguration configuration,
         std::shared_ptr<HostLookupFailures> lookupFailures, HttpProxySettings proxies)
        : thread_(thread), io_(thread.io()), configuration_(std::move(configuration)),
          lookupFailures_(std::move(lookupFailures)), madeAt_(lookupFailures_->generation()),
          proxies_(std::move(proxies)), pool_(configuration_.maximumConnectionsPerHost),
          opener_(HttpConnectionOpener::Settings{thread.clocks(), lookupFailures_,
                                                 configuration_.trustedCertificatesPem, configuration_.userAgent}) {}

    const HttpSessionConfiguration& configuration() const override { return configuration_; }
    concurrency::Clocks& clocks() const override { return thread_.clocks(); }

    void endTransfer(HttpTransfer& t, std::optional<HttpError> failure) override { complete(t, std::move(failure)); }

    void responseEnded(const std::shared_ptr<HttpTransfer>& transfer, bool reusable) override {
        HttpTransfer& t = *transfer;
        // A connection goes back for reuse only while the session is valid; after invalidate it is
        // handed back as not reusable. The transfer's reference is dropped before the hop is
        // recorded.
        pool_.release(t.connection, reusable && !invalidated_, clocks().continuousNow());
        t.connection.reset();
        endHop(t);
        // A held 3xx answer is followed, or delivered, instead of ending the transfer.
        if (t.holdForRedirect)
            redirect(transfer);
        else
            complete(t, std::nullopt);
    }

    void open() override {
        // Calling it again does nothing. Until it has run, keepAlive_ is empty and addTransfer
        // refuses every transfer.
        if (opened_)
            return;
        opened_ = true;
        thread_.attach(*this);
        // Needs the core to be owned by a shared_ptr already, as make ensures.
        keepAlive_ = shared_from_this();
    }

    void addTransfer(NewTransfer start) override {
        // Refused both before open and after invalidate: the channel is failed at once and nothing
        // is registered.
        if (!keepAlive_ || invalidated_) {
            start.channel->fail(
                HttpError::refused(HttpRequestErrorCode::sessionInvalidated, "the session was invalidated"));
            return;
        }
        auto transfer = std::make_shared<HttpTransfer>(io_);
        transfer->identifier = start.identifier;
        // The first request is kept apart from the current one, which redirects overwrite, so that
        // a redirect question can show both.
        transfer->original = start.request;
        transfer->current = std::move(start.request);
        transfer->channel = std::move(start.channel);
        transfer->metrics.taskStart = start.taskStart;
        transfer->deadline = start.deadline;
        transfers_.emplace(transfer->identifier, transfer);
        // The hard cap runs on the steady clock for what is left of it on the session's clock.
        transfer->deadlineTimer.expires_after(std::max(Duration::zero(), start.deadline - clocks().continuousNow()));
        // Example: a deadline at 30 s with the clock at 12 s arms 18 s; a deadline already past
        // arms zero and fires at once. The handler holds the transfer only weakly, so a finished
        // transfer is not kept alive, and the core strongly. A cancelled wait (error set) or an
        // ended transfer does nothing.
        std::weak_ptr<HttpTransfer> weak = transfer;
        transfer->deadlineTimer.async_wait([this, weak, self = shared_from_this()](const error_code& error) {
            if (auto alive = weak.lock(); alive && !error && !alive->ended)
                abort(*alive, HttpError::urlLoading(HttpErrorCode::timedOut, "the request timed out"));
        });
        // Progress is noted before the stall watch starts, so the first window counts from now.
        transfer->noteProgress();
        watchForStall(transfer);
        startHop(transfer);
    }

    void cancelTransfer(std::uint64_t identifier) override {
        if (auto found = transfers_.find(identifier); found != transfers_.end()) {
            // A copy of the pointer: forget erases the map entry during abort, which would
            // otherwise free the transfer while abort still uses it.
            auto transfer = found->second;
            abort(*transfer, HttpError::cancelledError());
        }
    }

    void resumeReading(std::uint64_t identifier) override {
        auto found = transfers_.find(identifier);
        // Only a paused transfer is resumed; unknown identifiers are ignored.
        if (found == transfers_.end() || !found->second->paused)
            return;
        found->second->paused = false;
        // Cancelling the wake timer resumes whatever waits on it.
        found->second->wake.cancel();
    }

    void invalidate(bool cancelRunning) override {
        invalidated_ = true;
        if (cancelRunning) {
            // Collected first because each abort erases its transfer from transfers_, which would
            // break iteration over the map.
            std::vector<std::shared_ptr<HttpTransfer>> running;
            for (auto& [identifier, transfer] : transfers_)
                running.push_back(transfer);
            for (auto& transfer : running)
                abort(*transfer, HttpError::cancelledError());
        }
        // Lets go of the core once nothing runs; while transfers still run it stays until the last
        // one ends.
        closeIfIdle();
    }

    void threadStopping() override {
        // The thread holds no reference: letting go of the last transfer may release this core while it still works.
        auto self = shared_from_this();
        invalidate(/*cancelRunning=*/true);
        pool_.closeIdle();
        // detach returns at once when invalidate has already let go of keepAlive_.
        detach();
    }

    // Answers to redirect questions come back here.
    void applyRedirectDecision(std::uint64_t identifier, std::optional<HttpRequest> decision) {
        // Answers for a transfer that has ended, or that no longer awaits a decision, are dropped.
        auto found = transfers_.find(identifier);
        if (found == transfers_.end() || !found->second->awaitingDecision)
            return;
        auto transfer = found->second;
        transfer->awaitingDecision = false;
        // The delegate's request is held to the same rules as the proposed one: no step down to plain http, no
        // credentials to another origin.
        if (decision)
            decision = confineRedirectedRequest(transfer->current, std::move(*decision));
        // No decision, or one the confinement rules turn down, delivers the redirect response
        // itself as the final answer.
        if (!decision) {
            deliverHeldRedirect(*transfer);
            return;
        }
        // A request the delegate built is checked like a new one; a refused one fails the
        // transfer.
        if (auto refused = validateHttpRequest(*decision)) {
            complete(*transfer, std::move(refused));
            return;
        }
        transfer->current = std::move(*decision);
        // The redirect counter was already raised in redirect, so this hop counts against the
        // limit.
        startHop(transfer);
    }

private:
    // ---- Stalls -----------------------------------------------------------------------------------------------------

    // Wakes when the transfer will have been silent for the stall limit; fails it then unless it may be quiet, or
    // moved meanwhile.
    void watchForStall(const std::shared_ptr<HttpTransfer>& transfer) {
        HttpTransfer& t = *transfer;
        // Converted to steady_clock units because the stall timer runs on the steady clock.
        const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(configuration_.stallTimeout);
        const auto now = std::chrono::steady_clock::now();
        // A transfer allowed to be quiet gets a full window from now and is simply checked again
        // later; otherwise the window counts from its last progress. Example: with a 60 s limit
        // and last progress 50 s ago, 10 s are armed. If nothing moved by then, due is not after
        // now and the transfer is aborted; otherwise the next window is armed.
        const auto due = t.mayBeQuiet() ? now + limit : t.lastProgress + limit;
        if (due <= now) {
            abort(t, HttpError::urlLoading(HttpErrorCode::timedOut,
                                           "no byte moved for " +
                                               std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                  configuration_.stallTimeout)
                                                                  .count()) +
                                               " ms"));
            return;
        }
        t.stallTimer.expires_at(due);
        std::weak_ptr<HttpTransfer> weak = transfer;
        // Reschedules itself each time it fires, until the transfer ends or the wait is cancelled.
        t.stallTimer.async_wait([this, weak, self = shared_from_this()](const error_code& error) {
            if (auto alive = weak.lock(); alive && !error && !alive->ended)
                watchForStall(alive);
        });
    }

    // ---- Hops -------------------------------------------------------------------------------------------------------

    void startHop(const std::shared_ptr<HttpTransfer>& transfer) {
        HttpTransfer& t = *transfer;
        // Raising hop makes any coroutine still running for the previous hop see itself as stale
        // and stop.
        ++t.hop;
        t.transaction = HttpTransactionMetrics{};
        t.paused = false;
        t.requestSent = false;
        t.answerStarted = false;
        t.noteProgress();
        t.holdForRedirect = false;
        t.heldBody.clear();
        t.closeFile();
        t.bodyLength.reset();
        auto now = clocks().continuousNow();
        // A hop that would start at or past the deadline fails at once with timed out.
        if (now >= t.deadline) {
            complete(t, HttpError::urlLoading(HttpErrorCode::timedOut, "the request timed out"));
            return;
        }
        t.url = HttpUrl::parse(t.current.url);
        if (!t.url) {
            complete(t, HttpError::urlLoading(HttpErrorCode::badUrl, "the URL is not valid"));
            return;
        }
        // The proxy is chosen for each hop, since a redirect may lead to another host or scheme.
        t.proxy = proxies_.proxyFor(*t.url);
        const std::string& firstHost = t.proxy ? t.proxy->host : t.url->host;
        // Only names are checked against remembered lookup failures, and only against failures
        // remembered since this session was made. With a proxy, its host is the one checked.
        if (!isAddressLiteral(firstHost)) {
            if (auto remembered = lookupFailures_->recall(firstHost, now, madeAt_)) {
                complete(t, std::move(remembered));
                return;
            }
        }
        // Failures up to here come before hopOpen is set, so endHop records no transaction for
        // such a hop.
        if (auto problem = openBody(t)) {
            complete(t, std::move(problem));
            return;
        }
        t.hopOpen = true;
        t.transaction.method = t.current.method;
        t.transaction.url = t.current.url;
        t.transaction.fetchStart = now;
        // The coroutine holds the core and the transfer by shared_ptr, so both outlive its
        // suspensions.
        asio::co_spawn(io_, runHop(shared_from_this(), transfer, t.hop), asio::detached);
    }

    std::optional<HttpError> openBody(HttpTransfer& t) {
        // A string body gives its length; a body that is neither a string nor a file leaves
        // bodyLength unset, which the request head reads as no body.
        if (const auto* bytes = std::get_if<std::string>(&t.current.body)) {
            t.bodyLength = static_cast<std::int64_t>(bytes->size());
        } else if (const auto* fileBody = std::get_if<HttpFileBody>(&t.current.body)) {
            t.file = ::open(fileBody->path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info {};
            // Only a regular file is sent, since its size from fstat becomes the Content-Length.
            if (t.file < 0 || ::fstat(t.file, &info) != 0 || !S_ISREG(info.st_mode))
                return HttpError::urlLoading(HttpErrorCode::cannotOpenFile, "cannot open the upload file");
            t.bodyLength = static_cast<std::int64_t>(info.st_size);
            auto declared = t.current.headers.get("Content-Length");
            // The caller's Content-Length must equal the file size written in decimal: for a
            // 100-byte file, "100" passes and "0100" is refused.
            if (declared && *declared != std::to_string(*t.bodyLength))
                return HttpError::refused(HttpRequestErrorCode::invalidHeaderValue,
                                          "Content-Length does not match the upload file");
        }
        return std::nullopt;
    }

    static asio::awaitable<void> runHop(std::shared_ptr<Core> self, std::shared_ptr<HttpTransfer> transfer,
                                        unsigned hop) {
        HttpTransfer& t = *transfer;
        bool freshOnly = false;
        // Only the first attempt is passed mayRetry, and after a retry the connection must be new.
        for (int attempt = 0;; ++attempt) {
            auto connection = co_await self->acquireConnection(transfer, hop, freshOnly);
            // No connection means the transfer was already told why.
            if (!connection || t.isStale(hop))
                co_return;
            const auto outcome =
                co_await runHttpExchange(*self, self->configuration_.userAgent, transfer, hop, attempt == 0);
            if (outcome != HttpExchangeOutcome::retry || t.isStale(hop))
                co_return;
            // The server had closed the kept-alive connection before our request reached it: one more try on a new
            // connection, measured afresh.
            self->pool_.discard(connection);
            t.connection.reset();
            // fetchStart is carried over so the hop's timing still starts at the first attempt.
            auto fetchStart = t.transaction.fetchStart;
            t.transaction = HttpTransactionMetrics{};
            t.transaction.method = t.current.method;
            t.transaction.url = t.current.url;
            t.transaction.fetchStart = fetchStart;
            freshOnly = true;
        }
    }

    // ---- Connections ------------------------------------------------------------------------------------------------

    // An idle connection to the hop's origin, else a new one when the origin has a free slot, else waits for one.
    // None when the hop ended meanwhile (its transfer has been told why).
    asio::awaitable<std::shared_ptr<HttpConnection>> acquireConnection(std::shared_ptr<HttpTransfer> transfer,
                                                                       unsigned hop, bool freshOnly) {
        HttpTransfer& t = *transfer;
        // The key is the proxy's key, if any, then the scheme, authority and effective port, which
        // keeps proxied and direct connections, and two proxies' connections, apart.
        const std::string key = (t.proxy ? t.proxy->poolKey() : std::string()) + t.url->scheme + "://" +
                                t.url->authorityForHostHeader() + ":" + std::to_string(t.url->effectivePort());
        for (;;) {
            if (!freshOnly) {
                // A retry skips idle connections, since the last idle one turned out to be closed
                // by the server.
                if (auto idle = pool_.takeIdle(key, clocks().continuousNow())) {
                    t.connection = idle;
                    t.transaction.reusedConnection = true;
                    t.transaction.proxyConnection = idle->viaProxy;
                    idle->describe(t.transaction);
                    co_return idle;
                }
            }
            if (pool_.reserveSlot(key, freshOnly)) {
                auto connection = std::make_shared<HttpConnection>(io_, key);
                t.connection = connection;
                // t.connection is set before the open so that stopHop can discard the connection
                // while it is still being opened.
                auto failure = co_await opener_.open(transfer, hop, *connection);
                // Checked first, because a hop that was ended while the connection opened must not
                // report that connection's failure.
                if (t.isStale(hop))
                    co_return nullptr;
                if (failure) {
                    complete(t, std::move(failure));
                    co_return nullptr;
                }
                co_return connection;
            }
            pool_.awaitTurn(key, transfer);
            // A timer set never to expire works as a wake-up signal: only cancelling it ends the
            // wait.
            t.wake.expires_at(asio::steady_timer::time_point::max());
            t.waitingForTurn = true;
            co_await t.wake.async_wait(kAwait);
            t.waitingForTurn = false;
            if (t.isStale(hop))
                co_return nullptr;
            // The time spent waiting for a turn does not count toward the stall limit.
            t.noteProgress();
        }
    }

    // ---- Redirects --------------------------------------------------------------------------------------------------

    void redirect(const std::shared_ptr<HttpTransfer>& transfer) {
        HttpTransfer& t = *transfer;
        // No follow-up request means the 3xx response is delivered as the final answer.
        auto proposed = makeRedirectedRequest(t.current, t.heldResponse);
        if (!proposed) {
            deliverHeldRedirect(t);
            return;
        }
        // Raised before the check: with a maximum of N, the N+1th redirect fails.
        if (++t.redirects > kMaximumHttpRedirects) {
            complete(t, HttpError::urlLoading(HttpErrorCode::httpTooManyRedirects, "too many redirections"));
            return;
        }
        // The delegate's handler takes precedence over the session's.
        HttpRedirectHandler handler = t.channel->delegate().willPerformRedirection;
        if (!handler)
            handler = configuration_.redirectHandler;
        // Without the ask policy, or without any handler, the proposed request is followed at
        // once.
        if (t.current.redirectPolicy != HttpRedirectPolicy::ask || !handler) {
            t.current = std::move(*proposed);
            startHop(transfer);
            return;
        }
        t.awaitingDecision = true;
        HttpRedirect question{t.original, t.current, t.heldResponse, std::move(*proposed)};
        // The question runs on the consumer's side; the transfer waits with awaitingDecision set
        // until the answer is posted back.
        t.channel->postToConsumer(
            [handler = std::move(handler), question = std::move(question),
             decide = makeDecision(t.identifier)]() mutable { handler(question, std::move(decide)); });
    }

    // The answer travels back to the network thread; an answer never given counts as a refusal.
    HttpRedirectDecision makeDecision(std::uint64_t identifier) {
        // Shared by every copy of the returned function, so a decision is applied at most once. If
        // every copy is dropped unanswered, the destructor answers with no request, which delivers
        // the held redirect.
        class Once {
        public:
            Once(std::weak_ptr<Core> core, HttpNetworkThread& thread, std::uint64_t identifier)
                : core_(std::move(core)), thread_(thread), identifier_(identifier) {}
            Once(const Once&) = delete;
            Once& operator=(const Once&) = delete;
            ~Once() { answer(std::nullopt); }

            void answer(std::optional<HttpRequest> decision) {
                if (answered_)
                    return;
                answered_ = true;
                // Posted because the answer comes from the consumer's side, while only the network
                // thread may touch the core; a core already gone ignores it.
                thread_.post([core = core_, identifier = identifier_, decision = std::move(decision)]() mutable {
                    if (auto alive = core.lock())
                        alive->applyRedirectDecision(identifier, std::move(decision));
                });
            }

        private:
            std::weak_ptr<Core> core_;
            HttpNetworkThread& thread_;
            std::uint64_t identifier_;
            bool answered_ = false;
        };
        auto once = std::make_shared<Once>(weak_from_this(), thread_, identifier);
        return [once](std::optional<HttpRequest> decision) mutable { once->answer(std::move(decision)); };
    }

    void deliverHeldRedirect(HttpTransfer& t) {
        // The held 3xx response and the body read with it go to the channel as the final answer.
        t.channel->publishResponse(t.heldResponse);
        t.channel->offerBody(t.heldBody);
        complete(t, std::nullopt);
    }

    // ---- Ending -----------------------------------------------------------------------------------------------------

    // Records the hop's transaction, once.
    void endHop(HttpTransfer& t) {
        t.closeFile();
        // hopOpen makes each hop add one transaction, even when both an abort and a completion
        // pass here; the file is closed every time regardless.
        if (!t.hopOpen)
            return;
        t.hopOpen = false;
        keepTimelineInOrder(t.transaction);
        t.metrics.transactions.push_back(t.transaction);
    }

    HttpTaskMetrics finalMetrics(const HttpTransfer& t) const {
        HttpTaskMetrics metrics = t.metrics;
        metrics.taskDuration = clocks().continuousNow() - metrics.taskStart;
        metrics.redirectCount = t.redirects;
        return metrics;
    }

    // Stops the transfer wherever it is: the connection it holds is closed (never reused half-way), a lookup or a
    // wait is abandoned.
    void abort(HttpTransfer& t, HttpError reason) {
        if (t.ended)
            return;
        // Cancellation ends without an error: metrics and cancel go to the channel only if it has
        // not already ended.
        if (reason.isCancelled()) {
            stopHop(t);
            endHop(t);
            if (!t.channel->hasEnded()) {
                t.channel->reportMetrics(finalMetrics(t));
                t.channel->cancel();
            }
            forget(t);
            return;
        }
        complete(t, std::move(reason));
    }

    void stopHop(HttpTransfer& t) {
        // Raising hop makes the hop's coroutine stale. The connection is discarded, not released,
        // since an exchange may be half done on it.
        ++t.hop;
        if (t.connection) {
            pool_.discard(t.connection);
            t.connection.reset();
        }
        t.resolver.cancel();
        t.wake.cancel();
    }

    void complete(HttpTransfer& t, std::optional<HttpError> failure) {
        if (t.ended)
            return;
        // On success responseEnded has already released the connection, so only a failure stops
        // the hop. Metrics go out before the channel's final call.
        if (failure)
            stopHop(t);
        endHop(t);
        t.channel->reportMetrics(finalMetrics(t));
        if (failure)
            t.channel->fail(std::move(*failure));
        else
            t.channel->finish();
        forget(t);
    }

    void forget(HttpTransfer& t) {
        // ended is set first, so any later abort or complete returns at once; the timer handlers
        // then see a cancelled wait.
        t.ended = true;
        t.deadlineTimer.cancel();
        t.stallTimer.cancel();
        t.wake.cancel();
        t.closeFile();
        // Removing the entry may drop the last reference to the transfer, so t is not touched
        // after this.
        transfers_.erase(t.identifier);
        closeIfIdle();
    }

    void closeIfIdle() {
        // The core lets go of itself only when it is invalidated, has no transfer left and is
        // still attached.
        if (!invalidated_ || !transfers_.empty() || !keepAlive_)
            return;
        pool_.closeIdle();
        detach();
    }

    void detach() {
        if (!keepAlive_)
            return;
        // The thread forgets the core first. keepAlive_ is then moved into a local so the member
        // is already empty when the core may be destroyed at the end of this method.
        thread_.detach(*this);
        // Released last: this may be the final reference.
        auto self = std::move(keepAlive_);
    }

    HttpNetworkThread& thread_;
    asio::io_context& io_;
    const HttpSessionConfiguration configuration_;
    // Shared with every session of the factory; this session recalls only the failures remembered since it was made.
    const std::shared_ptr<HostLookupFailures> lookupFailures_;
    const HostLookupFailures::Generation madeAt_;
    const HttpProxySettings proxies_;
    bool opened_ = false;
    // Once set, no transfer is accepted and no connection goes back for reuse.
    bool invalidated_ = false;
    // One of the owners of each running transfer, until forget erases it.
    std::unordered_map<std::uint64_t, std::shared_ptr<HttpTransfer>> transfers_;
    HttpConnectionPool pool_;
    HttpConnectionOpener opener_;
    // While attached to the thread the core keeps itself alive: the thread refers to it.
    std::shared_ptr<Core> keepAlive_;
};

} // namespace

std::shared_ptr<HttpSessionCore> HttpSessionCore::make(HttpNetworkThread& thread,
                                                       HttpSessionConfiguration configuration,
                                                       std::shared_ptr<HostLookupFailures> lookupFailures,
                                                       HttpProxySettings proxies) {
    return std::make_shared<Core>(thread, std::move(configuration), std::move(lookupFailures), std::move(proxies));
}

} // namespace orvane::platform::linux_host
