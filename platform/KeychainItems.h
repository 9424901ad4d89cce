#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

// The status of a Keychain call, with the platform's own numbers, so stored diagnostics and error texts keep
// meaning the same thing on every implementation.
using KeychainStatus = std::int32_t;

namespace keychain_status {
inline constexpr KeychainStatus success = 0;
inline constexpr KeychainStatus userCanceled = -128;
inline constexpr KeychainStatus param = -50;
inline constexpr KeychainStatus notAvailable = -25291;
inline constexpr KeychainStatus duplicateItem = -25299;
inline constexpr KeychainStatus itemNotFound = -25300;
inline constexpr KeychainStatus interactionNotAllowed = -25308;
inline constexpr KeychainStatus decode = -26275;
} // namespace keychain_status

using KeychainData = std::vector<std::uint8_t>;

// Which keychain an item lives in. The file-based login keychain of older installations and the data-protection
// keychain are separate stores: an item written to one is not found in the other.
enum class KeychainStore { dataProtection, legacyFile };

// When the item may be read. Only the classes this program writes are listed.
enum class KeychainAccessibility { afterFirstUnlock, whenUnlocked };

// Whether a call may show the desktop's own unlock prompt when the store is locked. Only a call the user just asked
// for (signing in, saving a key) may: a prompt at launch or from background work would appear out of nowhere.
enum class KeychainInteraction { background, userRequested };

// Identifies one generic-password item, and says how the call that carries it may reach the user.
struct GenericPasswordQuery {
    std::string service;
    std::string account;
    KeychainStore store = KeychainStore::dataProtection;
    KeychainInteraction interaction = KeychainInteraction::background;

    // The same item, however the call may reach the user.
    friend bool operator==(const GenericPasswordQuery& left, const GenericPasswordQuery& right) {
        return left.service == right.service && left.account == right.account && left.store == right.store;
    }
};

// Overwrites secret bytes before their memory is released, in a way the compiler may not drop as a dead store.
void wipeKeychainData(std::span<std::uint8_t> bytes);
void wipeKeychainData(std::string& text);
void wipeKeychainData(std::optional<KeychainData>& data);

// Wipes a secret it does not own (bytes, text, or bytes that may be absent) when it goes, however the scope that holds
// both ends: by a return or by an exception.
template <class Secret>
class ScopedKeychainWipe {
public:
    explicit ScopedKeychainWipe(Secret& secret) : secret_(secret) {}
    ~ScopedKeychainWipe() { wipeKeychainData(secret_); }
    ScopedKeychainWipe(const ScopedKeychainWipe&) = delete;
    ScopedKeychainWipe& operator=(const ScopedKeychainWipe&) = delete;

private:
    Secret& secret_;
};

// What a copy returns. A success may carry something that is not the item's data (the platform answers with
// attributes for some queries); callers treat that as undecodable rather than as an empty secret.
struct KeychainCopyResult {
    KeychainStatus status = keychain_status::itemNotFound;
    std::optional<KeychainData> data;
};

// The platform's text for a status, none for a status it has no text for. Every implementation answers these.
std::optional<std::string> keychainStatusMessage(KeychainStatus status);

// Generic-password items (add, copy, update, delete) with the platform's status codes. Calls may come from any
// thread and block the caller until the store answers (with a user-requested query on a locked store: until the user
// has answered the unlock prompt; userCanceled when they dismissed it). Implementations never log item data.
class KeychainItems {
public:
    virtual ~KeychainItems() = default;

    // duplicateItem when an item of that service and account already exists in that store.
    virtual KeychainStatus add(const GenericPasswordQuery& query, const KeychainData& data,
                               KeychainAccessibility accessibility) = 0;
    // The data of the one matching item; itemNotFound when there is none.
    virtual KeychainCopyResult copyData(const GenericPasswordQuery& query) = 0;
    // Replaces the data only; the accessibility stays as added. itemNotFound when there is no such item.
    virtual KeychainStatus updateData(const GenericPasswordQuery& query, const KeychainData& data) = 0;
    // itemNotFound when there is no such item.
    virtual KeychainStatus remove(const GenericPasswordQuery& query) = 0;
    // The platform's own text for a status, none when it has none.
    virtual std::optional<std::string> statusMessage(KeychainStatus status) const = 0;
};

} // namespace orvane::platform
