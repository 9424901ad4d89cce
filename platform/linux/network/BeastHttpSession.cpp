/*
 * Turns HttpSession and HttpTask calls, made on any thread, into work posted to the factory's
 * single network thread, where each session's HttpSessionCore runs its transfers. A task's results
 * reach its owner through an HttpTaskChannel bound to the owner's executor, and the task itself
 * can only ask the core to cancel. The factory shares one network thread, one task identifier
 * counter and one memory of failed lookups among all its sessions. It reads the proxies from the
 * environment each time it makes a session.
 */
#include "platform/linux/network/BeastHttpSession.h"

#include "platform/linux/network/HostLookupFailures.h"
#include "platform/linux/network/HttpNetworkThread.h"
#include "platform/linux/network/HttpSessionCore.h"
#include "platform/network/HttpTaskChannel.h"

namespace orvane::platform::linux_host {

namespace {

// How long a failed lookup is kept in the factory's memory. Longer than the relay keep-alive's longest interval, so
// a ping to a name that does not resolve starts no lookup of its own; a network-path change or a transport failure
// rebuilds the session, and a fresh session looks every name up again.
constexpr auto kKeptLookupFailure = std::chrono::seconds(60);

class BeastHttpTask final : public HttpTask {
public:
    BeastHttpTask(std::uint64_t identifier, HttpRequest request, std::shared_ptr<HttpTaskChannel> channel,
                  std::shared_ptr<HttpNetworkThread> thread, std::shared_ptr<HttpSessionCore> core)
        : identifier_(identifier), request_(std::move(request)), channel_(std::move(channel)),
          thread_(std::move(thread)), core_(std::move(core)) {}
    // The owner let go of the task: the transfer stops, and nothing it still produces reaches the owner's executor,
    // which may go right after.
    ~BeastHttpTask() override {
        if (channel_->abandon())
            stopTransfer();
    }

    std::uint64_t identifier() const override { return identifier_; }
    const HttpRequest& originalRequest() const override { return request_; }

    void cancel() override {
        // A task whose channel has already ended posts nothing.
        if (!channel_->hasEnded())
            stopTransfer();
    }

    void receiveResponse(HttpResponseHandler handler) override { channel_->receiveResponse(std::move(handler)); }
    void read(HttpReadHandler handler) override { channel_->read(std::move(handler)); }

private:
    void stopTransfer() {
        // The exchange makes the cancel post happen once, from any thread, whichever of cancel and
        // the destructor comes first.
        if (cancelRequested_.exchange(true))
            return;
        // The core is captured by shared_ptr, so the posted work keeps it alive even if the
        // session is gone by the time it runs.
        thread_->post([core = core_, identifier = identifier_] { core->cancelTransfer(identifier); });
    }

    const std::uint64_t identifier_;
    const HttpRequest request_;
    std::shared_ptr<HttpTaskChannel> channel_;
    std::shared_ptr<HttpNetworkThread> thread_;
    std::shared_ptr<HttpSessionCore> core_;
    std::atomic<bool> cancelRequested_{false};
};

class BeastHttpSession final : public HttpSession {
public:
    BeastHttpSession(std::shared_ptr<HttpNetworkThread> thread,
                     std::shared_ptr<std::atomic<std::uint64_t>> nextIdentifier, HttpSessionConfiguration configuration,
                     std::shared_ptr<HostLookupFailures> lookupFailures, HttpProxySettings proxies)
        : thread_(std::move(thread)), nextIdentifier_(std::move(nextIdentifier)),
          core_(HttpSessionCore::make(*thread_, std::move(configuration), std::move(lookupFailures),
                                      std::move(proxies))) {
        thread_->post([core = core_] { core->open(); });
    }
    ~BeastHttpSession() override { finishTasksAndInvalidate(); }

    const HttpSessionConfiguration& configuration() const override { return core_->configuration(); }

