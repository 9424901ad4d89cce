#pragma once

#include "concurrency/Error.h"
#include "platform/ipc/CodeIdentity.h"
#include "platform/ipc/SupervisorEndpoints.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orvane::platform {

enum class SupervisorIpcErrorCode {
    unavailable, // no such service, or it could not be started; or this process was not started as the service
    interrupted, // the peer went away before the call was answered
    invalidated, // the connection was invalidated (by either end, a refused peer, or the system) or never activated
    malformed,   // the peer sent something that is not a message of this protocol
};

class SupervisorIpcError : public CodedError<SupervisorIpcErrorCode> {
public:
    using CodedError::CodedError;
};

// Who is on the other end, as the system vouches for it.
struct SupervisorPeer {
    std::int32_t pid = 0;
    std::uint32_t effectiveUserId = 0;

    bool operator==(const SupervisorPeer&) const = default;
};

// One end of the connection between the application and its supervisor. Configure it (exported object, handlers,
// peer requirement), then activate it; configuration after activation is ignored.
//
// Threads: incoming calls of the peer, the replies to this end's own calls, proxy errors and the two handlers all
// run on a thread of the connection's own, one at a time, never inside a call of this end (except a proxy error of a
// connection that is already invalid, which may run inside the call). Everything else may be called from any thread.
//
// Every call made through a remote proxy ends in exactly one of: its reply, or the proxy's error handler (the
// connection was interrupted or invalidated before the reply came, or the call could not be sent).
//
// Ending: when the peer goes away the interruption handler runs, then the invalidation handler (a connection to a
// process that has gone is never resumed). invalidate(), a refused peer and the system end the connection with the
// invalidation handler alone. Each handler runs at most once; nothing is delivered after the invalidation handler.
//
// The system checks every message from the peer: its user must be this process's user, its process the one this
// connection was made with, and, once a peer requirement is set, its running code must meet the requirement. A
// message that fails a check is not delivered and invalidates the connection.
class SupervisorConnection {
public:
    using Handler = std::function<void()>;
    using ErrorHandler = std::function<void(const SupervisorIpcError&)>;

    virtual ~SupervisorConnection() = default;

    virtual void setInterruptionHandler(Handler handler) = 0;
    virtual void setInvalidationHandler(Handler handler) = 0;
    virtual void setPeerRequirement(CodeRequirement requirement) = 0;
    virtual void activate() = 0;
    // Ends the connection from this end; the invalidation handler follows (unless it already ran).
    virtual void invalidate() = 0;
    // The peer, once the system knows it (on the application's end: once the helper was started).
    virtual std::optional<SupervisorPeer> peer() const = 0;
};

// The application's end: exports what the application offers, calls the supervisor's service.
class SupervisorClientConnection : public SupervisorConnection {
public:
    virtual void setExportedObject(std::shared_ptr<SupervisorApp> object) = 0;
    virtual std::shared_ptr<SupervisorService> remoteService(ErrorHandler onError) = 0;
};

// The supervisor's end: exports its service, calls the application.
class SupervisorHelperConnection : public SupervisorConnection {
public:
    virtual void setExportedObject(std::shared_ptr<SupervisorService> object) = 0;
    virtual std::shared_ptr<SupervisorApp> remoteApp(ErrorHandler onError) = 0;
};

} // namespace orvane::platform
