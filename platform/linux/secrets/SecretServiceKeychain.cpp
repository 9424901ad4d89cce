#include "platform/linux/secrets/SecretServiceKeychain.h"

#include "platform/linux/secrets/SecretServiceConnection.h"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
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

// What an attempt at a call sent that the service may have carried out though its answer never came. The attempt
// after a lost conversation finds out what became of it instead of doing it again.
struct SentRequests {
    // The user may have seen the unlock prompt, and answered it.
    bool unlock = false;
    // The new item may be stored.
    bool creation = false;
    // The items may be gone.
    bool removal = false;
};

// One attempt at a keychain call: its part of the conversation with the service, in which every failure is logged
// once, with the call's operation. A failure that only says the conversation was lost is kept quiet when the call
// will be tried again on a new one.
class KeychainCall {
public:
    KeychainCall(const std::optional<Logger>& logger, std::string_view operation, KeychainInteraction interaction,
                 bool retriedWhenLost, SentRequests sentBefore = {})
        : logger_(logger), operation_(operation), interaction_(interaction), retriedWhenLost_(retriedWhenLost),
          sentBefore_(sentBefore) {}

    template <class T>
    std::expected<T, KeychainStatus> checked(SecretServiceResult<T> result) {
        if (!result) {
            lost_ = lost_ || result.error().conversationLost;
            if (result.error().conversationLost && retriedWhenLost_)
                return std::unexpected(result.error().status);
            return std::unexpected(secretServiceFailure(logger_, operation_, result.error()));
        }
        if constexpr (std::is_void_v<T>)
            return {};
        else
            return std::move(*result);
    }

    KeychainStatus failed(KeychainStatus status, std::string reason) const {
        return secretServiceFailure(logger_, operation_, {status, std::move(reason)});
    }

    // Only a call the user asked for shows the unlock prompt, and only once: not again after a lost attempt that
    // asked, whose prompt the user may already have answered.
    bool mayPrompt() const { return interaction_ == KeychainInteraction::userRequested && !sentBefore_.unlock; }
    bool conversationLost() const { return lost_; }

    // What this attempt has sent so far, and what the lost attempt before it had.
    SentRequests& sent() { return sent_; }
    const SentRequests& sentBefore() const { return sentBefore_; }

private:
    const std::optional<Logger>& logger_;
    std::string_view operation_;
    KeychainInteraction interaction_;
    bool retriedWhenLost_;
    bool lost_ = false;
    SentRequests sent_;
    SentRequests sentBefore_;
};

bool noItems(const SecretServiceItems& items) {
    return items.unlocked.empty() && items.locked.empty();
}

// Unlocks collections or items through the desktop's prompt, when the service wants one.
std::expected<void, KeychainStatus> askToUnlock(KeychainCall& call, SecretServiceConnection& connection,
                                                const std::vector<std::string>& objects) {
    call.sent().unlock = true;
    return call.checked(connection.unlock(objects));
}

// Unlocks the default collection when it is locked, asking the user; nothing to do without one.
std::expected<void, KeychainStatus> unlockDefaultCollection(KeychainCall& call, SecretServiceConnection& connection) {
    auto collection = call.checked(connection.defaultCollection());
    if (!collection)
        return std::unexpected(collection.error());
    if (!*collection)
        return {};
    auto locked = call.checked(connection.collectionLocked(**collection));
    if (!locked)
        return std::unexpected(locked.error());
    if (!*locked)
        return {};
    return askToUnlock(call, connection, {**collection});
}

// Every item of ours for the query: normally one, more only after two processes added the same item at once. Locked
// items are found too. Only a call the user asked for unlocks them first (the default collection too, whose items a
// locked keyring does not search); no other call ever asks the user.
std::expected<SecretServiceItems, KeychainStatus> findItems(KeychainCall& call, SecretServiceConnection& connection,
                                                            const GenericPasswordQuery& query) {
    if (call.mayPrompt())
        if (auto unlocked = unlockDefaultCollection(call, connection); !unlocked)
            return std::unexpected(unlocked.error());
    auto items = call.checked(connection.search(lookupAttributes(query)));
    if (!items || !call.mayPrompt() || items->locked.empty())
        return items;
    if (auto unlocked = askToUnlock(call, connection, items->locked); !unlocked)
        return std::unexpected(unlocked.error());
    return call.checked(connection.search(lookupAttributes(query)));
}

