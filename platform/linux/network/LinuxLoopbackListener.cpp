#include "platform/linux/network/LinuxLoopbackListener.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::platform::linux_host {

namespace {

using ReceiveCompletion = std::move_only_function<void(LoopbackReceiveResult)>;
using SendCompletion = std::move_only_function<void(std::optional<LoopbackError>)>;

// ECONNRESET and EPIPE mean the peer went away; any other errno is reported as a generic failure,
// and the errno travels with either.
LoopbackError connectionError(int error) {
    if (error == ECONNRESET || error == EPIPE)
        return LoopbackError(LoopbackErrorCode::connectionReset, "the peer reset the connection", error);
    return LoopbackError(LoopbackErrorCode::connectionFailed, "the connection failed", error);
}

// One accepted connection. Its socket is touched on the listener's thread only; the pending operations are handed
// over under the reactor's lock.
struct ListenerConnectionState {
    // Set to -1 by closeLocked once the socket is released.
    int fd = -1;
    struct Receive {
        // Met once buffer holds at least minimum bytes after a read pass, or at end of stream; the
        // buffer never grows past maximum.
        std::size_t minimum;
        std::size_t maximum;
        ReceiveCompletion completion;
        std::string buffer;
    };
    struct Send {
        std::string bytes;
        // How much of bytes the socket has taken so far; the send completes only when offset
        // reaches the size.
        std::size_t offset = 0;
        SendCompletion completion;
    };
    // At most one receive is pending at a time.
    std::optional<Receive> receive;
    // Sends go out in FIFO order, and only the front one is in progress.
    std::deque<Send> sends;
    // May be set from any thread; the loop closes the connection on its next settle pass.
    bool cancelRequested = false;
    bool closed = false;
};

// Owns the listening socket, the eventfd, the accepted connections and the thread that drives
// them; the mutable state is read and written under mutex_.
class Reactor : public std::enable_shared_from_this<Reactor> {
public:
    explicit Reactor(int listenFd, std::uint16_t port) : listenFd_(listenFd), port_(port) {
        // Used only to break poll out of its wait; several writes before a read add up to a single
        // wakeup.
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }

    ~Reactor() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake();
        // The last owner may let go on the reactor's own thread, which cannot join itself, so
        // there it is detached instead.
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id())
                thread_.detach();
            else
                thread_.join();
        }
        // Any connection still open is closed here, and its pending operations are posted as
        // cancelled.
        closeEverything();
        ::close(wakeFd_);
    }

    std::uint16_t port() const { return port_; }

    // The replaced handler is destroyed outside the lock (its captures may call back in here).
    void setStateHandler(LoopbackListener::StateHandler handler) {
        std::lock_guard lock(mutex_);
        stateHandler_.swap(handler);
    }
    void setConnectionHandler(LoopbackListener::ConnectionHandler handler) {
        std::lock_guard lock(mutex_);
        connectionHandler_.swap(handler);
    }

    // Only the first start counts, and none counts after cancelListener. The ready state is queued
    // before the thread exists, so it is queued ahead of anything the thread posts.
    void start(concurrency::Executor& executor) {
        std::lock_guard lock(mutex_);
        if (executor_ != nullptr || listenerCancelled_)
            return;
        executor_ = &executor;
        postState(LoopbackListenerState::ready, std::nullopt);
        // The thread captures a raw this; the destructor stops the loop before the members go.
        thread_ = std::thread([this] { loop(); });
    }

    void cancelListener() {
        // Handlers often hold what holds the connections (and so this reactor): let them go, but only after the
        // lock is released, since their captures may call back in here as they die.
        LoopbackListener::StateHandler stateHandler;
        LoopbackListener::ConnectionHandler connectionHandler;
        {
            std::lock_guard lock(mutex_);
            if (listenerCancelled_)
                return;
            listenerCancelled_ = true;
            stateHandler.swap(stateHandler_);
            connectionHandler.swap(connectionHandler_);
            if (executor_ == nullptr) {
                // Never started: there is no thread to close the socket and nobody to tell.
                ::close(listenFd_);
                listenFd_ = -1;
                return;
            }
            // The listening thread closes the socket and only then reports `cancelled`, so that nothing can
            // connect after the report.
            cancelledReport_ = stateHandler;
        }
        // The wakeup makes settleLocked close the socket and post the stored cancelled report.
        wake();
    }

    // A closed or cancelled connection still gets its completion, posted as cancelled rather than
    // dropped.
    void receive(const std::shared_ptr<ListenerConnectionState>& connection, std::size_t minimum, std::size_t maximum,
                 ReceiveCompletion completion) {
        {
            std::lock_guard lock(mutex_);
            if (connection->closed || connection->cancelRequested) {
                post([completion = std::move(completion)]() mutable {
                    completion(
                        {{}, false, LoopbackError(LoopbackErrorCode::cancelled, "the connection was cancelled")});
                });
                return;
            }
            // Minimum is raised to at least 1 and maximum to at least the minimum: receive(0, 0)
            // waits for one byte and reads at most one, while receive(10, 4) reads up to 10.
            connection->receive = ListenerConnectionState::Receive{std::max<std::size_t>(minimum, 1),
                                                                   std::max<std::size_t>({maximum, minimum, 1}),
                                                                   std::move(completion),
                                                                   {}};
        }
        // The loop has to rebuild its poll set before it watches this socket for POLLIN.
        wake();
    }

    void send(const std::shared_ptr<ListenerConnectionState>& connection, std::string bytes,
              SendCompletion completion) {
        {
            std::lock_guard lock(mutex_);
            if (connection->closed || connection->cancelRequested) {
                post([completion = std::move(completion)]() mutable {
                    completion(LoopbackError(LoopbackErrorCode::cancelled, "the connection was cancelled"));
                });
                return;
            }
            // Queued behind any earlier sends, which finish first.
            connection->sends.push_back(ListenerConnectionState::Send{std::move(bytes), 0, std::move(completion)});
        }
        wake();
    }

    // Only flags the connection; the close and the cancelled completions happen on the loop thread
    // in settleLocked.
    void cancel(const std::shared_ptr<ListenerConnectionState>& connection) {
        {
            std::lock_guard lock(mutex_);
            connection->cancelRequested = true;
        }
        wake();
    }

