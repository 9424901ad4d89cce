/*
 * Checks the snapshot against the live session state, then searches the user's identities for one
 * that vouches for the user's own address.
 */
#include "orvane/account/AuthSession.h"

#include "orvane/records/UnicodeText.h"

#include <algorithm>

namespace orvane {
namespace {

// The identity must belong to this user, come from "email" or "google" exactly, and carry a string
// "email" equal to the user's address ignoring case, without trimming; the caller has already
// ensured that address exists.
bool identityVouchesFor(const AuthUserIdentity& identity, const AuthUser& user) {
    if ((identity.provider != "email" && identity.provider != "google") || identity.userID != user.id ||
        !identity.identityData) {
        return false;
    }
    const auto found = identity.identityData->find("email");
    if (found == identity.identityData->end() || found->second.asString() == nullptr) {
        return false;
    }
    return unicode::lowercased(*found->second.asString()) == unicode::lowercased(*user.email);
}

} // namespace

bool hasVerifiedEmailIdentity(bool hasAuthenticatedSession, bool sessionIsRetired,
                              const std::optional<AuthSession>& activeSessionSnapshot,
                              const std::optional<platform::Uuid>& activeSessionUserID) {
    if (!hasAuthenticatedSession || sessionIsRetired || !activeSessionSnapshot) {
        return false;
    }
    const AuthUser& user = activeSessionSnapshot->user;
    // A snapshot of another user than the active one, or no active user id, fails.
    if (user.id != activeSessionUserID || user.isAnonymous || !user.emailConfirmedAt || !user.email ||
        user.email->empty() || !user.identities || user.identities->empty()) {
        return false;
    }
    const auto& identities = *user.identities;
    const auto vouching = std::find_if(identities.begin(), identities.end(), [&](const AuthUserIdentity& identity) {
        return identityVouchesFor(identity, user);
    });
    return vouching != identities.end();
}

} // namespace orvane
