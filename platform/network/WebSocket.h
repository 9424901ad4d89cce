#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Error.h"
#include "concurrency/Executor.h"
#include "platform/network/HttpHeaders.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {

struct WebSocketMessage {
    enum class Kind { text, binary };
    Kind kind = Kind::text;
    std::string data;

    static WebSocketMessage text(std::string data) { return {Kind::text, std::move(data)}; }
    static WebSocketMessage binary(std::string data) { return {Kind::binary, std::move(data)}; }
    friend bool operator==(const WebSocketMessage&, const WebSocketMessage&) = default;
};

// Close codes of RFC 6455 the system uses or reports.
namespace WebSocketCloseCode {
inline constexpr std::uint16_t normalClosure = 1000;
inline constexpr std::uint16_t goingAway = 1001;
inline constexpr std::uint16_t protocolError = 1002;
inline constexpr std::uint16_t unsupportedData = 1003;
inline constexpr std::uint16_t noStatusReceived = 1005;
inline constexpr std::uint16_t abnormalClosure = 1006;
inline constexpr std::uint16_t invalidPayload = 1007;
inline constexpr std::uint16_t policyViolation = 1008;
inline constexpr std::uint16_t messageTooBig = 1009;
inline constexpr std::uint16_t internalError = 1011;
} // namespace WebSocketCloseCode

enum class WebSocketErrorCode {
    invalidUrl,    // not a ws:// or wss:// URL
    invalidHeader, // a header name or value that would corrupt the upgrade request
    dnsFailure,
    cannotConnect,
    tlsFailure,
    timedOut,          // the connection and upgrade did not finish within the request's timeout
    handshakeRejected, // the server answered the upgrade with another HTTP status
    connectionLost,    // the connection ended without a close handshake
    closed,            // the connection was closed (by either side); `closeCode` tells how
    messageTooBig,
    cancelled,
};

class WebSocketError : public CodedError<WebSocketErrorCode> {
public:
    WebSocketError(WebSocketErrorCode code, std::string description, std::optional<int> httpStatus = std::nullopt,
                   std::optional<std::uint16_t> closeCode = std::nullopt);

    const std::string& description() const { return description_; }
    // The HTTP status of a rejected upgrade.
    std::optional<int> httpStatus() const { return httpStatus_; }
    // The close code the peer sent, for `closed`.
    std::optional<std::uint16_t> closeCode() const { return closeCode_; }

private:
    std::string description_;
    std::optional<int> httpStatus_;
    std::optional<std::uint16_t> closeCode_;
};

struct WebSocketRequest {
    std::string url; // ws:// or wss://
    HttpHeaders headers;
    // Name lookup, connection, TLS and the upgrade must all be done within this time.
    concurrency::Duration timeout = std::chrono::seconds(15);
    // A larger incoming message fails the connection with `messageTooBig` (close code 1009).
    std::size_t maximumMessageBytes = 16 * 1024 * 1024;
};

enum class WebSocketState { connecting, open, closing, closed };

using WebSocketCompletion = std::move_only_function<void(std::optional<WebSocketError>)>;
using WebSocketReceiveHandler = std::move_only_function<void(std::expected<WebSocketMessage, WebSocketError>)>;

// One WebSocket connection. It starts connecting when made; sends and receives issued before it is open wait for
// it (and fail with its error if it never opens). Handlers run on the executor given at connect, which must outlive
// the connection. Incoming messages are kept in arrival order until received (reading pauses while too many wait).
// Dropping the last reference cancels the connection.
class WebSocketConnection {
public:
    virtual ~WebSocketConnection() = default;

    virtual WebSocketState state() const = 0;
    // Called once: when the connection is open, or with the reason it will never be.
    virtual void whenOpen(WebSocketCompletion completion) = 0;
    // Completes when the message has been written.
    virtual void send(WebSocketMessage message, WebSocketCompletion completion) = 0;
    // One receive outstanding at a time.
    virtual void receive(WebSocketReceiveHandler handler) = 0;
    // Sends a close frame with `code` and `reason`, waits briefly for the peer's, then closes. Pending and later
    // operations fail with `closed`.
    virtual void close(std::uint16_t code, std::string reason = {}) = 0;
    // Drops the connection at once, without a close handshake; pending operations fail with `cancelled`.
    virtual void cancel() = 0;
    // The close code and reason the peer sent, once it has.
    virtual std::optional<std::uint16_t> peerCloseCode() const = 0;
    virtual std::string peerCloseReason() const = 0;
};

struct WebSocketClientConfiguration {
    // PEM certificates that replace the system's trust store (a test certificate authority). Verification of the
    // server's certificate and name is never turned off.
    std::optional<std::string> trustedCertificatesPem;
};

class WebSocketClient {
public:
    virtual ~WebSocketClient() = default;
    virtual std::shared_ptr<WebSocketConnection> connect(WebSocketRequest request, concurrency::Executor& executor) = 0;
};

// Checks what can be checked before any connection: the URL and the headers. Both implementations use it.
std::optional<WebSocketError> validateWebSocketRequest(const WebSocketRequest& request);

} // namespace orvane::platform
