/*
 * Wraps another AuthLocalStorage and keeps in memory the last known value of two keys: the session
 * key given at construction and the legacy session key. Every other key passes straight through to
 * the base. Reads fill an entry only when they succeed, and a store of bytes equal to the cached
 * ones is skipped. A failed store or remove resets the entry to unloaded before rethrowing.
 */
#include "orvane/account/SessionCachingAuthLocalStorage.h"

#include "orvane/account/SupabaseAuthStorageNamespace.h"

namespace orvane {

SessionCachingAuthLocalStorage::SessionCachingAuthLocalStorage(AuthLocalStorage& base, std::string sessionKey)
    : base_(base), sessionKey_(std::move(sessionKey)) {}

// Returns the cache slot for a key, or null for a key that is never cached.
SessionCachingAuthLocalStorage::Entry* SessionCachingAuthLocalStorage::entryFor(std::string_view key) {
    if (key == sessionKey_) {
        return &current_;
    }
    if (key == SupabaseAuthStorageNamespace::kLegacySessionKey) {
        return &legacy_;
    }
    return nullptr;
}

void SessionCachingAuthLocalStorage::remember(Entry& entry, const std::optional<platform::KeychainData>& value) {
    // Oversized data leaves the entry unloaded, so the next read goes to the base storage. A null
    // value means the item is absent, and that is always cached.
    if (value && value->size() > kMaximumCachedBytes) {
        entry = Entry{};
        return;
    }
    entry = Entry{true, value};
}

AuthLocalStorage::RetrieveResult SessionCachingAuthLocalStorage::retrieveResult(std::string_view key) {
    std::lock_guard guard(lock_);
    Entry* entry = entryFor(key);
    if (entry != nullptr && entry->loaded) {
        return entry->data;
    }
    RetrieveResult value = base_.retrieveResult(key);
    // Only a successful retrieval is cached. An error reaches the caller and leaves the entry
    // unloaded, so the next read asks the base again.
    if (value && entry != nullptr) {
        remember(*entry, *value);
    }
    return value;
}

void SessionCachingAuthLocalStorage::store(std::string_view key, const platform::KeychainData& data,
                                           platform::KeychainInteraction interaction) {
    std::lock_guard guard(lock_);
    Entry* entry = entryFor(key);
    if (entry != nullptr && entry->loaded && entry->data == data) {
        return;
    }
    try {
        base_.store(key, data, interaction);
    } catch (...) {
        if (entry != nullptr) {
            *entry = Entry{};
        }
        throw;
    }
    if (entry != nullptr) {
        remember(*entry, data);
    }
}

void SessionCachingAuthLocalStorage::remove(std::string_view key) {
    std::lock_guard guard(lock_);
    Entry* entry = entryFor(key);
    try {
        base_.remove(key);
    } catch (...) {
        if (entry != nullptr) {
            *entry = Entry{};
        }
        throw;
    }
    if (entry != nullptr) {
        // After a successful remove the item is known to be absent, so later reads answer none
        // without asking the base.
        remember(*entry, std::nullopt);
    }
}

} // namespace orvane
