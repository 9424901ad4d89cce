#pragma once

#include "platform/network/HttpHeaders.h"
#include "tests/support/HeldAnswer.h"
#include "tests/support/TestCertificateAuthority.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testsupport {

// A request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string target; // as sent, query included
    std::string path;   // without the query
    platform::HttpHeaders headers;
    std::string body;
    bool bodyRead = true;         // false when the route answered (or stalled) without reading the body
    std::uint64_t connection = 0; // which accepted connection carried it (1, 2, ...)
};

// How the server answers one request.
struct TestResponse {
    enum class Fault {
        none,
        neverAnswer,     // keep the connection open and say nothing
        closeBeforeHead, // drop the connection instead of answering
        closeAfterHead,  // send the head, then drop
        closeMidBody,    // send the head and `closeAfterBodyBytes` of the body, then drop
        endlessBody,     // a chunked body that never ends (pieces of `pieceSize`), until the client goes away
    };

    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds headDelay{0};  // before the first byte of the answer
    bool chunked = false;                    // Transfer-Encoding: chunked instead of Content-Length
    std::size_t pieceSize = 0;               // write the body in pieces of this size (0: at once)
    std::chrono::milliseconds pieceDelay{0}; // pause before each piece after the first
    Fault fault = Fault::none;
    std::size_t closeAfterBodyBytes = 0;
    bool readRequestBody = true; // false: answer (or stall) right after the request head
    bool closeConnection = false;
    // When set, the answer waits until the test releases it (before `headDelay`), and reports when it has ended.
    std::shared_ptr<HeldAnswer> held{};
};

using TestRouteHandler = std::function<TestResponse(const RecordedRequest&)>;

struct LoopbackHttpServerOptions {
    // HTTPS with this certificate when present, plain HTTP otherwise.
    std::optional<TestCertificate> tls;
    // Off for long benchmark runs: nothing is kept for `requests()`.
    bool recordRequests = true;
    // Only the latest this many are kept for `requests()` (none: all), for a server that runs for a long time.
    std::optional<std::size_t> keptRequests = std::nullopt;
    // The loopback address to listen on (another than 127.0.0.1 is one a proxy is not skipped for).
    std::string address = "127.0.0.1";
};

// An HTTP/1.1 server on 127.0.0.1 (ephemeral port) with scripted routes, for tests of real network code. It keeps
// connections alive unless told otherwise, records every request, starts in milliseconds and stops cleanly (open
// connections are closed). Unknown routes get 404.
class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(LoopbackHttpServerOptions options = {});
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const;
    // "http(s)://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path) const;

    void route(std::string method, std::string path, TestResponse response);
    void route(std::string method, std::string path, TestRouteHandler handler);

    std::vector<RecordedRequest> requests() const;
    std::size_t connectionCount() const;
    // Connections the server still holds open.
    std::size_t openConnectionCount() const;
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    bool waitForOpenConnections(std::size_t count, std::chrono::milliseconds timeout) const;

    void stop();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orvane::testsupport
