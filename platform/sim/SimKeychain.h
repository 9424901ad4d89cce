#pragma once

#include "platform/KeychainItems.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace orvane::platform::sim {

// An in-memory keychain. Tests read back what was stored (data and accessibility), count the calls that reached it,
// make the next call of an operation fail with a chosen status, lock it (only a user-requested call may unlock it),
// and plant an item whose copy answers with something other than data.
class SimKeychain final : public KeychainItems {
public:
    enum class Operation { add, copy, update, remove };

    struct StoredItem {
        KeychainData data;
        KeychainAccessibility accessibility = KeychainAccessibility::afterFirstUnlock;
        bool answersWithoutData = false;
    };

    KeychainStatus add(const GenericPasswordQuery& query, const KeychainData& data,
                       KeychainAccessibility accessibility) override;
    KeychainCopyResult copyData(const GenericPasswordQuery& query) override;
    KeychainStatus updateData(const GenericPasswordQuery& query, const KeychainData& data) override;
    KeychainStatus remove(const GenericPasswordQuery& query) override;
    std::optional<std::string> statusMessage(KeychainStatus status) const override;

    // The next call of `operation` answers `status` and changes nothing; later calls behave normally again.
    void failNext(Operation operation, KeychainStatus status);
    // Every call of every operation answers `status` (none: normal behaviour), as a keychain that is locked or gone.
    void failAll(std::optional<KeychainStatus> status);
    // How the user answers the unlock prompt of a locked keychain.
    enum class UnlockAnswer { unlock, dismiss };
    // Locked, as a keyring after a log-in that did not unlock it: a background call answers interactionNotAllowed; a
    // user-requested call shows the unlock prompt, which the user answers: unlocked, the call and every later one go
    // through; dismissed, the call answers userCanceled and the keychain stays locked.
    void lock(UnlockAnswer answer);
    std::size_t promptsShown() const;
    // Stores an item whose copy succeeds without returning data.
    void plantItemWithoutData(const GenericPasswordQuery& query);

    std::optional<StoredItem> item(const GenericPasswordQuery& query) const;
    std::size_t callCount(Operation operation) const;
    std::size_t totalCalls() const;

private:
    using Key = std::tuple<std::string, std::string, KeychainStore>;
    static Key keyOf(const GenericPasswordQuery& query);
    std::optional<KeychainStatus> takeFailure(Operation operation, KeychainInteraction interaction);

    mutable std::mutex mutex_;
    std::map<Key, StoredItem> items_;
    std::map<Operation, KeychainStatus> nextFailures_;
    std::optional<KeychainStatus> failAll_;
    std::optional<UnlockAnswer> locked_;
    std::size_t promptsShown_ = 0;
    std::map<Operation, std::size_t> calls_;
};

} // namespace orvane::platform::sim
