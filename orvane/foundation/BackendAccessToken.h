#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace orvane {

// Whether `token` may be sent to the backend as a bearer: three non-empty base64url segments (no padding, no
// whitespace), claims (read by AccessTokenClaims) whose "sub" is a UUID, whose "role" is exactly "authenticated" and
// whose "exp" lies strictly after `now`, and, when `expectedIssuer` is given, whose "iss" equals it exactly. The
// signature is the backend's to check, not ours: a token that passes here can still be refused there. Every area
// that asks whether a token is usable asks this one function: the account's bearer resolution and the transcription
// client's authorization alike.
bool isValidBackendAccessToken(std::string_view token, std::chrono::system_clock::time_point now,
                               std::optional<std::string_view> expectedIssuer = std::nullopt);

} // namespace orvane