// What a search without a match means. A keyring that has not been unlocked since log-in does not search its items,
// so while the default collection is locked "not found" cannot be told from "cannot look": the caller must not take
// a stored item for gone.
KeychainStatus statusWithoutMatch(KeychainCall& call, SecretServiceConnection& connection) {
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
std::expected<std::vector<std::string>, KeychainStatus>
itemsToChange(KeychainCall& call, SecretServiceConnection& connection, const GenericPasswordQuery& query) {
    auto found = findItems(call, connection, query);
    if (!found)
        return std::unexpected(found.error());
    if (noItems(*found))
        return std::unexpected(statusWithoutMatch(call, connection));
    if (!found->locked.empty())
        return std::unexpected(keychain_status::interactionNotAllowed);
    return std::move(found->unlocked);
}

// What became of an add whose new item was sent but never answered, now that an item of ours is in its way: one with
// exactly the attributes and the secret it sent is the item it stored; any other was there first. A locked one cannot
// be told apart.
KeychainStatus statusOfLostCreation(KeychainCall& call, SecretServiceConnection& connection,
                                    const Attributes& attributes, const KeychainData& data) {
    auto exact = call.checked(connection.search(attributes));
    if (!exact)
        return exact.error();
    for (const auto& item : exact->unlocked) {
        auto secret = call.checked(connection.secret(item));
        if (!secret)
            return secret.error();
        const bool stored = *secret == data;
        wipeKeychainData(*secret);
        if (stored)
            return keychain_status::success;
    }
    return exact->locked.empty() ? keychain_status::duplicateItem : keychain_status::interactionNotAllowed;
}

template <class Result>
Result resultOfFailure(KeychainStatus status) {
    if constexpr (std::is_same_v<Result, KeychainCopyResult>)
        return {status, std::nullopt};
    else
        return status;
}

} // namespace

// The connection a burst of calls shares, and the close that ends it once the calls stop. Shared with that close,
// which may run after the keychain is gone.
struct SecretServiceKeychain::HeldConnection {
    // One call at a time: an add's look-up and creation must not interleave with another call of this process.
    std::mutex mutex;
    std::optional<SecretServiceConnection> connection;
    // Counts the calls, so a close armed before the latest one does nothing.
    std::uint64_t calls = 0;
    concurrency::ScopedCancellable idleClose;
};

SecretServiceKeychain::SecretServiceKeychain(concurrency::Executor& idleCloser, std::optional<Logger> logger)
    : SecretServiceKeychain(idleCloser, std::move(logger), Options{}) {}

SecretServiceKeychain::SecretServiceKeychain(concurrency::Executor& idleCloser, std::optional<Logger> logger,
                                             Options options)
    : logger_(std::move(logger)), options_(std::move(options)), idleCloser_(idleCloser),
      held_(std::make_shared<HeldConnection>()) {}

SecretServiceKeychain::~SecretServiceKeychain() = default;

std::string_view SecretServiceKeychain::storeAttribute(KeychainStore store) {
    return store == KeychainStore::legacyFile ? "legacy-file" : "data-protection";
}

std::string_view SecretServiceKeychain::accessibilityAttribute(KeychainAccessibility accessibility) {
    return accessibility == KeychainAccessibility::whenUnlocked ? "when-unlocked" : "after-first-unlock";
}

template <class Result, class Body>
Result SecretServiceKeychain::converse(std::string_view operation, KeychainInteraction interaction, Body body) {
    std::lock_guard lock(held_->mutex);
    held_->idleClose.cancel();
    // What the attempt before this one sent, once its conversation was lost.
    std::optional<SentRequests> lostAttempt;
    for (;;) {
        if (!held_->connection || !held_->connection->connected()) {
            held_->connection.reset();
            KeychainCall opening(logger_, operation, interaction, false);
            auto opened = opening.checked(SecretServiceConnection::open(options_.busAddress));
            if (!opened)
                return resultOfFailure<Result>(opened.error());
            held_->connection.emplace(std::move(*opened));
        }
        KeychainCall call(logger_, operation, interaction, !lostAttempt, lostAttempt.value_or(SentRequests{}));
        Result result = body(call, *held_->connection);
        if (call.conversationLost()) {
            held_->connection.reset();
            if (!lostAttempt) {
                lostAttempt = call.sent();
                continue;
            }
        }
        if (held_->connection)
            closeWhenIdle();
        return result;
    }
}

