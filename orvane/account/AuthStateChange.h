#pragma once

#include "orvane/account/AuthSession.h"

#include <optional>
#include <string_view>

namespace orvane {

// The hosted-backend client's auth events, by their wire names.
enum class AuthChangeEvent {
    initialSession,
    passwordRecovery,
    signedIn,
    signedOut,
    tokenRefreshed,
    userUpdated,
    userDeleted,
    mfaChallengeVerified,
};

// "INITIAL_SESSION", "SIGNED_IN", ...
std::string_view authChangeEventWireName(AuthChangeEvent event);

// One element of the client's event stream: what happened and the session it left, if any.
struct AuthStateChange {
    AuthChangeEvent event = AuthChangeEvent::initialSession;
    std::optional<AuthSession> session;
};

} // namespace orvane
