#include "platform/linux/secrets/SecretServiceKeychain.h"

#include <libsecret/secret.h>

#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvane::platform::linux_host {

namespace {

constexpr const char* kServiceAttribute = "service";
constexpr const char* kAccountAttribute = "account";
constexpr const char* kStoreAttribute = "store";
constexpr const char* kAccessibilityAttribute = "accessibility";
// The items hold arbitrary bytes (a session document, a key), never text the service should interpret.
constexpr const char* kSecretContentType = "application/octet-stream";

// Matching on the schema name keeps look-ups to our own items, whatever attributes other programs use.
const SecretSchema kGenericPasswordSchema = {
    SecretServiceKeychain::kSchemaName.data(),
    SECRET_SCHEMA_NONE,
    {
        {kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
        {kAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
        {kStoreAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
        {kAccessibilityAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectRef = std::unique_ptr<T, GObjectRelease>;

struct SecretValueRelease {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValueRef = std::unique_ptr<SecretValue, SecretValueRelease>;

struct AttributeTableRelease {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributeTable = std::unique_ptr<GHashTable, AttributeTableRelease>;

// The error slot of one libsecret call.
class SecretCallError {
public:
    SecretCallError() = default;
    SecretCallError(const SecretCallError&) = delete;
    SecretCallError& operator=(const SecretCallError&) = delete;
    ~SecretCallError() {
        if (error_)
            g_error_free(error_);
    }
    GError** out() {
        if (error_) {
            g_error_free(error_);
            error_ = nullptr;
        }
        return &error_;
    }
    const GError* get() const { return error_; }

private:
    GError* error_ = nullptr;
};

// The statuses a caller can act on; every other failure means the store cannot be used right now.
KeychainStatus statusOfSecretError(const GError* error) {
    if (error && error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED:
            return keychain_status::interactionNotAllowed;
        case SECRET_ERROR_NO_SUCH_OBJECT:
            return keychain_status::itemNotFound;
        case SECRET_ERROR_ALREADY_EXISTS:
            return keychain_status::duplicateItem;
        default:
            break;
        }
    }
    return keychain_status::notAvailable;
}

// Logs a failure of the service (its error text may name objects, so it stays private) and answers its status.
KeychainStatus secretServiceFailure(const std::optional<Logger>& logger, std::string_view operation,
                                    KeychainStatus status, std::string_view reason) {
    if (logger)
        logger->error("keychain_secret_service_failed", {{"operation", operation, Privacy::publicValue},
                                                         {"status", status, Privacy::publicValue},
                                                         {"reason", reason}});
    return status;
}

std::string_view secretErrorText(const GError* error) {
    return error && error->message ? error->message : "no error text";
}

KeychainStatus secretServiceFailure(const std::optional<Logger>& logger, std::string_view operation,
                                    const GError* error) {
    return secretServiceFailure(logger, operation, statusOfSecretError(error), secretErrorText(error));
}

AttributeTable lookupAttributes(const GenericPasswordQuery& query) {
    AttributeTable table(g_hash_table_new(g_str_hash, g_str_equal));
    // The table borrows the strings: it lives only as long as the query during one call.
    g_hash_table_insert(table.get(), const_cast<char*>(kServiceAttribute), const_cast<char*>(query.service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>(kAccountAttribute), const_cast<char*>(query.account.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>(kStoreAttribute),
                        const_cast<char*>(SecretServiceKeychain::storeAttribute(query.store).data()));
    return table;
}

SecretValueRef secretValueOf(const KeychainData& data) {
    // An empty secret is still a secret: a valid pointer with length zero, never "no value".
    static constexpr char kNoBytes[] = "";
    const char* bytes = data.empty() ? kNoBytes : reinterpret_cast<const char*>(data.data());
    return SecretValueRef(secret_value_new(bytes, static_cast<gssize>(data.size()), kSecretContentType));
}

KeychainData bytesOf(SecretValue* value) {
    gsize length = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value, &length));
    return KeychainData(bytes, bytes + length);
}

// A new proxy of the service with its own encrypted session, per call: a keyring daemon that restarted since the last
// call no longer knows an older session, and these calls are rare.
std::expected<GObjectRef<SecretService>, KeychainStatus> openSecretService(const std::optional<Logger>& logger,
                                                                           std::string_view operation) {
    SecretCallError error;
    GObjectRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus)
        return std::unexpected(
            secretServiceFailure(logger, operation, keychain_status::notAvailable, secretErrorText(error.get())));
    // GLib ends the whole process when its shared session bus connection closes; losing the keyring is not fatal.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    if (g_dbus_connection_is_closed(bus.get()))
        return std::unexpected(
            secretServiceFailure(logger, operation, keychain_status::notAvailable, "the session bus has gone away"));
    GObjectRef<SecretService> service(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
    if (!service) {
        // Whatever went wrong while connecting, there is no usable store behind it.
        return std::unexpected(
            secretServiceFailure(logger, operation, keychain_status::notAvailable, secretErrorText(error.get())));
    }
    return service;
}

// Every item of ours for the query: normally one, more only after two processes added the same item at once.
std::expected<std::vector<GObjectRef<SecretItem>>, KeychainStatus>
searchItems(const std::optional<Logger>& logger, std::string_view operation, SecretService* service,
            const GenericPasswordQuery& query, bool loadSecrets) {
    const auto attributes = lookupAttributes(query);
    // Never SECRET_SEARCH_UNLOCK: unlocking would ask the user, and a caller of this port cannot show a prompt.
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    SecretCallError error;
    GList* found =
        secret_service_search_sync(service, &kGenericPasswordSchema, attributes.get(), flags, nullptr, error.out());
    if (error.get())
        return std::unexpected(secretServiceFailure(logger, operation, error.get()));
    std::vector<GObjectRef<SecretItem>> items;
    for (GList* entry = found; entry; entry = entry->next)
        items.emplace_back(static_cast<SecretItem*>(entry->data));
    g_list_free(found);
    return items;
}

// The collection new items go to; none when the service has no default (making one would ask the user).
std::expected<GObjectRef<SecretCollection>, KeychainStatus>
defaultCollection(const std::optional<Logger>& logger, std::string_view operation, SecretService* service) {
    SecretCallError error;
    GObjectRef<SecretCollection> collection(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
    if (error.get())
        return std::unexpected(secretServiceFailure(logger, operation, error.get()));
    return collection;
}

// What a search without a match means. A keyring that has not been unlocked since log-in does not search its items,
// so while the default collection is locked "not found" cannot be told from "cannot look": the caller must not take
// a stored item for gone.
KeychainStatus statusWithoutMatch(const std::optional<Logger>& logger, std::string_view operation,
                                  SecretService* service) {
    auto collection = defaultCollection(logger, operation, service);
    if (!collection)
        return collection.error();
    if (*collection && secret_collection_get_locked(collection->get()))
        return keychain_status::interactionNotAllowed;
    return keychain_status::itemNotFound;
}

bool anyLocked(const std::vector<GObjectRef<SecretItem>>& items) {
    for (const auto& item : items)
        if (secret_item_get_locked(item.get()))
            return true;
    return false;
}

// The items an update or a removal applies to, with the connection they came through; or the status that ends the
// call: no service, no match, or an item still locked (a change must reach every copy or none).
struct ItemsToChange {
    GObjectRef<SecretService> service;
    std::vector<GObjectRef<SecretItem>> items;
};

std::expected<ItemsToChange, KeychainStatus>
itemsToChange(const std::optional<Logger>& logger, std::string_view operation, const GenericPasswordQuery& query) {
    auto service = openSecretService(logger, operation);
    if (!service)
        return std::unexpected(service.error());
    auto items = searchItems(logger, operation, service->get(), query, false);
    if (!items)
        return std::unexpected(items.error());
    if (items->empty())
        return std::unexpected(statusWithoutMatch(logger, operation, service->get()));
    if (anyLocked(*items))
        return std::unexpected(keychain_status::interactionNotAllowed);
    return ItemsToChange{std::move(*service), std::move(*items)};
}

std::string itemLabel(const GenericPasswordQuery& query) {
    return query.service + " (" + query.account + ")";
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
    constexpr std::string_view operation = "add";
    std::lock_guard lock(mutex_);
    auto service = openSecretService(logger_, operation);
    if (!service)
        return service.error();
    auto existing = searchItems(logger_, operation, service->get(), query, false);
    if (!existing)
        return existing.error();
    if (!existing->empty())
        return keychain_status::duplicateItem;

    auto collection = defaultCollection(logger_, operation, service->get());
    if (!collection)
        return collection.error();
    // Making a default collection would ask the user for a password; there is nowhere to store without one.
    if (!*collection)
        return secretServiceFailure(logger_, operation, keychain_status::notAvailable, "no default collection");
    if (secret_collection_get_locked(collection->get()))
        return keychain_status::interactionNotAllowed;

    auto attributes = lookupAttributes(query);
    g_hash_table_insert(attributes.get(), const_cast<char*>(kAccessibilityAttribute),
                        const_cast<char*>(accessibilityAttribute(accessibility).data()));
    const auto value = secretValueOf(data);
    const std::string label = itemLabel(query);
    SecretCallError error;
    GObjectRef<SecretItem> created(secret_item_create_sync(collection->get(), &kGenericPasswordSchema, attributes.get(),
                                                           label.c_str(), value.get(), SECRET_ITEM_CREATE_NONE, nullptr,
                                                           error.out()));
    if (!created)
        return secretServiceFailure(logger_, operation, error.get());
    return keychain_status::success;
}

KeychainCopyResult SecretServiceKeychain::copyData(const GenericPasswordQuery& query) {
    constexpr std::string_view operation = "copy";
    std::lock_guard lock(mutex_);
    auto service = openSecretService(logger_, operation);
    if (!service)
        return {service.error(), std::nullopt};
    auto items = searchItems(logger_, operation, service->get(), query, true);
    if (!items)
        return {items.error(), std::nullopt};
    if (items->empty())
        return {statusWithoutMatch(logger_, operation, service->get()), std::nullopt};
    SecretItem* item = items->front().get();
    if (secret_item_get_locked(item))
        return {keychain_status::interactionNotAllowed, std::nullopt};

    SecretValueRef value(secret_item_get_secret(item));
    if (!value) {
        SecretCallError error;
        if (!secret_item_load_secret_sync(item, nullptr, error.out()))
            return {secretServiceFailure(logger_, operation, error.get()), std::nullopt};
        value.reset(secret_item_get_secret(item));
    }
    if (!value)
        return {secretServiceFailure(logger_, operation, keychain_status::decode, "the item has no secret"),
                std::nullopt};
    return {keychain_status::success, bytesOf(value.get())};
}

KeychainStatus SecretServiceKeychain::updateData(const GenericPasswordQuery& query, const KeychainData& data) {
    constexpr std::string_view operation = "update";
    std::lock_guard lock(mutex_);
    auto change = itemsToChange(logger_, operation, query);
    if (!change)
        return change.error();
    // Only the secret changes: the attributes, accessibility included, stay as added.
    const auto value = secretValueOf(data);
    for (const auto& item : change->items) {
        SecretCallError error;
        if (!secret_item_set_secret_sync(item.get(), value.get(), nullptr, error.out()))
            return secretServiceFailure(logger_, operation, error.get());
    }
    return keychain_status::success;
}

KeychainStatus SecretServiceKeychain::remove(const GenericPasswordQuery& query) {
    constexpr std::string_view operation = "remove";
    std::lock_guard lock(mutex_);
    auto change = itemsToChange(logger_, operation, query);
    if (!change)
        return change.error();
    for (const auto& item : change->items) {
        SecretCallError error;
        if (!secret_item_delete_sync(item.get(), nullptr, error.out()))
            return secretServiceFailure(logger_, operation, error.get());
    }
    return keychain_status::success;
}

std::optional<std::string> SecretServiceKeychain::statusMessage(KeychainStatus status) const {
    return keychainStatusMessage(status);
}

} // namespace orvane::platform::linux_host
