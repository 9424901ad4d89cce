#pragma once

#include "orvane/account/AuthLocalStorage.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace orvane {

// Answers repeated reads of the session item and the legacy item from memory and skips rewrites of identical bytes:
// the client reads its session on every lookup, and every backend request looks one up. Each whole operation, the
// call below included, holds the lock, so a read never sees a half-finished write and two identical writes cannot
// both pass the equality check. After a failed store or remove the entry forgets what it knew, so it never claims a
// state the Keychain may not have.
class SessionCachingAuthLocalStorage final : public AuthLocalStorage {
public:
    // Larger items are read through every time rather than held in memory.
    static constexpr std::size_t kMaximumCachedBytes = 262'144;

    // `loaded` with no data means the item is known to be absent; an `unloaded` entry asks the layer below.
    struct Entry {
        bool loaded = false;
        std::optional<platform::KeychainData> data;
    };

    SessionCachingAuthLocalStorage(AuthLocalStorage& base, std::string sessionKey);

    using AuthLocalStorage::store;
    void store(std::string_view key, const platform::KeychainData& data,
               platform::KeychainInteraction interaction) override;
    RetrieveResult retrieveResult(std::string_view key) override;
    void remove(std::string_view key) override;

private:
    Entry* entryFor(std::string_view key);
    static void remember(Entry& entry, const std::optional<platform::KeychainData>& value);

    std::mutex lock_;
    AuthLocalStorage& base_;
    std::string sessionKey_;
    Entry current_;
    Entry legacy_;
};

} // namespace orvane
