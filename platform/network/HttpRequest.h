#pragma once

#include "concurrency/Clocks.h"
#include "platform/network/HttpError.h"
#include "platform/network/HttpHeaders.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane::platform {

// An upload streamed from a file; its length is taken when the request starts.
struct HttpFileBody {
    std::filesystem::path path;
    friend bool operator==(const HttpFileBody&, const HttpFileBody&) = default;
};

// No body, bytes from memory, or a file.
using HttpBody = std::variant<std::monostate, std::string, HttpFileBody>;

// What happens when the server answers with a redirection (301, 302, 303, 307, 308 with a Location):
// follow it, deliver the 3xx response itself as the answer, or ask the task's delegate (then the session's).
enum class HttpRedirectPolicy {
    follow,
    refuse,
    ask,
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    HttpBody body;
    // A hard cap on the whole exchange (connecting, sending, waiting and receiving, redirects included). Absent: the
    // session's `requestTimeout`. The session's `resourceTimeout` caps it in any case.
    std::optional<concurrency::Duration> timeout;
    HttpRedirectPolicy redirectPolicy = HttpRedirectPolicy::follow;
    // The caller's own headers that hold credentials (an API key under a name of the provider's choosing): like
    // Authorization, Cookie and Proxy-Authorization, they are dropped when a redirect leaves the origin.
    std::vector<std::string> credentialHeaders;

    bool hasBody() const { return !std::holds_alternative<std::monostate>(body); }
    // Length of an in-memory body; 0 without one; absent for a file body (known once it is opened).
    std::optional<std::int64_t> knownBodyLength() const;

    friend bool operator==(const HttpRequest&, const HttpRequest&) = default;
};

// Refuses what must never reach the wire: a URL that is not absolute http(s), a method that is not a token, a header
// name that is not a token or a value with CR, LF or other control characters (header injection), a Content-Length
// that disagrees with the body, an unreadable body file. Every implementation of the port runs it before sending
// anything. (The transport always frames the body itself; a matching Content-Length header is allowed and redundant.)
std::optional<HttpError> validateHttpRequest(const HttpRequest& request);

} // namespace orvane::platform
