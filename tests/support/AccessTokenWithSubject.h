#pragma once

// An access token as the history store reads it: only the payload's "sub" claim counts (it names the account whose
// folder is mounted); the header and the signature are never checked there, so the token is not signed.

#include <string>
#include <string_view>

namespace orvane::testsupport {

std::string accessTokenWithSubject(std::string_view subject);

// A token whose payload is exactly `payloadJson` (base64url without padding), with a fixed header and signature: what
// the backend hands out, as far as the program ever reads one.
std::string accessTokenWithPayload(std::string_view payloadJson);

// The base64url text (no padding) of `bytes`, as every segment of a token is written.
std::string accessTokenSegment(std::string_view bytes);

} // namespace orvane::testsupport
