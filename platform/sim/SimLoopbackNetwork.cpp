/*
 * A simulated loopback network. `makeListener` reserves a port, and the listener's `start`
 * schedules readiness on an executor. Once ready, the listener is registered in `ports_`, where
 * `connect` finds it, and `accept` creates one pipe shared by the client handle and the server
 * connection. Pipe state is mutex-guarded and every completion is posted to the executor, never
 * run inline. Cancelling or destroying a listener releases its port.
 */
#include "platform/sim/SimLoopbackNetwork.h"

#include <algorithm>

namespace orvane::platform::sim {

using ReceiveCompletion = std::move_only_function<void(LoopbackReceiveResult)>;
using SendCompletion = std::move_only_function<void(std::optional<LoopbackError>)>;

// Both directions of one simulated connection. Completions run on the listener's executor.
class SimLoopbackPipe : public std::enable_shared_from_this<SimLoopbackPipe> {
public:
    // The pipe stores the executor by reference, so the executor must outlive the pipe.
    explicit SimLoopbackPipe(concurrency::Executor& executor) : executor_(executor) {}

    // Browser side: every action travels through the executor, like bytes through the kernel.
    void clientSend(std::string bytes) {
        // The shared self keeps the pipe alive until the posted closure runs, even if both ends
        // were dropped.
        auto self = shared_from_this();
        executor_.post([self, bytes = std::move(bytes)] {
            std::lock_guard lock(self->mutex_);
            // Bytes arriving after the server closed or the peer reset are dropped.
            if (self->serverClosed_ || self->reset_)
                return;
            self->inbound_ += bytes;
            self->deliverLocked();
        });
    }
    void clientFinish() {
        auto self = shared_from_this();
        executor_.post([self] {
            std::lock_guard lock(self->mutex_);
            // Once finished, a waiting receive completes even with fewer than `minimum` bytes.
            self->finished_ = true;
            self->deliverLocked();
        });
    }
    void clientReset() {
        auto self = shared_from_this();
        executor_.post([self] {
            std::lock_guard lock(self->mutex_);
            self->reset_ = true;
            self->deliverLocked();
        });
    }
    // Everything the server has sent so far; reading it does not consume it.
    std::string clientReceived() const {
        std::lock_guard lock(mutex_);
        return outbound_;
    }
    bool closedByServer() const {
        std::lock_guard lock(mutex_);
        return serverClosed_;
    }

    // Server side.
    void receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion) {
        std::lock_guard lock(mutex_);
        // A receive on a closed connection fails with cancelled, via the executor.
        if (serverClosed_) {
            complete(std::move(completion),
                     {{}, false, LoopbackError(LoopbackErrorCode::cancelled, "the connection was cancelled")});
            return;
        }
        // Clamped so minimum is at least 1 and maximum at least minimum: receive(0, 0) waits for 1
        // byte, and receive(10, 4) for exactly 10.
        pending_ = Pending{std::max<std::size_t>(minimum, 1), std::max<std::size_t>({maximum, minimum, 1}),
                           std::move(completion)};
        deliverLocked();
    }
    void send(std::string bytes, SendCompletion completion) {
        std::lock_guard lock(mutex_);
        std::optional<LoopbackError> error;
        // Closed takes precedence over reset; bytes are appended only when neither applies, and
        // the completion is posted in every case.
        if (serverClosed_)
            error = LoopbackError(LoopbackErrorCode::cancelled, "the connection was cancelled");
        else if (reset_)
            error = LoopbackError(LoopbackErrorCode::connectionReset, "the peer reset the connection");
        else
            outbound_ += bytes;
        executor_.post([completion = std::move(completion), error]() mutable { completion(error); });
    }
    void cancel() {
        std::lock_guard lock(mutex_);
        // Cancelling twice does nothing; the first cancel fails any pending receive with
        // cancelled.
        if (serverClosed_)
            return;
        serverClosed_ = true;
        deliverLocked();
    }

private:
    struct Pending {
        std::size_t minimum;
        std::size_t maximum;
        ReceiveCompletion completion;
    };

