/*
 * One end of the seqpacket link between application and helper. It sends calls and replies, and a
 * detached reader thread receives, vets and dispatches what arrives until the connection ends.
 * mutex_ guards the shared state, readMutex_ lets only one thread receive at a time, and
 * sendMutex_ serializes sending. Handlers, the requirement and exported objects are set before
 * activate. activate creates the pair and starts the helper on the client side, then startThread
 * registers the wake eventfd and the socket with epoll and runs the reader. A heartbeat caller may
 * briefly borrow the reading to collect its own reply. Every ending is recorded once in ending_
 * and delivered by finish on the reader thread.
 */
#include "platform/linux/ipc/LinuxSupervisorSocket.h"

#include "concurrency/ThreadName.h"
#include "platform/linux/ipc/LinuxTaskPort.h"

#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

namespace wire = supervisor_wire;

// At most one task travels with a message; a few more are read so that surplus descriptors are seen and closed.
constexpr std::size_t kMaximumReceivedDescriptors = 4;

SupervisorIpcError socketError(SupervisorIpcErrorCode code, std::string detail) {
    return SupervisorIpcError(code, "supervisor connection: " + std::move(detail));
}

} // namespace

// Paired with finished by every thread that this count tracks.
void SupervisorThreadCount::started() {
    std::lock_guard lock(mutex_);
    ++running_;
}

// Notifies after unlocking, so a woken waiter does not block at once on the mutex.
void SupervisorThreadCount::finished() {
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    changed_.notify_all();
}

// Returns false when the limit passes with threads still counted.
bool SupervisorThreadCount::waitUntilNone(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return running_ == 0; });
}

