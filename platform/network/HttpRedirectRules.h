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
// is not a redirection with a usable Location, or when following it would change what the request does or where its
// secrets go:
// - 307 and 308 repeat the request with its method and body.
// - 301, 302 and 303 are followed by safe requests only (a 303 turns an OPTIONS or TRACE into a GET without body or
//   content headers). A POST, PUT, PATCH or DELETE is never silently turned into a GET, not even on a 303, which
//   invites exactly that: the GET's answer would then stand for the answer to the upload, so a login page or an
//   error page the server points to would be read as a transcript while the upload's own outcome stays unknown. The
//   redirection is the answer, which its caller judges as the failure it is.
// - A redirect from https to plain http is never followed: it would send the request, its credentials and its body
//   in the clear, at the word of whoever answered.
// See `confineRedirectedRequest` for the credentials.
std::optional<HttpRequest> makeRedirectedRequest(const HttpRequest& current, const HttpResponse& response);

// Applies to any request that follows `current` after a redirect, the proposed one or one a delegate answered with:
// none when it would leave https for plain http; otherwise `next`, without its credential headers (Authorization,
// Cookie, Proxy-Authorization and those `current` names in `credentialHeaders`) when it goes to another origin, so
// that a server cannot forward our credentials to a host of its choosing.
std::optional<HttpRequest> confineRedirectedRequest(const HttpRequest& current, HttpRequest next);

} // namespace orvane::platform
