#pragma once

#include "concurrency/Task.h"
#include "platform/network/WebSocket.h"

#include <memory>

namespace orvane::platform {

// The coroutine face of a WebSocket connection, for code running in a Task; failures throw WebSocketError.
// Cancelling the awaiting task cancels the connection (an abandoned read would otherwise swallow a message) and the
// await throws WebSocketError with the `cancelled` code.
concurrency::Task<void> waitUntilOpen(std::shared_ptr<WebSocketConnection> connection);
concurrency::Task<void> send(std::shared_ptr<WebSocketConnection> connection, WebSocketMessage message);
concurrency::Task<WebSocketMessage> receive(std::shared_ptr<WebSocketConnection> connection);

} // namespace orvane::platform