private:
    // Adds 1 to the eventfd counter; a failed write is ignored, since any nonzero count already
    // wakes poll.
    void wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    }

    // Callers hold the lock (or are the only thread left); the executor is set once started.
    template <class Work>
    void post(Work work) {
        // Before start there is no executor, so work posted then is dropped.
        if (executor_ != nullptr)
            executor_->post(std::move(work));
    }

    // The handler is copied into the task, so a later setStateHandler does not change which one
    // runs.
    void postState(LoopbackListenerState state, std::optional<LoopbackError> error) {
        if (stateHandler_)
            post([handler = stateHandler_, state, error] { handler(state, error); });
    }

    // Each pass rebuilds the poll set under the lock, polls without it, then handles readiness
    // under the lock again. Connections with no pending work are left out, so an idle peer's
    // unread data cannot make poll return over and over.
    void loop() {
        while (true) {
            std::vector<pollfd> polled;
            std::vector<std::shared_ptr<ListenerConnectionState>> watched;
            {
                std::lock_guard lock(mutex_);
                settleLocked();
                // The loop also ends once the listener is cancelled and every connection has
                // closed, since nothing is left to serve.
                if (stopping_ || (listenerCancelled_ && connections_.empty()))
                    return;
                // The eventfd is always entry 0, and the listening socket is entry 1 while it is
                // open; the indexing after poll relies on this order.
                polled.push_back({wakeFd_, POLLIN, 0});
                if (listenFd_ >= 0)
                    polled.push_back({listenFd_, POLLIN, 0});
                for (auto& connection : connections_) {
                    short events = 0;
                    if (connection->receive)
                        events |= POLLIN;
                    if (!connection->sends.empty())
                        events |= POLLOUT;
                    if (events == 0)
                        continue;
                    polled.push_back({connection->fd, events, 0});
                    watched.push_back(connection);
                }
            }
            // Timeout -1 blocks until a wakeup or readiness. After EINTR the revents stay zero, so
            // nothing is handled and the set is rebuilt; any other poll error ends the thread.
            if (::poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR)
                return;
            std::lock_guard lock(mutex_);
            std::uint64_t drained;
            // Drains the counter so the next poll blocks again; it is read whether or not the
            // eventfd fired, and on the nonblocking fd an empty read just fails.
            [[maybe_unused]] auto read = ::read(wakeFd_, &drained, sizeof drained);
            std::size_t index = 1;
            if (listenFd_ >= 0) {
                if (polled[index].revents & POLLIN)
                    acceptAllLocked();
                ++index;
            }
            for (auto& connection : watched) {
                short revents = polled[index++].revents;
                if (connection->closed)
                    continue;
                // Hangup and error also trigger the read, so recv reports end of stream or the
                // errno and the receive completes instead of waiting forever.
                if (connection->receive && (revents & (POLLIN | POLLHUP | POLLERR)))
                    readLocked(*connection);
                // POLLERR also reaches the write, so send surfaces the error to the pending sends.
                if (!connection->closed && (revents & (POLLOUT | POLLERR)))
                    writeLocked(*connection);
            }
        }
    }

    // Applies cancellations and closes the listening socket once the listener is cancelled.
    void settleLocked() {
        // The close happens here, on the loop thread, so the socket is never closed while poll
        // might be watching it.
        if (listenerCancelled_ && listenFd_ >= 0) {
            ::close(listenFd_);
            listenFd_ = -1;
            if (cancelledReport_)
                post([handler = std::move(cancelledReport_)] {
                    handler(LoopbackListenerState::cancelled, std::nullopt);
                });
            cancelledReport_ = nullptr;
        }
        for (auto& connection : connections_)
            if (connection->cancelRequested && !connection->closed)
                closeLocked(*connection, LoopbackError(LoopbackErrorCode::cancelled, "the connection was cancelled"));
        // Closed connections leave the set; the connection objects keep their states alive through
        // their own shared pointers.
        std::erase_if(connections_, [](const auto& connection) { return connection->closed; });
    }

    void acceptAllLocked();

    // Reads until maximum is filled or the socket would block, at most 16 KiB per recv. With
    // minimum 4 and maximum 100, 30 available bytes are delivered at once, while 2 available bytes
    // stay buffered and the receive stays pending.
    void readLocked(ListenerConnectionState& connection) {
        auto& pending = *connection.receive;
        char buffer[16 * 1024];
        while (pending.buffer.size() < pending.maximum) {
            std::size_t room = std::min(sizeof buffer, pending.maximum - pending.buffer.size());
            ssize_t count = ::recv(connection.fd, buffer, room, 0);
            if (count > 0) {
                pending.buffer.append(buffer, static_cast<std::size_t>(count));
                continue;
            }
            // End of stream completes the receive with whatever is buffered, even below minimum,
            // and flags it complete.
            if (count == 0) {
                completeReceiveLocked(connection, true, std::nullopt);
                return;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            if (errno == EINTR)
                continue;
            // Any other error closes the connection, which posts the error to this receive
            // together with the bytes read so far.
            auto error = connectionError(errno);
            closeLocked(connection, error);
            return;
        }
        // A full buffer also lands here, since maximum is never below minimum.
        if (pending.buffer.size() >= pending.minimum)
            completeReceiveLocked(connection, false, std::nullopt);
    }

    // The slot is cleared, so the socket drops out of the POLLIN set until another receive
    // arrives.
    void completeReceiveLocked(ListenerConnectionState& connection, bool complete, std::optional<LoopbackError> error) {
        auto pending = std::move(*connection.receive);
        connection.receive.reset();
        post([completion = std::move(pending.completion), bytes = std::move(pending.buffer), complete,
              error = std::move(error)]() mutable {
            completion(LoopbackReceiveResult{std::move(bytes), complete, std::move(error)});
        });
    }

    // Writes the queued sends in order, and each one completes only when all its bytes are out. On
    // would-block it returns and keeps the partial offset, so the next POLLOUT resumes from there.
    void writeLocked(ListenerConnectionState& connection) {
        while (!connection.sends.empty()) {
            auto& front = connection.sends.front();
            while (front.offset < front.bytes.size()) {
                ssize_t count = ::send(connection.fd, front.bytes.data() + front.offset,
                                       front.bytes.size() - front.offset, MSG_NOSIGNAL);
                if (count > 0) {
                    front.offset += static_cast<std::size_t>(count);
                    continue;
                }
                if (count < 0 && errno == EINTR)
                    continue;
                if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    return;
                // Any other failure closes the connection, which fails this send and every one
                // queued behind it.
                closeLocked(connection, connectionError(errno));
                return;
            }
            // The completion is moved out before pop_front, because front refers into the deque.
            post([completion = std::move(front.completion)]() mutable { completion(std::nullopt); });
            connection.sends.pop_front();
        }
    }

    // Runs its body at most once per connection: the fd is released, and each pending receive and
    // send is posted the same error once.
    void closeLocked(ListenerConnectionState& connection, const LoopbackError& error) {
        if (connection.closed)
            return;
        connection.closed = true;
        ::close(connection.fd);
        connection.fd = -1;
        if (connection.receive) {
            auto pending = std::move(*connection.receive);
            connection.receive.reset();
            post([completion = std::move(pending.completion), bytes = std::move(pending.buffer), error]() mutable {
                completion(LoopbackReceiveResult{std::move(bytes), false, error});
            });
        }
        for (auto& send : connection.sends)
            post([completion = std::move(send.completion), error]() mutable { completion(error); });
        connection.sends.clear();
    }

    // Runs under the lock even when the thread is gone, because closeLocked and post expect it
    // held.
    void closeEverything() {
        std::lock_guard lock(mutex_);
        if (listenFd_ >= 0) {
            ::close(listenFd_);
            listenFd_ = -1;
        }
        for (auto& connection : connections_)
            closeLocked(*connection, LoopbackError(LoopbackErrorCode::cancelled, "the listener went away"));
        connections_.clear();
    }

    std::mutex mutex_;
    int listenFd_;
    const std::uint16_t port_;
    int wakeFd_ = -1;
    concurrency::Executor* executor_ = nullptr;
    LoopbackListener::StateHandler stateHandler_;
    LoopbackListener::ConnectionHandler connectionHandler_;
    LoopbackListener::StateHandler cancelledReport_;
    std::vector<std::shared_ptr<ListenerConnectionState>> connections_;
    bool listenerCancelled_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// Holds a strong reference, so the reactor and its thread outlive every connection handed out.
class LinuxLoopbackConnection final : public LoopbackConnection {
public:
    LinuxLoopbackConnection(std::shared_ptr<Reactor> reactor, std::shared_ptr<ListenerConnectionState> state)
        : reactor_(std::move(reactor)), state_(std::move(state)) {}
    // Dropping the last handle cancels the connection, so its socket is closed on the loop thread.
    ~LinuxLoopbackConnection() override { cancel(); }

    void receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion) override {
        reactor_->receive(state_, minimum, maximum, std::move(completion));
    }
    void send(std::string bytes, SendCompletion completion) override {
        reactor_->send(state_, std::move(bytes), std::move(completion));
    }
    void cancel() override { reactor_->cancel(state_); }

private:
    std::shared_ptr<Reactor> reactor_;
    std::shared_ptr<ListenerConnectionState> state_;
};

