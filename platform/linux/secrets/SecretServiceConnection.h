#pragma once

#include "platform/KeychainItems.h"
#include "platform/linux/secrets/SecretSessionCipher.h"

#include <chrono>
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
    // The conversation itself is gone (the bus closed, or a restarted service no longer knows the session): a new
    // connection may well succeed where this one cannot. A call whose connection closed before its answer came may
    // still have been carried out.
    bool conversationLost = false;
};

template <class T>
using SecretServiceResult = std::expected<T, SecretServiceFailure>;

// The items a search found, by whether they can be read now.
struct SecretServiceItems {
    std::vector<std::string> unlocked;
    std::vector<std::string> locked;
};

// One conversation with the Secret Service (org.freedesktop.secrets) on the session bus, over libdbus: a private
// connection of its own and a session opened on it, both gone when the object goes. The keychain keeps one for a
// burst of calls: a key exchange per call is slow, and under load it has made the keyring daemon abort.
//
// Secrets travel sealed when the service offers the Diffie-Hellman session, in the clear only over a service that
// offers nothing else; the copies made here are wiped after use. Only `unlock` ever answers a prompt: elsewhere an
// object path of one is treated as "locked". Every other call waits at most kCallTimeoutMilliseconds for its answer:
// D-Bus's default, which libsecret's calls waited before; a prompt waits for the user up to kPromptTimeout.
class SecretServiceConnection {
public:
    static constexpr int kCallTimeoutMilliseconds = 25'000;
    static constexpr std::chrono::minutes kPromptTimeout{5};

    // On the session bus at `busAddress`; none: the user's session bus.
    [[nodiscard]] static SecretServiceResult<SecretServiceConnection>
    open(const std::optional<std::string>& busAddress);
    SecretServiceConnection(SecretServiceConnection&& other) noexcept;
    SecretServiceConnection& operator=(SecretServiceConnection&&) = delete;
    SecretServiceConnection(const SecretServiceConnection&) = delete;
    SecretServiceConnection& operator=(const SecretServiceConnection&) = delete;
    ~SecretServiceConnection();

    bool encrypted() const { return cipher_.has_value(); }
    // False once the bus connection closed under us.
    [[nodiscard]] bool connected() const;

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
    // Unlocks collections or items, showing the desktop's unlock prompt when the service asks for one and waiting for
    // the user's answer: userCanceled when they dismissed it.
    [[nodiscard]] SecretServiceResult<void> unlock(const std::vector<std::string>& objects);

private:
    SecretServiceConnection(DBusConnection* bus) : bus_(bus) {}
    [[nodiscard]] SecretServiceResult<void> openSession();
    [[nodiscard]] SecretServiceResult<void> prompt(const std::string& prompt);
    // Waits for the prompt's Completed signal; true when the user dismissed it.
    [[nodiscard]] SecretServiceResult<bool> promptCompletion(const std::string& prompt);

    DBusConnection* bus_ = nullptr;
    std::string session_;
    std::optional<SecretSessionCipher> cipher_;
};

} // namespace orvane::platform::linux_host
