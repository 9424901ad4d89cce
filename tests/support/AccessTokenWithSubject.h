#pragma once

// An access token as the history store reads it: only the payload's "sub" claim counts (it names the account whose
// folder is mounted); the header and the signature are never checked there, so the token is not signed.

#include <string>
#include <string_view>

namespace orvane::testsupport {

std::string accessTokenWithSubject(std::string_view subject);

} // namespace orvane::testsupport