// Drains the backlog: the listening socket is nonblocking, so accept4 fails with EAGAIN once no
// connection is waiting.
void Reactor::acceptAllLocked() {
    while (true) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return; // EAGAIN, or an error of one pending connection; the listener goes on
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto state = std::make_shared<ListenerConnectionState>();
        state->fd = fd;
        // A strong self is needed to build the connection object; if the reactor is already being
        // destroyed, the lock fails and the connection is refused.
        auto self = weak_from_this().lock();
        if (!self || !connectionHandler_) {
            // Nobody takes connections: refuse them.
            ::close(fd);
            continue;
        }
        // Registered before the handler is posted, so the loop polls the socket as soon as the
        // handler queues work on it.
        connections_.push_back(state);
        auto connection = std::make_shared<LinuxLoopbackConnection>(self, state);
        post([handler = connectionHandler_, connection] { handler(connection); });
    }
}

// Destroying the listener cancels it, while connections already handed out keep the reactor alive.
class LinuxLoopbackListener final : public LoopbackListener {
public:
    explicit LinuxLoopbackListener(std::shared_ptr<Reactor> reactor) : reactor_(std::move(reactor)) {}
    ~LinuxLoopbackListener() override { reactor_->cancelListener(); }

    // Reports 0 until start, even though the port is already bound when the listener is made.
    std::uint16_t port() const override { return started_ ? reactor_->port() : 0; }
    void setStateHandler(StateHandler handler) override { reactor_->setStateHandler(std::move(handler)); }
    void setNewConnectionHandler(ConnectionHandler handler) override {
        reactor_->setConnectionHandler(std::move(handler));
    }
    void start(concurrency::Executor& executor) override {
        started_ = true;
        reactor_->start(executor);
    }
    void cancel() override { reactor_->cancelListener(); }

private:
    std::shared_ptr<Reactor> reactor_;
    std::atomic<bool> started_{false};
};

} // namespace

// Binds to the loopback address only. Port 0 lets the kernel choose, and getsockname reads back
// the port actually bound for the reactor.
std::expected<std::shared_ptr<LoopbackListener>, LoopbackError>
LinuxLoopbackListenerFactory::makeListener(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::unexpected(LoopbackError(LoopbackErrorCode::cannotListen, "cannot create a socket", errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // EADDRINUSE maps to addressInUse, and every other bind error maps to cannotListen; the socket
    // is closed on each failure path.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        ::close(fd);
        return std::unexpected(
            LoopbackError(error == EADDRINUSE ? LoopbackErrorCode::addressInUse : LoopbackErrorCode::cannotListen,
                          "cannot bind 127.0.0.1:" + std::to_string(port), error));
    }
    if (::listen(fd, 16) != 0) {
        int error = errno;
        ::close(fd);
        return std::unexpected(LoopbackError(LoopbackErrorCode::cannotListen, "cannot listen", error));
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    auto reactor = std::make_shared<Reactor>(fd, ntohs(address.sin_port));
    return std::make_shared<LinuxLoopbackListener>(std::move(reactor));
}

} // namespace orvane::platform::linux_host
