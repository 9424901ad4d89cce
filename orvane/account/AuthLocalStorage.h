#pragma once

#include "orvane/account/LegacyMacOSKeychainStatusError.h"
#include "platform/KeychainItems.h"

#include <expected>
#include <optional>
#include <string_view>

namespace orvane {

// Where the hosted-backend client keeps its session, by key. Layers stack on one another (Keychain, counting,
// caching); each throws the failure of the layer below unchanged.
class AuthLocalStorage {
public:
    // The item's data, none when no item exists under the key, or the store's refusal.
    using RetrieveResult = std::expected<std::optional<platform::KeychainData>, LegacyMacOSKeychainStatusError>;

    virtual ~AuthLocalStorage() = default;

    // `interaction` says whether the user asked for this store (signing in), which lets a locked keychain ask to be
    // unlocked; a store of background work (a refresh, the automatic anonymous session) never asks.
    virtual void store(std::string_view key, const platform::KeychainData& data,
                       platform::KeychainInteraction interaction) = 0;
    void store(std::string_view key, const platform::KeychainData& data) {
        store(key, data, platform::KeychainInteraction::background);
    }
    // The read, with a refusal as a value: a store that cannot be reached (no keyring service in the session) is
    // an ordinary state at launch, answered without an exception.
    [[nodiscard]] virtual RetrieveResult retrieveResult(std::string_view key) = 0;
    // None when no item exists under the key; a refusal is thrown.
    std::optional<platform::KeychainData> retrieve(std::string_view key) {
        RetrieveResult result = retrieveResult(key);
        if (!result) {
            throw result.error();
        }
        return std::move(*result);
    }
    // Removing an absent item succeeds.
    virtual void remove(std::string_view key) = 0;
};

} // namespace orvane
