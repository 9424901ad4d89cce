#include "platform/linux/secrets/SecretServiceKeychain.h"

#include "platform/linux/secrets/SecretServiceConnection.h"

#include <expected>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvane::platform::linux_host {

namespace {

// The attribute names and the schema attribute the items were first stored under (through libsecret's schema form):
// they must not change, or the tokens users already have would no longer be found.
constexpr const char* kSchemaAttribute = "xdg:schema";
constexpr const char* kServiceAttribute = "service";
constexpr const char* kAccountAttribute = "account";
constexpr const char* kStoreAttribute = "store";
constexpr const char* kAccessibilityAttribute = "accessibility";

using Attributes = std::map<std::string, std::string>;

// Logs a failure of the service (its error text may name objects, so it stays private) and answers its status.
KeychainStatus secretServiceFailure(const std::optional<Logger>& logger, std::string_view operation,
                                    const SecretServiceFailure& failure) {
    if (logger)
        logger->error("keychain_secret_service_failed", {{"operation", operation, Privacy::publicValue},
                                                         {"status", failure.status, Privacy::publicValue},
                                                         {"reason", failure.reason}});
    return failure.status;
}

// Matching on the schema name keeps look-ups to our own items, whatever attributes other programs use.
Attributes lookupAttributes(const GenericPasswordQuery& query) {
    return {
        {kSchemaAttribute, std::string(SecretServiceKeychain::kSchemaName)},
        {kServiceAttribute, query.service},
        {kAccountAttribute, query.account},
        {kStoreAttribute, std::string(SecretServiceKeychain::storeAttribute(query.store))},
    };
}

std::string itemLabel(const GenericPasswordQuery& query) {
    return query.service + " (" + query.account + ")";
}

// One keychain call's conversation with the service: every failure is logged once, with the call's operation.
class KeychainCall {
public:
    KeychainCall(const std::optional<Logger>& logger, std::string_view operation)
        : logger_(logger), operation_(operation) {}

    template <class T>
    std::expected<T, KeychainStatus> checked(SecretServiceResult<T> result) const {
        if (!result)
            return std::unexpected(secretServiceFailure(logger_, operation_, result.error()));
        if constexpr (std::is_void_v<T>)
            return {};
        else
            return std::move(*result);
    }

    KeychainStatus failed(KeychainStatus status, std::string reason) const {
        return secretServiceFailure(logger_, operation_, {status, std::move(reason)});
    }

private:
    const std::optional<Logger>& logger_;
    std::string_view operation_;
};

// Every item of ours for the query: normally one, more only after two processes added the same item at once. Locked
// items are found too; nothing here unlocks them (that would ask the user).
struct FoundItems {
    SecretServiceConnection connection;
    SecretServiceItems items;

