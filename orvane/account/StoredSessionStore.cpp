/*
 * Reads, writes and removes one encoded session document under a fixed key of the given storage.
 * It wipes each plaintext buffer it creates once that buffer is no longer needed.
 */
#include "orvane/account/StoredSessionStore.h"

#include "orvane/account/LegacyMacOSKeychainStatusError.h"

namespace orvane {

StoredSessionStore::StoredSessionStore(AuthLocalStorage& storage, std::string sessionStorageKey)
    : storage_(storage), sessionStorageKey_(std::move(sessionStorageKey)) {}

std::expected<std::optional<AuthSession>, StoredSessionStore::ReadFailure> StoredSessionStore::read() {
    AuthLocalStorage::RetrieveResult retrieved = storage_.retrieveResult(sessionStorageKey_);
    if (!retrieved) {
        return std::unexpected(ReadFailure(std::move(retrieved.error())));
    }
    std::optional<platform::KeychainData>& bytes = *retrieved;
    // An absent item is a success with no session, not a failure.
    if (!bytes) {
        return std::optional<AuthSession>();
    }
    auto session = decodeAuthSession(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // The document holds the tokens: its bytes go once decoded.
    platform::wipeKeychainData(*bytes);
    // The bytes were already wiped above, so a decoding failure also leaves no copy of them here.
    if (!session) {
        return std::unexpected(ReadFailure(session.error()));
    }
    return std::optional<AuthSession>(std::move(*session));
}

void StoredSessionStore::write(const AuthSession& session, platform::KeychainInteraction interaction) {
    std::string document = encodeAuthSession(session);
    platform::KeychainData bytes(document.begin(), document.end());
    // The string is wiped as soon as its bytes are copied. The byte copy is wiped on both the
    // failing and the succeeding path.
    platform::wipeKeychainData(document);
    try {
        storage_.store(sessionStorageKey_, bytes, interaction);
    } catch (...) {
        platform::wipeKeychainData(bytes);
        throw;
    }
    platform::wipeKeychainData(bytes);
}

void StoredSessionStore::remove() {
    storage_.remove(sessionStorageKey_);
}

} // namespace orvane
