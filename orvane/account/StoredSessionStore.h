#pragma once

#include "orvane/account/AuthLocalStorage.h"
#include "orvane/account/AuthSessionCodec.h"
#include "orvane/account/LegacyMacOSKeychainStatusError.h"

#include <expected>
#include <optional>
#include <string>
#include <variant>

namespace orvane {

// The hosted-backend client's own session item: one session document under the session storage key. Reading needs
// no network. A storage failure and an item that is not a session are told apart, so the caller can refuse the
// second instead of retrying it.
class StoredSessionStore {
public:
    using ReadFailure = std::variant<LegacyMacOSKeychainStatusError, AuthSessionDecodingError>;

    StoredSessionStore(AuthLocalStorage& storage, std::string sessionStorageKey);

    // None when no session is stored.
    [[nodiscard]] std::expected<std::optional<AuthSession>, ReadFailure> read();
    // Throws LegacyMacOSKeychainStatusError when the storage refuses. `interaction`: whether the user asked for this
    // session (signing in), so a locked keychain may ask to be unlocked.
    void write(const AuthSession& session, platform::KeychainInteraction interaction);
    void remove();

private:
    AuthLocalStorage& storage_;
    std::string sessionStorageKey_;
};

} // namespace orvane
