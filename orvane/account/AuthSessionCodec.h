#pragma once

#include "concurrency/Error.h"
#include "orvane/account/AuthSession.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

enum class AuthSessionDecodingErrorCode {
    malformed,    // not a JSON object within the size and depth limits
    missingField, // a required member is absent or of the wrong type
    invalidValue, // a member is present but unusable (an empty token, a bad user id or time)
};

// Why stored or received session bytes are not a session. The message names the member, never its value: the
// members include the two tokens.
class AuthSessionDecodingError : public CodedError<AuthSessionDecodingErrorCode> {
public:
    AuthSessionDecodingError(AuthSessionDecodingErrorCode code, std::string member);
};

// The latest expiry a session may carry, the end of the year 9999 in seconds since 1970. Expiries from 0 to this keep
// every sum and difference with the wall clock far from the limits of a 64-bit count, whatever a backend writes.
inline constexpr std::int64_t kLatestSessionExpirySeconds = 253'402'300'799;

// The seconds since 1970 of an expiry a backend gave as a number: a whole number from 0 to
// kLatestSessionExpirySeconds, else none (a fraction, a negative or an out-of-range value).
std::optional<std::int64_t> sessionExpirySeconds(double seconds);

// The hosted backend's session document: "access_token", "refresh_token", "expires_at" (seconds since 1970, a whole
// number from 0 to kLatestSessionExpirySeconds) and
// "user" with "id", "email", "email_confirmed_at" (RFC 3339), "is_anonymous" and "identities" (each with "user_id",
// "provider" and "identity_data"). Other members are ignored; nulls count as absent.
[[nodiscard]] std::expected<AuthSession, AuthSessionDecodingError> decodeAuthSession(std::string_view json);

// The backend's user document alone (the "user" member of a session, or the answer of the user endpoints).
[[nodiscard]] std::expected<AuthUser, AuthSessionDecodingError> decodeAuthUser(std::string_view json);

// The same document, for the session item in secure storage.
std::string encodeAuthSession(const AuthSession& session);

} // namespace orvane