// The client role has no socket until activate creates the pair, and no peer pid until the helper
// has started.
LinuxSupervisorSocket::LinuxSupervisorSocket(CodeIdentity& codeIdentity, std::uint32_t acceptedUid,
                                             HelperStarter starter, std::shared_ptr<SupervisorThreadCount> threads)
    : role_(Role::client), codeIdentity_(codeIdentity), acceptedUid_(acceptedUid), starter_(std::move(starter)),
      threads_(std::move(threads)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      readiness_(::epoll_create1(EPOLL_CLOEXEC)) {}

// The helper role gets its socket and peer pid at construction, from the inherited descriptor and
// SO_PEERCRED.
LinuxSupervisorSocket::LinuxSupervisorSocket(CodeIdentity& codeIdentity, std::uint32_t acceptedUid,
                                             ScopedDescriptor socket, std::int32_t peerPid,
                                             std::shared_ptr<SupervisorThreadCount> threads)
    : role_(Role::helper), codeIdentity_(codeIdentity), acceptedUid_(acceptedUid), threads_(std::move(threads)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), readiness_(::epoll_create1(EPOLL_CLOEXEC)),
      socket_(std::move(socket)), peerPid_(peerPid) {}

LinuxSupervisorSocket::~LinuxSupervisorSocket() = default;

// Like the other setters, this is ignored once activated_ is set. That happens in activate and
// also in invalidate, so nothing changes while the reader thread may read these fields.
void LinuxSupervisorSocket::setExportedApp(std::shared_ptr<SupervisorApp> object) {
    std::lock_guard lock(mutex_);
    if (!activated_)
        exportedApp_ = std::move(object);
}

void LinuxSupervisorSocket::setExportedService(std::shared_ptr<SupervisorService> object) {
    std::lock_guard lock(mutex_);
    if (!activated_)
        exportedService_ = std::move(object);
}

void LinuxSupervisorSocket::setInterruptionHandler(SupervisorConnection::Handler handler) {
    std::lock_guard lock(mutex_);
    if (!activated_)
        onInterruption_ = std::move(handler);
}

void LinuxSupervisorSocket::setInvalidationHandler(SupervisorConnection::Handler handler) {
    std::lock_guard lock(mutex_);
    if (!activated_)
        onInvalidation_ = std::move(handler);
}

void LinuxSupervisorSocket::setPeerRequirement(CodeRequirement requirement) {
    std::lock_guard lock(mutex_);
    if (!activated_)
        requirement_ = std::move(requirement);
}

std::optional<SupervisorPeer> LinuxSupervisorSocket::peer() const {
    std::lock_guard lock(mutex_);
    // Empty until the client's starter has returned a pid. The uid is acceptedUid_ because
    // receiveOne refuses messages from any other uid.
    if (!peerPid_)
        return std::nullopt;
    return SupervisorPeer{*peerPid_, acceptedUid_};
}

void LinuxSupervisorSocket::activate() {
    {
        std::lock_guard lock(mutex_);
        // Runs once, and never after an ending has been recorded, for example after invalidate on
        // a fresh socket.
        if (activated_ || ending_ != Ending::none)
            return;
        activated_ = true;
    }
    if (role_ == Role::client) {
        int pair[2];
        // A failed socketpair or starter is recorded as refused, but startThread still runs below.
        // The reader thread then finds no socket and delivers the ending through finish.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            noteEnding(Ending::refused);
        } else {
            ScopedDescriptor ours(pair[0]);
            ScopedDescriptor theirs(pair[1]);
            // Both ends take the sender's credentials with every message, also the end the helper inherits.
            const int on = 1;
            ::setsockopt(ours.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
            ::setsockopt(theirs.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
            // With no starter the activation fails as if the executable were missing, via ENOENT.
            auto pid = starter_ ? starter_(theirs.get()) : std::unexpected(ENOENT);
            if (!pid) {
                noteEnding(Ending::refused);
            } else {
                std::lock_guard lock(mutex_);
                // Only our end is kept. theirs closes when this scope ends, after the starter has
                // passed it to the helper.
                socket_ = std::move(ours);
                peerPid_ = *pid;
            }
        }
    } else {
        const int on = 1;
        std::lock_guard lock(mutex_);
        ::setsockopt(socket_.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    }
    // Reached on every path, so even a refused activation ends on the reader thread like any other
    // ending.
    startThread();
}

// Records a local ending once. Later calls, and calls after an ending or finish, do nothing.
void LinuxSupervisorSocket::invalidate() {
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        if (ended_ || ending_ != Ending::none)
            return;
        ending_ = Ending::local;
        // A connection never activated still ends on a thread of its own, like every other ending.
        start = !activated_;
        activated_ = true;
    }
    if (start) {
        startThread();
        return;
    }
    // The thread is already running: the eventfd makes its epoll_wait return, and the loop then
    // sees the recorded ending.
    wakeReader();
}

void LinuxSupervisorSocket::wakeReader() {
    const std::uint64_t one = 1;
    // The eventfd is nonblocking and only needs to become readable, so a failed write is ignored.
    [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
}

// The first ending wins. For example, after invalidate records local, a later failed read does not
// turn the report into an interruption.
void LinuxSupervisorSocket::noteEnding(Ending ending) {
    std::lock_guard lock(mutex_);
    if (ending_ == Ending::none)
        ending_ = ending;
}

// Registration happens under mutex_ before the thread exists. An empty socket (-1) is skipped, and
// a failed registration is recorded as refused, which the reader thread then delivers.
void LinuxSupervisorSocket::startThread() {
    {
        // Watched from here on, before any call can go out, so that a caller reading for a moment finds it watched.
        std::lock_guard lock(mutex_);
        for (const int fd : {wake_.get(), socket_.get()}) {
            epoll_event interest{};
            interest.events = EPOLLIN;
            interest.data.fd = fd;
            if (fd >= 0 && ::epoll_ctl(readiness_.get(), EPOLL_CTL_ADD, fd, &interest) != 0 && ending_ == Ending::none)
                ending_ = Ending::refused;
        }
    }
    threads_->started();
    // The thread holds a shared_ptr, so the socket lives at least until finish has delivered its
    // ending.
    std::thread([self = shared_from_this()] {
        concurrency::nameCurrentThread("supervisor-ipc");
        self->run();
    }).detach();
}

void LinuxSupervisorSocket::run() {
    {
        std::lock_guard lock(mutex_);
        // No socket means the activation failed. The first loop check then breaks at once, and
        // finish reports the ending.
        if (!socket_)
            ending_ = ending_ == Ending::none ? Ending::refused : ending_;
    }
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (ending_ != Ending::none)
                break;
        }
        std::array<epoll_event, 2> ready{};
        // Waits with no timeout: only the eventfd or activity on the socket, including a hang-up,
        // wakes it.
        const int count = ::epoll_wait(readiness_.get(), ready.data(), static_cast<int>(ready.size()), -1);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            noteEnding(Ending::refused);
            break;
        }
        bool woken = false;
        bool readable = false;
        for (int index = 0; index < count; ++index)
            (ready[static_cast<std::size_t>(index)].data.fd == wake_.get() ? woken : readable) = true;
        if (woken)
            break; // invalidated, or a caller reading for a moment saw the end; the ending is already recorded
        // Blocks while a calling thread has borrowed the reading, so two threads never receive at
        // the same time.
        std::unique_lock reading(readMutex_);
        if (readable && !receiveOneHolding(reading))
            break;
    }
    finish();
    threads_->finished();
}

