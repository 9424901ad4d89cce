/*
 * Maps each auth change event to its upper-case wire name, with "UNKNOWN" for a value outside the
 * enumeration.
 */
#include "orvane/account/AuthStateChange.h"

namespace orvane {

std::string_view authChangeEventWireName(AuthChangeEvent event) {
    switch (event) {
    case AuthChangeEvent::initialSession:
        return "INITIAL_SESSION";
    case AuthChangeEvent::passwordRecovery:
        return "PASSWORD_RECOVERY";
    case AuthChangeEvent::signedIn:
        return "SIGNED_IN";
    case AuthChangeEvent::signedOut:
        return "SIGNED_OUT";
    case AuthChangeEvent::tokenRefreshed:
        return "TOKEN_REFRESHED";
    case AuthChangeEvent::userUpdated:
        return "USER_UPDATED";
    case AuthChangeEvent::userDeleted:
        return "USER_DELETED";
    case AuthChangeEvent::mfaChallengeVerified:
        return "MFA_CHALLENGE_VERIFIED";
    }
    // Reached only by a value that is none of the listed enumerators.
    return "UNKNOWN";
}

} // namespace orvane
