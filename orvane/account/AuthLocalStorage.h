#pragma once

#include "platform/KeychainItems.h"

#include <optional>
#include <string_view>

namespace orvane {

// Where the hosted-backend client keeps its session, by key. Layers stack on one another (Keychain, counting,
// caching); each throws the failure of the layer below unchanged.
class AuthLocalStorage {
public:
    virtual ~AuthLocalStorage() = default;

    virtual void store(std::string_view key, const platform::KeychainData& data) = 0;
    // None when no item exists under the key.
    virtual std::optional<platform::KeychainData> retrieve(std::string_view key) = 0;
    // Removing an absent item succeeds.
    virtual void remove(std::string_view key) = 0;
};

} // namespace orvane