// Records the reading thread, so that a call made from inside a delivery sees in takeReading that
// it must not lock readMutex_ again.
bool LinuxSupervisorSocket::receiveOneHolding(std::unique_lock<std::mutex>& reading) {
    assert(reading.owns_lock());
    readingThread_.store(std::this_thread::get_id());
    const bool open = receiveOne();
    readingThread_.store(std::thread::id());
    return open;
}

// dispatch erases a call's entry when its reply arrives, and finish empties the map, so this turns
// false in either case.
bool LinuxSupervisorSocket::replyAwaited(std::uint64_t callId) const {
    std::lock_guard lock(mutex_);
    return pending_.contains(callId);
}

// Uses EPOLL_CTL_MOD on the registered socket. Even with no events requested, epoll still reports
// EPOLLHUP and EPOLLERR, so the reader thread still learns that the peer has gone.
bool LinuxSupervisorSocket::watchForReading(bool watched) {
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        fd = socket_.get();
    }
    epoll_event interest{};
    // Not watched, the end of the peer's socket (EPOLLHUP) still wakes the reader thread.
    interest.events = watched ? static_cast<std::uint32_t>(EPOLLIN) : 0U;
    interest.data.fd = fd;
    // Watching again what already arrived wakes the reader thread at once: nothing that came meanwhile is left unread.
    return fd >= 0 && ::epoll_ctl(readiness_.get(), EPOLL_CTL_MOD, fd, &interest) == 0;
}

// Returns an empty lock whenever the caller must leave its reply to the reader thread. That is the
// case inside a delivery, while the reader thread holds readMutex_, after finish, or when the
// socket's interest cannot be changed.
std::unique_lock<std::mutex> LinuxSupervisorSocket::takeReading() {
    if (readingThread_.load() == std::this_thread::get_id())
        return {}; // called from a delivery: the reading goes on around it
    std::unique_lock reading(readMutex_, std::try_to_lock);
    if (!reading)
        return {}; // the reader thread is reading: it takes the reply too
    {
        std::lock_guard lock(mutex_);
        if (ended_)
            return {};
    }
    // Taken out before the call goes out, so that no answer, however quick, wakes the reader thread.
    if (!watchForReading(false))
        return {};
    return reading;
}

// For example, with the default 2000 µs the caller keeps checking until its reply has been
// dispatched or 2 ms have passed, whichever comes first.
void LinuxSupervisorSocket::readUntilReplied(std::uint64_t callId, std::chrono::microseconds limit,
                                             std::unique_lock<std::mutex>& reading) {
    // The peer answers in well under the limit when it is not starved: the caller yields its processor meanwhile
    // instead of sleeping, as a sleep is the very wake this saves.
    const auto giveUpAt = std::chrono::steady_clock::now() + limit;
    while (replyAwaited(callId)) {
        // Whatever message arrives is dispatched here on the caller's thread, including other
        // replies and calls from the peer, not only the awaited reply.
        if (somethingToRead() && !receiveOneHolding(reading)) {
            wakeReader(); // the end is recorded: the reader thread delivers it
            return;
        }
        if (std::chrono::steady_clock::now() >= giveUpAt)
            break;
        std::this_thread::yield();
    }
    // The reading is handed back whether the reply came or the time ran out. A late reply then
    // reaches the reader thread.
    handBackReading();
}

// Any nonzero result counts, including -1 or a hang-up, so that receiveOne meets the failure and
// records the ending.
bool LinuxSupervisorSocket::somethingToRead() const {
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        fd = socket_.get();
    }
    // Asked without waiting, so that the caller's looking costs no receive buffer and no sleep.
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, 0) != 0;
}

