/*
 * Wraps the callback API of a WebSocketConnection as Task coroutines. Each function first rejects
 * a task that is already cancelled. It then keeps a cancellation handler in scope while it
 * suspends on a continuation, which the connection's completion callback resumes. Finally it turns
 * a reported WebSocketError into a thrown exception. The connection is held by shared_ptr both in
 * the coroutine frame and in the cancellation handler, so it stays alive across the suspended
 * await.
 */
#include "platform/network/WebSocketAsync.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Continuation.h"

namespace orvane::platform {

namespace {

// The start callbacks given to withContinuation capture by reference only: GCC 12 destroys the captures of an
// awaiter's callable twice.

void throwIfFailed(const std::optional<WebSocketError>& error) {
    if (error)
        throw *error;
}

void throwIfAlreadyCancelled(WebSocketConnection& connection) {
    // This check runs before any callback is registered, so a task cancelled before it starts
    // never reaches the open, send or receive call, yet it still cancels the connection.
    if (concurrency::isCancelled()) {
        connection.cancel();
        throw WebSocketError(WebSocketErrorCode::cancelled, "cancelled");
    }
}

} // namespace

concurrency::Task<void> waitUntilOpen(std::shared_ptr<WebSocketConnection> connection) {
    throwIfAlreadyCancelled(*connection);
    concurrency::CancellationHandlerScope onCancel([connection] { connection->cancel(); });
    auto error = co_await concurrency::withContinuation<std::optional<WebSocketError>>(
        [&connection](concurrency::Continuation<std::optional<WebSocketError>> continuation) {
            // The continuation is copied into the connection's callback, so that callback can
            // outlive the start lambda; the by-reference capture of the connection is used only
            // during this call.
            connection->whenOpen([continuation](std::optional<WebSocketError> result) { continuation.resume(result); });
        });
    throwIfFailed(error);
}

concurrency::Task<void> send(std::shared_ptr<WebSocketConnection> connection, WebSocketMessage message) {
    throwIfAlreadyCancelled(*connection);
    concurrency::CancellationHandlerScope onCancel([connection] { connection->cancel(); });
    auto error = co_await concurrency::withContinuation<std::optional<WebSocketError>>(
        [&connection, &message](concurrency::Continuation<std::optional<WebSocketError>> continuation) {
            connection->send(std::move(message),
                             [continuation](std::optional<WebSocketError> result) { continuation.resume(result); });
        });
    throwIfFailed(error);
}

concurrency::Task<WebSocketMessage> receive(std::shared_ptr<WebSocketConnection> connection) {
    throwIfAlreadyCancelled(*connection);
    concurrency::CancellationHandlerScope onCancel([connection] { connection->cancel(); });
    auto result = co_await concurrency::withContinuation<std::expected<WebSocketMessage, WebSocketError>>(
        [&connection](concurrency::Continuation<std::expected<WebSocketMessage, WebSocketError>> continuation) {
            connection->receive([continuation](std::expected<WebSocketMessage, WebSocketError> received) {
                continuation.resume(std::move(received));
            });
        });
    if (!result)
        throw result.error();
    co_return std::move(*result);
}

} // namespace orvane::platform
