#pragma once

#include "platform/ipc/CodeIdentity.h"
#include "platform/ipc/SupervisorConnection.h"
#include "platform/linux/ScopedDescriptor.h"
#include "platform/linux/ipc/SupervisorWire.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace orvane::platform::linux_host {

// Counts the connection threads still running, so that a test (or an orderly shutdown) can wait for their end.
class SupervisorThreadCount {
public:
    void started();
    void finished();
    bool waitUntilNone(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
};

// One end of the supervisor connection: an AF_UNIX SOCK_SEQPACKET socket with a reader thread of its own, which
// delivers incoming calls, replies and the end of the connection one at a time. A caller may take the reader's part for
// a moment after its call (see `call`): the messages are still read one at a time, by whichever holds the reading.
// Every message is taken only with the kernel's credentials of its sender (SCM_CREDENTIALS; SO_PEERCRED of a socket
// pair names whoever made the pair, not the process at the other end): the sender must be the expected process, of the
// accepted user, and meet the peer requirement once one is set; anything else ends the connection. Shared by the two
// facades of SupervisorIpc.
class LinuxSupervisorSocket : public std::enable_shared_from_this<LinuxSupervisorSocket> {
public:
    enum class Role { client, helper };
    // Starts the helper with the given end of a new socket pair; gives its pid or an errno.
    using HelperStarter = std::function<std::expected<std::int32_t, int>(int descriptor)>;

    // The application's end; the helper is started at activation.
    LinuxSupervisorSocket(CodeIdentity& codeIdentity, std::uint32_t acceptedUid, HelperStarter starter,
                          std::shared_ptr<SupervisorThreadCount> threads);
    // The helper's end, on the socket it inherited from `peerPid`.
    LinuxSupervisorSocket(CodeIdentity& codeIdentity, std::uint32_t acceptedUid, ScopedDescriptor socket,
                          std::int32_t peerPid, std::shared_ptr<SupervisorThreadCount> threads);
    ~LinuxSupervisorSocket();

    void setExportedApp(std::shared_ptr<SupervisorApp> object);
    void setExportedService(std::shared_ptr<SupervisorService> object);
    void setInterruptionHandler(SupervisorConnection::Handler handler);
    void setInvalidationHandler(SupervisorConnection::Handler handler);
    void setPeerRequirement(CodeRequirement requirement);
    void activate();
    void invalidate();
    std::optional<SupervisorPeer> peer() const;

    // A call to the peer. `onReply` gets the reply's body; exactly one of it or `onError` runs. With a nonzero
    // `callerReads` the calling thread reads the connection itself until the reply has come, for at most that long,
    // while the reader thread is not woken by what arrives: a peer that answers at once then costs the reader thread
    // no wake. Whatever comes meanwhile (the reply, calls of the peer, the end) is delivered from the caller's thread;
    // what comes later, from the reader thread as usual.
    void call(supervisor_wire::Body body, std::unique_ptr<TaskPort> task,
              std::function<void(const supervisor_wire::Body&)> onReply, SupervisorConnection::ErrorHandler onError,
              std::chrono::microseconds callerReads = {});

private:
    enum class Ending { none, local, peerGone, refused };
    struct PendingCall {
        std::function<void(const supervisor_wire::Body&)> onReply;
        SupervisorConnection::ErrorHandler onError;
    };

    void startThread();
    void run();
    // The caller's moment of reading: taken (an empty lock when the reader thread is reading), then given back.
    std::unique_lock<std::mutex> takeReading();
    void readUntilReplied(std::uint64_t callId, std::chrono::microseconds limit, std::unique_lock<std::mutex>& reading);
    void handBackReading();
    bool watchForReading(bool watched);
    void wakeReader();
    // Reads one message; false once the connection has ended (the ending is recorded).
    bool receiveOne();
    // receiveOne() by whoever holds the reading.
    bool receiveOneHolding(std::unique_lock<std::mutex>& reading);
    bool replyAwaited(std::uint64_t callId) const;
    // Whether a message, the end of the connection or an error waits on the socket.
    bool somethingToRead() const;
    bool dispatch(supervisor_wire::Message message, std::vector<ScopedDescriptor> descriptors);
    void deliverCall(const supervisor_wire::Message& message, std::unique_ptr<TaskPort> task);
    void sendReply(std::uint64_t callId, supervisor_wire::Body body);
    bool send(const supervisor_wire::Message& message, int descriptor);
    void finish();
    void noteEnding(Ending ending);

    const Role role_;
    CodeIdentity& codeIdentity_;
    const std::uint32_t acceptedUid_;
    HelperStarter starter_;
    std::shared_ptr<SupervisorThreadCount> threads_;
    ScopedDescriptor wake_;
    // The reader thread waits here for the socket and `wake_`; a caller that reads for a moment takes the socket out.
    ScopedDescriptor readiness_;
    // Held by whoever reads the socket (the reader thread or a caller for a moment), and by the ending, which closes
    // it; `readingThread_` names the holder, so that a delivery that calls again does not try to read inside its
    // reading.
    std::mutex readMutex_;
    std::atomic<std::thread::id> readingThread_{};

    mutable std::mutex mutex_;
    ScopedDescriptor socket_;
    std::optional<std::int32_t> peerPid_;
    std::shared_ptr<SupervisorApp> exportedApp_;
    std::shared_ptr<SupervisorService> exportedService_;
    SupervisorConnection::Handler onInterruption_;
    SupervisorConnection::Handler onInvalidation_;
    std::optional<CodeRequirement> requirement_;
    bool activated_ = false;
    bool ended_ = false;
    Ending ending_ = Ending::none;
    std::uint64_t nextCall_ = 1;
    std::map<std::uint64_t, PendingCall> pending_;
    std::mutex sendMutex_;
};

} // namespace orvane::platform::linux_host
