#pragma once

#include "platform/PropertyValue.h"
#include "platform/Uuid.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// One identity of a hosted-backend user: the provider that vouches for it and what the provider said about it.
struct AuthUserIdentity {
    platform::Uuid userID;
    std::string provider;
    std::optional<platform::PropertyValue::Dictionary> identityData;

    friend bool operator==(const AuthUserIdentity&, const AuthUserIdentity&) = default;
};

struct AuthUser {
    platform::Uuid id;
    std::optional<std::string> email;
    std::optional<std::chrono::system_clock::time_point> emailConfirmedAt;
    bool isAnonymous = false;
    std::optional<std::vector<AuthUserIdentity>> identities;

    friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

// A session of the hosted backend. The two tokens are secrets: never log, show or persist them outside the
// session storage chain; this type deliberately has no text form.
struct AuthSession {
    std::string accessToken;
    std::string refreshToken;
    std::int64_t expiresAt = 0; // seconds since 1970
    AuthUser user;

    friend bool operator==(const AuthSession&, const AuthSession&) = default;
};

// Whether the signed-in, live account owns an e-mail identity whose address is the account's own confirmed address,
// vouched for by the e-mail or Google provider. Only such an account may be switched by name.
bool hasVerifiedEmailIdentity(bool hasAuthenticatedSession, bool sessionIsRetired,
                              const std::optional<AuthSession>& activeSessionSnapshot,
                              const std::optional<platform::Uuid>& activeSessionUserID);

} // namespace orvane