void LinuxSupervisorSocket::handBackReading() {
    if (!watchForReading(true)) {
        // Without EPOLLIN the reader thread would never see a later message, so this connection is
        // ended instead.
        noteEnding(Ending::refused); // a connection nobody reads would hang every later call
        wakeReader();
    }
}

// Copies the fields it needs under mutex_ and then receives without it, so setters and call can
// run during the recvmsg.
bool LinuxSupervisorSocket::receiveOne() {
    int fd = -1;
    std::int32_t expectedPid = 0;
    std::optional<CodeRequirement> requirement;
    {
        std::lock_guard lock(mutex_);
        fd = socket_.get();
        expectedPid = peerPid_.value_or(0);
        requirement = requirement_;
    }
    // One byte more than the largest allowed message, so an oversized message is never read as
    // exactly full size. A longer one sets MSG_TRUNC and is refused below.
    std::vector<std::uint8_t> buffer(wire::kMaximumMessageBytes + 1);
    // Room for one set of credentials and up to four descriptors. Sending more sets MSG_CTRUNC,
    // which also refuses the message.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int) * kMaximumReceivedDescriptors)>
        control{};
    iovec data{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    // MSG_DONTWAIT keeps a spurious wake from blocking the reader. MSG_CMSG_CLOEXEC keeps received
    // descriptors from passing to programs this process launches.
    const auto n = ::recvmsg(fd, &header, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n < 0) {
        // Nothing to read right now: the connection stays open.
        if (errno == EAGAIN || errno == EINTR)
            return true;
        noteEnding(Ending::peerGone);
        return false;
    }
    // Every received descriptor is owned from here on. Those that dispatch does not take close
    // when this function returns, including those on refused messages.
    std::vector<ScopedDescriptor> descriptors;
    std::optional<ucred> sender;
    for (auto* part = CMSG_FIRSTHDR(&header); part; part = CMSG_NXTHDR(&header, part)) {
        if (part->cmsg_level != SOL_SOCKET)
            continue;
        if (part->cmsg_type == SCM_RIGHTS) {
            // Derived from the header length. For example, two descriptors make cmsg_len equal to
            // CMSG_LEN(8), which gives (CMSG_LEN(8) - CMSG_LEN(0)) / 4 = 2.
            const auto count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t index = 0; index < count; ++index) {
                int received = -1;
                std::memcpy(&received, CMSG_DATA(part) + index * sizeof(int), sizeof(int));
                descriptors.emplace_back(received);
            }
        } else if (part->cmsg_type == SCM_CREDENTIALS && part->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(part), sizeof credentials);
            sender = credentials;
        }
    }
    // Checked after the control data has been gathered, so that any descriptors are still wrapped
    // and closed.
    if (n == 0) {
        // Nothing of ours is ever empty: this is the end of the peer's socket.
        noteEnding(Ending::peerGone);
        return false;
    }
    const bool whole = (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0;
    // A message is accepted only when nothing was cut off, credentials came with it, and the
    // kernel-reported sender has the peer's pid and the accepted uid.
    bool trusted = whole && sender && sender->pid == expectedPid && sender->uid == acceptedUid_;
    if (trusted && requirement)
        trusted = codeIdentity_.checkRunningCode(sender->pid, *requirement).has_value();
    auto message = trusted ? wire::decode(std::span(buffer.data(), static_cast<std::size_t>(n))) : std::nullopt;
    // A refused, undecodable or misdirected message ends the whole connection rather than being
    // skipped.
    if (!message || !dispatch(std::move(*message), std::move(descriptors))) {
        noteEnding(Ending::refused);
        return false;
    }
    return true;
}