    std::shared_ptr<HttpTask> startTask(HttpRequest request, concurrency::Executor& executor,
                                        HttpTaskDelegate delegate) override {
        // fetch_add returns the old value, so identifiers start at 1; every session of the factory
        // draws from the same counter, so no two tasks of one factory share an identifier.
        auto identifier = nextIdentifier_->fetch_add(1) + 1;
        auto channel = std::make_shared<HttpTaskChannel>(executor, std::move(delegate));
        // The task is made before the checks, so a refused request still gets a task, and its
        // failure is delivered through the channel on the caller's executor.
        auto task = std::make_shared<BeastHttpTask>(identifier, request, channel, thread_, core_);
        if (auto refused = validateHttpRequest(request)) {
            channel->fail(std::move(*refused));
            return task;
        }
        // A request started after invalidation fails without ever reaching the network thread.
        if (invalidated_.load()) {
            channel->fail(HttpError::refused(HttpRequestErrorCode::sessionInvalidated, "the session was invalidated"));
            return task;
        }
        HttpSessionCore::NewTransfer transfer;
        transfer.identifier = identifier;
        // The deadline counts from the moment the caller starts the task: started at t with a 30 s
        // timeout, it is t + 30 s however late the network thread picks it up.
        transfer.taskStart = thread_->clocks().continuousNow();
        transfer.deadline = transfer.taskStart + effectiveTimeout(request, core_->configuration());
        transfer.request = std::move(request);
        transfer.channel = channel;
        // The drained callback holds the core only weakly, so a channel that outlives its session
        // does not keep the core alive; once the core is gone, the resume is dropped.
        std::weak_ptr<HttpSessionCore> weakCore = core_;
        HttpNetworkThread* thread = thread_.get();
        channel->setDrainedCallback([thread, weakCore, identifier] {
            thread->post([weakCore, identifier] {
                if (auto core = weakCore.lock())
                    core->resumeReading(identifier);
            });
        });
        thread_->post(
            [core = core_, transfer = std::move(transfer)]() mutable { core->addTransfer(std::move(transfer)); });
        return task;
    }

    void finishTasksAndInvalidate() override {
        // The exchange makes repeated calls, the destructor's included, post invalidate only once.
        if (invalidated_.exchange(true))
            return;
        thread_->post([core = core_] { core->invalidate(/*cancelRunning=*/false); });
    }

    void invalidateAndCancel() override {
        // There is no early return here, so invalidateAndCancel still posts after
        // finishTasksAndInvalidate, and the running transfers are then cancelled.
        invalidated_.store(true);
        thread_->post([core = core_] { core->invalidate(/*cancelRunning=*/true); });
    }

    bool isInvalidated() const override { return invalidated_.load(); }

private:
    std::shared_ptr<HttpNetworkThread> thread_;
    std::shared_ptr<std::atomic<std::uint64_t>> nextIdentifier_;
    std::shared_ptr<HttpSessionCore> core_;
    std::atomic<bool> invalidated_{false};
};

} // namespace

BeastHttpSessionFactory::BeastHttpSessionFactory(concurrency::Clocks& clocks)
    : BeastHttpSessionFactory(clocks, std::make_shared<HostLookupFailures>(kKeptLookupFailure)) {}

BeastHttpSessionFactory::BeastHttpSessionFactory(concurrency::Clocks& clocks,
                                                 std::shared_ptr<HostLookupFailures> lookupFailures)
    : thread_(std::make_shared<HttpNetworkThread>(clocks)),
      nextTaskIdentifier_(std::make_shared<std::atomic<std::uint64_t>>(0)), lookupFailures_(std::move(lookupFailures)) {
}

BeastHttpSessionFactory::~BeastHttpSessionFactory() = default;

// logger_ is assigned in the body because a delegating constructor cannot initialise members of
// its own.
BeastHttpSessionFactory::BeastHttpSessionFactory(concurrency::Clocks& clocks, Logger logger)
    : BeastHttpSessionFactory(clocks) {
    logger_ = std::move(logger);
}

std::shared_ptr<HttpSession> BeastHttpSessionFactory::makeSession(HttpSessionConfiguration configuration) {
    // The proxies are read anew for each session, so a change in the environment takes effect at
    // the next session made.
    auto proxies = HttpProxySettings::fromEnvironment();
    logSkippedProxies(proxies.skipped());
    return std::make_shared<BeastHttpSession>(thread_, nextTaskIdentifier_, std::move(configuration), lookupFailures_,
                                              std::move(proxies));
}

// Sessions are made again and again (a network change rebuilds them); the same skipped setting is told once.
void BeastHttpSessionFactory::logSkippedProxies(const std::vector<HttpProxySettings::Skipped>& skipped) {
    std::lock_guard lock(skippedMutex_);
    // The whole list is compared: the same list again logs nothing, while a list that differs in
    // any entry is remembered and then logged in full, and it is remembered even when there is no
    // logger.
    if (skipped == skippedLogged_)
        return;
    skippedLogged_ = skipped;
    if (!logger_)
        return;
    for (const auto& proxy : skipped)
        logger_->notice("http_proxy_skipped", {{"variable", proxy.variable, Privacy::publicValue},
                                               {"proxy", proxy.value, Privacy::privateValue},
                                               {"reason", proxy.reason, Privacy::publicValue}});
}

} // namespace orvane::platform::linux_host
