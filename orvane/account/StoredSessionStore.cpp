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
    const std::optional<platform::KeychainData>& bytes = *retrieved;
    if (!bytes) {
        return std::optional<AuthSession>();
    }
    auto session = decodeAuthSession(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!session) {
        return std::unexpected(ReadFailure(session.error()));
    }
    return std::optional<AuthSession>(std::move(*session));
}

void StoredSessionStore::write(const AuthSession& session) {
    const std::string document = encodeAuthSession(session);
    storage_.store(sessionStorageKey_, platform::KeychainData(document.begin(), document.end()));
}

void StoredSessionStore::remove() {
    storage_.remove(sessionStorageKey_);
}

} // namespace orvane