bool LinuxSupervisorSocket::dispatch(wire::Message message, std::vector<ScopedDescriptor> descriptors) {
    // Direction depends on role. The helper takes calls meant for the helper and BoolReply
    // answers; the application takes calls meant for the application and TextReply answers.
    // Anything else is refused.
    const bool isCall =
        role_ == Role::helper ? wire::isCallToHelper(message.body) : wire::isCallToApplication(message.body);
    const bool isReply = role_ == Role::helper ? std::holds_alternative<wire::BoolReply>(message.body)
                                               : std::holds_alternative<wire::TextReply>(message.body);
    if (isCall) {
        const auto* bind = std::get_if<wire::BindTask>(&message.body);
        // Exactly one descriptor is required for a BindTask with hasTask and none otherwise. For
        // example, a Heartbeat carrying a descriptor makes this return false and ends the
        // connection.
        const std::size_t expected = bind && bind->hasTask ? 1 : 0;
        if (descriptors.size() != expected)
            return false;
        std::unique_ptr<TaskPort> task;
        if (expected == 1)
            task = std::make_unique<LinuxTaskPort>(std::move(descriptors.front()));
        deliverCall(message, std::move(task));
        return true;
    }
    if (!isReply || !descriptors.empty())
        return false;
    // The entry is removed under the lock before its callback runs unlocked. A second reply with
    // the same id then finds nothing and ends the connection.
    PendingCall pending;
    {
        std::lock_guard lock(mutex_);
        auto found = pending_.find(message.callId);
        if (found == pending_.end())
            return false; // a reply to nothing we asked
        pending = std::move(found->second);
        pending_.erase(found);
    }
    if (pending.onReply)
        pending.onReply(message.body);
    return true;
}

// The exported objects are copied under mutex_ and used without it. finish clears them, so a call
// that arrives after the ending finds none.
void LinuxSupervisorSocket::deliverCall(const wire::Message& message, std::unique_ptr<TaskPort> task) {
    std::shared_ptr<SupervisorApp> app;
    std::shared_ptr<SupervisorService> service;
    {
        std::lock_guard lock(mutex_);
        app = exportedApp_;
        service = exportedService_;
    }
    std::weak_ptr<LinuxSupervisorSocket> weak = weak_from_this();
    const auto callId = message.callId;
    // Shared by both reply closures, so only the first answer is sent and later ones are ignored.
    // The weak pointer keeps a stored callback from holding the socket alive; once the socket is
    // gone, the answer is dropped.
    auto given = std::make_shared<std::atomic<bool>>(false);
    auto replyText = [weak, callId, given](std::string text) {
        if (given->exchange(true))
            return;
        if (auto self = weak.lock())
            self->sendReply(callId, wire::TextReply{std::move(text)});
    };
    auto replyBool = [weak, callId, given](bool value) {
        if (given->exchange(true))
            return;
        if (auto self = weak.lock())
            self->sendReply(callId, wire::BoolReply{value});
    };
    // When the matching object is not exported, the call gets no reply. The peer's pending entry
    // then stays until that connection ends.
    std::visit(
        [&](const auto& body) {
            using Body = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<Body, wire::BindTask>) {
                if (service)
                    service->bindTask({std::move(task), body.bundleIdentifier, body.buildIdentifier, body.generation,
                                       body.launchNonce},
                                      replyText);
            } else if constexpr (std::is_same_v<Body, wire::Heartbeat>) {
                if (service)
                    service->heartbeat({body.generation, body.launchNonce, body.ordinal, body.monotonicNanoseconds},
                                       replyText);
            } else if constexpr (std::is_same_v<Body, wire::ApplyPressure>) {
                if (app)
                    app->applyPressure(body.level, body.generation, replyBool);
            } else if constexpr (std::is_same_v<Body, wire::ReportMonitorHealth>) {
                if (app)
                    app->reportMonitorHealth(body.event, body.generation, replyBool);
            } else if constexpr (std::is_same_v<Body, wire::PrepareForTermination>) {
                if (app)
                    app->prepareForTermination(body.generation, body.enforceDeadline, replyBool);
            }
        },
        message.body);
}

void LinuxSupervisorSocket::sendReply(std::uint64_t callId, wire::Body body) {
    // A reply that cannot go out means the connection is ending; the reader thread sees that end.
    [[maybe_unused]] bool sent = send({callId, std::move(body)}, -1);
}

