/*
 * Adapts the platform's supervisor connection interfaces onto a LinuxSupervisorSocket for both
 * sides of the link. On the application side, connectToService builds a client-role socket, which
 * starts the helper when it is activated, and wraps it in a connection whose remote service turns
 * bindTask and heartbeat into wire calls. On the helper side, resumeListener checks that the
 * inherited descriptor is a Unix seqpacket socket, takes the process that made the pair as the
 * only peer, and offers a helper connection to the accept handler on a detached thread. One shared
 * SupervisorThreadCount lets waitUntilConnectionsEnded wait for every thread started here and by
 * the sockets.
 */
#include "platform/linux/ipc/LinuxSupervisorIpc.h"

#include "platform/linux/LinuxProcess.h"
#include "platform/linux/ipc/LinuxSupervisorSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

namespace wire = supervisor_wire;

// Every error raised in this file carries the same prefix, so the caller can tell it comes from
// the supervisor connection.
SupervisorIpcError linuxIpcError(SupervisorIpcErrorCode code, std::string detail) {
    return SupervisorIpcError(code, "supervisor connection: " + std::move(detail));
}

// The socket hands a client-role connection only TextReply bodies as replies, so std::get finds
// that alternative here. A null reply is allowed: the answer is then read and dropped.
std::function<void(const wire::Body&)> textReplyOf(SupervisorTextReply reply) {
    return [reply = std::move(reply)](const wire::Body& body) {
        if (reply)
            reply(std::get<wire::TextReply>(body).text);
    };
}

// The BoolReply counterpart of textReplyOf. It is used by the helper side, which dispatches only
// BoolReply bodies as replies.
std::function<void(const wire::Body&)> boolReplyOf(SupervisorBoolReply reply) {
    return [reply = std::move(reply)](const wire::Body& body) {
        if (reply)
            reply(std::get<wire::BoolReply>(body).value);
    };
}

// The application's view of the helper's service. Each method sends one wire call; the answer goes
// to the reply callback, and a failed or ended call goes to onError_.
class LinuxRemoteService final : public SupervisorService {
public:
    LinuxRemoteService(std::shared_ptr<LinuxSupervisorSocket> socket, SupervisorConnection::ErrorHandler onError,
                       std::chrono::microseconds heartbeatReplyReading)
        : socket_(std::move(socket)), onError_(std::move(onError)), heartbeatReplyReading_(heartbeatReplyReading) {}

    // hasTask is sent as false here because LinuxSupervisorSocket::call sets it from whether the
    // task carries a Linux descriptor. That descriptor travels in the same message.
    void bindTask(SupervisorBindRequest request, SupervisorTextReply reply) override {
        socket_->call(wire::BindTask{false, std::move(request.bundleIdentifier), std::move(request.buildIdentifier),
                                     std::move(request.generation), std::move(request.launchNonce)},
                      std::move(request.task), textReplyOf(std::move(reply)), onError_);
    }
    // This is the only call that passes a caller-read duration. The sending thread may read its
    // own answer for up to heartbeatReplyReading_ before the reader thread takes over.
    void heartbeat(SupervisorHeartbeat heartbeat, SupervisorTextReply reply) override {
        socket_->call(wire::Heartbeat{std::move(heartbeat.generation), std::move(heartbeat.launchNonce),
                                      heartbeat.ordinal, heartbeat.monotonicNanoseconds},
                      nullptr, textReplyOf(std::move(reply)), onError_, heartbeatReplyReading_);
    }

private:
    std::shared_ptr<LinuxSupervisorSocket> socket_;
    SupervisorConnection::ErrorHandler onError_;
    const std::chrono::microseconds heartbeatReplyReading_;
};

// The helper's view of the application's exported object. No caller-read duration is given, so
// every answer is delivered on the connection's reader thread.
class LinuxRemoteApp final : public SupervisorApp {
public:
    LinuxRemoteApp(std::shared_ptr<LinuxSupervisorSocket> socket, SupervisorConnection::ErrorHandler onError)
        : socket_(std::move(socket)), onError_(std::move(onError)) {}