void SecretServiceKeychain::closeWhenIdle() {
    const std::uint64_t call = ++held_->calls;
    held_->idleClose = idleCloser_.postAfter(kIdleClose, [held = std::weak_ptr(held_), call] {
        auto kept = held.lock();
        if (!kept)
            return;
        std::lock_guard lock(kept->mutex);
        if (kept->calls == call)
            kept->connection.reset();
    });
}

KeychainStatus SecretServiceKeychain::add(const GenericPasswordQuery& query, const KeychainData& data,
                                          KeychainAccessibility accessibility) {
    return converse<KeychainStatus>(
        "add", query.interaction, [&](KeychainCall& call, SecretServiceConnection& connection) -> KeychainStatus {
            auto attributes = lookupAttributes(query);
            attributes.emplace(kAccessibilityAttribute, accessibilityAttribute(accessibility));
            auto found = findItems(call, connection, query);
            if (!found)
                return found.error();
            if (!noItems(*found))
                return call.sentBefore().creation ? statusOfLostCreation(call, connection, attributes, data)
                                                  : keychain_status::duplicateItem;

            auto collection = call.checked(connection.defaultCollection());
            if (!collection)
                return collection.error();
            // Making a default collection would ask the user for a password; there is nowhere to store without one.
            if (!*collection)
                return call.failed(keychain_status::notAvailable, "no default collection");
            auto locked = call.checked(connection.collectionLocked(**collection));
            if (!locked)
                return locked.error();
            if (*locked)
                return keychain_status::interactionNotAllowed;

            call.sent().creation = true;
            auto created = call.checked(connection.createItem(**collection, itemLabel(query), attributes, data));
            return created ? keychain_status::success : created.error();
        });
}

KeychainCopyResult SecretServiceKeychain::copyData(const GenericPasswordQuery& query) {
    return converse<KeychainCopyResult>(
        "copy", query.interaction, [&](KeychainCall& call, SecretServiceConnection& connection) -> KeychainCopyResult {
            auto found = findItems(call, connection, query);
            if (!found)
                return {found.error(), std::nullopt};
            if (noItems(*found))
                return {statusWithoutMatch(call, connection), std::nullopt};
            if (found->unlocked.empty())
                return {keychain_status::interactionNotAllowed, std::nullopt};
            auto secret = call.checked(connection.secret(found->unlocked.front()));
            if (!secret)
                return {secret.error(), std::nullopt};
            return {keychain_status::success, std::move(*secret)};
        });
}

KeychainStatus SecretServiceKeychain::updateData(const GenericPasswordQuery& query, const KeychainData& data) {
    return converse<KeychainStatus>("update", query.interaction,
                                    [&](KeychainCall& call, SecretServiceConnection& connection) -> KeychainStatus {
                                        auto items = itemsToChange(call, connection, query);
                                        if (!items)
                                            return items.error();
                                        // Only the secret changes: the attributes, accessibility included, stay as
                                        // added.
                                        for (const auto& item : *items)
                                            if (auto set = call.checked(connection.setSecret(item, data)); !set)
                                                return set.error();
                                        return keychain_status::success;
                                    });
}

KeychainStatus SecretServiceKeychain::remove(const GenericPasswordQuery& query) {
    return converse<KeychainStatus>(
        "remove", query.interaction, [&](KeychainCall& call, SecretServiceConnection& connection) -> KeychainStatus {
            auto items = itemsToChange(call, connection, query);
            // Nothing left after a lost attempt sent the removal: it went through.
            if (!items && items.error() == keychain_status::itemNotFound && call.sentBefore().removal)
                return keychain_status::success;
            if (!items)
                return items.error();
            call.sent().removal = true;
            for (const auto& item : *items)
                if (auto removed = call.checked(connection.deleteItem(item)); !removed)
                    return removed.error();
            return keychain_status::success;
        });
}

std::optional<std::string> SecretServiceKeychain::statusMessage(KeychainStatus status) const {
    return keychainStatusMessage(status);
}

} // namespace orvane::platform::linux_host
