#pragma once

#include "platform/network/HttpRequest.h"
#include "platform/network/HttpResponse.h"

#include <optional>

namespace orvane::platform {

// More hops than this end the task with `httpTooManyRedirects`.
inline constexpr int kMaximumHttpRedirects = 16;

bool isHttpRedirectStatus(int statusCode);

// The request that following `response` (a redirection answering `current`) would send, or none when the response
// is not a redirection with a usable Location. 303, and 301/302 answering a POST, become a GET without body or
// content headers; 307 and 308 keep method and body. Authorization and Cookie headers do not travel to another
// origin: a server must not be able to forward our credentials to a host of its choosing.
std::optional<HttpRequest> makeRedirectedRequest(const HttpRequest& current, const HttpResponse& response);

} // namespace orvane::platform
