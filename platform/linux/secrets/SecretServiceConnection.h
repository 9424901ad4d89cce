#pragma once

#include "platform/KeychainItems.h"
#include "platform/linux/secrets/SecretSessionCipher.h"

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct DBusConnection;

namespace orvane::platform::linux_host {

// Why a call to the Secret Service did not succeed: the keychain status it answers and the service's own error text.
struct SecretServiceFailure {
    KeychainStatus status = keychain_status::notAvailable;
    std::string reason;
};

template <class T>
using SecretServiceResult = std::expected<T, SecretServiceFailure>;

// The items a search found, by whether they can be read now.
struct SecretServiceItems {
    std::vector<std::string> unlocked;
    std::vector<std::string> locked;
};

// One conversation with the Secret Service (org.freedesktop.secrets) on the session bus, over libdbus: a private
// connection of its own and a session opened on it, both gone when the object goes. A new one per keychain call: a
// keyring daemon that restarted since the last call no longer knows an older session, and these calls are rare.
//
// Secrets travel sealed when the service offers the Diffie-Hellman session, in the clear only over a service that
// offers nothing else. No call ever answers a prompt: an object path of one is treated as "locked". Every call waits
// at most kCallTimeoutMilliseconds for its answer: D-Bus's default, which libsecret's calls waited before.
class SecretServiceConnection {
public:
    static constexpr int kCallTimeoutMilliseconds = 25'000;

    [[nodiscard]] static SecretServiceResult<SecretServiceConnection> open();
    SecretServiceConnection(SecretServiceConnection&& other) noexcept;
    SecretServiceConnection& operator=(SecretServiceConnection&&) = delete;
    SecretServiceConnection(const SecretServiceConnection&) = delete;
    SecretServiceConnection& operator=(const SecretServiceConnection&) = delete;
    ~SecretServiceConnection();

    bool encrypted() const { return cipher_.has_value(); }

    [[nodiscard]] SecretServiceResult<SecretServiceItems> search(const std::map<std::string, std::string>& attributes);
    // The collection the "default" alias names; none when the service has no default collection.
    [[nodiscard]] SecretServiceResult<std::optional<std::string>> defaultCollection();
    [[nodiscard]] SecretServiceResult<bool> collectionLocked(const std::string& collection);
    [[nodiscard]] SecretServiceResult<KeychainData> secret(const std::string& item);
    // Adds an item without replacing one with the same attributes.
    [[nodiscard]] SecretServiceResult<void> createItem(const std::string& collection, const std::string& label,
                                                       const std::map<std::string, std::string>& attributes,
                                                       const KeychainData& data);
    [[nodiscard]] SecretServiceResult<void> setSecret(const std::string& item, const KeychainData& data);
    [[nodiscard]] SecretServiceResult<void> deleteItem(const std::string& item);

private:
    SecretServiceConnection(DBusConnection* bus) : bus_(bus) {}
    [[nodiscard]] SecretServiceResult<void> openSession();

    DBusConnection* bus_ = nullptr;
    std::string session_;
    std::optional<SecretSessionCipher> cipher_;
};

} // namespace orvane::platform::linux_host
