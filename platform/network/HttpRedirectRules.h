#pragma once

#include "platform/network/HttpRequest.h"
#include "platform/network/HttpResponse.h"

#include <optional>
#include <string_view>

namespace orvane::platform {

// More hops than this end the task with `httpTooManyRedirects`.
inline constexpr int kMaximumHttpRedirects = 16;

bool isHttpRedirectStatus(int statusCode);

// GET, HEAD, OPTIONS and TRACE: requests that change nothing at the server.
bool isSafeHttpMethod(std::string_view method);

// The request that following `response` (a redirection answering `current`) would send, or none when the response
// is not a redirection with a usable Location, or when following it would change what the request does. 307 and 308
// repeat the request with its method and body. 301, 302 and 303 are followed by safe requests only (a 303 turns an
// OPTIONS or TRACE into a GET without body or content headers); any other request (a POST, PUT, PATCH or DELETE) is
// never silently turned into a GET: the redirection is its answer, which its caller judges as the failure it is.
// Authorization and Cookie headers do not travel to another origin: a server must not be able to forward our
// credentials to a host of its choosing.
std::optional<HttpRequest> makeRedirectedRequest(const HttpRequest& current, const HttpResponse& response);

} // namespace orvane::platform
