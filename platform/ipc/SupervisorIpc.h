#pragma once

#include "platform/ipc/SupervisorConnection.h"

#include <expected>
#include <functional>
#include <memory>
#include <string_view>

namespace orvane::platform {

// The name under which the application reaches its supervisor; also the supervisor's code identifier.
inline constexpr std::string_view kMemorySupervisorServiceName = "com.varnel.dictation.memory-supervisor";

// How the two executables find each other. The application connects to the service by name (the system starts the
// helper from the application's bundle); the helper listens for the connection made to it. Safe to call from any
// thread.
class SupervisorIpc {
public:
    // Answers whether to accept the connection: an accepted one is configured and activated by the handler before it
    // returns true; a refused one is invalidated by the listener.
    using AcceptHandler = std::function<bool(std::shared_ptr<SupervisorHelperConnection> connection)>;

    virtual ~SupervisorIpc() = default;

    // Application side: a connection to the named service, not activated yet. The helper is started when the
    // connection is activated; a helper that cannot be started ends the connection (invalidation).
    [[nodiscard]] virtual std::expected<std::shared_ptr<SupervisorClientConnection>, SupervisorIpcError>
    connectToService(std::string_view serviceName) = 0;

    // Helper side: starts listening. Each incoming connection is offered to `shouldAccept` on the listener's thread,
    // one at a time. Fails with `unavailable` when this process was not started as the service, so that no connection
    // can ever come.
    [[nodiscard]] virtual std::expected<void, SupervisorIpcError> resumeListener(AcceptHandler shouldAccept) = 0;
};

} // namespace orvane::platform
