#pragma once

#include "orvane/account/AuthLocalStorage.h"
#include "orvane/account/SupabaseAuthStorageNamespace.h"

#include <string>

namespace orvane {

// The bottom layer: each key is one generic-password item of `service`. Not-found is never an error; every other
// status is thrown as LegacyMacOSKeychainStatusError (returned
// by retrieveResult). Stateless; item data is never logged.
class KeychainAuthLocalStorage final : public AuthLocalStorage {
public:
    KeychainAuthLocalStorage(platform::KeychainItems& keychain, std::string service,
                             SupabaseAuthStorageNamespace::KeychainBackend backend, bool allowsLegacySessionMigration);

    using AuthLocalStorage::store;
    void store(std::string_view key, const platform::KeychainData& data,
               platform::KeychainInteraction interaction) override;
    RetrieveResult retrieveResult(std::string_view key) override;
    void remove(std::string_view key) override;

    static platform::GenericPasswordQuery baseQuery(const std::string& service, std::string_view key,
                                                    SupabaseAuthStorageNamespace::KeychainBackend backend);

private:
    bool isGatedLegacyKey(std::string_view key) const;
    LegacyMacOSKeychainStatusError refusal(platform::KeychainStatus status) const;
    [[noreturn]] void fail(platform::KeychainStatus status) const;

    platform::KeychainItems& keychain_;
    std::string service_;
    SupabaseAuthStorageNamespace::KeychainBackend backend_;
    bool allowsLegacySessionMigration_;
};

} // namespace orvane
