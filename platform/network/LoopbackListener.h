#pragma once

#include "concurrency/Error.h"
#include "concurrency/Executor.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {

enum class LoopbackErrorCode {
    addressInUse,     // the chosen port is taken
    cannotListen,     // the socket could not be made, bound or listened on
    connectionReset,  // the peer reset the connection
    connectionFailed, // any other failure of a connection
    cancelled,
};

class LoopbackError : public CodedError<LoopbackErrorCode> {
public:
    LoopbackError(LoopbackErrorCode code, std::string description, int osErrno = 0);
    int osErrno() const { return osErrno_; }

private:
    int osErrno_;
};

// One completed receive: the bytes read (possibly none), whether the peer has finished sending (end of stream), or
// the error that ended the connection.
struct LoopbackReceiveResult {
    std::string bytes;
    bool isComplete = false;
    std::optional<LoopbackError> error;
};

// An accepted connection on the loopback interface. Completions run on the listener's executor.
class LoopbackConnection {
public:
    virtual ~LoopbackConnection() = default;

    // Completes once at least `minimum` and at most `maximum` bytes have arrived, or the peer finished, or it failed.
    // One receive outstanding at a time.
    virtual void receive(std::size_t minimum, std::size_t maximum,
                         std::move_only_function<void(LoopbackReceiveResult)> completion) = 0;
    // Completes when every byte has been handed to the system.
    virtual void send(std::string bytes, std::move_only_function<void(std::optional<LoopbackError>)> completion) = 0;
    // Closes the connection; pending operations complete with `cancelled`. Idempotent.
    virtual void cancel() = 0;
};

enum class LoopbackListenerState { setup, ready, failed, cancelled };

// A TCP listener bound to 127.0.0.1. Handlers may be replaced at any time; they run on the executor given to
// `start`. The state handler hears `ready` once the port is known, or `failed`; `cancelled` after `cancel`.
// Cancelling the listener closes it for new connections; connections already accepted live on.
class LoopbackListener {
public:
    using StateHandler = std::function<void(LoopbackListenerState, std::optional<LoopbackError>)>;
    using ConnectionHandler = std::function<void(std::shared_ptr<LoopbackConnection>)>;

    virtual ~LoopbackListener() = default;

    // The bound port; 0 until ready.
    virtual std::uint16_t port() const = 0;
    virtual void setStateHandler(StateHandler handler) = 0;
    virtual void setNewConnectionHandler(ConnectionHandler handler) = 0;
    virtual void start(concurrency::Executor& executor) = 0;
    virtual void cancel() = 0;
};

class LoopbackListenerFactory {
public:
    virtual ~LoopbackListenerFactory() = default;
    // Port 0 lets the system choose. Fails when the socket cannot be made or bound.
    [[nodiscard]] virtual std::expected<std::shared_ptr<LoopbackListener>, LoopbackError>
    makeListener(std::uint16_t port = 0) = 0;
};

} // namespace orvane::platform