// Returns true only when the whole encoded message went out. An encoding failure or an already
// closed socket gives false.
bool LinuxSupervisorSocket::send(const wire::Message& message, int descriptor) {
    auto bytes = wire::encode(message);
    if (!bytes)
        return false;
    // Held across the sendmsg. finish takes sendMutex_ before it moves the socket out, so the
    // descriptor read below stays open for the whole send.
    std::lock_guard sending(sendMutex_);
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        fd = socket_.get();
    }
    if (fd < 0)
        return false;
    iovec data{bytes->data(), bytes->size()};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    if (descriptor >= 0) {
        header.msg_control = control.data();
        header.msg_controllen = control.size();
        auto* part = CMSG_FIRSTHDR(&header);
        part->cmsg_level = SOL_SOCKET;
        part->cmsg_type = SCM_RIGHTS;
        part->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(part), &descriptor, sizeof(int));
    }
    ssize_t n = -1;
    do {
        // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of SIGPIPE. An interrupted send is
        // retried.
        n = ::sendmsg(fd, &header, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(bytes->size());
}

// Registers the call before sending it, so a reply, however quick, finds its pending entry.
void LinuxSupervisorSocket::call(wire::Body body, std::unique_ptr<TaskPort> task,
                                 std::function<void(const wire::Body&)> onReply,
                                 SupervisorConnection::ErrorHandler onError, std::chrono::microseconds callerReads) {
    std::uint64_t callId = 0;
    {
        std::lock_guard lock(mutex_);
        if (activated_ && !ended_ && ending_ == Ending::none && socket_) {
            callId = nextCall_++;
            pending_.emplace(callId, PendingCall{std::move(onReply), onError});
        }
    }
    // callId stays 0 when the connection was not usable. The caller then gets an invalidated error
    // at once and nothing is sent.
    if (callId == 0) {
        if (onError)
            onError(socketError(SupervisorIpcErrorCode::invalidated, "the connection is not active"));
        return;
    }
    // Only a LinuxTaskPort yields a descriptor. task stays alive until this function returns, so
    // its descriptor is still open while sendmsg passes it on.
    const auto* linuxTask = dynamic_cast<const LinuxTaskPort*>(task.get());
    const int descriptor = linuxTask ? linuxTask->descriptor() : -1;
    if (auto* bind = std::get_if<wire::BindTask>(&body))
        bind->hasTask = descriptor >= 0;
    // Only a positive read time lets the caller borrow the reading, and takeReading may still
    // decline it.
    auto reading = callerReads.count() > 0 ? takeReading() : std::unique_lock<std::mutex>();
    const bool sent = send({callId, std::move(body)}, descriptor);
    // errno is captured right after the send, before handBackReading or anything else can change
    // it.
    const int error = sent ? 0 : errno;
    // A borrowed reading is always handed back, either after waiting for the reply or at once if
    // the send failed.
    if (reading) {
        if (sent)
            readUntilReplied(callId, callerReads, reading);
        else
            handBackReading();
    }
    if (sent)
        return;
    // A peer that has gone is noticed by the reader thread, which fails this call with the others; anything else
    // leaves the connection in doubt, so it ends here.
    if (error != EPIPE && error != ECONNRESET)
        invalidate();
}

// Takes readMutex_, then sendMutex_, then mutex_, the same order in which those locks nest
// elsewhere. With them held, no receive or send is in progress when the socket is moved out.
void LinuxSupervisorSocket::finish() {
    std::map<std::uint64_t, PendingCall> pending;
    SupervisorConnection::Handler onInterruption;
    SupervisorConnection::Handler onInvalidation;
    std::shared_ptr<SupervisorApp> app;
    std::shared_ptr<SupervisorService> service;
    Ending ending = Ending::none;
    ScopedDescriptor socket;
    {
        std::lock_guard reading(readMutex_);
        std::lock_guard sending(sendMutex_);
        std::lock_guard lock(mutex_);
        ended_ = true;
        ending = ending_;
        pending = std::move(pending_);
        onInterruption = std::move(onInterruption_);
        onInvalidation = std::move(onInvalidation_);
        // Exported objects often hold their connection: dropping them breaks that cycle.
        app = std::move(exportedApp_);
        service = std::move(exportedService_);
        socket = std::move(socket_);
    }
    // Closing our end is what the peer sees as the end of the connection.
    socket = ScopedDescriptor();
    // Only a vanished peer counts as an interruption. Local and refused endings report
    // invalidation. Pending calls fail first, then the interruption handler runs, then the
    // invalidation handler.
    const bool lostPeer = ending == Ending::peerGone;
    const auto error = lostPeer ? socketError(SupervisorIpcErrorCode::interrupted, "the peer went away")
                                : socketError(SupervisorIpcErrorCode::invalidated, "the connection was invalidated");
    for (const auto& [id, call] : pending)
        if (call.onError)
            call.onError(error);
    if (lostPeer && onInterruption)
        onInterruption();
    if (onInvalidation)
        onInvalidation();
}

} // namespace orvane::platform::linux_host
