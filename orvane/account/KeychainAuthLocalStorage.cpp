/*
 * Maps auth-session keys onto generic-password items of one service in the platform keychain,
 * choosing the legacy file store or the data-protection store by backend. Each call builds its
 * query with baseQuery. store adds an item and, on a duplicate, rewrites the existing item's data.
 * retrieveResult treats not-found as absence, and remove treats not-found as done. When legacy
 * migration is off, the legacy session key is fenced off: storing it throws, reading it finds
 * nothing and removing it does nothing.
 */
#include "orvane/account/KeychainAuthLocalStorage.h"

#include "orvane/account/LegacyMacOSKeychainStatusError.h"

namespace orvane {

namespace keychainCodes = platform::keychain_status;

KeychainAuthLocalStorage::KeychainAuthLocalStorage(platform::KeychainItems& keychain, std::string service,
                                                   SupabaseAuthStorageNamespace::KeychainBackend backend,
                                                   bool allowsLegacySessionMigration)
    : keychain_(keychain), service_(std::move(service)), backend_(backend),
      allowsLegacySessionMigration_(allowsLegacySessionMigration) {}

platform::GenericPasswordQuery
KeychainAuthLocalStorage::baseQuery(const std::string& service, std::string_view key,
                                    SupabaseAuthStorageNamespace::KeychainBackend backend) {
    // The legacyMacOS backend selects the file-based store; every other backend value selects the
    // data-protection store.
    return {service, std::string(key),
            backend == SupabaseAuthStorageNamespace::KeychainBackend::legacyMacOS
                ? platform::KeychainStore::legacyFile
                : platform::KeychainStore::dataProtection};
}

bool KeychainAuthLocalStorage::isGatedLegacyKey(std::string_view key) const {
    // True only for the legacy session key, and only while migration is off.
    return !allowsLegacySessionMigration_ && key == SupabaseAuthStorageNamespace::kLegacySessionKey;
}

LegacyMacOSKeychainStatusError KeychainAuthLocalStorage::refusal(platform::KeychainStatus failed) const {
    return LegacyMacOSKeychainStatusError(failed, keychain_.statusMessage(failed));
}

void KeychainAuthLocalStorage::fail(platform::KeychainStatus failed) const {
    throw refusal(failed);
}

void KeychainAuthLocalStorage::store(std::string_view key, const platform::KeychainData& data,
                                     platform::KeychainInteraction interaction) {
    if (isGatedLegacyKey(key)) {
        // Refused with the param status rather than dropped silently, so a caller writing the
        // gated key learns that nothing was stored.
        throw LegacyMacOSKeychainStatusError(keychainCodes::param, keychain_.statusMessage(keychainCodes::param));
    }
    platform::GenericPasswordQuery query = baseQuery(service_, key, backend_);
    query.interaction = interaction;
    // Adds first and updates only on a duplicate, so a missing item is created without a separate
    // lookup; the item is readable after the first unlock.
    const platform::KeychainStatus added =
        keychain_.add(query, data, platform::KeychainAccessibility::afterFirstUnlock);
    if (added == keychainCodes::success) {
        return;
    }
    // Every failure other than duplicate ends the call here, because fail never returns.
    if (added != keychainCodes::duplicateItem) {
        fail(added);
    }
    const platform::KeychainStatus updated = keychain_.updateData(query, data);
    if (updated != keychainCodes::success) {
        fail(updated);
    }
}

AuthLocalStorage::RetrieveResult KeychainAuthLocalStorage::retrieveResult(std::string_view key) {
    if (isGatedLegacyKey(key)) {
        return std::nullopt;
    }
    platform::KeychainCopyResult copied = keychain_.copyData(baseQuery(service_, key, backend_));
    if (copied.status == keychainCodes::itemNotFound) {
        return std::nullopt;
    }
    if (copied.status != keychainCodes::success) {
        return std::unexpected(refusal(copied.status));
    }
    // A success without data is reported as a decode failure, not as absence.
    if (!copied.data) {
        return std::unexpected(refusal(keychainCodes::decode));
    }
    return std::move(copied.data);
}

void KeychainAuthLocalStorage::remove(std::string_view key) {
    if (isGatedLegacyKey(key)) {
        return;
    }
    const platform::KeychainStatus removed = keychain_.remove(baseQuery(service_, key, backend_));
    // Not-found counts as success, so removing an absent key, or the same key twice, does not
    // throw.
    if (removed != keychainCodes::success && removed != keychainCodes::itemNotFound) {
        fail(removed);
    }
}

} // namespace orvane