    void applyPressure(std::int64_t level, std::string generation, SupervisorBoolReply reply) override {
        socket_->call(wire::ApplyPressure{level, std::move(generation)}, nullptr, boolReplyOf(std::move(reply)),
                      onError_);
    }
    void reportMonitorHealth(std::string event, std::string generation, SupervisorBoolReply reply) override {
        socket_->call(wire::ReportMonitorHealth{std::move(event), std::move(generation)}, nullptr,
                      boolReplyOf(std::move(reply)), onError_);
    }
    void prepareForTermination(std::string generation, bool enforceDeadline, SupervisorBoolReply reply) override {
        socket_->call(wire::PrepareForTermination{std::move(generation), enforceDeadline}, nullptr,
                      boolReplyOf(std::move(reply)), onError_);
    }

private:
    std::shared_ptr<LinuxSupervisorSocket> socket_;
    SupervisorConnection::ErrorHandler onError_;
};

// Forwards to the shared socket. The socket ignores handlers, the requirement and exported objects
// once it is activated, so these must be set before activate.
class LinuxClientConnection final : public SupervisorClientConnection {
public:
    LinuxClientConnection(std::shared_ptr<LinuxSupervisorSocket> socket,
                          std::chrono::microseconds heartbeatReplyReading)
        : socket_(std::move(socket)), heartbeatReplyReading_(heartbeatReplyReading) {}

    void setInterruptionHandler(Handler handler) override { socket_->setInterruptionHandler(std::move(handler)); }
    void setInvalidationHandler(Handler handler) override { socket_->setInvalidationHandler(std::move(handler)); }
    void setPeerRequirement(CodeRequirement requirement) override {
        socket_->setPeerRequirement(std::move(requirement));
    }
    void activate() override { socket_->activate(); }
    void invalidate() override { socket_->invalidate(); }
    std::optional<SupervisorPeer> peer() const override { return socket_->peer(); }
    void setExportedObject(std::shared_ptr<SupervisorApp> object) override {
        socket_->setExportedApp(std::move(object));
    }
    // Each call makes a fresh proxy over the same socket. Only the onError handler differs between
    // proxies.
    std::shared_ptr<SupervisorService> remoteService(ErrorHandler onError) override {
        return std::make_shared<LinuxRemoteService>(socket_, std::move(onError), heartbeatReplyReading_);
    }

private:
    std::shared_ptr<LinuxSupervisorSocket> socket_;
    const std::chrono::microseconds heartbeatReplyReading_;
};

// The helper-side mirror of LinuxClientConnection. It exports the service and reaches the
// application's SupervisorApp.
class LinuxHelperConnection final : public SupervisorHelperConnection {
public:
    explicit LinuxHelperConnection(std::shared_ptr<LinuxSupervisorSocket> socket) : socket_(std::move(socket)) {}

    void setInterruptionHandler(Handler handler) override { socket_->setInterruptionHandler(std::move(handler)); }
    void setInvalidationHandler(Handler handler) override { socket_->setInvalidationHandler(std::move(handler)); }
    void setPeerRequirement(CodeRequirement requirement) override {
        socket_->setPeerRequirement(std::move(requirement));
    }
    void activate() override { socket_->activate(); }
    void invalidate() override { socket_->invalidate(); }
    std::optional<SupervisorPeer> peer() const override { return socket_->peer(); }
    void setExportedObject(std::shared_ptr<SupervisorService> object) override {
        socket_->setExportedService(std::move(object));
    }
    std::shared_ptr<SupervisorApp> remoteApp(ErrorHandler onError) override {
        return std::make_shared<LinuxRemoteApp>(socket_, std::move(onError));
    }

private:
    std::shared_ptr<LinuxSupervisorSocket> socket_;
};

} // namespace