    bool empty() const { return items.unlocked.empty() && items.locked.empty(); }
};

std::expected<FoundItems, KeychainStatus> findItems(const KeychainCall& call, const GenericPasswordQuery& query) {
    auto connection = call.checked(SecretServiceConnection::open());
    if (!connection)
        return std::unexpected(connection.error());
    auto items = call.checked(connection->search(lookupAttributes(query)));
    if (!items)
        return std::unexpected(items.error());
    return FoundItems{std::move(*connection), std::move(*items)};
}

// What a search without a match means. A keyring that has not been unlocked since log-in does not search its items,
// so while the default collection is locked "not found" cannot be told from "cannot look": the caller must not take
// a stored item for gone.
KeychainStatus statusWithoutMatch(const KeychainCall& call, SecretServiceConnection& connection) {
    auto collection = call.checked(connection.defaultCollection());
    if (!collection)
        return collection.error();
    if (!*collection)
        return keychain_status::itemNotFound;
    auto locked = call.checked(connection.collectionLocked(**collection));
    if (!locked)
        return locked.error();
    return *locked ? keychain_status::interactionNotAllowed : keychain_status::itemNotFound;
}

// The items an update or a removal applies to; or the status that ends the call: no service, no match, or an item
// still locked (a change must reach every copy or none).
std::expected<FoundItems, KeychainStatus> itemsToChange(const KeychainCall& call, const GenericPasswordQuery& query) {
    auto found = findItems(call, query);
    if (!found)
        return found;
    if (found->empty())
        return std::unexpected(statusWithoutMatch(call, found->connection));
    if (!found->items.locked.empty())
        return std::unexpected(keychain_status::interactionNotAllowed);
    return found;
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(std::optional<Logger> logger) : logger_(std::move(logger)) {}

std::string_view SecretServiceKeychain::storeAttribute(KeychainStore store) {
    return store == KeychainStore::legacyFile ? "legacy-file" : "data-protection";
}

std::string_view SecretServiceKeychain::accessibilityAttribute(KeychainAccessibility accessibility) {
    return accessibility == KeychainAccessibility::whenUnlocked ? "when-unlocked" : "after-first-unlock";
}

KeychainStatus SecretServiceKeychain::add(const GenericPasswordQuery& query, const KeychainData& data,
                                          KeychainAccessibility accessibility) {
    const KeychainCall call(logger_, "add");
    std::lock_guard lock(mutex_);
    auto found = findItems(call, query);
    if (!found)
        return found.error();
    if (!found->empty())
        return keychain_status::duplicateItem;

    auto collection = call.checked(found->connection.defaultCollection());
    if (!collection)
        return collection.error();
    // Making a default collection would ask the user for a password; there is nowhere to store without one.
    if (!*collection)
        return call.failed(keychain_status::notAvailable, "no default collection");
    auto locked = call.checked(found->connection.collectionLocked(**collection));
    if (!locked)
        return locked.error();
    if (*locked)
        return keychain_status::interactionNotAllowed;

    auto attributes = lookupAttributes(query);
    attributes.emplace(kAccessibilityAttribute, accessibilityAttribute(accessibility));
    auto created = call.checked(found->connection.createItem(**collection, itemLabel(query), attributes, data));
    return created ? keychain_status::success : created.error();
}

KeychainCopyResult SecretServiceKeychain::copyData(const GenericPasswordQuery& query) {
    const KeychainCall call(logger_, "copy");
    std::lock_guard lock(mutex_);
    auto found = findItems(call, query);
    if (!found)
        return {found.error(), std::nullopt};
    if (found->empty())
        return {statusWithoutMatch(call, found->connection), std::nullopt};
    if (found->items.unlocked.empty())
        return {keychain_status::interactionNotAllowed, std::nullopt};
    auto secret = call.checked(found->connection.secret(found->items.unlocked.front()));
    if (!secret)
        return {secret.error(), std::nullopt};
    return {keychain_status::success, std::move(*secret)};
}

KeychainStatus SecretServiceKeychain::updateData(const GenericPasswordQuery& query, const KeychainData& data) {
    const KeychainCall call(logger_, "update");
    std::lock_guard lock(mutex_);
    auto change = itemsToChange(call, query);
    if (!change)
        return change.error();
    // Only the secret changes: the attributes, accessibility included, stay as added.
    for (const auto& item : change->items.unlocked)
        if (auto set = call.checked(change->connection.setSecret(item, data)); !set)
            return set.error();
    return keychain_status::success;
}

KeychainStatus SecretServiceKeychain::remove(const GenericPasswordQuery& query) {
    const KeychainCall call(logger_, "remove");
    std::lock_guard lock(mutex_);
    auto change = itemsToChange(call, query);
    if (!change)
        return change.error();
    for (const auto& item : change->items.unlocked)
        if (auto removed = call.checked(change->connection.deleteItem(item)); !removed)
            return removed.error();
    return keychain_status::success;
}

std::optional<std::string> SecretServiceKeychain::statusMessage(KeychainStatus status) const {
    return keychainStatusMessage(status);
}

} // namespace orvane::platform::linux_host
