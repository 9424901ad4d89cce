#pragma once

#include "concurrency/Error.h"
#include "orvane/account/AuthSession.h"

#include <expected>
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

// The hosted backend's session document: "access_token", "refresh_token", "expires_at" (seconds since 1970) and
// "user" with "id", "email", "email_confirmed_at" (RFC 3339), "is_anonymous" and "identities" (each with "user_id",
// "provider" and "identity_data"). Other members are ignored; nulls count as absent.
[[nodiscard]] std::expected<AuthSession, AuthSessionDecodingError> decodeAuthSession(std::string_view json);

// The backend's user document alone (the "user" member of a session, or the answer of the user endpoints).
[[nodiscard]] std::expected<AuthUser, AuthSessionDecodingError> decodeAuthUser(std::string_view json);

// The same document, for the session item in secure storage.
std::string encodeAuthSession(const AuthSession& session);

} // namespace orvane