// Fills in the defaults that the Options leave empty, so later methods can dereference acceptedUid
// and call startHelper without checking them.
LinuxSupervisorIpc::LinuxSupervisorIpc(CodeIdentity& codeIdentity, Options options)
    : codeIdentity_(codeIdentity), options_(std::move(options)), threads_(std::make_shared<SupervisorThreadCount>()) {
    if (!options_.acceptedUid)
        options_.acceptedUid = static_cast<std::uint32_t>(::getuid());
    if (options_.helperExecutable.empty())
        options_.helperExecutable = LinuxProcess::currentExecutable().parent_path() / "brannoch";
    // The default starter launches the helper by its path. The given socket end becomes its
    // inherited descriptor, and the pid or errno from launchDetached is passed back.
    if (!options_.startHelper)
        options_.startHelper = [executable = options_.helperExecutable](int descriptor) {
            return launchDetached({.executable = executable,
                                   .executableDescriptor = std::nullopt,
                                   .unchangedSince = std::nullopt,
                                   .inheritedDescriptor = descriptor});
        };
}

LinuxSupervisorIpc::~LinuxSupervisorIpc() = default;

// Only the configured service name is served. Each successful call builds a new socket, so each
// connection starts its own helper when activated.
std::expected<std::shared_ptr<SupervisorClientConnection>, SupervisorIpcError>
LinuxSupervisorIpc::connectToService(std::string_view serviceName) {
    if (serviceName != options_.serviceName)
        return std::unexpected(
            linuxIpcError(SupervisorIpcErrorCode::unavailable, "no service " + std::string(serviceName)));
    auto socket =
        std::make_shared<LinuxSupervisorSocket>(codeIdentity_, *options_.acceptedUid, options_.startHelper, threads_);
    return std::make_shared<LinuxClientConnection>(std::move(socket), options_.heartbeatReplyReading);
}

// Only one listener per object: the flag is set before the descriptor is checked, so even a failed
// attempt makes later calls report "already listening".
std::expected<void, SupervisorIpcError> LinuxSupervisorIpc::resumeListener(AcceptHandler shouldAccept) {
    {
        std::lock_guard lock(mutex_);
        if (listening_)
            return std::unexpected(linuxIpcError(SupervisorIpcErrorCode::unavailable, "already listening"));
        listening_ = true;
    }
    const int fd = options_.inheritedDescriptor;
    int type = 0;
    int domain = 0;
    socklen_t length = sizeof type;
    // The comma expression resets length before the second getsockopt. Evaluation stops at the
    // first failing test, so a non-socket, a stream socket or an inet socket is each refused.
    const bool isSocket = ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_SEQPACKET &&
                          (length = sizeof domain, ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0) &&
                          domain == AF_UNIX;
    ucred maker{};
    length = sizeof maker;
    // SO_PEERCRED has to succeed too. Without a maker pid there is no peer to accept messages
    // from.
    if (!isSocket || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &maker, &length) != 0)
        return std::unexpected(
            linuxIpcError(SupervisorIpcErrorCode::unavailable, "this process was not started with a connection"));
    // Ours alone from now on: a program this process starts later (the relaunched application) must not inherit it.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // For a socket pair SO_PEERCRED names the process that made the pair: the application that started us.
    auto socket = std::make_shared<LinuxSupervisorSocket>(codeIdentity_, *options_.acceptedUid, ScopedDescriptor(fd),
                                                          maker.pid, threads_);
    // Counted before the thread exists, so waitUntilConnectionsEnded cannot see zero in the gap
    // before the thread starts.
    threads_->started();
    std::thread([socket, shouldAccept = std::move(shouldAccept), threads = threads_] {
        // A refused connection is invalidated rather than dropped. It then ends on its own thread,
        // and its invalidation handler and pending failures are still delivered.
        if (!shouldAccept(std::make_shared<LinuxHelperConnection>(socket)))
            socket->invalidate();
        threads->finished();
    }).detach();
    return {};
}

// Returns false if the limit passes while any accept thread or socket reader thread is still
// running.
bool LinuxSupervisorIpc::waitUntilConnectionsEnded(std::chrono::milliseconds limit) {
    return threads_->waitUntilNone(limit);
}

} // namespace orvane::platform::linux_host