    void complete(ReceiveCompletion completion, LoopbackReceiveResult result) {
        executor_.post([completion = std::move(completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
    }

    // Callers hold `mutex_`; each completion goes through `complete`, so none runs under the lock.
    void deliverLocked() {
        if (!pending_)
            return;
        std::optional<LoopbackError> error;
        if (serverClosed_)
            error = LoopbackError(LoopbackErrorCode::cancelled, "the connection was cancelled");
        else if (reset_)
            error = LoopbackError(LoopbackErrorCode::connectionReset, "the peer reset the connection");
        // An error completes the pending receive with no bytes, even if inbound bytes are
        // buffered.
        if (error) {
            auto pending = std::move(*pending_);
            pending_.reset();
            complete(std::move(pending.completion), {{}, false, std::move(error)});
            return;
        }
        // Waits until `minimum` bytes are buffered or the client has finished.
        if (inbound_.size() < pending_->minimum && !finished_)
            return;
        auto pending = std::move(*pending_);
        pending_.reset();
        // Example: inbound "abcdef", minimum 2, maximum 4 yields "abcd" and leaves "ef", not
        // complete. After the client finishes, the next receive yields "ef" marked complete, and
        // an empty inbound then yields "" marked complete.
        std::size_t take = std::min(inbound_.size(), pending.maximum);
        std::string bytes = inbound_.substr(0, take);
        inbound_.erase(0, take);
        complete(std::move(pending.completion), {std::move(bytes), finished_ && inbound_.empty(), std::nullopt});
    }

    concurrency::Executor& executor_;
    mutable std::mutex mutex_;
    std::string inbound_;
    std::string outbound_;
    bool finished_ = false;
    bool reset_ = false;
    bool serverClosed_ = false;
    std::optional<Pending> pending_;
};

// Client actions are forwarded to the pipe and take effect on a later executor turn.
void SimLoopbackClient::send(std::string bytes) {
    pipe_->clientSend(std::move(bytes));
}
void SimLoopbackClient::finishSending() {
    pipe_->clientFinish();
}
void SimLoopbackClient::reset() {
    pipe_->clientReset();
}
std::string SimLoopbackClient::received() const {
    return pipe_->clientReceived();
}
bool SimLoopbackClient::isClosedByServer() const {
    return pipe_->closedByServer();
}

namespace {

class SimLoopbackConnection final : public LoopbackConnection {
public:
    explicit SimLoopbackConnection(std::shared_ptr<SimLoopbackPipe> pipe) : pipe_(std::move(pipe)) {}
    // Dropping the server side closes the pipe, which the client sees through `isClosedByServer`.
    ~SimLoopbackConnection() override { pipe_->cancel(); }

    void receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion) override {
        pipe_->receive(minimum, maximum, std::move(completion));
    }
    void send(std::string bytes, SendCompletion completion) override {
        pipe_->send(std::move(bytes), std::move(completion));
    }
    void cancel() override { pipe_->cancel(); }

private:
    std::shared_ptr<SimLoopbackPipe> pipe_;
};

} // namespace

class SimLoopbackNetwork::Listener final : public LoopbackListener, public std::enable_shared_from_this<Listener> {
public:
    Listener(SimLoopbackNetwork& network, std::uint16_t port, Options options)
        : network_(network), port_(port), options_(std::move(options)) {}
    // Destruction frees the port even without a cancel.
    ~Listener() override { network_.release(port_); }

    std::uint16_t port() const override {
        std::lock_guard lock(mutex_);
        // Reads 0 before readiness and again after cancel.
        return ready_ ? port_ : 0;
    }
    void setStateHandler(StateHandler handler) override {
        std::lock_guard lock(mutex_);
        stateHandler_ = std::move(handler);
    }
    void setNewConnectionHandler(ConnectionHandler handler) override {
        std::lock_guard lock(mutex_);
        connectionHandler_ = std::move(handler);
    }

    void start(concurrency::Executor& executor) override {
        {
            std::lock_guard lock(mutex_);
            // Only the first start counts, and a cancelled listener never starts.
            if (executor_ != nullptr || cancelled_)
                return;
            executor_ = &executor;
        }
        // A start failure is reported as failed on the executor; the listener never registers, and
        // its port stays reserved until cancel or destruction.
        if (options_.startFailure) {
            auto failure = *options_.startFailure;
            executor.post(
                [self = shared_from_this(), failure] { self->report(LoopbackListenerState::failed, failure); });
            return;
        }
        // Never ready: `connect` to this port keeps returning nullopt.
        if (options_.neverReady)
            return;
        // Weak, so the pending timer does not keep the listener alive.
        auto weak = weak_from_this();
        readyTimer_ = executor.postAfter(options_.readyDelay, [weak] {
            if (auto self = weak.lock())
                self->becomeReady();
        });
    }

    void cancel() override {
        concurrency::Executor* executor;
        StateHandler handler;
        ConnectionHandler connectionHandler; // dies after the lock is released
        {
            std::lock_guard lock(mutex_);
            if (cancelled_)
                return;
            cancelled_ = true;
            ready_ = false;
            // Null if the listener was never started, in which case no cancelled report is sent.
            executor = executor_;
            // Handlers often hold what holds this listener; let them go once the last report is on its way.
            handler.swap(stateHandler_);
            connectionHandler.swap(connectionHandler_);
        }
        // Done outside the listener lock; `release` takes the network's mutex.
        readyTimer_.cancel();
        network_.release(port_);
        if (executor != nullptr && handler)
            executor->post([handler] { handler(LoopbackListenerState::cancelled, std::nullopt); });
    }

    // A browser connects: the server side goes to the connection handler.
    std::optional<SimLoopbackClient> accept() {
        ConnectionHandler handler;
        concurrency::Executor* executor;
        {
            std::lock_guard lock(mutex_);
            // Connecting fails while not ready, after cancel, or without a connection handler.
            if (!ready_ || cancelled_ || !connectionHandler_)
                return std::nullopt;
            handler = connectionHandler_;
            executor = executor_;
        }
        // The pipe uses the listener's executor; the server side reaches the handler on a later
        // turn, while the client handle is returned immediately.
        auto pipe = std::make_shared<SimLoopbackPipe>(*executor);
        auto connection = std::make_shared<SimLoopbackConnection>(pipe);
        executor->post([handler, connection] { handler(connection); });
        return SimLoopbackClient(pipe);
    }

private:
    void becomeReady() {
        {
            std::lock_guard lock(mutex_);
            if (cancelled_)
                return;
            ready_ = true;
        }
        // Registered only once ready, so `isListening` and `connect` see the port only from then
        // on.
        network_.registerReady(port_, weak_from_this());
        // Runs inside the timer callback, so the ready report is already on the executor.
        report(LoopbackListenerState::ready, std::nullopt);
    }

    void report(LoopbackListenerState state, std::optional<LoopbackError> error) {
        StateHandler handler;
        {
            std::lock_guard lock(mutex_);
            // Copied under the lock and called outside it, so a handler may call back into the
            // listener.
            handler = stateHandler_;
        }
        if (handler)
            handler(state, std::move(error));
    }

    SimLoopbackNetwork& network_;
    const std::uint16_t port_;
    const Options options_;
    mutable std::mutex mutex_;
    concurrency::Executor* executor_ = nullptr;
    StateHandler stateHandler_;
    ConnectionHandler connectionHandler_;
    concurrency::Cancellable readyTimer_;
    bool ready_ = false;
    bool cancelled_ = false;
};

std::expected<std::shared_ptr<LoopbackListener>, LoopbackError> SimLoopbackNetwork::makeListener(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    // The one-shot failure is consumed by the next call, whatever port it asks for.
    if (nextFailure_) {
        auto failure = *nextFailure_;
        nextFailure_.reset();
        return std::unexpected(failure);
    }
    // Port 0 picks the next unreserved number: with `nextPort_` at N and N reserved, N+1 is used
    // and `nextPort_` becomes N+2.
    if (port == 0) {
        while (reserved_.contains(nextPort_))
            ++nextPort_;
        port = nextPort_++;
    } else if (reserved_.contains(port)) {
        return std::unexpected(
            LoopbackError(LoopbackErrorCode::addressInUse, "port " + std::to_string(port) + " is in use"));
    }
    reserved_[port] = true;
    // The listener gets its own copy of the current options, so later option changes affect only
    // later listeners.
    return std::make_shared<Listener>(*this, port, options_);
}

void SimLoopbackNetwork::failNextListener(LoopbackError error) {
    std::lock_guard lock(mutex_);
    nextFailure_ = std::move(error);
}

std::optional<SimLoopbackClient> SimLoopbackNetwork::connect(std::uint16_t port) {
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard lock(mutex_);
        auto found = ports_.find(port);
        // An expired weak pointer means no listener, so the call returns nullopt.
        if (found != ports_.end())
            listener = found->second.lock();
    }
    if (!listener)
        return std::nullopt;
    // Called outside the network lock; `accept` takes the listener's own lock.
    return listener->accept();
}

bool SimLoopbackNetwork::isListening(std::uint16_t port) const {
    std::lock_guard lock(mutex_);
    auto found = ports_.find(port);
    return found != ports_.end() && !found->second.expired();
}

void SimLoopbackNetwork::registerReady(std::uint16_t port, std::weak_ptr<Listener> listener) {
    std::lock_guard lock(mutex_);
    ports_[port] = std::move(listener);
}

// Both maps are cleared, and repeating the call for the same port does nothing more.
void SimLoopbackNetwork::release(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    ports_.erase(port);
    reserved_.erase(port);
}

} // namespace orvane::platform::sim
